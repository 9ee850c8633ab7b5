#pragma once
// Waiting for a condition with a deadline, without an event loop.

#include <functional>

namespace tirv::test {

// How long a helper waits for what must come: only against a hang (a
// sanitizer build, a loaded machine); nothing in these helpers measures time.
inline constexpr int kPatienceMs = 60000;

// Asks done() every stepMs until it holds (true) or limitMs has passed
// (false). The limit only keeps a broken test from hanging.
bool WaitUntil(const std::function<bool()>& done, int limitMs = kPatienceMs, int stepMs = 5);

}  // namespace tirv::test
