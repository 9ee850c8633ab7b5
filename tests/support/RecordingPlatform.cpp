/*
 * Stands in for the user interface by appending messages, beeps and pauses to log_ in call order,
 * so a test can check the sequence. Time comes from clock_ instead of the system.
 */
#include "support/RecordingPlatform.h"

#include <QCoreApplication>

namespace tirv {

void RecordingPlatform::ShowError(const std::string& message) {
    log_.push_back({Kind::Error, WithFullStop(message)});
}

void RecordingPlatform::ShowNotice(const std::string& text) { log_.push_back({Kind::Notice, text}); }

void RecordingPlatform::Beep() { log_.push_back({Kind::Beep, {}}); }

// Returns at once; only the length is kept.
void RecordingPlatform::Pause(int milliseconds) { log_.push_back({Kind::Pause, {}, milliseconds}); }

// Really runs pending Qt events, and leaves no entry in the log.
void RecordingPlatform::ProcessMessages() { QCoreApplication::processEvents(); }

std::tm RecordingPlatform::LocalTime() { return clock_; }

std::vector<std::string> RecordingPlatform::Errors() const {
    std::vector<std::string> errors;
    for (const Event& e : log_)
        if (e.kind == Kind::Error) errors.push_back(e.text);
    return errors;
}

}  // namespace tirv
