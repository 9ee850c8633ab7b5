#pragma once
// One UDP socket and one poll loop for every device of a run: read requests
// with their retries, commands and timers, all paced by one rate. Replies are
// matched by their source address; nothing here blocks but the poll.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/Resolver.h"
#include "protocol/DeviceProtocol.h"
#include "protocol/Failure.h"

namespace tirv::fleet {

// The window's listener reads datagrams of up to this many bytes; a larger
// one is no reply.
inline constexpr std::size_t kMaxReplySize = kMaxDatagramBytes;

struct FleetOptions {
    std::uint32_t bindAddress = 0;  // host byte order; 0: all local addresses
    std::uint16_t replyPort = kCommandPort;
    std::uint16_t devicePort = kCommandPort;
    std::chrono::milliseconds timeout{300};  // per attempt
    int retries = 2;                         // attempts after the first
    long long rate = 1000;                   // datagrams to devices per second; 0: no limit
    bool echo = true;
};

struct ReadOutcome {
    enum class Kind { Settings, NoReply, BadReply, SendError };
    Kind kind = Kind::NoReply;
    DeviceSettings settings;  // Settings
    std::string text;         // BadReply: the last datagram; SendError: the reason
};

// The reply port could not be bound; errnoValue says why.
class BindError : public Failure {
public:
    BindError(std::string message, int errnoValue) : Failure(std::move(message)), errnoValue_(errnoValue) {}
    int errnoValue() const { return errnoValue_; }

private:
    int errnoValue_;
};

class Fleet {
public:
    using Clock = std::chrono::steady_clock;
    using ReadDone = std::function<void(const ReadOutcome&)>;
    using SendDone = std::function<void(const std::string& error)>;  // empty when sent

    // Opens and binds the socket; BindError when the reply port is taken.
    // names answers the host-name and local-subnet questions.
    explicit Fleet(const FleetOptions& options, const Resolver& names = SystemResolver::Shared());
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // The read request until a settings reply comes from address, at most
    // 1 + retries times, each waiting the timeout. Reads of one address run
    // one after the other, so each reply has one request it answers.
    void Read(std::uint32_t address, ReadDone done);

    // One datagram to the device; bytes are made as it goes out, so a clock
    // command carries the time it is sent.
    void Send(std::uint32_t address, std::function<std::string()> bytes, SendDone done);

    // Returns the timer's id for Cancel.
    std::uint64_t After(std::chrono::milliseconds delay, std::function<void()> action);
    // A timer that has not fired yet never will; Run() does not wait for it.
    void Cancel(std::uint64_t timer);

    // Runs until nothing is left to do; tick runs on every turn of the loop,
    // at least every 100 ms.
    void Run(const std::function<void()>& tick = {});

    const FleetOptions& Options() const { return options_; }
    const Resolver& Names() const { return names_; }

private:
    struct Outgoing {
        std::uint32_t address;
        std::function<std::string()> bytes;
        SendDone done;
    };
    struct PendingRead {
        std::uint64_t id;
        ReadDone done;
        int attempts = 0;  // read requests sent so far
        std::optional<std::string> badText;
        std::uint64_t timer = 0;  // the wait for the reply to the last request; 0 once it fired
    };
    // The reads of one address: the one in flight inline, so a scan's single
    // read per address costs no queue block; then the rare ones waiting (a
    // target given twice), oldest first.
    struct ReadQueue {
        PendingRead current;
        std::vector<PendingRead> waiting;
    };
    struct Timer {
        Clock::time_point at;
        std::uint64_t id;
        std::function<void()> action;
        bool operator>(const Timer& other) const { return at != other.at ? at > other.at : id > other.id; }
    };

    void StartAttempt(std::uint32_t address);
    PendingRead* Front(std::uint32_t address, std::uint64_t id);
    void Complete(std::uint32_t address, ReadOutcome outcome);
    void ReceiveWaiting();
    void HandleDatagram(std::uint32_t address, std::uint16_t port, std::string_view data);
    void FireDueTimers();
    void DropCancelledTimers();
    bool SendDue();  // false when the socket's buffer is full
    Clock::duration UntilNextEvent() const;

    FleetOptions options_;
    const Resolver& names_;
    int fd_ = -1;
    std::chrono::nanoseconds interval_{0};
    Clock::time_point nextSend_;
    std::deque<Outgoing> sends_;
    std::unordered_map<std::uint32_t, ReadQueue> reads_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::unordered_set<std::uint64_t> cancelled_;
    std::uint64_t nextId_ = 1;
    std::vector<char> buffer_;
};

}  // namespace tirv::fleet
