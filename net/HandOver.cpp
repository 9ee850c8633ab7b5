#include "net/HandOver.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace tirv {

namespace {

int NewEventFd() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

void Signal(int fd) {
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then it is readable anyway.
    [[maybe_unused]] const auto written = write(fd, &one, sizeof one);
}

void Drain(int fd) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = read(fd, &count, sizeof count);
}

}  // namespace

HandOver::HandOver() : wakeFd_(NewEventFd()), stopFd_(NewEventFd()) {
    // A socket notifier rather than a queued call: the worker only writes to
    // an eventfd and touches nothing of Qt's, so every piece of state the two
    // threads share is guarded by our own mutex.
    notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        Drain(wakeFd_);
        RunPosted();
    });
}

HandOver::~HandOver() {
    Stop();
    notifier_.reset();
    close(wakeFd_);
    close(stopFd_);
}

void HandOver::Start(std::function<void()> body) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    worker_ = std::jthread(std::move(body));
}

void HandOver::Stop() {
    if (!worker_.joinable()) return;
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (pending_ && !pending_->started) {
            job = pending_;
            job->started = true;
        } else if (pending_) {
            // It runs further up this thread's stack (a stop from inside a
            // job): the worker must not wait for it, or neither could go on.
            pending_->abandoned = true;
        }
    }
    Signal(stopFd_);
    changed_.notify_all();
    if (job) Finish(job);
    // The job may itself have stopped the worker already.
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard lock(mutex_);
        pending_.reset();
    }
    Drain(stopFd_);
    Drain(wakeFd_);
}

bool HandOver::Running() const { return worker_.joinable(); }

bool HandOver::JobWaiting() const {
    std::lock_guard lock(mutex_);
    return pending_ && !pending_->started;
}

bool HandOver::Post(std::function<void()> work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        pending_ = job;
    }
    Signal(wakeFd_);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return job->done || job->abandoned || (stopping_ && !job->started); });
    return job->done;
}

bool HandOver::StopRequested() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

bool HandOver::WaitForStop(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stopping_; });
}

void HandOver::RunPosted() {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(mutex_);
        // Nothing after a stop, and a job never runs twice or inside itself
        // (a nested event loop in a job wakes this again).
        if (!pending_ || pending_->started) return;
        job = pending_;
        job->started = true;
    }
    Finish(job);
}

void HandOver::Finish(const std::shared_ptr<Job>& job) {
    try {
        job->work();
    } catch (...) {
        // A job's failure ends that job only and is never reported.
    }
    {
        std::lock_guard lock(mutex_);
        job->done = true;
        if (pending_ == job) pending_.reset();
    }
    changed_.notify_all();
}

}  // namespace tirv
