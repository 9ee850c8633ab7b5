/*
 * Hands results from the engine's thread to the window's under one mutex. Results and the end
 * gather until Take moves them out together, while the counts run on from one Take to the next
 * until the end is taken.
 */
#include "fleet-ui/Engine.h"

namespace tirv::fleetui {

void EngineQueue::Begin(std::size_t total) {
    std::lock_guard lock(mutex_);
    done_ = 0;
    total_ = total;
}

void EngineQueue::Add(DeviceResult result) {
    std::lock_guard lock(mutex_);
    pending_.results.push_back(std::move(result));
    ++done_;
}

void EngineQueue::End(JobEnd end) {
    std::lock_guard lock(mutex_);
    pending_.end = std::move(end);
}

EngineQueue::Batch EngineQueue::Take() {
    std::lock_guard lock(mutex_);
    Batch batch = std::move(pending_);
    // A moved-from optional still holds a value: without the reset, the next Take would report the
    // same end again.
    pending_ = Batch{};
    batch.done = done_;
    batch.total = total_;
    // The counts of an ended job belong to no later one.
    if (batch.end) done_ = total_ = 0;
    return batch;
}

}  // namespace tirv::fleetui
