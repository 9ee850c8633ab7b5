#pragma once
// One UDP socket and one poll loop for every device of a run: read requests
// with their retries, commands and timers, all paced by one rate. Datagrams go
// out and come in by the batch (sendmmsg, recvmmsg); replies are matched by
// their source address; nothing here blocks but the poll.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fleet/Options.h"
#include "net/Resolver.h"
#include "protocol/DeviceProtocol.h"
#include "protocol/Failure.h"

namespace tirv::fleet {

struct FleetOptions {
    std::uint32_t bindAddress = 0;  // host byte order; 0: all local addresses
    std::uint16_t replyPort = OptionOf(Option::ReplyPort).fallback;
    std::uint16_t devicePort = OptionOf(Option::Port).fallback;
    std::chrono::milliseconds timeout{OptionOf(Option::Timeout).fallback};  // per attempt
    int retries = OptionOf(Option::Retries).fallback;                       // attempts after the first
    long long rate = OptionOf(Option::Rate).fallback;  // datagrams to devices per second; 0: no limit
    bool echo = true;
    // How long a read listens after its first reply (at most timeout).
    std::chrono::milliseconds settle = std::chrono::milliseconds(20);
};

struct ReadOutcome {
    enum class Kind { Settings, NoReply, BadReply, SendError };
    Kind kind = Kind::NoReply;
    DeviceSettings settings;  // Settings; BadReply of two different replies: the first
    std::string text;         // BadReply: the last datagram; SendError: the reason
    // BadReply: what was wrong when it was no undecodable datagram
    // ("two different replies from 10.0.0.5"; text is then the second reply,
    // a complete one); empty otherwise.
    std::string detail;
    std::uint16_t port = 0;      // Settings: the source port the reply came from
    std::size_t otherPorts = 0;  // settings replies left out: from another port than the one asked for
    int attempts = 0;            // the read requests that went out
};

// After its first settings reply a read listens FleetOptions::settle longer
// (at most its attempt's timeout) for a second, different one: two different
// replies from one address are believed neither.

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
    // The same, taking replies only from that source port (the one the
    // device's read answered from); the others are counted in otherPorts.
    void Read(std::uint32_t address, std::uint16_t fromPort, ReadDone done);
    // A read that asks again and again, the gaps between its requests
    // doubling from firstGap, until the first settings reply from fromPort
    // (0: any), taken at once without settling, or until within has passed
    // (then NoReply). For a device that is to answer at an address soon.
    void Poll(std::uint32_t address, std::uint16_t fromPort, Clock::duration firstGap, Clock::duration within,
              ReadDone done);

    // One datagram to the device; bytes are made as it goes out, so a clock
    // command carries the time it is sent.
    void Send(std::uint32_t address, std::function<std::string()> bytes, SendDone done);

    // Returns the timer's id for Cancel.
    std::uint64_t After(Clock::duration delay, std::function<void()> action);
    // A timer that has not fired yet never will; Run() does not wait for it.
    void Cancel(std::uint64_t timer);

    // Sends nothing that has not gone out yet, for a job its front end
    // stops: reads and commands still queued are dropped without their done,
    // so are those asked from now on; a read whose request went out gets no
    // retry and ends with its attempt. Timers and replies go on.
    void Stop();

    // Runs until nothing is left to do; tick runs on every turn of the loop,
    // at least every 100 ms.
    void Run(const std::function<void()>& tick = {});

    const FleetOptions& Options() const { return options_; }
    const Resolver& Names() const { return names_; }

private:
    struct Outgoing {
        std::function<std::string()> bytes;
        SendDone done;
    };
    // A datagram waiting to go out: a read request (the attempt's serial) or
    // the next of outgoing_ (serial 0). Small, so that a scan's queue of every
    // target stays small.
    struct Queued {
        std::uint32_t address;
        std::uint32_t serial;
    };
    // A read's first settings reply, held while the read settles.
    struct FirstReply {
        std::string text;
        DeviceSettings settings;
    };
    // A poll's timing: the gap before its next request, and its end.
    struct PollTiming {
        Clock::duration gap;
        Clock::time_point until;
    };
    struct PendingRead {
        ReadDone done;
        std::uint32_t serial = 0;    // of its latest attempt; 0 before the first goes out
        std::uint16_t fromPort = 0;  // 0: any
        std::uint16_t port = 0;      // the first settings reply's source port
        std::uint8_t attempts = 0;   // read requests sent so far
        bool answered = false;       // a settings reply came; settling
        std::uint32_t otherPorts = 0;
        std::unique_ptr<std::string> badText;  // the last undecodable datagram
        std::unique_ptr<FirstReply> reply;
        std::unique_ptr<PollTiming> poll;  // none: a read of fixed attempts
    };
    // A read's attempt or settle ends at `at`; every attempt waits the same
    // timeout and every settle the same time, so each queue is in time order.
    struct Deadline {
        Clock::time_point at;
        std::uint32_t address;
        std::uint32_t serial;
    };
    struct Timer {
        Clock::time_point at;
        std::uint64_t id;
        std::function<void()> action;
        bool operator>(const Timer& other) const { return at != other.at ? at > other.at : id > other.id; }
    };
    struct Batches;  // the system calls' buffers

    void Enqueue(std::uint32_t address, PendingRead read);
    void StartAttempt(std::uint32_t address, PendingRead& read);
    void Complete(std::uint32_t address, ReadOutcome outcome);
    // The read's last attempt went unanswered.
    void GiveUp(std::uint32_t address, const PendingRead& read);
    // A poll's request went out: its next one after the gap, or its end.
    void AskAgainLater(std::uint32_t address, PendingRead& read);
    void ReceiveWaiting();
    void HandleDatagram(std::uint32_t address, std::uint16_t port, std::string_view data);
    void FireDeadlines();
    void FireDueTimers();
    void DropCancelledTimers();
    bool SendDue();  // false when the socket's buffer is full
    void SendEchoes();
    const std::string& EchoHostName();
    Clock::duration UntilNextEvent() const;
    bool Idle() const;

    FleetOptions options_;
    const Resolver& names_;
    int fd_ = -1;
    std::chrono::nanoseconds interval_{0};
    std::chrono::nanoseconds settle_{0};
    Clock::time_point nextSend_;
    std::deque<Queued> sends_;
    std::deque<Outgoing> outgoing_;
    // The read in flight of each address; those waiting behind it (a target
    // given twice, a write's read-back behind another read) apart, oldest first.
    std::unordered_map<std::uint32_t, PendingRead> reads_;
    std::unordered_map<std::uint32_t, std::deque<PendingRead>> waiting_;
    std::deque<Deadline> attemptEnds_;
    std::deque<Deadline> settleEnds_;
    std::uint32_t nextSerial_ = 1;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::unordered_set<std::uint64_t> cancelled_;
    std::uint64_t nextId_ = 1;
    bool stopped_ = false;
    std::unique_ptr<Batches> batches_;
    std::string hostName_;
    Clock::time_point hostNameRead_;
};

}  // namespace tirv::fleet
