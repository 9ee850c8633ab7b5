#pragma once
// Waiting while the Qt event loop runs, for tests of objects that live on it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/Tcp.h"
#include "support/Wait.h"

namespace tirv::test {

// Runs the event loop until done() holds (true) or limitMs has passed
// (false). It wakes for every event, so a wait ends as soon as it may.
bool SpinUntil(const std::function<bool()>& done, int limitMs = kPatienceMs);

// Runs the event loop for ms: events that must not come get the chance to.
void SpinFor(int ms);

// Runs every event that is already waiting, a few rounds.
void DrainEvents();

// The next connection to listener, waited for while the event loop runs;
// null when none came.
std::unique_ptr<TcpConnection> AcceptWhileSpinning(TcpListener& listener, int limitMs = kPatienceMs);

// Everything the other side sent until it closed or reset the connection,
// read while the event loop runs; nothing when neither came within limitMs.
std::optional<std::string> ReceiveToEndWhileSpinning(TcpConnection& connection, int limitMs = kPatienceMs);

}  // namespace tirv::test
