// The real window as an echo server: started as the program starts it, with
// the work port set to a free port and "Вкл. приём UDP" ticked, so that every
// datagram goes through the listener, the hand-over, both views (and in
// programming mode the beep and the decoder) and the echo.
//   bench_window_echo [--port P] [--programming] [--system-host] [--page work|settings|log]
//                     [--max-seconds S]        prints "READY <port>", runs until SIGTERM
//   bench_window_echo --smoke                  a short self-check

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <thread>

#include "../echo/EchoLoad.h"
#include "Harness.h"

namespace {

using namespace tirv;
using namespace tirv::bench;

// Ticks "Вкл. приём UDP" on the given work port as the user would, the page
// in front: work, settings (the window's first page) or the stream log.
bool StartListening(TForm1& form, std::uint16_t port, bool programming, const std::string& page) {
    if (page == "work") form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet1);
    if (page == "log") form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet3);
    if (programming) form.ui.CheckBox3->click();
    form.ui.Edit3->setText(QString::number(port));
    form.ui.CheckBox1->click();
    return form.UDPServer.Active();
}

bool UdpPortFree(const char* address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address, &local.sin_addr);
    const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    close(fd);
    return free;
}

}  // namespace

int main(int argc, char** argv) {
    DefaultToOffscreen();
    const bool smoke = HasFlag(argc, argv, "--smoke");
    QApplication application(argc, argv);
    SilentPlatform platform;
    // The listener binds the first local address on port 8090. A smoke run
    // beside programs that hold 127.0.0.1:8090 takes another loopback address.
    HarnessHost host(HasFlag(argc, argv, "--system-host"),
                     smoke && !UdpPortFree("127.0.0.1", 8090) ? "127.0.0.2" : "127.0.0.1");
    StartedWindow window(platform, host.Get());
    QuitOnSignal quitOnSignal;

    std::uint16_t port = static_cast<std::uint16_t>(std::atoi(ValueOf(argc, argv, "--port", "0")));
    if (port == 0) port = FreeUdpPort();
    const std::string page = ValueOf(argc, argv, "--page", "work");
    if (!StartListening(*window.form, port, HasFlag(argc, argv, "--programming") || smoke, page)) {
        std::fprintf(stderr, "bench_window_echo: the listener did not start (is 127.0.0.1:8090 taken?)\n");
        return 1;
    }

    if (smoke) {
        LoadResult result;
        std::thread load([&] {
            LoadOptions options;
            options.port = port;
            options.window = 4;
            options.seconds = 0.3;
            options.warmupSeconds = 0.05;
            result = RunLoad(options);
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        });
        QApplication::exec();
        load.join();
        PrintResult(result);
        return result.answered > 0 ? 0 : 1;
    }

    const int maxSeconds = std::atoi(ValueOf(argc, argv, "--max-seconds", "600"));
    QTimer::singleShot(maxSeconds * 1000, [] { QCoreApplication::quit(); });
    std::printf("READY %u\n", port);
    std::fflush(stdout);
    QApplication::exec();
    return 0;
}
