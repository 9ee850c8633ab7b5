/*
 * Runs probes and scans on one engine thread, fed by a queue that other threads fill under mutex_.
 * Loop sleeps until a job is queued, creates a Fleet, which binds the reply port, serves jobs
 * until none is in flight, and destroys it to give the port back. While the port cannot be had,
 * jobs stay in the queue until they get it or pass their deadline. Callbacks run without the mutex
 * held, so they may ask for more jobs.
 */
#include "exporter/Prober.h"

#include <memory>

namespace tirv::exporter {

namespace {

// How often a taken reply port is asked for again.
constexpr auto kBindRetry = std::chrono::milliseconds(10);
// How soon a job asked for while others are in flight joins them; the
// engine's poll would otherwise wait for its next event.
constexpr auto kIntakeStep = std::chrono::milliseconds(2);

}  // namespace

// A job carries one of the two callbacks, and probeDone being set is what marks a probe. Passing
// none tells the receiver the port was not had, which differs from a scan that found nothing.
void Prober::EndUnsent(Job& job) {
    if (job.probeDone) {
        job.probeDone(std::nullopt);
    } else {
        job.scanDone(std::nullopt);
    }
}

// thread_ is declared last in the class, so the queue, the mutex and the flags exist before Loop
// first uses them.
Prober::Prober(const fleet::FleetOptions& options, Note note)
    : options_(options), note_(std::move(note)), thread_([this] { Loop(); }) {}

Prober::~Prober() { Stop(); }

// Setting the flag under the mutex keeps Loop from missing it between its test and its sleep. A
// second call finds nothing to join. It must not be called from a callback, as the engine's thread
// would then join itself.
void Prober::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Prober::Add(Job job) {
    {
        std::lock_guard lock(mutex_);
        // ended_ is tested under the same lock as the push, so a job is either seen by Loop or
        // ended here on the caller's thread; none is left in a queue nobody reads.
        if (!ended_) {
            queue_.push_back(std::move(job));
            wake_.notify_all();
            return;
        }
    }
    EndUnsent(job);
}

void Prober::Probe(std::uint32_t address, Clock::time_point portBy, ProbeDone done) {
    Add(Job{{address}, portBy, std::move(done), {}});
}

void Prober::Scan(std::vector<std::uint32_t> addresses, Clock::time_point portBy, ScanDone done) {
    Add(Job{std::move(addresses), portBy, {}, std::move(done)});
}

void Prober::Loop() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Jobs still queued are served even when stopping; the thread ends only on an empty
            // queue. The jobs are not taken out yet, so that EndOverdue can find them if binding
            // fails.
            if (queue_.empty()) {
                ended_ = true;
                return;
            }
        }
        std::unique_ptr<fleet::Fleet> fleet;
        try {
            fleet = std::make_unique<fleet::Fleet>(options_);
        } catch (const fleet::BindError& error) {
            // The message is stored as it is reported, so retrying every 10 ms does not repeat the
            // same note.
            if (error.message() != lastBindError_) note_(lastBindError_ = error.message());
            EndOverdue();
            std::unique_lock lock(mutex_);
            // No predicate is needed: a wake-up for any reason just leads to another try.
            wake_.wait_for(lock, kBindRetry);
            continue;
        }
        if (!lastBindError_.empty()) note_("the reply port is free again");
        lastBindError_.clear();
        Serve(*fleet);
    }
}

void Prober::EndOverdue() {
    std::vector<Job> overdue;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->portBy > now) {
                ++it;
                continue;
            }
            overdue.push_back(std::move(*it));
            it = queue_.erase(it);
        }
    }
    for (auto& job : overdue) EndUnsent(job);
}

void Prober::Serve(fleet::Fleet& fleet) {
    // The function passes itself to After again while jobs are in flight and stops once active_ is
    // 0. It captures itself by reference, so it must live until Run returns.
    std::function<void()> keepTaking = [&] {
        TakeQueued(fleet);
        if (active_ > 0) fleet.After(kIntakeStep, keepTaking);
    };
    keepTaking();
    fleet.Run([&] { TakeQueued(fleet); });
}

void Prober::TakeQueued(fleet::Fleet& fleet) {
    std::deque<Job> taken;
    {
        std::lock_guard lock(mutex_);
        // Swapping keeps the lock short, and Start may run a callback at once, which must not
        // happen under it.
        taken.swap(queue_);
    }
    for (auto& job : taken) Start(fleet, std::move(job));
}

void Prober::Start(fleet::Fleet& fleet, Job job) {
    ++active_;
    if (job.probeDone) {
        fleet.Read(job.addresses.front(), [this, done = std::move(job.probeDone)](const fleet::ReadOutcome& outcome) {
            --active_;
            done(outcome);
        });
        return;
    }
    // A scan ends when its last read does; the devices that answered, in the addresses' order.
    struct Scan {
        std::vector<std::optional<DeviceSettings>> replies;
        std::size_t left;
        ScanDone done;
    };
    // Slot i belongs to address i, so the order in which replies arrive does not matter: if the
    // third address answers before the first, the first is still listed first.
    auto scan = std::make_shared<Scan>(Scan{std::vector<std::optional<DeviceSettings>>(job.addresses.size()),
                                            job.addresses.size(), std::move(job.scanDone)});
    // Each read below holds a copy of this function; the shared pointer lets the copies use one
    // address list.
    const auto end = [this, scan, addresses = std::make_shared<std::vector<std::uint32_t>>(job.addresses)] {
        std::vector<Found> found;
        for (std::size_t i = 0; i < addresses->size(); ++i) {
            if (scan->replies[i]) found.push_back(Found{(*addresses)[i], *scan->replies[i]});
        }
        --active_;
        scan->done(found);
    };
    // With no addresses no read would ever count left down to 0, so the scan ends here with an
    // empty list.
    if (job.addresses.empty()) return end();
    for (std::size_t i = 0; i < job.addresses.size(); ++i) {
        fleet.Read(job.addresses[i], [scan, i, end](const fleet::ReadOutcome& outcome) {
            if (outcome.kind == fleet::ReadOutcome::Kind::Settings) scan->replies[i] = outcome.settings;
            if (--scan->left == 0) end();
        });
    }
}

}  // namespace tirv::exporter
