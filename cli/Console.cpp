#include "cli/Console.h"

#include <unistd.h>

#include "fleet/Values.h"

namespace tirv::cli {

Console::Console(bool progress, bool quiet) : progress_(progress && !quiet), quiet_(quiet) {}

void Console::Write(const std::string& text) {
    std::string out;
    if (shown_) out = "\r\033[K";  // the progress line gives way and comes back on the next tick
    shown_ = false;
    out += text;
    for (std::size_t at = 0; at < out.size();) {
        const ssize_t n = write(STDERR_FILENO, out.data() + at, out.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

namespace {

// Each line of a message escaped on its own, so a device's or a file's text
// can neither move the cursor nor forge a line of its own.
std::string Lines(const std::string& prefix, const std::string& message) {
    std::string text = prefix;
    for (std::size_t start = 0;;) {
        const auto end = message.find('\n', start);
        text += fleet::Printable(std::string_view(message).substr(start, end - start));
        text += '\n';
        if (end == std::string::npos) return text;
        start = end + 1;
    }
}

}  // namespace

void Console::Error(const std::string& message) { Write(Lines("tirvctl: ", message)); }

void Console::Warning(const std::string& message) {
    if (!quiet_) Write(Lines("tirvctl: warning: ", message));
}

void Console::Note(const std::string& message) {
    if (!quiet_) Write(Lines("tirvctl: ", message));
}

void Console::StartProgress(std::string label, std::size_t total) {
    label_ = std::move(label);
    total_ = total;
    done_ = answered_ = failed_ = 0;
    started_ = std::chrono::steady_clock::now();
    drawn_ = {};
    // One target needs no progress: its row follows at once.
    drawing_ = progress_ && total > 1;
}

void Console::Count(bool answered, bool failed) {
    ++done_;
    answered_ += answered ? 1 : 0;
    failed_ += failed ? 1 : 0;
}

void Console::Tick() {
    if (!drawing_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    Draw();
}

void Console::Draw() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const auto rate = static_cast<long long>(seconds > 0 ? static_cast<double>(done_) / seconds : 0);
    Write("\r" + label_ + ": " + std::to_string(done_) + "/" + std::to_string(total_) + " done, " +
          std::to_string(answered_) + " answered, " + std::to_string(failed_) + " failed, " + std::to_string(rate) +
          "/s");
    shown_ = true;
}

void Console::EndProgress() {
    if (shown_) Write("");
}

}  // namespace tirv::cli
