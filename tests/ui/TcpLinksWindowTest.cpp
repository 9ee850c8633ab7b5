// The TCP links of the Work Socket page against loopback peers made here:
// the fixed client, the run-time client sockets and their names, the status
// panel, the transport choice and its lock, the two text views, and the
// page's transitions.

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "../net/UdpTestSupport.h"
#include "support/EventLoop.h"
#include "support/Tcp.h"
#include "ui/QtCp1251.h"
#include "WindowFixture.h"

namespace tirv::test {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
// Literals here are UTF-8. U gives the form that widget texts are compared in, and Cp goes on from
// it to the CP1251 bytes that the memos, the sockets and the platform's log are compared in.
std::string Cp(const char* utf8) { return ToCp1251(U(utf8)); }

// Its last word in Cyrillic letters; the window's first text "Отключен TCP"
// is in Latin ones.
const char* const kDisconnected = "Отключен \u0422\u0421\u0420";
// Starts with the separator because the address before it is empty: the text of a run-time event
// when there is no most recent socket, or when that one is not connected.
const char* const kRunTimeDisconnected = " - Отключен \u0422\u0421\u0420";
// The stream log holds this line before anything arrives, so Memo2.Count() is 1 at the start and a
// wait for the first one-line piece is a wait for 2.
const std::string kLogStart = Cp("Данные от сервера:\r\n");

// The second peer's address, beside 127.0.0.1.
constexpr std::uint32_t kSecondLoopback = kLoopback + 1;  // 127.0.0.2

// Every text the status panel shows, in order, also one that another text
// replaces within the same handler: a label's new text makes its parent's
// layout recompute at once, so the panel's parent gets an empty layout that
// only takes note. It goes with its widget; the texts stay with the test.
class StatusLog final : public QLayout {
public:
    // Taking the text already shown as last_ keeps it out of the log. setLayout hands this object
    // to the panel's parent, which deletes it, so the creator must not. The parent must have no
    // layout yet, since Qt refuses a second one.
    StatusLog(QLabel* panel, QStringList& texts) : panel_(panel), last_(panel->text()), texts_(texts) {
        panel->parentWidget()->setLayout(this);
    }

    // Qt may call this for reasons other than a new text, and several times for one text, hence
    // the comparison with last_. It follows that the same text set twice in a row is logged once.
    void invalidate() override {
        QLayout::invalidate();
        if (panel_ != nullptr && panel_->text() != last_) texts_ << (last_ = panel_->text());
    }
    // With no items the layout has nothing to place, so the widgets keep the positions the form
    // gave them.
    QSize sizeHint() const override { return {}; }
    void addItem(QLayoutItem*) override {}
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    int count() const override { return 0; }

private:
    // Turns null when the label is destroyed, so that an invalidate during the window's
    // destruction does not read a dead label.
    QPointer<QLabel> panel_;
    QString last_;
    // Refers to the fixture's list, which must therefore outlive the window that owns this layout.
    QStringList& texts_;
};

QStringList Texts(std::initializer_list<const char*> utf8) {
    QStringList texts;
    for (const char* t : utf8) texts << U(t);
    return texts;
}

// What the user can see of each named control: enabled or not, ticked or
// not, an edit box's text.
using ControlStates = std::map<QString, QString>;
// Maps each object name to a text built from its parts: a ticked radio button gives "enabled
// ticked", a plain push button "enabled", and an edit box holding 6104 gives "enabled '6104'". Two
// snapshots can then be compared as strings.
ControlStates StatesOf(const QWidget& form) {
    ControlStates states;
    for (const QWidget* w : form.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        // Unnamed widgets would all share one key, and names with "qt_" belong to the inner parts
        // of Qt's own widgets, not to controls of the form.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
        QString state = w->testAttribute(Qt::WA_Disabled) ? "disabled" : "enabled";
        if (const auto* b = qobject_cast<const QAbstractButton*>(w); b != nullptr && b->isCheckable())
            state += b->isChecked() ? " ticked" : " unticked";
        if (const auto* e = qobject_cast<const QLineEdit*>(w)) state += " '" + e->text() + "'";
        states[name] = state;
    }
    return states;
}
// Both snapshots must come from the same form. A name found only in the later one makes at()
// throw, and a name found only in the earlier one goes unnoticed. The result is in the map's key
// order, not in the order of the changes.
QStringList Changed(const ControlStates& before, const ControlStates& after) {
    QStringList names;
    for (const auto& [name, state] : after)
        if (before.at(name) != state) names << name;
    return names;
}
// Kept in the order that Changed returns, as the lists are compared element by element. "T" sorts
// before "_", so RadioButtonTCP comes first.
const QStringList kTransportChoice = {"RadioButtonTCP", "RadioButton_IndyTCP", "RadioButton_UDP"};

// Enabled states of RadioButton_UDP, RadioButtonTCP, RadioButton_IndyTCP.
using Transport = std::vector<bool>;
const Transport kLocked{false, false, false};
const Transport kUnlocked{true, true, true};
const Transport kBeforeAnyDisconnect{true, true, false};  // the third choice is disabled at start

// Runs the whole window against loopback peers. A test picks a transport, aims the two edit boxes
// at a listener, clicks, and then waits on the event loop for a status or memo text, because
// connections and data are reported through events. The helpers go through real clicks, so the
// enabled state of the buttons is tested along the way.
class TcpLinksWindowTest : public WindowTest {
protected:
    // Bound to the form that the base class has already created. It must not be used after
    // form.reset().
    Ui::TForm1& ui = form->ui;
    // The status panel's texts since the test began or last cleared them.
    QStringList statuses;
    // Bound on 127.0.0.1 and not listening: connects to its port are refused.
    TcpListener refused{TcpListener::Options{.listening = false}};

    // The window goes before the texts its status log writes to.
    ~TcpLinksWindowTest() override { form.reset(); }

    // The status log goes in before FormCreate, so a text set by the start-up handlers would be
    // logged too. Tests that expect an empty list without clearing it rely on the start-up setting
    // none.
    void SetUp() override {
        new StatusLog(ui.StatusPanel0, statuses);
        form->FormCreate();
        form->FormShow();
        ShowWindow();
    }

    // Climbs from the control to the page that holds it, since indexOf knows only the pages
    // themselves. For a control outside the tab widget nothing matches and the page stays.
    void ShowPageOf(QWidget* control) {
        for (QWidget* w = control; w != nullptr; w = w->parentWidget())
            if (ui.PageControl1->indexOf(w) >= 0) ui.PageControl1->setCurrentWidget(w);
    }
    // The page is switched first because a control on a hidden page is not visible. The check
    // matters because Qt drops a mouse click on a disabled widget, and the test would otherwise
    // fail later for an unclear reason.
    void Click(QAbstractButton* button) {
        ShowPageOf(button);
        EXPECT_TRUE(button->isEnabled() && button->isVisible()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static constexpr bool kRunTime = true;
    // TCP chosen, with the fixed client or in run-time mode.
    void ChooseTcp(bool runTime = false) {
        Click(ui.RadioButtonTCP);
        ASSERT_TRUE(ui.RadioButtonTCP->isChecked());
        if (runTime) RunTimeMode();
    }
    // The click toggles the box, so this may be called only while it is clear. A second call would
    // untick it and fail the assertion.
    void RunTimeMode() {
        Click(ui.CheckBox6);
        ASSERT_TRUE(ui.CheckBox6->isChecked());
    }
    // Only fills in the final address and the work port. A port text that is no number cannot be
    // given here, so such tests set the edit boxes themselves.
    void Aim(const char* address, std::uint16_t port) {
        ui.Edit2->setText(U(address));
        ui.Edit3->setText(QString::number(port));
    }
    void Connect() { Click(ui.Button2); }
    void Disconnect() { Click(ui.Button3); }
    void Send(const char* utf8) {
        ui.Edit1->setText(U(utf8));
        Click(ui.Button1);
    }

    // Looks at the text shown now: it returns at once if that text is already there, and can miss
    // one that is quickly replaced. Where passing texts matter, tests compare the statuses list
    // instead.
    bool WaitForStatus(const QString& text) { return SpinUntil([&] { return form->StatusText() == text; }); }
    bool WaitForStatus(const char* utf8) { return WaitForStatus(U(utf8)); }
    // Gives events that must not come the chance to come.
    static void Settle() { QTest::qWait(100); }

    Transport TransportEnabled() const {
        return {ui.RadioButton_UDP->isEnabled(), ui.RadioButtonTCP->isEnabled(),
                ui.RadioButton_IndyTCP->isEnabled()};
    }
    QStringList Listed() const {
        QStringList names;
        for (int i = 0; i < ui.ListBox1->count(); ++i) names << ui.ListBox1->item(i)->text();
        return names;
    }
    std::vector<RecordingPlatform::Event> Notice(const char* utf8) const {
        return {{RecordingPlatform::Kind::Notice, Cp(utf8)}};
    }

    // A run-time socket to a peer on address, connected and accepted.
    std::unique_ptr<TcpConnection> RunTimeLink(const char* address, TcpListener& peer) {
        Aim(address, peer.Port());
        Connect();
        EXPECT_TRUE(WaitForStatus(QString::fromLatin1(address) + U(" - Подключен")));
        // Accepting comes after the status because the system completes a connection in the
        // listening queue, so the client can report it before the peer has accepted.
        auto link = AcceptWhileSpinning(peer);
        EXPECT_NE(link, nullptr);
        return link;
    }
    // The counterpart of RunTimeLink for run-time mode off; the fixed client's texts carry no
    // address. The caller must keep the returned connection for as long as the peer is to stay
    // connected.
    std::unique_ptr<TcpConnection> FixedLink(const char* address, TcpListener& peer) {
        Aim(address, peer.Port());
        Connect();
        EXPECT_TRUE(WaitForStatus("Подключен"));
        auto link = AcceptWhileSpinning(peer);
        EXPECT_NE(link, nullptr);
        return link;
    }
};

// ---- The fixed client -----------------------------------------------------

enum class Ending { None, PeerCloses, DisconnectClick };

// One life of the fixed client's connection. The statuses are the complete list of texts from the
// first click on. When peerListens is false the client is aimed at the refusing port, and the test
// then has no peer connection, so ending must be None.
struct Course {
    const char* name;
    const char* address;
    bool peerListens;
    Ending ending;
    std::vector<const char*> statuses;
    Transport transportAtEnd;
};

// GoogleTest finds this overload through the type's namespace and prints the row's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const Course& c, std::ostream* os) { *os << c.name; }

class FixedClientCourse : public TcpLinksWindowTest, public ::testing::WithParamInterface<Course> {};

// Names the resolver rejects by itself, without asking the network.
const Course kCourses[] = {
    {"PeerCloses", "127.0.0.1", true, Ending::PeerCloses, {"Ждём", "Подключен", kDisconnected}, kLocked},
    {"DisconnectClick", "127.0.0.1", true, Ending::DisconnectClick, {"Ждём", "Подключен", kDisconnected}, kUnlocked},
    {"Refused", "127.0.0.1", false, Ending::None, {"Ждём", "Ошибка подключения"}, kLocked},
    {"NameWithSpace", "bad name!", false, Ending::None, {"Ждём", "Ошибка подключения", kDisconnected}, kLocked},
    {"NameWithEmptyLabel", "no-such-host..invalid", false, Ending::None,
     {"Ждём", "Ошибка подключения", kDisconnected}, kLocked},
};

// Takes the client through one course, checks what it leaves behind, and then connects it once
// more. A refused connection ends with the error text, while a name that cannot be resolved is
// also followed by the disconnected text.
TEST_P(FixedClientCourse, StatusPanelFollowsTheCourseAndTheClientIsReadyAgain) {
    const Course& c = GetParam();
    TcpListener peer;
    ChooseTcp();
    Aim(c.address, c.peerListens ? peer.Port() : refused.Port());
    Connect();
    std::unique_ptr<TcpConnection> link;
    if (c.peerListens) {
        ASSERT_TRUE(WaitForStatus("Подключен"));
        ASSERT_NE(link = AcceptWhileSpinning(peer), nullptr);
    }
    if (c.ending == Ending::PeerCloses) link->Close();
    if (c.ending == Ending::DisconnectClick) {
        Disconnect();
        EXPECT_TRUE(ReceiveToEndWhileSpinning(*link).has_value()) << "the peer sees the close";
    }
    // Waits until as many texts as expected have come, then a little longer, so that one text too
    // many also fails the comparison. A timeout needs no check of its own, as the lists then
    // differ.
    SpinUntil([&] { return statuses.size() >= static_cast<qsizetype>(c.statuses.size()); });
    Settle();
    QStringList expected;
    for (const char* s : c.statuses) expected << U(s);
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(TransportEnabled(), c.transportAtEnd) << "only a disconnect click unlocks";
    EXPECT_TRUE(platform.Log().empty()) << "socket errors are handled, no box";
    EXPECT_FALSE(form->Client1.Socket().Connected());
    EXPECT_EQ(ui.StatusPanel1->text(), U("Нет клиента TCP"));

    // A new listener shows that the client can be opened again after each course, also while the
    // transport choice is still locked, because the lock leaves the connect button enabled.
    TcpListener next;
    FixedLink("127.0.0.1", next);
}

INSTANTIATE_TEST_SUITE_P(TcpLinks, FixedClientCourse, ::testing::ValuesIn(kCourses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpLinksWindowTest, FixedClientStatusTextEndsInCyrillicLetters) {
    TcpListener peer;
    ChooseTcp();
    auto link = FixedLink("127.0.0.1", peer);
    link->Close();
    ASSERT_TRUE(WaitForStatus(kDisconnected));
    // The two texts look the same on screen and differ only in their code points: Cyrillic U+0422
    // against Latin U+0054 for the first of the three letters.
    EXPECT_NE(form->StatusText(), U("Отключен TCP"));
    EXPECT_EQ(form->StatusText().right(3), QString::fromUtf8("\u0422\u0421\u0420"));
}

struct Mode {
    const char* name;
    bool runTime;
};
const Mode kModes[] = {{"FixedClient", false}, {"RunTime", true}};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class EitherMode : public TcpLinksWindowTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(EitherMode, ConnectLocksTheTransportChoiceAndNothingElse) {
    TcpListener peer;
    ChooseTcp(GetParam().runTime);
    Disconnect();  // makes the third choice available, so that all three can be seen locked
    ASSERT_EQ(TransportEnabled(), kUnlocked);
    Aim("127.0.0.1", peer.Port());
    // Taken after Aim, so that the new edit texts do not count as changes made by the connect
    // click.
    const ControlStates before = StatesOf(*form);
    Connect();
    // Checked before the event loop has run and again once connected: the lock comes with the
    // click itself, and the later connect event changes no other control.
    EXPECT_EQ(Changed(before, StatesOf(*form)), kTransportChoice);
    ASSERT_NE(AcceptWhileSpinning(peer), nullptr);
    ASSERT_TRUE(WaitForStatus(GetParam().runTime ? "127.0.0.1 - Подключен" : "Подключен"));
    EXPECT_EQ(Changed(before, StatesOf(*form)), kTransportChoice);
}

TEST_P(EitherMode, DisconnectClickUnlocksAlsoWithNothingConnected) {
    ChooseTcp(GetParam().runTime);
    ASSERT_EQ(TransportEnabled(), kBeforeAnyDisconnect);
    const ControlStates before = StatesOf(*form);
    Disconnect();
    // The first two choices were enabled already, so the third is the only visible change,
    // although the click leaves all three enabled.
    EXPECT_EQ(Changed(before, StatesOf(*form)), QStringList{"RadioButton_IndyTCP"});
    EXPECT_EQ(TransportEnabled(), kUnlocked);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(platform.Log().empty());
    // Shows that the choice can really be taken and is not merely drawn as enabled.
    Click(ui.RadioButton_IndyTCP);
    EXPECT_TRUE(ui.RadioButton_IndyTCP->isChecked());
}

INSTANTIATE_TEST_SUITE_P(TcpLinks, EitherMode, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpLinksWindowTest, SecondConnectWhileConnectedDoesNothing) {
    TcpListener peer;
    ChooseTcp();
    auto link = FixedLink("127.0.0.1", peer);
    statuses.clear();
    Connect();
    Settle();
    EXPECT_TRUE(statuses.isEmpty());
    // A second attempt would leave another connection in the listening queue, even if the window
    // showed no text for it.
    EXPECT_FALSE(peer.HasPendingConnection());
    link->Send("still here");
    ASSERT_TRUE(SpinUntil([&] { return form->Memo1.Text() == "127.0.0.1still here\r\n"; }))
        << "the first connection goes on";
}

TEST_F(TcpLinksWindowTest, ConnectClickWhileAttemptPendingStartsOneNewAttempt) {
    TcpListener peer;
    ChooseTcp();
    Aim("127.0.0.1", peer.Port());
    Connect();
    Connect();  // the look-up of the first attempt has not come back yet
    const auto link = AcceptWhileSpinning(peer);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(WaitForStatus("Подключен"));
    Settle();
    EXPECT_FALSE(peer.HasPendingConnection()) << "the dropped attempt never connects";
    // The log notes changes only, so a second "Ждём" set over the first would add no entry. The
    // single connected text is what shows that one attempt alone came through.
    EXPECT_EQ(statuses, Texts({"Ждём", "Подключен"}));
}

TEST_F(TcpLinksWindowTest, DisconnectClickWhileAttemptPendingOnlyUnlocks) {
    TcpListener peer;
    ChooseTcp();
    Aim("127.0.0.1", peer.Port());
    Connect();
    Disconnect();
    // The attempt does not count as connected yet, so the click finds nothing to close and only
    // lifts the lock that the connect click has just set.
    EXPECT_EQ(TransportEnabled(), kUnlocked);
    EXPECT_TRUE(WaitForStatus("Подключен")) << "the attempt goes on";
    EXPECT_EQ(statuses, Texts({"Ждём", "Подключен"}));
}

TEST_F(TcpLinksWindowTest, FixedClientShowsHostAndPieceInReplyViewAndEveryPieceInStreamLog) {
    TcpListener peer;
    ChooseTcp();
    auto link = FixedLink("127.0.0.1", peer);
    link->Send("first");
    // The second piece is sent only after the first has been shown. TCP keeps no message borders,
    // and two quick sends could arrive as one piece.
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Count() == 2; }));
    EXPECT_EQ(form->Memo1.Text(), "127.0.0.1first\r\n");
    EXPECT_EQ(form->Memo2.Text(), kLogStart + "first\r\n");
    link->Send(Cp("второй"));
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Count() == 3; }));
    // The reply view is replaced by each piece, while the stream log grows and, for the fixed
    // client, leaves out the host.
    EXPECT_EQ(form->Memo1.Text(), "127.0.0.1" + Cp("второй") + "\r\n");
    EXPECT_EQ(form->Memo2.Text(), kLogStart + "first\r\n" + Cp("второй") + "\r\n");
}

// The views show a text up to its first NUL; a CR LF in it starts a new line.
TEST_F(TcpLinksWindowTest, FixedClientShowsLineBreaksAndStopsAtNul) {
    TcpListener peer;
    ChooseTcp();
    auto link = FixedLink("127.0.0.1", peer);
    // The length is given because a view made from the literal alone would end at the NUL: 3 for
    // "two", 2 for the line break, 5 for "lines", 1 for the NUL and 6 for "hidden" make 17.
    link->Send(std::string_view("two\r\nlines\0hidden", 17));
    // Three lines: the log's first one, "two" and "lines". The part after the NUL adds none.
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Count() == 3; }));
    EXPECT_EQ(form->Memo1.Text(), "127.0.0.1two\r\nlines\r\n");
    EXPECT_EQ(form->Memo2.Text(), kLogStart + "two\r\nlines\r\n");
}

// A TCP peer is not the device being read: what it sends, even a settings
// reply, is shown and logged and leaves the current values alone.
TEST_F(TcpLinksWindowTest, InProgrammingModeNoReceivedTextIsDecoded) {
    TcpListener one;
    TcpListener two({.address = kSecondLoopback});
    Click(ui.CheckBox3);
    ChooseTcp();
    // The fixed client connects before run-time mode is switched on, since the same connect button
    // serves both and the mode decides which socket it opens.
    auto fixed = FixedLink("127.0.0.1", one);
    RunTimeMode();
    auto runTime = RunTimeLink("127.0.0.2", two);
    const QString valueBefore = ui.Edit7->text();
    const std::string reply = "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>";
    fixed->Send(reply);
    // Waiting for each reply before sending the next fixes their order in the stream log, because
    // two separate connections have none between them.
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Count() == 2; }));
    runTime->Send(reply);
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Count() == 3; }));
    EXPECT_EQ(form->Memo2.Text(), kLogStart + reply + "\r\n127.0.0.2" + reply + "\r\n");
    EXPECT_EQ(ui.Edit4->text(), "0");
    EXPECT_EQ(ui.Edit7->text(), valueBefore);
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(TcpLinksWindowTest, FixedClientSendsEditTextExactlyInTheWindowsCodePage) {
    TcpListener peer;
    ChooseTcp();
    auto link = FixedLink("127.0.0.1", peer);
    Send("TEST Привет");
    Send("42");
    // Closing ends the stream, so that the peer's read to the end can finish.
    Disconnect();
    // The two sends arrive joined, with no terminator or length between them. In CP1251 each
    // Cyrillic letter is one byte, so 11 bytes for the first text and 2 for the second make 13.
    EXPECT_EQ(ReceiveToEndWhileSpinning(*link), Cp("TEST Привет") + "42");
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(TcpLinksWindowTest, FixedClientWorkPortNotAnIntegerIsReportedAndNothingOpens) {
    ChooseTcp();
    ui.Edit2->setText("127.0.0.1");
    ui.Edit3->setText("x");
    platform.ClearLog();  // the work port's own change handler reported it already
    Connect();
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"'x' is not a valid integer value."});
    Settle();
    // The wait text is set before the port is converted, so it stays on the panel when the
    // conversion fails.
    EXPECT_EQ(statuses, Texts({"Ждём"}));
    EXPECT_EQ(form->Client1.Host(), "") << "the host is set after the port";
    EXPECT_FALSE(form->Client1.Active());
    EXPECT_EQ(TransportEnabled(), kBeforeAnyDisconnect) << "a connect that opened nothing does not lock";
}

TEST_F(TcpLinksWindowTest, HandledResetLeavesFixedClientConnectedUntilDisconnectClick) {
    TcpListener peer;
    ChooseTcp();
    auto link = FixedLink("127.0.0.1", peer);
    // A reset reaches the client as a socket error and not as an orderly end of the stream, so the
    // panel shows the error text and no disconnected text follows by itself.
    link->Reset();
    ASSERT_TRUE(WaitForStatus("Ошибка подключения"));
    EXPECT_TRUE(form->Client1.Socket().Connected());
    statuses.clear();
    Connect();
    Settle();
    EXPECT_TRUE(statuses.isEmpty()) << "ignored: still counted as connected";
    EXPECT_FALSE(peer.HasPendingConnection());
    Disconnect();
    EXPECT_EQ(statuses, Texts({kDisconnected}));
    EXPECT_FALSE(form->Client1.Socket().Connected());
    // The same listener serves again: the disconnect click has cleared the state that made the
    // connect click be ignored.
    FixedLink("127.0.0.1", peer);
    EXPECT_TRUE(platform.Log().empty());
}

// ---- Run-time client sockets ----------------------------------------------

TEST_F(TcpLinksWindowTest, RunTimeConnectListsSocketNamedAfterFinalAddressAndRefusesTheSameNameAgain) {
    TcpListener peer;
    ChooseTcp(kRunTime);
    RunTimeLink("127.0.0.1", peer);
    EXPECT_EQ(statuses, Texts({"127.0.0.1 - Ждём", "127.0.0.1 - Подключен"}));
    EXPECT_EQ(Listed(), QStringList{"Client127_0_0_1"});
    ASSERT_EQ(form->RunTimeSockets().size(), 1u);
    TClientSocket* socket = form->RunTimeSockets()[0].get();
    EXPECT_EQ(form->MostRecentRunTimeSocket(), socket);
    EXPECT_EQ(form->Components.Name(socket), "Client127_0_0_1");
    EXPECT_EQ(form->Components.FindComponent("Client127_0_0_1"), socket);
    EXPECT_EQ(socket->Host(), "127.0.0.1");
    EXPECT_EQ(socket->Port(), peer.Port());
    EXPECT_EQ(TransportEnabled(), kLocked);

    // A full stop and a space or low line all become "_".
    for (const char* same : {"127.0.0.1", "127 0 0 1", "127_0_0_1"}) {
        SCOPED_TRACE(same);
        ui.Edit2->setText(same);
        statuses.clear();
        platform.ClearLog();
        Connect();
        // Comparing the whole log proves that the notice came alone. The list of names is
        // consulted before a socket is created, so a listed name never gets as far as the
        // component error.
        EXPECT_EQ(platform.Log(), Notice("   Такой Socked - уже имеется."));
        EXPECT_TRUE(statuses.isEmpty());
        EXPECT_EQ(form->RunTimeSockets().size(), 1u);
        EXPECT_EQ(Listed(), QStringList{"Client127_0_0_1"});
    }
    Settle();
    EXPECT_FALSE(peer.HasPendingConnection());
}

// A final address whose component name cannot be given. "1" becomes Client1, which the fixed
// client already holds; "my-host..invalid" becomes Clientmy-host__invalid, where the hyphen is
// left in and is not allowed in a name.
struct RefusedName {
    const char* name;
    const char* finalAddress;
    const char* error;
};

void PrintTo(const RefusedName& r, std::ostream* os) { *os << r.name; }

class RunTimeNameRefused : public TcpLinksWindowTest, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(RunTimeNameRefused, ReportedAndNothingListedOrOpened) {
    TcpListener peer;
    ChooseTcp(kRunTime);
    Aim(GetParam().finalAddress, peer.Port());
    platform.ClearLog();
    Connect();
    // Naming comes before the host, the list entry and the opening of the socket, so a failure
    // here leaves all three undone.
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{GetParam().error});
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(TransportEnabled(), kBeforeAnyDisconnect);
    // The socket created for the name stays, unnamed and never opened.
    ASSERT_EQ(form->RunTimeSockets().size(), 1u);
    EXPECT_EQ(form->MostRecentRunTimeSocket(), form->RunTimeSockets()[0].get());
    EXPECT_EQ(form->MostRecentRunTimeSocket()->Host(), "");
    EXPECT_FALSE(form->MostRecentRunTimeSocket()->Active());
    // The failed naming must not have taken the name away from its first holder.
    EXPECT_EQ(form->Components.FindComponent("Client1"), &form->Client1);
    Settle();
    EXPECT_FALSE(peer.HasPendingConnection());
}

// The name with "-" also holds an empty label, so that even a lookup of it
// would never reach the network.
const RefusedName kRefusedNames[] = {
    {"FixedClientsName", "1", "A component named Client1 already exists."},
    {"HostNameWithHyphen", "my-host..invalid", "''Clientmy-host__invalid'' is not a valid component name."},
};
INSTANTIATE_TEST_SUITE_P(TcpLinks, RunTimeNameRefused, ::testing::ValuesIn(kRefusedNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpLinksWindowTest, RunTimeNamesDifferingInLetterCasePassTheListButNotTheNamespace) {
    TcpListener peer;
    ChooseTcp(kRunTime);
    Aim("Localhost", peer.Port());
    Connect();
    // The wait text shows what was typed, the connected text the address of the peer. Nothing
    // accepts here; the listening queue is enough for the client to connect.
    ASSERT_TRUE(WaitForStatus("127.0.0.1 - Подключен"));
    EXPECT_EQ(statuses.first(), U("Localhost - Ждём"));
    ui.Edit2->setText("localhost");
    platform.ClearLog();
    Connect();
    // The list compares names with regard to letter case and lets "Clientlocalhost" pass beside
    // "ClientLocalhost". The component names ignore case, so the clash shows up only there.
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"A component named Clientlocalhost already exists."});
    EXPECT_EQ(platform.Log().size(), 1u) << "no list message";
    EXPECT_EQ(Listed(), QStringList{"ClientLocalhost"});
}

TEST_F(TcpLinksWindowTest, RunTimeEmptyFinalAddressFailsWithinTheClickAndStaysListed) {
    ChooseTcp(kRunTime);
    Aim("", refused.Port());
    Connect();
    // All three texts are there before the event loop runs, so opening fails inside the click and
    // not in a later event. No address precedes the separator, as there is neither a typed one nor
    // a peer.
    EXPECT_EQ(statuses, Texts({" - Ждём", " - Ошибка подключения", kRunTimeDisconnected}));
    EXPECT_EQ(Listed(), QStringList{"Client"});
    // The failure came through the socket's events and not as an error in the click's handler, so
    // the click went on to list the socket and lock the choice.
    EXPECT_EQ(TransportEnabled(), kLocked);
    Settle();
    EXPECT_EQ(statuses.size(), 3);
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(TcpLinksWindowTest, RunTimeDisconnectClosesAndFreesTheSocketAndItsName) {
    TcpListener peer;
    ChooseTcp(kRunTime);
    auto link = RunTimeLink("127.0.0.1", peer);
    // Turns null when the socket is deleted. The check right after the click therefore proves that
    // it is freed there and then, not later from the event loop.
    const QPointer<TClientSocket> socket = form->RunTimeSockets().at(0).get();
    statuses.clear();
    Disconnect();
    // The address is still in the text because the disconnect event runs while the socket exists
    // and is the most recent one.
    EXPECT_EQ(statuses, Texts({"127.0.0.1 - Отключен \u0422\u0421\u0420"}));
    EXPECT_TRUE(socket.isNull());
    EXPECT_TRUE(form->RunTimeSockets().empty());
    EXPECT_EQ(form->Components.FindComponent("Client127_0_0_1"), nullptr);
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_EQ(TransportEnabled(), kUnlocked);
    EXPECT_TRUE(ReceiveToEndWhileSpinning(*link).has_value());

    statuses.clear();
    // Connecting to the same address again works only if the click gave back both the list entry
    // and the component name.
    RunTimeLink("127.0.0.1", peer);
    EXPECT_EQ(statuses, Texts({"127.0.0.1 - Ждём", "127.0.0.1 - Подключен"}));
    EXPECT_EQ(Listed(), QStringList{"Client127_0_0_1"});
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(TcpLinksWindowTest, RunTimeDisconnectForAddressWithoutSocketOnlyUnlocks) {
    TcpListener peer;
    ChooseTcp(kRunTime);
    RunTimeLink("127.0.0.1", peer);
    ui.Edit2->setText("127.0.0.9");
    const ControlStates before = StatesOf(*form);
    statuses.clear();
    Disconnect();
    // ControlStates does not cover the entries of the list box, so the list and the socket are
    // checked separately below.
    EXPECT_EQ(Changed(before, StatesOf(*form)), kTransportChoice);
    EXPECT_EQ(TransportEnabled(), kUnlocked);
    EXPECT_EQ(Listed(), QStringList{"Client127_0_0_1"});
    ASSERT_EQ(form->RunTimeSockets().size(), 1u);
    // The peer's end was not kept after RunTimeLink. No step since then has waited on the event
    // loop, so no close event can have changed this socket before the check.
    EXPECT_TRUE(form->RunTimeSockets()[0]->Socket().Connected());
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(TcpLinksWindowTest, RunTimeWorkPortNotAnIntegerLeavesTheNamedSocketUnlistedAndItsNameTaken) {
    ChooseTcp(kRunTime);
    ui.Edit2->setText("127.0.0.1");
    ui.Edit3->setText("x");
    platform.ClearLog();  // the work port's own change handler reported it already
    Connect();
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"'x' is not a valid integer value."});
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_TRUE(statuses.isEmpty());
    ASSERT_EQ(form->RunTimeSockets().size(), 1u);
    // The order of the steps shows here: the socket is created, named and given its host, and then
    // the port fails, before the list entry and the opening. The fixed client reads its port
    // before its host instead.
    EXPECT_EQ(form->RunTimeSockets()[0]->Host(), "127.0.0.1");
    EXPECT_FALSE(form->RunTimeSockets()[0]->Active());
    ui.Edit3->setText(QString::number(refused.Port()));
    platform.ClearLog();
    Connect();
    // The port is valid now, but the socket left from the first click still holds the name. As it
    // was never listed, the clash is reported as a component error and not as the notice for a
    // listed name.
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"A component named Client127_0_0_1 already exists."});
}

// The final address "1" names the fixed client: it is closed, never freed.
TEST_F(TcpLinksWindowTest, RunTimeDisconnectOfTheFixedClientsNameClosesItAndLeavesItUsable) {
    TcpListener peer;
    ChooseTcp();
    auto link = FixedLink("127.0.0.1", peer);
    RunTimeMode();
    ui.Edit2->setText("1");
    Disconnect();
    // The text has no separator, so it comes from the fixed client's own handler and not from the
    // one shared by the run-time sockets.
    EXPECT_EQ(form->StatusText(), U(kDisconnected));
    EXPECT_TRUE(ReceiveToEndWhileSpinning(*link).has_value());
    EXPECT_EQ(form->Components.FindComponent("Client1"), &form->Client1);
    // The second click on the box leaves run-time mode, as FixedLink needs.
    Click(ui.CheckBox6);
    FixedLink("127.0.0.1", peer);
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(TcpLinksWindowTest, RunTimeSocketThatNeverConnectedKeepsItsNameAfterItsEntryIsRemoved) {
    ChooseTcp(kRunTime);
    Aim("127.0.0.1", refused.Port());
    Connect();
    // A socket that never connected has no peer address, so nothing stands before the separator.
    ASSERT_TRUE(WaitForStatus(" - Ошибка подключения"));
    Send("nowhere");  // not connected: nothing goes, nothing shows
    EXPECT_TRUE(platform.Log().empty());
    Disconnect();
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_EQ(form->RunTimeSockets().size(), 1u) << "not connected: neither closed nor freed";
    platform.ClearLog();
    // The final address is unchanged, so the click asks for the same name. The entry is gone from
    // the list, but the socket kept from before still holds the name.
    Connect();
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"A component named Client127_0_0_1 already exists."});
    EXPECT_TRUE(Listed().isEmpty());
}

TEST_F(TcpLinksWindowTest, RunTimeEventsShowTheMostRecentSocketsAddress) {
    TcpListener first;
    ChooseTcp(kRunTime);
    // The second socket is created before the first one's look-up has come
    // back, so every event of the first runs while the second is the most
    // recent and not connected.
    Aim("127.0.0.1", first.Port());
    Connect();
    Aim("127.0.0.2", refused.Port());
    Connect();
    auto link = AcceptWhileSpinning(first);
    ASSERT_NE(link, nullptr);
    // Four texts: the two waits, the first socket's connect and the second one's refusal. The last
    // two may come in either order, so the checks below look for each anywhere in the list.
    ASSERT_TRUE(SpinUntil([&] { return statuses.size() == 4; }));
    link->Close();
    ASSERT_TRUE(WaitForStatus(kRunTimeDisconnected));
    Settle();
    const QStringList seen = statuses;
    ASSERT_EQ(seen.size(), 5);
    EXPECT_EQ(seen.mid(0, 2), Texts({"127.0.0.1 - Ждём", "127.0.0.2 - Ждём"}));
    EXPECT_TRUE(seen.contains(U(" - Подключен"))) << "the first's connect";
    EXPECT_TRUE(seen.contains(U(" - Ошибка подключения"))) << "the second's refusal";
    // After the two waits each text comes from an event, and the most recent socket has no peer,
    // so the first socket's texts lose their address as well.
    for (const QString& text : seen.mid(2)) EXPECT_TRUE(text.startsWith(" - ")) << text.toStdString();
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(TcpLinksWindowTest, RunTimeEventsAfterTheMostRecentSocketIsFreedShowTheFixedPartAlone) {
    TcpListener one;
    TcpListener two({.address = kSecondLoopback});
    ChooseTcp(kRunTime);
    auto first = RunTimeLink("127.0.0.1", one);
    auto second = RunTimeLink("127.0.0.2", two);
    statuses.clear();
    Disconnect();  // the final address still names the second
    EXPECT_EQ(statuses, Texts({"127.0.0.2 - Отключен \u0422\u0421\u0420"}));
    // The pointer becomes null and does not fall back to the older socket, which is still
    // connected.
    EXPECT_EQ(form->MostRecentRunTimeSocket(), nullptr);

    first->Send("after");
    ASSERT_TRUE(SpinUntil([&] { return form->Memo1.Text() == "127.0.0.1after\r\n"; }))
        << "reads use their own connection";
    first->Reset();
    ASSERT_TRUE(WaitForStatus(" - Ошибка подключения"));
    ui.Edit2->setText("127.0.0.1");
    Disconnect();  // still counted as connected after the handled reset
    // Both later texts belong to the first socket but have no address, because they look at the
    // most recent socket and there is none.
    EXPECT_EQ(statuses,
              Texts({"127.0.0.2 - Отключен \u0422\u0421\u0420", " - Ошибка подключения", kRunTimeDisconnected}));
    EXPECT_TRUE(form->RunTimeSockets().empty());
    EXPECT_TRUE(platform.Log().empty());
}

// The system forgets the peer of a connection it reset; the texts still name it.
TEST_F(TcpLinksWindowTest, RunTimeSocketResetByItsPeerStillNamesThePeer) {
    TcpListener peer;
    ChooseTcp(kRunTime);
    auto link = RunTimeLink("127.0.0.1", peer);
    statuses.clear();
    link->Reset();
    ASSERT_TRUE(WaitForStatus("127.0.0.1 - Ошибка подключения")) << form->StatusText().toStdString();
    Disconnect();  // still counted as connected after the handled reset
    EXPECT_EQ(statuses, Texts({"127.0.0.1 - Ошибка подключения", "127.0.0.1 - Отключен \u0422\u0421\u0420"}));
    EXPECT_TRUE(form->RunTimeSockets().empty());
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(TcpLinksWindowTest, RunTimeSocketShowsPeerAddressAndTextInBothViews) {
    TcpListener peer;
    ChooseTcp(kRunTime);
    auto link = RunTimeLink("127.0.0.1", peer);
    link->Send("hello");
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Count() == 2; }));
    EXPECT_EQ(form->Memo1.Text(), "127.0.0.1hello\r\n");
    // Unlike the fixed client's pieces, those of run-time sockets carry the peer's address in the
    // stream log too, so that several links can be told apart.
    EXPECT_EQ(form->Memo2.Text(), kLogStart + "127.0.0.1hello\r\n");
    link->Send("again");
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Count() == 3; }));
    EXPECT_EQ(form->Memo1.Text(), "127.0.0.1again\r\n");
    EXPECT_EQ(form->Memo2.Text(), kLogStart + "127.0.0.1hello\r\n127.0.0.1again\r\n");
}

TEST_F(TcpLinksWindowTest, RunTimeSendGoesThroughTheSocketNamedAfterTheFinalAddress) {
    TcpListener one;
    TcpListener two({.address = kSecondLoopback});
    ChooseTcp(kRunTime);
    auto first = RunTimeLink("127.0.0.1", one);
    auto second = RunTimeLink("127.0.0.2", two);
    Send("to two");
    ui.Edit2->setText("127.0.0.1");
    Send("to one");
    Disconnect();
    ui.Edit2->setText("127.0.0.2");
    Disconnect();
    EXPECT_EQ(ReceiveToEndWhileSpinning(*first), "to one");
    EXPECT_EQ(ReceiveToEndWhileSpinning(*second), "to two");
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(TcpLinksWindowTest, RunTimeSendWithoutSuchSocketShowsTheNotConnectedNotice) {
    ChooseTcp(kRunTime);
    ui.Edit2->setText("127.0.0.5");
    Send("TEST");
    // The notice stands for a name that no socket has. A socket that exists but is not connected
    // drops the text without any message.
    EXPECT_EQ(platform.Log(), Notice("    Socked - не подключен"));
}

// ---- The third transport choice -------------------------------------------

TEST_F(TcpLinksWindowTest, ThirdChoiceCreatesAndListsRunTimeSocketsButOpensNothing) {
    TcpListener peer;
    ChooseTcp();
    // Nothing is connected; the click is needed only because it makes the third choice available.
    Disconnect();
    Click(ui.RadioButton_IndyTCP);
    ASSERT_TRUE(ui.RadioButton_IndyTCP->isChecked());
    Aim("127.0.0.1", peer.Port());

    Connect();
    Send("fixed");
    EXPECT_FALSE(form->Client1.Active());
    // The host was never set, so in this mode the connect click does not even prepare the fixed
    // client.
    EXPECT_EQ(form->Client1.Host(), "");

    RunTimeMode();
    Connect();
    EXPECT_EQ(Listed(), QStringList{"Client127_0_0_1"});
    ASSERT_EQ(form->RunTimeSockets().size(), 1u);
    EXPECT_EQ(form->RunTimeSockets()[0]->Host(), "127.0.0.1");
    EXPECT_FALSE(form->RunTimeSockets()[0]->Active());
    // The socket exists under this name, so there is no notice, and it is not open, so nothing is
    // sent.
    Send("run-time");

    Settle();
    EXPECT_FALSE(peer.HasPendingConnection());
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(TransportEnabled(), kUnlocked) << "nothing opened, nothing locked";
    EXPECT_TRUE(platform.Log().empty());
}

// ---- Work Socket page -----------------------------------------------------

TEST_F(TcpLinksWindowTest, EachTransportChoiceSetsTheConnectButtonsTheListenerSwitchAndTheUdpClient) {
    struct Step {
        const char* click;  // nullptr: the page as FormShow left it
        bool connectButtons, listenerSwitch, udpClientOpen;
    };
    // The rows build on each other and cannot be reordered. The third choice leaves the connect
    // buttons as it finds them: enabled when it follows RadioButtonTCP, disabled when it follows
    // RadioButton_UDP.
    const Step steps[] = {
        {nullptr, false, true, true},
        {"RadioButtonTCP", true, false, false},
        {"Button3", true, false, false},  // makes the third choice available
        {"RadioButton_IndyTCP", true, false, false},
        {"RadioButton_UDP", false, true, true},
        {"RadioButton_IndyTCP", false, false, false},
        {"RadioButtonTCP", true, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.click ? step.click : "start");
        if (step.click) Click(Control<QAbstractButton>(*form, step.click));
        EXPECT_EQ(ui.Button2->isEnabled(), step.connectButtons);
        EXPECT_EQ(ui.Button3->isEnabled(), step.connectButtons);
        EXPECT_EQ(ui.CheckBox1->isEnabled(), step.listenerSwitch);
        EXPECT_FALSE(ui.CheckBox1->isChecked());
        EXPECT_EQ(form->UDPClient.Active(), step.udpClientOpen);
    }
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(TcpLinksWindowTest, ClickOnTheCheckedRadioButtonRunsNothing) {
    // Closed by hand as a marker: if the click ran the choice's handler, the client would be open
    // again. The disabled button below serves the same purpose for TCP.
    form->UDPClient.Close();
    Click(ui.RadioButton_UDP);
    EXPECT_FALSE(form->UDPClient.Active()) << "not opened again";
    ChooseTcp();
    ui.Button2->setEnabled(false);
    Click(ui.RadioButtonTCP);
    EXPECT_FALSE(ui.Button2->isEnabled());
}

TEST_F(TcpLinksWindowTest, ChoosingTcpKeepsTheRunningListenerWithItsSwitchTickedButDisabled) {
    // The listener's own binding is on the first local address at 8090.
    host.SetAddresses({localAddress});
    const std::uint16_t workPort = FreeLoopbackPort();
    ui.Edit3->setText(QString::number(workPort));
    Click(ui.CheckBox1);
    ASSERT_TRUE(form->UDPServer.Active()) << ::testing::PrintToString(platform.Errors());
    ChooseTcp();
    EXPECT_TRUE(form->UDPServer.Active());
    EXPECT_TRUE(ui.CheckBox1->isChecked());
    EXPECT_FALSE(ui.CheckBox1->isEnabled());
    // A datagram that arrives and is shown proves that the listener still works, beyond merely
    // reporting itself active. Its text has no address in either view.
    LoopbackPeer sender;
    sender.SendTo(workPort, "datagram");
    EXPECT_TRUE(SpinUntil([&] { return form->Memo1.Text() == "datagram\r\n"; }));
    EXPECT_EQ(form->Memo2.Text(), kLogStart + "datagram\r\n");
}

TEST_F(TcpLinksWindowTest, ClearWindowEmptiesTheStreamLogWithItsFirstLineAndLeavesTheReplyView) {
    TcpListener peer;
    ChooseTcp();
    auto link = FixedLink("127.0.0.1", peer);
    link->Send("text");
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Count() == 2; }));
    Click(ui.Button8);
    EXPECT_EQ(form->Memo2.Text(), "");
    // Zero and not one: the first line goes as well, so after a clear, counts of received lines
    // start from 0.
    EXPECT_EQ(form->Memo2.Count(), 0);
    EXPECT_EQ(form->Memo1.Text(), "127.0.0.1text\r\n");
}

// ---- Closing and freeing with events on the way ---------------------------

TEST_F(TcpLinksWindowTest, ClosingTheWindowWithConnectionsOpenRunsNoHandler) {
    TcpListener one;
    TcpListener two({.address = kSecondLoopback});
    ChooseTcp();
    auto fixed = FixedLink("127.0.0.1", one);
    RunTimeMode();
    auto runTime = RunTimeLink("127.0.0.2", two);
    // No event loop runs between these sends and the end of the window, so the read events are
    // still waiting when the sockets are destroyed.
    fixed->Send("unread");
    runTime->Send("unread");
    statuses.clear();
    form->close();
    form.reset();
    // The list and the platform belong to the test and outlive the window, so they can still be
    // read here, unlike ui.
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(platform.Log().empty());
    EXPECT_TRUE(ReceiveToEndWhileSpinning(*fixed).has_value());
    EXPECT_TRUE(ReceiveToEndWhileSpinning(*runTime).has_value());
}

enum class LastAct { Data, DataAndClose, DataAndReset };

// Indexed by the enumerator's value, so the order must follow LastAct.
const char* const kLastActNames[] = {"Data", "DataAndClose", "DataAndReset"};
void PrintTo(LastAct act, std::ostream* os) { *os << kLastActNames[static_cast<int>(act)]; }

class FreedWithEventsQueued : public TcpLinksWindowTest, public ::testing::WithParamInterface<LastAct> {};

// Frees a run-time socket while its peer's last acts are still waiting as events. The fixed
// client, connected to another address, stays alive to show that the event loop has since passed
// the point where they would have been handled.
TEST_P(FreedWithEventsQueued, NoEventAfterTheFree) {
    TcpListener sentinelPeer({.address = kSecondLoopback});
    TcpListener peer;
    ChooseTcp();
    auto sentinel = FixedLink("127.0.0.2", sentinelPeer);
    RunTimeMode();
    auto link = RunTimeLink("127.0.0.1", peer);
    link->Send("late");
    if (GetParam() == LastAct::DataAndClose) link->Close();
    if (GetParam() == LastAct::DataAndReset) link->Reset();
    statuses.clear();
    Disconnect();  // before the window has seen any of it
    // Also after a reset: the connection keeps the address it connected to.
    EXPECT_EQ(statuses, Texts({"127.0.0.1 - Отключен \u0422\u0421\u0420"}));
    EXPECT_TRUE(form->RunTimeSockets().empty());

    statuses.clear();
    sentinel->Send("sentinel");  // comes after whatever the freed socket had queued
    ASSERT_TRUE(SpinUntil([&] { return form->Memo1.Text() == "127.0.0.2sentinel\r\n"; }));
    Settle();
    // Had the freed socket's read event still run, "late" would stand before the sentinel's line.
    EXPECT_EQ(form->Memo2.Text(), kLogStart + "sentinel\r\n");
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(platform.Log().empty());
}

std::string LastActName(const ::testing::TestParamInfo<LastAct>& info) {
    return kLastActNames[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(TcpLinks, FreedWithEventsQueued,
                         ::testing::Values(LastAct::Data, LastAct::DataAndClose, LastAct::DataAndReset),
                         LastActName);

}  // namespace
}  // namespace tirv::test
