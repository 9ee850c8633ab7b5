#pragma once
// Standard error: messages, warnings and, on a terminal, one progress line.

#include <chrono>
#include <cstddef>
#include <string>

#include "fleet/Job.h"

namespace tirv::cli {

class Console : public fleet::JobObserver {
public:
    // progress: show the progress line (standard error is a terminal and it
    // was not turned off); quiet: no warnings, no progress, no summary.
    Console(bool progress, bool quiet);

    void Error(const std::string& message);    // "tirvctl: <message>"
    void Warning(const std::string& message) override;  // "tirvctl: warning: <message>"
    void Note(const std::string& message);     // "tirvctl: <message>" unless quiet

    // The progress line: "<label>: done/total, N answered, N failed, N/s",
    // for more than one target only.
    void StartProgress(std::string label, std::size_t total);
    void Count(bool answered, bool failed) override;
    void Tick() override;  // redraws at most ten times a second
    void EndProgress();

private:
    void Write(const std::string& line);
    void Draw();

    bool progress_;
    bool drawing_ = false;  // a progress line of more than one target was started
    bool quiet_;
    bool shown_ = false;
    std::string label_;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::size_t answered_ = 0;
    std::size_t failed_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawn_;
};

}  // namespace tirv::cli
