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
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    // Qt copes with a notifier deleted while it delivers its own signal: the
    // answer's handler may free the socket that owns this worker.
    notifier_.reset();
    if (wakeFd_ >= 0) close(wakeFd_);
}

void LookupWorker::Request(unsigned ticket, Lookup lookup) {
    if (!thread_.joinable()) Start();
    {
        std::lock_guard lock(mutex_);
        job_ = Job{ticket, std::move(lookup)};
    }
    changed_.notify_one();
}

void LookupWorker::Start() {
    if (wakeFd_ < 0) {
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { HandOver(); });
    }
    thread_ = std::thread([this] { Run(); });
}

void LookupWorker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || job_.has_value(); });
        if (stopping_) return;
        Job job = std::move(*job_);
        job_.reset();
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
        answer_ = answer;
        const std::uint64_t one = 1;
        // Only fails when the counter is full, and then it is readable anyway.
        [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
    }
}

void LookupWorker::HandOver() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = read(wakeFd_, &count, sizeof count);
    std::optional<Answer> answer;
    {
        std::lock_guard lock(mutex_);
        answer.swap(answer_);
    }
    if (!answer) return;
    // Last, and through a copy: the handler may free this object.
    const auto onAnswer = onAnswer_;
    onAnswer(*answer);
}

}  // namespace tirv
