#pragma once
// One thread that answers the host look-ups of one TCP client socket, one at
// a time, and hands each answer to the thread that created this object
// through its event loop. The thread starts with the first request and is
// joined when this object goes, so no look-up outlives its socket and no
// thread is made per look-up. The worker touches nothing of Qt's: it writes
// to an eventfd that a socket notifier watches, and the answer travels under
// our own lock.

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
    // Runs on the worker; raises ESocketError when there is no address.
    using Lookup = std::function<in_addr()>;

    explicit LookupWorker(std::function<void(const Answer&)> onAnswer);
    // Waits for a look-up in progress; no answer is handed over after this.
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

    void Start();
    void Run();
    void HandOver();

    std::function<void(const Answer&)> onAnswer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Job> job_;
    std::optional<Answer> answer_;
    bool stopping_ = false;
    int wakeFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::thread thread_;
};

}  // namespace tirv
