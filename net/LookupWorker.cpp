#include "net/LookupWorker.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

#include "net/SocketErrors.h"

namespace tirv {

LookupWorker::LookupWorker(std::function<void(const Answer&)> onAnswer) : onAnswer_(std::move(onAnswer)) {}

LookupWorker::~LookupWorker() {
    if (thread_.joinable()) {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->job.reset();
        shared_->changed.notify_all();
        const bool ended = shared_->changed.wait_for(lock, kStopWait, [this] { return !shared_->looking; });
        lock.unlock();
        ended ? thread_.join() : thread_.detach();
    }
    // Qt copes with a notifier deleted while it delivers its own signal: the
    // answer's handler may free the socket that owns this worker.
    notifier_.reset();
    // A thread left running writes to it no more: it sees stopping first.
    if (shared_->wakeFd >= 0) close(shared_->wakeFd);
}

void LookupWorker::Request(unsigned ticket, Lookup lookup) {
    if (!thread_.joinable()) Start();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->job = Job{ticket, std::move(lookup)};
    }
    shared_->changed.notify_all();
}

void LookupWorker::Start() {
    if (shared_->wakeFd < 0) {
        shared_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (shared_->wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        notifier_ = std::make_unique<QSocketNotifier>(shared_->wakeFd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { HandOver(); });
    }
    thread_ = std::thread([shared = shared_] { Run(shared); });
}

void LookupWorker::Run(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || shared->job.has_value(); });
        if (shared->stopping) return;
        Job job = std::move(*shared->job);
        shared->job.reset();
        shared->looking = true;
        lock.unlock();
        Answer answer{job.ticket};
        try {
            answer.address = job.lookup();
        } catch (const ESocketError& failure) {
            answer.code = failure.code();
        } catch (...) {
            answer.code = WSAENOBUFS;  // out of memory in the resolver
        }
        job = {};
        lock.lock();
        shared->looking = false;
        shared->changed.notify_all();
        if (shared->stopping) return;
        shared->answer = answer;
        const std::uint64_t one = 1;
        // Only fails when the counter is full, and then it is readable anyway.
        [[maybe_unused]] const auto written = write(shared->wakeFd, &one, sizeof one);
    }
}

void LookupWorker::HandOver() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = read(shared_->wakeFd, &count, sizeof count);
    std::optional<Answer> answer;
    {
        std::lock_guard lock(shared_->mutex);
        answer.swap(shared_->answer);
    }
    if (!answer) return;
    // Last, and through a copy: the handler may free this object.
    const auto onAnswer = onAnswer_;
    onAnswer(*answer);
}

}  // namespace tirv
