/*
 * Lets a test wait for something without blocking the Qt event loop that has to bring it about.
 * The accept and receive helpers poll their socket from the condition given to SpinUntil, so
 * objects on this thread keep working meanwhile.
 */
#include "support/EventLoop.h"

#include <chrono>

#include <QCoreApplication>
#include <QTimer>

namespace tirv::test {

bool SpinUntil(const std::function<bool()>& done, int limitMs) {
    QTimer tick;
    tick.start(2);  // wakes the wait below while no other event comes, so done() is asked again
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        // Asked only after done() was false, so even a limit of 0 tests the condition once.
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // what deleteLater() asked for
    }
    return true;
}

void SpinFor(int ms) { SpinUntil([] { return false; }, ms); }

void DrainEvents() {
    // Several rounds, because a handled event may post another.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::unique_ptr<TcpConnection> AcceptWhileSpinning(TcpListener& listener, int limitMs) {
    if (!SpinUntil([&] { return listener.HasPendingConnection(); }, limitMs)) return nullptr;
    // A connection is already pending, so no waiting is needed.
    return listener.Accept(0);
}

std::optional<std::string> ReceiveToEndWhileSpinning(TcpConnection& connection, int limitMs) {
    std::string got;
    if (!SpinUntil([&] { return !connection.ReadAvailable(got); }, limitMs)) return std::nullopt;
    return got;
}

}  // namespace tirv::test
