#pragma once
// Waiting while the Qt event loop runs, for tests of objects that live on it.

#include <functional>

#include "support/Wait.h"

namespace tirv::test {

// Runs the event loop until done() holds (true) or limitMs has passed (false).
bool SpinUntil(const std::function<bool()>& done, int limitMs = kPatienceMs);

// Runs every event that is already waiting, a few rounds.
void DrainEvents();

}  // namespace tirv::test
