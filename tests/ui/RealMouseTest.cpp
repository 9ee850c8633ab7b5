// The settings page under real mouse input: the window in a real X server
// (Xvfb; app.SettingsPageInXServer runs these), clicked by xdotool, and the
// device simulator in a network namespace. The window's sockets live in a
// second namespace of the test's own, joined to the device's by a veth pair,
// so that its listener on the device command port meets nobody else's.
// Needs root and the xcb platform; skips otherwise.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPushButton>
#include <chrono>
#include <optional>

#include "DatagramWindow.h"
#include "support/Namespaces.h"
#include "support/Process.h"

namespace tirv::test {
namespace {

// This thread's new sockets belong to the network namespace at path while it lives.
class InNetworkNamespace {
public:
    explicit InNetworkNamespace(const std::string& name)
        : home_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const int target = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        entered_ = home_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) close(target);
    }
    ~InNetworkNamespace() {
        if (entered_) setns(home_, CLONE_NEWNET);
        if (home_ >= 0) close(home_);
    }
    InNetworkNamespace(const InNetworkNamespace&) = delete;
    InNetworkNamespace& operator=(const InNetworkNamespace&) = delete;
    bool Entered() const { return entered_; }

private:
    int home_;
    bool entered_ = false;
};

std::uint32_t Parse(const std::string& dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted.c_str(), &address);
    return ntohl(address.s_addr);
}

class RealMouse : public DatagramWindowTest {
protected:
    // 10.214.<n>.0/29: the window .1, the device .2 and a stranger .3 in the
    // device's namespace; nobody answers at .4.
    const std::string subnet = "10.214." + std::to_string(getpid() % 256) + ".";
    const std::string windowAddress = subnet + "1";
    const std::string deviceAddress = subnet + "2";
    const std::string strangerAddress = subnet + "3";
    const std::string silentAddress = subnet + "4";
    std::optional<NetworkNamespaces> namespaces;  // 0: the window's, 1: the device's
    std::optional<InNetworkNamespace> inWindowNamespace;
    std::optional<LoggedProcess> simulator;

    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs a real X server and xdotool: app.SettingsPageInXServer runs it";
        if (const auto why = NetworkNamespacesUnavailable("for the window and the device simulator"))
            GTEST_SKIP() << *why;
        namespaces.emplace("tirv-rm", std::vector<std::string>{"win", "dev"});
        const std::string id = std::to_string(getpid());
        const std::string win = namespaces->Name(0), dev = namespaces->Name(1);
        ASSERT_TRUE(namespaces->Run({
            {"ip", "link", "add", "trm" + id + "w", "netns", win, "type", "veth", "peer", "name", "trm" + id + "d",
             "netns", dev},
            {"ip", "-n", win, "addr", "add", windowAddress + "/29", "dev", "trm" + id + "w"},
            {"ip", "-n", dev, "addr", "add", deviceAddress + "/29", "dev", "trm" + id + "d"},
            {"ip", "-n", dev, "addr", "add", strangerAddress + "/29", "dev", "trm" + id + "d"},
            {"ip", "-n", win, "link", "set", "trm" + id + "w", "up"},
            {"ip", "-n", dev, "link", "set", "trm" + id + "d", "up"},
            {"ip", "-n", win, "link", "set", "lo", "up"},
        })) << namespaces->FailedStep();
        inWindowNamespace.emplace(win);
        ASSERT_TRUE(inWindowNamespace->Entered());
        services.RealTime();
        // As the program starts; with no window manager to make it active,
        // the mouse reaches it all the same.
        RunGuarded(services, [&] { form->FormCreate(); });
        RunGuarded(services, [&] { form->FormShow(); });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        Click(form->ui.CheckBox3);
        SetTicked(form->ui.CheckBox4, true);
    }
    void TearDown() override {
        simulator.reset();
        form.reset();  // its sockets close in the window's namespace
        inWindowNamespace.reset();
    }

    void StartSimulator(std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {TIRV_DEVICE_SIM, "--address", deviceAddress, "--ip-address", deviceAddress};
        argv.insert(argv.end(), options.begin(), options.end());
        simulator.emplace(namespaces->Inside(1, argv), "state ");
        ASSERT_TRUE(simulator->Started()) << "the simulator did not start";
    }

    QString Status(const std::string& address, const char* state) const {
        return QString::fromStdString(address) + QString::fromUtf8(state);
    }
    bool StatusBecomes(const QString& text) {
        return SpinUntil([&] { return form->StatusText() == text; });
    }

    void Read(const std::string& address) {
        Type(form->ui.Edit13, QString::fromStdString(address));
        Click(form->ui.Button4);
        ASSERT_EQ(form->StatusText(), Status(address, " - Ждём ответа")) << ::testing::PrintToString(platform.Errors());
    }
    void ReadTheDevice() {
        ASSERT_NO_FATAL_FAILURE(Read(deviceAddress));
        ASSERT_TRUE(SpinUntil([&] { return form->StatusText().startsWith(Status(deviceAddress, " - Ответ получен (")); }))
            << form->StatusText().toStdString();
    }

    // xdotool clicks the button `clicks` times, gapMs apart, through the X
    // server, while the window handles its events.
    void ClickWithTheMouse(QAbstractButton* button, int clicks, int gapMs) {
        ShowPageOf(button);
        DrainEvents();
        const QPoint at = button->mapTo(form.get(), button->rect().center());
        std::vector<std::string> argv = {"xdotool", "mousemove", "--window", std::to_string(form->winId()),
                                         std::to_string(at.x()), std::to_string(at.y())};
        for (int i = 0; i < clicks; ++i) {
            if (i > 0) argv.insert(argv.end(), {"sleep", std::to_string(gapMs / 1000.0)});
            argv.insert(argv.end(), {"click", "1"});
        }
        Child xdotool(argv);
        ASSERT_TRUE(xdotool.Started()) << "xdotool did not start";
        ASSERT_TRUE(SpinUntil([&] { return !xdotool.Running(); }));
    }
    // Clicks through "Заменить данные" and waits until its read-back has ended.
    void WriteWithTheMouse(int clicks = 1) {
        ASSERT_NO_FATAL_FAILURE(ClickWithTheMouse(form->ui.Button5, clicks, 120));
        ASSERT_TRUE(SpinUntil([&] { return !form->Writing(); }));
        // Whatever the X server still held has been handled.
        SpinFor(300);
        EXPECT_FALSE(form->Writing());
    }
    std::size_t Received(const std::string& kind) {
        simulator->Settle([&](const std::string& marker) {
            const int fd = BoundUdpSocket(0, 0);
            const sockaddr_in to = Endpoint(Parse(deviceAddress), 4000);
            sendto(fd, marker.data(), marker.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            close(fd);
        });
        return simulator->Matching("recv ", "kind=" + kind).size();
    }
};

TEST_F(RealMouse, ThreeQuickClicksOnWriteGiveOneWriteAndOneClockCommand) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    ASSERT_NO_FATAL_FAILURE(ReadTheDevice());
    Click(form->ui.Button6);
    Type(form->ui.Edit6, "6100");
    ASSERT_NO_FATAL_FAILURE(WriteWithTheMouse(3));
    EXPECT_EQ(Received("write"), 1u);
    EXPECT_EQ(Received("clock"), 1u);
    EXPECT_EQ(form->StatusText(), Status(deviceAddress, " - Записано и проверено"));
    EXPECT_EQ(form->ui.Edit4->text(), "6100");
    EXPECT_TRUE(platform.Errors().empty()) << ::testing::PrintToString(platform.Errors());
    // Once the write has ended, a click writes again.
    ASSERT_NO_FATAL_FAILURE(WriteWithTheMouse(1));
    EXPECT_EQ(Received("write"), 2u);
}

TEST_F(RealMouse, AStrayDatagramLeavesTheCurrentValuesAlone) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    ASSERT_NO_FATAL_FAILURE(ReadTheDevice());
    const std::vector<QString> read = CurrentValues();
    ASSERT_EQ(read[0], "6024");
    // A host beside the device sends a settings reply of its own, unasked.
    const std::string stray = "<1#2#1.1.1.1#2.2.2.2#3.3.3.3#FF.0.0.0#status?>";
    int fd = -1;
    {
        const InNetworkNamespace inDevice(namespaces->Name(1));
        ASSERT_TRUE(inDevice.Entered());
        fd = BoundUdpSocket(Parse(strangerAddress), 0);
    }
    ASSERT_GE(fd, 0);
    const sockaddr_in to = Endpoint(Parse(windowAddress), 4000);
    sendto(fd, stray.data(), stray.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Text().ends_with(stray + "\r\n"); }));
    EXPECT_EQ(CurrentValues(), read);
    close(fd);
    // Synchronised and written, the device gets its own values back.
    Click(form->ui.Button6);
    ASSERT_NO_FATAL_FAILURE(WriteWithTheMouse());
    EXPECT_EQ(simulator->Matching("recv ", "kind=write result=ok text=\"<1788#1789#").size(), 1u);
    EXPECT_EQ(form->StatusText(), Status(deviceAddress, " - Записано и проверено"));
}

TEST_F(RealMouse, TheStatusPanelSaysWhetherTheDeviceAnswered) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    // Nobody lives at the silent address.
    ASSERT_NO_FATAL_FAILURE(Read(silentAddress));
    EXPECT_TRUE(StatusBecomes(Status(silentAddress, " - Нет ответа"))) << form->StatusText().toStdString();
    EXPECT_EQ(CurrentValues()[0], "0");
    ASSERT_NO_FATAL_FAILURE(ReadTheDevice());
    EXPECT_EQ(CurrentValues()[0], "6024");
    // Written to move to the silent address, the device is not found there.
    Click(form->ui.Button6);
    Type(form->ui.Edit9, QString::fromStdString(silentAddress));
    ASSERT_NO_FATAL_FAILURE(WriteWithTheMouse());
    EXPECT_EQ(form->StatusText(), Status(silentAddress, " - Нет ответа после записи"));
    EXPECT_EQ(Bytes(form->ui.Edit13), deviceAddress);
}

TEST_F(RealMouse, ADeviceThatIgnoresWritesIsReportedWithTheFieldsItKept) {
    if (test::Run({TIRV_DEVICE_SIM, "--help"}).out.find("--ignore-writes") == std::string::npos)
        GTEST_SKIP() << "this simulator has no --ignore-writes";
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"--ignore-writes"}));
    ASSERT_NO_FATAL_FAILURE(ReadTheDevice());
    Click(form->ui.Button6);
    Type(form->ui.Edit6, "6100");
    Type(form->ui.Edit10, "00-11-22-33-44-55");
    ASSERT_NO_FATAL_FAILURE(WriteWithTheMouse());
    EXPECT_EQ(form->StatusText(), Status(deviceAddress, " - Запись не подтверждена: Port Telemetry, MAC Адрес"));
}

}  // namespace
}  // namespace tirv::test
