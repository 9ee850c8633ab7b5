#pragma once
// What the fleet window asks of the engine, and what the engine tells it
// back. The window knows the engine only through this: the engine works on a
// thread of its own and leaves its results in an EngineQueue, which the
// window drains at most once a frame.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fleet/Fields.h"
#include "fleet/Options.h"
#include "fleet/Status.h"
#include "fleet-ui/Journal.h"
#include "protocol/DeviceProtocol.h"

namespace tirv::fleetui {

// The Options dialog's settings, with tirvctl's defaults.
struct EngineOptions {
    std::uint16_t devicePort = fleet::OptionOf(fleet::Option::Port).fallback;
    std::uint16_t replyPort = fleet::OptionOf(fleet::Option::ReplyPort).fallback;
    std::uint32_t bindAddress = 0;  // host byte order; 0: all local addresses
    int timeoutMs = fleet::OptionOf(fleet::Option::Timeout).fallback;
    int retries = fleet::OptionOf(fleet::Option::Retries).fallback;
    long long rate = fleet::OptionOf(fleet::Option::Rate).fallback;  // datagrams a second, 0: no limit
    int jobs = fleet::OptionOf(fleet::Option::Jobs).fallback;
    bool clock = true;
};

// One device's result as tirvctl reports it.
struct DeviceResult {
    std::string host;  // the host the window asked for
    std::optional<DeviceSettings> settings;
    fleet::Status status = fleet::Status::Ok;
    std::string detail;
    std::string movedTo;  // the address a write moved the device to, when it did
};

// One device to write: the host, the fields to change, and its settings as
// the window knows them (the journal's record ahead of the write).
struct WriteRequest {
    std::string host;
    fleet::SettingsChange change;
    std::optional<DeviceSettings> known;
};

// One step of an undo's plan, as tirvctl's rollback --dry-run tells it: a
// device where it was found (or looked for last), what it holds there, and
// what the undo writes to it. A device whose move back another device of
// the journal blocks has a step for each move undone, latest first; one
// silent after a move no answer confirmed has the revert sent blind (now:
// what the journal left it holding).
struct UndoStep {
    enum class State { Write, AlreadyBack, Refused, NotFound };
    std::string host;
    std::optional<DeviceSettings> now;
    std::optional<DeviceSettings> restore;
    std::optional<DeviceSettings> held;  // what the journal says it was written to hold
    State state = State::Write;
    // Why it is refused or was not found; of a write, what the engine says
    // of it: changed since the journal, the move it undoes, its round.
    std::string detail;
    bool changedSince = false;  // it holds otherwise than the journal left it (detail says how)
};

struct JobEnd {
    std::size_t targets = 0;
    std::chrono::milliseconds elapsed{0};
    std::string failure;  // empty when the job ran; else why nothing (more) was sent
    int failureErrno = 0;  // the bind error's errno, when the reply port could not be bound
    bool stopped = false;
    std::vector<std::string> warnings;  // "host: a check forced past" and the like
    std::string journalJob;  // a write job's name in the journal, once it journaled a record
    std::vector<UndoStep> plan;  // an undo's plan: what it found, nothing sent
    // After a write or an undo: the journal's newest job that sent a write,
    // read on the engine's thread (none: the window reads the journal).
    std::optional<JournalJob> lastWrite;
};

// Filled by the engine's thread, drained by the window's.
class EngineQueue {
public:
    struct Batch {
        std::vector<DeviceResult> results;
        std::size_t done = 0;
        std::size_t total = 0;
        std::optional<JobEnd> end;
    };

    void Begin(std::size_t total);
    void Add(DeviceResult result);
    void End(JobEnd end);
    // Everything since the last Take.
    Batch Take();

private:
    std::mutex mutex_;
    Batch pending_;
    std::size_t done_ = 0;
    std::size_t total_ = 0;
};

class Engine {
public:
    virtual ~Engine() = default;

    // Each call starts one job; the window starts the next only after the
    // queue reported the end of this one. Scan reports every target, the
    // silent ones as no-reply.
    virtual void Scan(const std::vector<std::string>& targets, const EngineOptions& options) = 0;
    virtual void Apply(const std::vector<WriteRequest>& writes, const EngineOptions& options,
                       const std::string& journalPath) = 0;
    virtual void Clock(const std::vector<std::string>& hosts, const EngineOptions& options) = 0;
    // Reads the devices the journal's job wrote, as its rollback would, and
    // ends with the plan; nothing is written.
    virtual void PlanRollback(const std::string& journalPath, const std::string& job, const EngineOptions& options) = 0;
    // Puts back the settings before of every device the journal's job (its
    // name there) wrote, journaled in the same file as a job of its own,
    // named as kind says (an undo, or the undo of an undo). keepChanged
    // leaves a device changed since the journal as it is (tirvctl's
    // --keep-changed); otherwise it is written back all the same.
    virtual void Rollback(const std::string& journalPath, const std::string& job, JobKind kind,
                          const EngineOptions& options, bool keepChanged) = 0;
    // No new request and no further retry goes out; the devices in flight finish.
    virtual void Stop() = 0;

    EngineQueue& Queue() { return queue_; }

private:
    EngineQueue queue_;
};

}  // namespace tirv::fleetui
