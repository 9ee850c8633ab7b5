#pragma once
// The stream log's lines: a ring of byte-string lines bounded by their number
// and by their bytes, the oldest giving way to the newest.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace tirv {

// The lines a log holds, as rows: when lines have been dropped, the first row
// is kDroppedLinesMark, then the lines, oldest first. Every row has a
// position that stays its own while lines come and go (the mark's is that of
// the last line dropped), so a view can keep its place and its selection.
class LineRing {
public:
    static constexpr std::string_view kDroppedLinesMark = "... earlier lines dropped";

    // maxLines, maxBytes 0: no limit. The newest line stays, however long.
    LineRing(std::size_t maxLines, std::size_t maxBytes) : maxLines_(maxLines), maxBytes_(maxBytes) {}
    // New limits, kept from now on.
    void SetLimits(std::size_t maxLines, std::size_t maxBytes);

    // Empties the ring, the mark included.
    void Clear();
    // Appends the text up to its first NUL: a line for each piece between
    // CR LFs (a lone CR or LF stays part of its line).
    void Append(std::string_view text);

    std::size_t Rows() const { return MarkRows() + lines_.size(); }
    std::string_view Row(std::size_t row) const {
        return row < MarkRows() ? kDroppedLinesMark : std::string_view(lines_[row - MarkRows()]);
    }
    bool Marked() const { return dropped_ > 0; }
    // The position of row 0; row r has position FirstPosition() + r.
    std::uint64_t FirstPosition() const { return dropped_ - MarkRows(); }

    // The rows, each followed by CR LF.
    std::string Text() const;
    // The bytes of the rows, the mark's included, line breaks not.
    std::size_t Bytes() const { return bytes_ + (Marked() ? kDroppedLinesMark.size() : 0); }

private:
    std::size_t MarkRows() const { return Marked() ? 1 : 0; }
    void DropOverLimits();

    std::size_t maxLines_;
    std::size_t maxBytes_;
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;      // of lines_
    std::uint64_t dropped_ = 0;  // lines dropped since the last Clear()
};

}  // namespace tirv
