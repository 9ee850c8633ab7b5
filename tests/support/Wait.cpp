/*
 * Polls a condition against the steady clock, so that a change of the wall clock cannot move the
 * deadline.
 */
#include "support/Wait.h"

#include <chrono>
#include <thread>

namespace tirv::test {

bool WaitUntil(const std::function<bool()>& done, int limitMs, int stepMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The condition is asked before the deadline is checked, so a limit of 0 still asks once.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

}  // namespace tirv::test
