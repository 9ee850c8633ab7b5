// The program's start and end through the whole window: the local host
// labels and the start-up report, the state the window opens in, its place
// on the desktop, the ways of closing it, what the shut-down releases, and
// the address history it leaves behind.
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../net/UdpTestSupport.h"
#include "support/Tcp.h"
#include "ui/Application.h"
#include "ui/QtCp1251.h"
#include "WindowFixture.h"

namespace tirv::test {
namespace {

using Addresses = std::vector<std::string>;

// Whether the program's window is on screen now.
bool MainWindowVisible() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TForm1*>(w)) return w->isVisible();
    return false;
}

// The tests' recording platform, noting at every error report whether the
// window was already on screen.
class StartupPlatform final : public Platform {
public:
    RecordingPlatform recording;
    std::vector<bool> windowShownAtReport;

    void ShowError(const std::string& message) override {
        windowShownAtReport.push_back(MainWindowVisible());
        recording.ShowError(message);
    }
    void ShowNotice(const std::string& text) override { recording.ShowNotice(text); }
    void Beep() override { recording.Beep(); }
    void Pause(int milliseconds) override { recording.Pause(milliseconds); }
    void ProcessMessages() override { recording.ProcessMessages(); }
    std::tm LocalTime() override { return recording.LocalTime(); }
};

// The program started as main() starts it, in a temporary working folder,
// where the address history "iphist.dat" lands at the end.
class StartupTest : public ::testing::Test {
protected:
    StartupTest() {
        QDir::setCurrent(workFolder.path());
        InstallFontSubstitutes();
    }
    ~StartupTest() override {
        form.reset();
        QDir::setCurrent(previousFolder);
    }

    void Start() {
        form = StartApplication(platform, host);
        ASSERT_NE(form, nullptr);
    }
    void Activate() {
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Destroys the window as the end of main() does; the bytes of the
    // history file it left, nullopt when there is none.
    std::optional<std::string> End() {
        form.reset();
        return HistoryBytes();
    }
    std::string HistoryPath() const { return workFolder.filePath("iphist.dat").toStdString(); }
    std::optional<std::string> HistoryBytes() const {
        std::ifstream file(HistoryPath(), std::ios::binary);
        if (!file) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::vector<std::string> Errors() const { return platform.recording.Errors(); }

    const QString previousFolder = QDir::currentPath();
    QTemporaryDir workFolder;
    StartupPlatform platform;
    // Addresses of no real network: nothing in these tests contacts them.
    FakeResolver host{"technician-laptop", {"10.1.2.3", "10.1.2.4"}};
    // Where a test's listener binds 8090.
    const std::string localAddress = Dotted(OwnLoopback(1));
    std::unique_ptr<TForm1> form;
};

// ---- The local host labels ------------------------------------------------

struct LabelCase {
    const char* name;
    Addresses addresses;   // the resolver's answer for the host name
    Addresses interfaces;  // up and not loopback
    int lookupError;  // 0: the name resolves to the addresses
    const char* hostAddress;
    const char* port;
    const char* destination;
    const char* bufferSize;
    std::vector<std::string> errors;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

class StartupLabels : public StartupTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(StartupLabels, FilledAtCreationAndReportedBeforeTheWindowShows) {
    const LabelCase& c = GetParam();
    host.SetAddresses(c.addresses);
    host.SetInterfaces(c.interfaces);
    if (c.lookupError != 0) host.FailWith(c.lookupError);
    Start();

    const struct {
        QLabel* label;
        int top;
        QString text;
    } rows[] = {
        {form->ui.HostNameLabel, 8, "technician-laptop"},
        {form->ui.HostAddressLabel, 24, QString::fromUtf8(c.hostAddress)},
        {form->ui.PortLabel, 41, QString::fromUtf8(c.port)},
        {form->ui.DestinationLabel, 57, QString::fromUtf8(c.destination)},
        {form->ui.BufferSizeLabel, 72, QString::fromUtf8(c.bufferSize)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label->objectName().toStdString());
        EXPECT_EQ(row.label->text(), row.text);
        // Sized to the new text from the left edge of the layout's place.
        EXPECT_EQ(row.label->geometry().topLeft(), QPoint(94, row.top));
        EXPECT_EQ(row.label->height(), 13);
        EXPECT_EQ(row.label->width(), row.label->sizeHint().width());
        EXPECT_NEAR(row.label->width(), row.label->fontMetrics().horizontalAdvance(row.text), 1);
    }
    // The port label shows the client's port, not the work port.
    EXPECT_EQ(form->ui.Edit3->text(), "6022");

    EXPECT_EQ(Errors(), c.errors);
    EXPECT_EQ(platform.windowShownAtReport, std::vector<bool>(c.errors.size(), false));
    EXPECT_TRUE(form->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, StartupLabels,
    ::testing::Values(
        LabelCase{"TwoAddresses", {"10.1.2.3", "10.1.2.4"}, {"10.9.9.9"}, 0, "10.1.2.3", "6104", "10.1.2.4", "8192",
                  {}},
        LabelCase{"ResolverOrderNotSorted", {"172.16.0.9", "10.1.2.3", "10.1.2.4"}, {}, 0, "172.16.0.9", "6104",
                  "10.1.2.3", "8192", {}},
        LabelCase{"OneAddress", {"10.1.2.3"}, {}, 0, "10.1.2.3", "6104", "", "8192", {}},
        // A hosts file that names the computer 127.0.1.1, as Debian's does.
        LabelCase{"LoopbackAnswerGivesTheInterfaces", {"127.0.1.1"}, {"192.168.119.20", "10.1.2.3"}, 0,
                  "192.168.119.20", "6104", "10.1.2.3", "8192", {}},
        LabelCase{"LoopbackAnswerAndOneInterface", {"127.0.1.1"}, {"192.168.119.20"}, 0, "192.168.119.20", "6104",
                  "", "8192", {}},
        LabelCase{"OfflineKeepsTheLoopbackAnswer", {"127.0.0.1"}, {}, 0, "127.0.0.1", "6104", "", "8192", {}},
        LabelCase{"HostNotFound", {}, {"10.1.2.3"}, WSAHOST_NOT_FOUND, "Host address:", "Port:",
                  "Destination address:", "Buffer size", {"Socket Error # 11001\r\nHost not found."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, BothAddressesAreFreshLookups) {
    Start();
    EXPECT_EQ(host.Lookups(), 2);
}

TEST_F(StartupTest, WithOneAddressTheWindowOpensWithoutAReportAndWorks) {
    host.SetAddresses({"10.1.2.3"});
    Start();
    Activate();
    form->ui.PageControl1->setCurrentWidget(form->ui.TabSheet1);
    QTest::keyClicks(form->ui.Edit3, "1");
    EXPECT_EQ(form->ui.PortLabel->text(), "60221");
    EXPECT_EQ(form->UDPClient.Port(), 60221);
    QTest::mouseClick(form->ui.RadioButtonTCP, Qt::LeftButton);
    EXPECT_TRUE(form->ui.Button2->isEnabled());
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
}

// ---- The window as it opens -----------------------------------------------

TEST_F(StartupTest, OpensPreparedAndQuiet) {
    Start();
    EXPECT_EQ(form->windowTitle(), "TIRV Soft Set IP Cont v1.9");
    EXPECT_EQ(form->size(), QSize(513, 776));
    EXPECT_EQ(form->ui.PageControl1->currentWidget(), form->ui.TabSheet2);
    EXPECT_EQ(form->ui.PageControl1->tabText(form->ui.PageControl1->currentIndex()),
              QString::fromUtf8("Настройка сети"));
    // FormShow's three changes of the layout.
    EXPECT_FALSE(form->ui.Button2->isEnabled());
    EXPECT_FALSE(form->ui.Button3->isEnabled());
    EXPECT_TRUE(form->ui.CheckBox1->isEnabled());
    // The client is open at the layout's peer but has sent nothing, so it
    // is bound to no port; nothing listens and nothing connects.
    EXPECT_TRUE(form->UDPClient.Active());
    EXPECT_EQ(form->UDPClient.LocalPort(), 0);
    EXPECT_EQ(form->UDPClient.Host(), "192.168.13.41");
    EXPECT_EQ(form->UDPClient.Port(), 6104);
    EXPECT_FALSE(form->UDPServer.Active());
    EXPECT_TRUE(form->UDPServer.Bindings().empty());
    EXPECT_FALSE(form->Client1.Active());
    // The watcher runs from the start and writes to the working folder.
    EXPECT_TRUE(form->IdIPWatch1.Active());
    EXPECT_EQ(form->IdIPWatch1.HistoryFilename(), "iphist.dat");
    EXPECT_TRUE(platform.recording.Log().empty());
}

struct CentreCase {
    const char* name;
    QRect desktop;
    QPoint topLeft;
};

TEST(StartupCentring, CentredOnTheDesktopAndNeverAboveOrLeftOfIt) {
    const CentreCase cases[] = {
        {"larger desktop", {0, 0, 1280, 1024}, {375, 104}},
        {"odd spare pixels round down", {0, 0, 1282, 1026}, {376, 105}},
        {"exactly the window", {0, 0, 529, 815}, {0, 0}},
        {"narrower", {0, 0, 500, 1024}, {0, 104}},
        {"lower", {0, 0, 1280, 600}, {375, 0}},
        {"smaller both ways", {0, 0, 400, 300}, {0, 0}},
        {"a monitor left of the primary one", {-1280, 0, 2560, 1024}, {-265, 104}},
        {"origin below and right", {100, 50, 1280, 1024}, {475, 154}},
        {"smaller, origin away from 0", {100, 50, 400, 300}, {100, 50}},
    };
    for (const CentreCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CentredPosition(c.desktop, kWindowOuterSize), c.topLeft);
    }
}

TEST_F(StartupTest, PlacedInTheCentreOfTheWholeDesktop) {
    Start();
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(form->pos(), CentredPosition(desktop, kWindowOuterSize));
    EXPECT_EQ(form->size(), QSize(513, 776));
}

// ---- Closing the window ---------------------------------------------------

struct ExitCase {
    const char* name;
    std::function<void(TForm1&)> close;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class StartupExit : public StartupTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(StartupExit, EndsTheMessageLoop) {
    Start();
    Activate();
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, form.get(), [this] { GetParam().close(*form); });
    QTimer hang;  // only a broken build gets here
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    hang.start(kWaitMs);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(lastClosed.count(), 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(platform.recording.Log().empty());
    EXPECT_EQ(End(), "10.1.2.3\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StartupExit,
    ::testing::Values(
        ExitCase{"ExitButton", [](TForm1& f) { QTest::mouseClick(f.ui.BitBtn1, Qt::LeftButton); }},
        ExitCase{"CloseOperation", [](TForm1& f) { f.close(); }},
        // What the window system delivers for the title bar's close button.
        ExitCase{"WindowSystemCloseRequest",
                 [](TForm1& f) {
                     QCloseEvent request;
                     QCoreApplication::sendEvent(f.windowHandle(), &request);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, EnterAndEscapeCloseNothing) {
    Start();
    Activate();
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    for (QWidget* target : {focused, static_cast<QWidget*>(form.get())})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(target, key);
    DrainEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(lastClosed.count(), 0);
    EXPECT_TRUE(platform.recording.Log().empty());
}

// ---- The shut-down --------------------------------------------------------

// Wraps every event of a client socket so that a test can tell one ran.
void NoteEvents(TClientSocket& socket, bool& ran) {
    const auto note = [&ran](TClientSocket::TSocketNotifyEvent& event) {
        event = [&ran, original = event](TClientSocket& s, TCustomWinSocket& c) {
            ran = true;
            if (original) original(s, c);
        };
    };
    note(socket.OnConnect);
    note(socket.OnDisconnect);
    note(socket.OnRead);
    socket.OnError = [&ran, original = socket.OnError](TClientSocket& s, TCustomWinSocket& c, TErrorEvent e,
                                                       int& code) {
        ran = true;
        if (original) original(s, c, e, code);
    };
}

TEST_F(StartupTest, ShutDownClosesEverythingWithoutRunningAHandler) {
    host.SetAddresses({localAddress, "127.0.0.2"});  // the listener binds the first
    Start();
    Activate();
    form->ui.PageControl1->setCurrentWidget(form->ui.TabSheet1);

    // The listener on 8090 of the first local address and on all addresses at the work port.
    const std::uint16_t workPort = FreeLoopbackPort();
    form->ui.Edit3->setText(QString::number(workPort));
    QTest::mouseClick(form->ui.CheckBox1, Qt::LeftButton);
    ASSERT_TRUE(form->UDPServer.Active());

    // The fixed client and a run-time socket, both connected to the peer.
    TcpListener peer;
    form->ui.Edit2->setText("127.0.0.1");
    form->ui.Edit3->setText(QString::number(peer.Port()));
    QTest::mouseClick(form->ui.RadioButtonTCP, Qt::LeftButton);
    QTest::mouseClick(form->ui.Button2, Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return form->StatusText() == QString::fromUtf8("Подключен"); }));
    QTest::mouseClick(form->ui.CheckBox6, Qt::LeftButton);
    QTest::mouseClick(form->ui.Button2, Qt::LeftButton);
    ASSERT_EQ(form->RunTimeSockets().size(), 1u);
    ASSERT_TRUE(SpinUntil([&] { return form->StatusText() == QString::fromUtf8("127.0.0.1 - Подключен"); }));
    const auto fixedEnd = peer.Accept();
    const auto runTimeEnd = peer.Accept();
    ASSERT_NE(fixedEnd, nullptr);
    ASSERT_NE(runTimeEnd, nullptr);
    // Something for both to read, so that read events wait too.
    fixedEnd->Send("x");
    runTimeEnd->Send("y");
    ASSERT_TRUE(platform.recording.Log().empty());

    bool handlerRan = false;
    NoteEvents(form->Client1, handlerRan);
    NoteEvents(*form->RunTimeSockets().front(), handlerRan);
    form.reset();
    DrainEvents();  // whatever was still queued for the window

    EXPECT_FALSE(handlerRan);
    EXPECT_TRUE(platform.recording.Log().empty());
    // Closed with unread bytes, a socket resets its connection instead.
    EXPECT_TRUE(fixedEnd->WaitForEnd(kWaitMs));
    EXPECT_TRUE(runTimeEnd->WaitForEnd(kWaitMs));
    // No SO_REUSEADDR anywhere: these bind only once the listener's sockets are closed.
    EXPECT_TRUE(LoopbackPeer(8090, inet_addr(localAddress.c_str())).Bound());
    EXPECT_TRUE(LoopbackPeer(workPort, htonl(INADDR_ANY)).Bound());
    EXPECT_EQ(HistoryBytes(), localAddress + "\r\n");  // the address at exit
}

// ---- The address history --------------------------------------------------

struct HistoryCase {
    const char* name;
    Addresses atStart;
    std::vector<Addresses> samples;  // what each of the watcher's samples finds
    Addresses atExit;
    std::string file;
};

void PrintTo(const HistoryCase& c, std::ostream* out) { *out << c.name; }

class StartupHistory : public StartupTest, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(StartupHistory, WrittenAtTheEnd) {
    const HistoryCase& c = GetParam();
    host.SetAddresses(c.atStart);
    Start();
    for (const Addresses& found : c.samples) {
        host.SetAddresses(found);
        form->IdIPWatch1.CheckStatus();
    }
    host.SetAddresses(c.atExit);
    EXPECT_FALSE(HistoryBytes().has_value()) << "written before the end";
    EXPECT_EQ(End(), c.file);
}

const Addresses kFirst = {"10.1.2.3", "127.0.0.1"};
const Addresses kSecond = {"10.9.8.7", "127.0.0.1"};
const Addresses kOffline = {"127.0.0.1"};

INSTANTIATE_TEST_SUITE_P(
    Runs, StartupHistory,
    ::testing::Values(HistoryCase{"AddressNeverChanged", kFirst, {kFirst, kFirst}, kFirst, "10.1.2.3\r\n"},
                      HistoryCase{"OnlyLoopback", kOffline, {kOffline, kOffline}, kOffline, ""},
                      HistoryCase{"LostThenNew", kFirst, {kFirst, kOffline, kSecond}, kSecond,
                                  "10.1.2.3\r\n10.9.8.7\r\n"},
                      HistoryCase{"LostAndStillOfflineAtExit", kFirst, {kFirst, kOffline}, kOffline, "10.1.2.3\r\n"},
                      HistoryCase{"ChangedWithoutALoss", kFirst, {kFirst, kSecond}, kSecond, "10.9.8.7\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, EachRunReplacesTheFileWithoutReadingIt) {
    {
        QFile older(QString::fromStdString(HistoryPath()));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("10.200.0.1\r\n10.200.0.2\r\nnot an address\r\n");
    }
    host.SetAddresses(kFirst);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Start();
        form->IdIPWatch1.CheckStatus();
        EXPECT_EQ(End(), "10.1.2.3\r\n");
    }
}

TEST_F(StartupTest, TheWatchersOwnSamplesRecordALoss) {
    host.SetAddresses(kFirst);
    Start();
    // Each sample is one lookup, run by the message loop every 500 ms.
    const auto nextSample = [&] {
        const int before = host.Lookups();
        return SpinUntil([&] { return host.Lookups() > before; });
    };
    ASSERT_TRUE(nextSample());
    host.SetAddresses(kOffline);
    ASSERT_TRUE(nextSample());
    host.SetAddresses(kSecond);
    EXPECT_EQ(End(), "10.1.2.3\r\n10.9.8.7\r\n");
}

}  // namespace
}  // namespace tirv::test
