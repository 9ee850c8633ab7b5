#pragma once
// One worker thread whose work is done on the thread that created this
// object (the user-interface thread). The worker posts a job and waits until
// it has run; stopping runs a job that is already posted itself while it waits
// for the worker's end, so neither thread can block the other.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace tirv {

class HandOver {
public:
    HandOver();  // on the user-interface thread, which runs the posted jobs
    ~HandOver();  // Stop()
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // User-interface thread. Starts the worker running body; body returns
    // once StopRequested() is true.
    void Start(std::function<void()> body);
    // User-interface thread. Tells the worker to stop, runs a job it has
    // posted and that has not started, and returns once the worker has ended.
    // Jobs posted from then on never run.
    void Stop();
    // A worker has been started and not stopped.
    bool Running() const;
    // A posted job waits for the user-interface thread.
    bool JobWaiting() const;

    // Worker thread. Runs job on the user-interface thread and waits until it
    // has; a job's exception is dropped. True once it has run; false when a
    // stop came first (it then never runs) or came from inside the job.
    bool Post(std::function<void()> job);
    bool StopRequested() const;
    // Waits up to timeout for a stop; true when stopping.
    bool WaitForStop(std::chrono::milliseconds timeout) const;
    // Readable once a stop has begun, for a poll() beside other descriptors.
    int StopFd() const { return stopFd_; }

private:
    struct Job {
        std::function<void()> work;
        bool started = false;
        bool done = false;
        bool abandoned = false;  // a stop came while it ran further up the stack
    };

    void RunPosted();
    void Finish(const std::shared_ptr<Job>& job);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<Job> pending_;
    bool stopping_ = false;
    int wakeFd_ = -1;  // eventfd: a job has been posted
    int stopFd_ = -1;  // eventfd: a stop has begun
    std::unique_ptr<QSocketNotifier> notifier_;
    std::jthread worker_;
};

}  // namespace tirv
