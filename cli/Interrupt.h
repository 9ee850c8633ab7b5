#pragma once
// SIGINT and SIGTERM during a write job: the first is noted, so the job
// starts no more devices and finishes those in flight; a second ends the
// program at once.

namespace tirv::cli {

class StopSignals {
public:
    StopSignals();  // installs the handlers
    ~StopSignals();  // puts the earlier ones back
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal received, 0 while none came.
    static int Received();
};

// "SIGINT", "SIGTERM".
const char* SignalName(int signal);

}  // namespace tirv::cli
