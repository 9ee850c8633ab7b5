#pragma once
// One thread that answers the host look-ups of one TCP client socket, one at
// a time, and hands each answer to the thread that created this object
// through its event loop. The thread starts with the first request, so no
// thread is made per look-up, and ends when this object goes: at once when it
// is idle, within a moment when its look-up returns soon. A look-up that waits
// on a name server that does not answer cannot be cancelled; its thread is
// then left to end on its own, and its answer goes nowhere, so closing the
// window never waits for it. The worker touches nothing of Qt's: it writes to
// an eventfd that a socket notifier watches, and the answer travels under a
// lock of the state it shares with this object.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <thread>

class QSocketNotifier;

namespace tirv {

class LookupWorker {
public:
    struct Answer {
        unsigned ticket = 0;
        int code = 0;  // socket error number; 0 when found
        in_addr address{};
    };
    // Runs on the worker; raises ESocketError when there is no address. It
    // may outlive this object, so it holds what it needs by value or refers to
    // what lives as long as the program (the resolver).
    using Lookup = std::function<in_addr()>;
    static constexpr std::chrono::milliseconds kStopWait{200};

    explicit LookupWorker(std::function<void(const Answer&)> onAnswer);
    // No answer is handed over after this. Waits at most kStopWait for a
    // look-up in progress; one still running then is left to its thread.
    ~LookupWorker();
    LookupWorker(const LookupWorker&) = delete;
    LookupWorker& operator=(const LookupWorker&) = delete;

    // Runs lookup on the worker and later hands its answer, with ticket, to
    // onAnswer on this thread. A request that has not started is replaced,
    // and so is an answer not yet handed over. std::system_error when the
    // thread cannot be started.
    void Request(unsigned ticket, Lookup lookup);

private:
    struct Job {
        unsigned ticket;
        Lookup lookup;
    };
    // What the worker thread shares with this object; the thread keeps it
    // alive for as long as it runs.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Job> job;
        std::optional<Answer> answer;
        bool looking = false;  // a look-up runs now
        bool stopping = false;  // this object goes; the thread hands nothing over
        int wakeFd = -1;  // written only under mutex and while not stopping
    };

    void Start();
    static void Run(const std::shared_ptr<Shared>& shared);
    void HandOver();

    std::function<void(const Answer&)> onAnswer_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<QSocketNotifier> notifier_;
    std::thread thread_;
};

}  // namespace tirv
