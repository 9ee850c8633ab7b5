#pragma once
// The window tests' platform: everything the window asks of the desktop and
// the clock, recorded in one ordered log.

#include <ctime>
#include <string>
#include <vector>

#include "ui/Platform.h"

namespace tirv {

// Records everything in order; pauses do not sleep, the clock is set by the
// test, waiting events are really processed.
class RecordingPlatform final : public Platform {
public:
    enum class Kind { Error, Notice, Beep, Pause };
    struct Event {
        Kind kind;
        std::string text;  // Error: the shown text, after the full-stop rule; Notice: the text
        int milliseconds = 0;  // Pause
        bool operator==(const Event&) const = default;
    };

    void ShowError(const std::string& message) override;
    void ShowNotice(const std::string& text) override;
    void Beep() override;
    void Pause(int milliseconds) override;
    void ProcessMessages() override;
    std::tm LocalTime() override;

    void SetLocalTime(const std::tm& time) { clock_ = time; }
    const std::vector<Event>& Log() const { return log_; }
    // The shown texts of the error reports, in order.
    std::vector<std::string> Errors() const;
    void ClearLog() { log_.clear(); }

private:
    std::vector<Event> log_;
    std::tm clock_{};
};

}  // namespace tirv
