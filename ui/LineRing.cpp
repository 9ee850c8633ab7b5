#include "ui/LineRing.h"

namespace tirv {

void LineRing::Clear() {
    lines_.clear();
    bytes_ = 0;
    dropped_ = 0;
}

void LineRing::Append(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find("\r\n", from);
        const std::string_view line = text.substr(from, end == std::string_view::npos ? end : end - from);
        lines_.emplace_back(line);
        bytes_ += line.size();
        if (end == std::string_view::npos) break;
        from = end + 2;
    }
    DropOverLimits();
}

void LineRing::SetLimits(std::size_t maxLines, std::size_t maxBytes) {
    maxLines_ = maxLines;
    maxBytes_ = maxBytes;
    DropOverLimits();
}

void LineRing::DropOverLimits() {
    while (lines_.size() > 1 &&
           ((maxLines_ > 0 && lines_.size() > maxLines_) || (maxBytes_ > 0 && bytes_ > maxBytes_))) {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
        ++dropped_;
    }
}

std::string LineRing::Text() const {
    std::string text;
    text.reserve(Bytes() + 2 * Rows());
    for (std::size_t row = 0; row < Rows(); ++row) {
        text += Row(row);
        text += "\r\n";
    }
    return text;
}

}  // namespace tirv
