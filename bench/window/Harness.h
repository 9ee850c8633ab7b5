#pragma once
// What the window's measuring programs share: silent platform services, the
// resolver (a fake one on 127.0.0.1 or the real one), the window
// started as the program starts it, and a clean stop on SIGTERM.

#include <QApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ui/Application.h"
#include "net/Resolver.h"
#include "support/FakeResolver.h"
#include "ui/Platform.h"
#include "Process.h"
#include "ui/Unit1.h"

namespace tirv::bench {

// Reports, beeps and pauses that cost nothing and keep nothing, so that a
// long run does not grow a log.
class SilentPlatform final : public Platform {
public:
    int errors = 0;
    void ShowError(const std::string& message) override {
        ++errors;
        std::fprintf(stderr, "error report: %s\n", message.c_str());
    }
    void ShowNotice(const std::string&) override {}
    void Beep() override {}
    void Pause(int) override {}
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    std::tm LocalTime() override { return {}; }
};

// SIGTERM and SIGINT end the event loop, so that the window shuts down as
// the program's does.
class QuitOnSignal {
public:
    QuitOnSignal() : notifier_(fd_, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
        struct sigaction action {};
        action.sa_handler = [](int) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = write(fd_, &one, sizeof one);
        };
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

private:
    static inline int fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    QSocketNotifier notifier_;
};

// The resolver: a fake with firstAddress first (127.0.0.1 unless told), or
// the computer's own.
class HarnessHost {
public:
    explicit HarnessHost(bool system, std::string firstAddress = "127.0.0.1")
        : system_(system), fake_("bench-host", {std::move(firstAddress), "127.0.0.254"}) {}
    const Resolver& Get() const { return system_ ? static_cast<const Resolver&>(real_) : fake_; }

private:
    bool system_;
    SystemResolver real_;
    test::FakeResolver fake_;
};

// The window as main() starts it, its address history kept out of the way.
struct StartedWindow {
    QTemporaryDir historyFolder;
    std::unique_ptr<TForm1> form;

    StartedWindow(Platform& platform, const Resolver& host) {
        InstallFontSubstitutes();
        form = StartApplication(platform, host);
        form->IdIPWatch1.SetHistoryFilename(historyFolder.filePath("iphist.dat").toStdString());
    }
};

}  // namespace tirv::bench
