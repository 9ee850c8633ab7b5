#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QTest>

namespace tirv::test {

bool SpinUntil(const std::function<bool()>& done, int limitMs) { return QTest::qWaitFor(done, limitMs); }

void DrainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace tirv::test
