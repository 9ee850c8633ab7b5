#pragma once
// Start-up figures of a measuring program: "SHOWN <ns>" on the monotonic
// clock once the first frame of a top-level window has been drawn (the
// window's first expose event and the drawing it sets off), then, after a
// pause, "RSS <kB>" while idle; the program then ends. A launcher that read
// the clock before it started the program takes the difference.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "Process.h"

namespace tirv::bench {

class FirstFrameReporter : public QObject {
public:
    explicit FirstFrameReporter(int idleMs) : idleMs_(idleMs) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                seen_ = true;
                // Runs once the expose event and the drawing it causes are done.
                QTimer::singleShot(0, this, [this] { Report(); });
            }
        }
        return false;
    }

private:
    void Report() {
        std::printf("SHOWN %lld\n", static_cast<long long>(MonotonicNs()));
        std::fflush(stdout);
        QTimer::singleShot(idleMs_, [] {
            std::printf("RSS %ld\n", ResidentKb());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

    int idleMs_;
    bool seen_ = false;
};

}  // namespace tirv::bench
