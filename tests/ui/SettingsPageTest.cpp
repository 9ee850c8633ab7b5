// The network settings page: programming mode and the locks, reading,
// synchronising, writing with the clock, reconnecting, and the address
// encoders. The device is a loopback socket of the test; the layout's own
// peers are checked, never sent to.

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <algorithm>
#include <chrono>
#include <optional>

#include "DatagramWindow.h"
#include "protocol/DeviceProtocol.h"
#include "ui/Controls.h"

namespace tirv::test {
namespace {

// A reading of the local clock; weekDay counts Sunday as 0.
std::tm LocalTimeAt(int year, int month, int day, int weekDay, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_wday = weekDay;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The clock of every test here unless it sets another: Sunday 29 December 2024, 09:41:07.
const std::string kSundayClock = "USTTIME<24*12*29*07*09*41*07>";
// New values a device can take, and the settings write command they make.
// The IP address is the loopback address the tests' device lives at, where
// the window reads it back.
const std::pair<const char*, const char*> kGoodNewValues[] = {
    {"Edit6", "6100"},      {"Edit12", "6101"},     {"Edit20", "10.0.0.1"}, {"Edit9", "127.0.0.1"},
    {"Edit23", "10.0.0.16"}, {"Edit27", "255.0.0.0"}, {"Edit10", "00-11-22"}};
const std::string kGoodWrite = "<17D4#17D5#0A.00.00.01#7F.00.00.01#0A.00.00.10#FF.00.00.00#00-11-22>";

class SettingsPage : public DatagramWindowTest {
protected:
    void SetUp() override {
        Start();
        platform.SetLocalTime(LocalTimeAt(2024, 12, 29, 0, 9, 41, 7));
        // A read-back after a write listens on the device command port of
        // all addresses: one no other test holds. Set quietly, so that the
        // client keeps the layout's peer.
        const QSignalBlocker quiet(form->ui.Edit5);
        form->ui.Edit5->setText(QString::number(FreeLoopbackPort()));
    }

    QLineEdit* Box(const char* name) { return Control<QLineEdit>(*form, name); }

    std::string InitialViewText() const { return Cp("Данные от сервера:") + "\r\n"; }

    // The next datagram the device gets, or "" when none comes.
    static std::string Next(const LoopbackPeer& device) {
        const auto got = device.Receive();
        return got ? got->text : std::string();
    }

    // The client's next datagram ("TEST") shows what went before it.
    std::string NextAfterMarker(const LoopbackPeer& device) {
        Click(form->ui.Button1);
        return Next(device);
    }

    void FillNewValues() {
        for (const auto& [name, text] : kGoodNewValues) Type(Box(name), text);
    }

    // Texts of the current values panel as the decoder might leave them.
    void FillCurrentValues() {
        const std::pair<const char*, const char*> values[] = {
            {"Edit4", "6100"},     {"Edit11", "6101"},     {"Edit17", "4000"},      {"Edit8", "10.0.0.5"},
            {"Edit18", "10.0.0.1"}, {"Edit26", "255.0.0.0"}, {"Edit7", "00-11-22"}, {"Edit19", "10.0.0.16"}};
        for (const auto& [name, text] : values) Box(name)->setText(text);
    }
};

struct LockState {
    bool enabled;
    QRgb color;
    bool operator==(const LockState&) const = default;
};
void PrintTo(const LockState& s, std::ostream* os) {
    *os << (s.enabled ? "enabled" : "disabled") << " #" << std::hex << s.color;
}
constexpr LockState kLocked{false, cl3DLight};
constexpr LockState kUnlocked{true, clWindow};
constexpr LockState kOpenButGrey{true, cl3DLight};

LockState StateOf(const QWidget* box) { return {box->isEnabled(), Color(box)}; }

TEST_F(SettingsPage, ProgrammingModeLocksAndUnlocksTheFourteenValueBoxes) {
    const struct {
        const char* box;
        LockState atStart;
    } valueBoxes[] = {
        {"Edit4", kLocked},       {"Edit11", kLocked},      {"Edit8", kLocked},       {"Edit18", kLocked},
        {"Edit26", kLocked},      {"Edit7", kLocked},       {"Edit19", kLocked},      {"Edit12", kLocked},
        {"Edit6", kOpenButGrey},  {"Edit9", kOpenButGrey},  {"Edit10", kOpenButGrey}, {"Edit20", kOpenButGrey},
        {"Edit23", kOpenButGrey}, {"Edit27", kOpenButGrey},
    };
    const char* const alwaysLocked[] = {"Edit17", "Edit16", "Edit14", "Edit21", "Edit22", "Edit24",
                                        "Edit25", "Edit28", "Edit29", "Edit5",  "Edit13"};
    const auto expectValueBoxes = [&](const char* when, auto expected) {
        SCOPED_TRACE(when);
        for (const auto& v : valueBoxes) EXPECT_EQ(StateOf(Box(v.box)), expected(v.atStart)) << v.box;
        for (const char* name : alwaysLocked) EXPECT_EQ(StateOf(Box(name)), kLocked) << name;
    };

    expectValueBoxes("at start", [](LockState atStart) { return atStart; });
    // Before programming mode was ever on, the grey new value boxes take typing.
    Type(form->ui.Edit6, "7");
    Click(form->ui.CheckBox3);
    expectValueBoxes("ticked", [](LockState) { return kUnlocked; });
    Click(form->ui.CheckBox3);
    expectValueBoxes("unticked", [](LockState) { return kLocked; });
    EXPECT_EQ(form->ui.Edit6->text(), "7");
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(SettingsPage, EachUnlockBoxUnlocksItsOwnBoxOnly) {
    const struct {
        const char* checkBox;
        const char* box;
        const char* other;
        QString text;
    } pairs[] = {{"CheckBox2", "Edit5", "Edit13", form->ui.Edit5->text()},
                 {"CheckBox4", "Edit13", "Edit5", "192.168.1.1"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.checkBox);
        QCheckBox* check = Control<QCheckBox>(*form, p.checkBox);
        Click(check);
        EXPECT_EQ(StateOf(Box(p.box)), kUnlocked);
        EXPECT_EQ(StateOf(Box(p.other)), kLocked);
        Click(check);
        EXPECT_EQ(StateOf(Box(p.box)), kLocked);
        EXPECT_EQ(Box(p.box)->text(), p.text);
    }
    // Programming mode leaves both alone.
    Click(form->ui.CheckBox3);
    EXPECT_EQ(StateOf(form->ui.Edit5), kLocked);
    EXPECT_EQ(StateOf(form->ui.Edit13), kLocked);
}

TEST_F(SettingsPage, WithoutProgrammingModeReadAndWriteDoNothing) {
    const LoopbackPeer device;
    AimClientAt(device.Port());
    AimDeviceAt("127.0.0.1", device.Port());
    platform.ClearLog();
    Click(form->ui.Button4);
    Click(form->ui.Button5);
    EXPECT_TRUE(form->UDPServer.Bindings().empty());
    EXPECT_FALSE(form->UDPServer.Active());
    EXPECT_EQ(form->Memo1.Text(), InitialViewText());
    EXPECT_TRUE(platform.Log().empty());
    EXPECT_EQ(NextAfterMarker(device), "TEST");
}

TEST_F(SettingsPage, SyncCopiesAndEncodesWithoutProgrammingMode) {
    FillCurrentValues();
    Click(form->ui.Button6);
    const std::pair<const char*, const char*> expected[] = {
        {"Edit6", "6100"},         {"Edit12", "6101"},       {"Edit9", "10.0.0.5"},     {"Edit16", "A.0.0.5"},
        {"Edit14", "0A.00.00.05"}, {"Edit10", "00-11-22"},   {"Edit20", "10.0.0.1"},    {"Edit21", "A.0.0.1"},
        {"Edit22", "0A.00.00.01"}, {"Edit27", "255.0.0.0"},  {"Edit28", "FF.0.0.0"},    {"Edit29", "FF.00.00.00"},
        {"Edit23", "10.0.0.16"},   {"Edit24", "A.0.0.10"},   {"Edit25", "0A.00.00.10"},
    };
    for (const auto& [name, text] : expected) EXPECT_EQ(Box(name)->text(), text) << name;
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(SettingsPage, SyncRightAfterStartRunsNoEncoder) {
    Click(form->ui.Button6);
    for (const char* name : {"Edit16", "Edit14", "Edit21", "Edit22", "Edit24", "Edit25", "Edit28", "Edit29"}) {
        EXPECT_EQ(Box(name)->text(), "0.0.0.0") << name;
    }
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(SettingsPage, ReconnectResetsTheCurrentValuesAndRestartsTheClient) {
    const LoopbackPeer device;
    AimClientAt(device.Port());
    for (const bool programming : {false, true}) {
        SCOPED_TRACE(programming ? "in programming mode" : "out of programming mode");
        SetTicked(form->ui.CheckBox3, programming);
        Click(form->ui.Button1);
        const auto before = device.Receive();
        ASSERT_TRUE(before.has_value());
        FillCurrentValues();

        // Hold the old source port while the client is closed, so the new
        // socket cannot be given it again; the bind only works once it is closed.
        std::optional<LoopbackPeer> oldPort;
        bool hiddenAtPause = false;
        services.onPause = [&] {
            hiddenAtPause = form->ui.Button11->isHidden();
            oldPort.emplace(before->sourcePort);
        };
        platform.ClearLog();
        Click(form->ui.Button11);
        services.onPause = nullptr;

        EXPECT_EQ(Events(platform), std::vector<std::string>{"Pause 500"});
        EXPECT_EQ(CurrentValues(), (std::vector<QString>{"0", "0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0",
                                                         "00:00:00:00:00:00"}));
        EXPECT_EQ(form->ui.Edit17->text(), "0");
        EXPECT_TRUE(hiddenAtPause);
        ASSERT_TRUE(oldPort.has_value());
        EXPECT_TRUE(oldPort->Bound());
        EXPECT_TRUE(form->ui.Button11->isVisible());
        EXPECT_TRUE(form->UDPClient.Active());
        EXPECT_EQ(form->UDPClient.LocalPort(), 0);

        Click(form->ui.Button1);
        const auto after = device.Receive();
        ASSERT_TRUE(after.has_value());
        EXPECT_NE(after->sourcePort, before->sourcePort);
        EXPECT_TRUE(form->UDPServer.Bindings().empty());
    }
}

TEST_F(SettingsPage, ReconnectWithTcpChosenDoesNothing) {
    Click(form->ui.RadioButtonTCP);
    FillCurrentValues();
    const std::vector<QString> filled = CurrentValues();
    platform.ClearLog();
    Click(form->ui.Button11);
    EXPECT_EQ(CurrentValues(), filled);
    EXPECT_EQ(form->ui.Edit17->text(), "4000");
    EXPECT_TRUE(platform.Log().empty());
    EXPECT_FALSE(form->UDPClient.Active());
    EXPECT_TRUE(form->ui.Button11->isVisible());
}

TEST_F(SettingsPage, AfterADecodedReplySyncAndWriteSendTheSettingsThenTheClock) {
    Click(form->ui.CheckBox3);
    const std::uint16_t commandPort = FreeLoopbackPort();
    AimDeviceAt("127.0.0.1", commandPort);
    Click(form->ui.Button4);
    ASSERT_TRUE(form->UDPServer.Active()) << ::testing::PrintToString(platform.Errors());
    EXPECT_EQ(form->UDPClient.Host(), "127.0.0.1");
    EXPECT_EQ(form->UDPClient.Port(), commandPort);
    // The window's own listener holds the device command port on every
    // address, so its read request comes back to it.
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Text().ends_with("GO\r\n"); }));

    const LoopbackPeer device;
    device.SendTo(commandPort, kSampleReply);
    const auto echo = device.Receive();
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->text, "Replied from LAB-PC to \"" + kSampleReply + "\"");
    EXPECT_EQ(echo->sourcePort, commandPort);
    EXPECT_EQ(CurrentValues(), kSampleValues);

    Click(form->ui.Button6);
    // The device's address is loopback's, where it is read back.
    Type(form->ui.Edit9, "127.0.0.1");
    AimClientAt(device.Port());
    std::string atPause, atBeep;
    bool moreAtPause = true;
    services.onPause = [&] {
        atPause = Next(device);
        moreAtPause = device.TryReceive().has_value();
    };
    services.onBeep = [&] { atBeep = Next(device); };
    platform.ClearLog();
    Click(form->ui.Button5);

    EXPECT_EQ(atPause, "<1788#1789#C0.A8.77.01#7F.00.00.01#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>");
    EXPECT_FALSE(moreAtPause);
    EXPECT_EQ(atBeep, kSundayClock);
    EXPECT_EQ(Events(platform), (std::vector<std::string>{"Pause 500", "Beep"}));
    EXPECT_EQ(form->Memo1.Text(), "");
}

TEST_F(SettingsPage, RightAfterStartTheWriteIsRefusedForItsAddress) {
    Click(form->ui.CheckBox3);
    // Its peer would be the layout's; the commands are caught on loopback instead.
    EXPECT_EQ(form->UDPClient.Host(), "192.168.13.41");
    EXPECT_EQ(form->UDPClient.Port(), 6104);
    const LoopbackPeer device;
    AimClientAt(device.Port());
    Type(form->ui.Edit1, "after");
    platform.ClearLog();
    Click(form->ui.Button5);
    // The initial new values hold the address 0.0.0.0, which no device takes.
    EXPECT_EQ(Events(platform), std::vector<std::string>{Cp("Error IP Адрес: 0.0.0.0 is no address for the device.")});
    EXPECT_EQ(form->Memo1.Text(), "");
    EXPECT_EQ(NextAfterMarker(device), "after");
}

TEST_F(SettingsPage, AWriteTheDeviceCannotTakeIsRefusedBeforeAnySend) {
    const struct {
        const char* box;
        const char* text;
        const char* error;
    } cases[] = {
        // The padded form beside it shows what the encoder makes of the part typed.
        {"Edit9", "10.0.0.", "IP Адрес: '10.0.0.' is not an IPv4 address of four octets 0 to 255."},
        {"Edit9", "1.2.3", "IP Адрес: '1.2.3' is not an IPv4 address of four octets 0 to 255."},
        {"Edit20", "10", "IP Шлюз: '10' is not an IPv4 address of four octets 0 to 255."},
        {"Edit20", "10.0.0.256", "IP Шлюз: '10.0.0.256' is not an IPv4 address of four octets 0 to 255."},
        {"Edit23", "-1.0.0.0", "IP контроллера трубки: '-1.0.0.0' is not an IPv4 address of four octets 0 to 255."},
        {"Edit27", "$FF.0.0.0", "Маска сети: '$FF.0.0.0' is not an IPv4 address of four octets 0 to 255."},
        {"Edit10", "AA>BB#CC", "MAC Адрес: 'AA>BB#CC' holds '>', which would break the write command."},
        {"Edit10", "", "MAC Адрес: '' is not 1 to 64 characters."},
        {"Edit10", "00\x7F" "11", "MAC Адрес: '00\x7F" "11' holds a control character."},
        {"Edit9", "0.0.0.0", "IP Адрес: 0.0.0.0 is no address for the device."},
        {"Edit27", "255.0.255.0", "Маска сети: '255.0.255.0' is not a contiguous network mask."},
        {"Edit27", "0.255.255.255", "Маска сети: '0.255.255.255' is not a contiguous network mask."},
        {"Edit6", "70000", "Port Telemetry: '70000' is not a port number (0 to 65535)"},
        {"Edit12", "-1", "Port H323: '-1' is not a port number (0 to 65535)"},
    };
    const LoopbackPeer device;
    AimClientAt(device.Port());
    Click(form->ui.CheckBox3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FillNewValues();
        // Pasted: some of these characters have no key of their own.
        Box(c.box)->setText(QString::fromUtf8(c.text));
        platform.ClearLog();
        Click(form->ui.Button5);
        EXPECT_EQ(Events(platform), std::vector<std::string>{"Error " + Cp(c.error)});
    }
    // Neither a write nor a clock command went out.
    EXPECT_EQ(NextAfterMarker(device), "TEST");
    // Mended, the same values are written as they are shown.
    FillNewValues();
    Click(form->ui.CheckBox7);
    Click(form->ui.Button5);
    EXPECT_EQ(Next(device), kGoodWrite);
}

TEST_F(SettingsPage, AClickDuringTheWriteIsIgnored) {
    const LoopbackPeer device;
    AimClientAt(device.Port());
    Click(form->ui.CheckBox3);
    FillNewValues();
    // The pause before the clock command runs the event loop, where more clicks arrive.
    services.onPause = [&] {
        QTest::mouseClick(form->ui.Button5, Qt::LeftButton);
        QTest::mouseClick(form->ui.Button5, Qt::LeftButton);
    };
    platform.ClearLog();
    Click(form->ui.Button5);
    EXPECT_EQ(Events(platform), (std::vector<std::string>{"Pause 500", "Beep"}));
    EXPECT_EQ(Next(device), kGoodWrite);
    EXPECT_EQ(Next(device), kSundayClock);
    EXPECT_EQ(NextAfterMarker(device), "TEST");
    // The write lasts until its read-back gives up: a click meanwhile is ignored.
    services.onPause = nullptr;
    EXPECT_TRUE(form->Writing());
    QTest::mouseClick(form->ui.Button5, Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return !form->Writing(); }));
    // The read-back pointed the client at the device command port, as a read does.
    EXPECT_EQ(form->UDPClient.Port(), form->ui.Edit5->text().toInt());
    AimClientAt(device.Port());
    EXPECT_EQ(NextAfterMarker(device), "TEST");
    // Once it has ended, the next click writes again.
    Click(form->ui.Button5);
    EXPECT_EQ(Next(device), kGoodWrite);
}

// Closed by "Выход" in the pause of a write, the window still sends the
// clock command; freed before its read-back, nothing of the write runs on.
TEST_F(SettingsPage, ClosingTheWindowDuringAWriteEndsCleanly) {
    const LoopbackPeer device;
    AimClientAt(device.Port());
    Click(form->ui.CheckBox3);
    FillNewValues();
    services.onPause = [&] { Click(form->ui.BitBtn1); };
    Click(form->ui.Button5);
    services.onPause = nullptr;
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->Writing());
    EXPECT_EQ(Next(device), kGoodWrite);
    EXPECT_EQ(Next(device), kSundayClock);
    form.reset();
    SpinFor(TForm1::kReadBackDelayMs + 200);
    EXPECT_FALSE(device.TryReceive().has_value());
    EXPECT_TRUE(platform.Errors().empty()) << ::testing::PrintToString(platform.Errors());
}

TEST_F(SettingsPage, WithTcpChosenTheWriteSendsOnlyTheClockOverUdp) {
    const LoopbackPeer device;
    AimClientAt(device.Port());
    Click(form->ui.RadioButtonTCP);
    ASSERT_FALSE(form->UDPClient.Active());
    Click(form->ui.CheckBox3);
    platform.ClearLog();
    Click(form->ui.Button5);
    EXPECT_EQ(Next(device), kSundayClock);
    EXPECT_EQ(Events(platform), (std::vector<std::string>{"Pause 500", "Beep"}));
    EXPECT_EQ(form->Memo1.Text(), "");
    EXPECT_TRUE(form->UDPClient.Active());  // a socket opened for the clock command
    // No settings went out over UDP: there is nothing to read back.
    EXPECT_FALSE(form->Writing());
}

TEST_F(SettingsPage, WithoutClockSyncTheWriteGoesAlone) {
    const LoopbackPeer device;
    AimClientAt(device.Port());
    Click(form->ui.CheckBox3);
    FillNewValues();
    Click(form->ui.CheckBox7);
    platform.ClearLog();
    Click(form->ui.Button5);
    EXPECT_TRUE(platform.Log().empty());
    EXPECT_EQ(Next(device), kGoodWrite);
    EXPECT_EQ(NextAfterMarker(device), "TEST");
}

TEST_F(SettingsPage, APortThatIsNoIntegerStopsTheWriteBeforeAnySend) {
    const struct {
        const char* name;
        QString telemetryPort;
        QString h323Port;
        std::string error;
    } cases[] = {
        {"telemetry port", "x", "0", "Port Telemetry: 'x' is not a valid integer value."},
        {"H323 port with a trailing space", "0", "1 ", "Port H323: '1 ' is not a valid integer value."},
        {"both: the telemetry port is named", "6024a", "b", "Port Telemetry: '6024a' is not a valid integer value."},
    };
    const LoopbackPeer device;
    AimClientAt(device.Port());
    Click(form->ui.CheckBox3);
    FillNewValues();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Type(form->ui.Edit6, c.telemetryPort);
        Type(form->ui.Edit12, c.h323Port);
        platform.ClearLog();
        Click(form->ui.Button5);
        EXPECT_EQ(Events(platform), std::vector<std::string>{"Error " + c.error});
        EXPECT_EQ(form->Memo1.Text(), "");
    }
    EXPECT_EQ(NextAfterMarker(device), "TEST");
}

TEST_F(SettingsPage, EachAddressBoxEncodesIntoItsOwnRowAsItIsTyped) {
    const struct {
        QLineEdit* source;
        QLineEdit* plain;
        QLineEdit* padded;
    } rows[] = {{form->ui.Edit9, form->ui.Edit16, form->ui.Edit14},
                {form->ui.Edit20, form->ui.Edit21, form->ui.Edit22},
                {form->ui.Edit23, form->ui.Edit24, form->ui.Edit25},
                {form->ui.Edit27, form->ui.Edit28, form->ui.Edit29}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.source->objectName().toStdString());
        const auto forms = [&] { return std::pair(row.plain->text(), row.padded->text()); };

        // An address being typed: each part present is encoded, a missing one changes nothing.
        Type(row.source, "192.168.");
        EXPECT_EQ(forms(), std::pair(QString("C0.A8.A8.A8"), QString("C0.A8.A8.A8")));
        EXPECT_TRUE(platform.Log().empty());

        // A dot after a complete address is reported, and so is the part it makes.
        Type(row.source, "1.2.3.4.5");
        EXPECT_EQ(platform.Errors(), (std::vector<std::string>{"'4.' is not a valid integer value.",
                                                               "'4.5' is not a valid integer value."}));
        EXPECT_EQ(forms(), std::pair(QString("1.2.3.4"), QString("01.02.03.04")));
        EXPECT_EQ(row.source->text(), "1.2.3.4.5");
        platform.ClearLog();

        for (std::size_t j = i + 1; j < std::size(rows); ++j) {
            EXPECT_EQ(rows[j].plain->text(), "0.0.0.0");
            EXPECT_EQ(rows[j].padded->text(), "0.0.0.0");
        }
    }
}

TEST_F(SettingsPage, SyncReportsACurrentAddressThatIsNoIntegerAndCopiesAllSeven) {
    Click(form->ui.CheckBox3);
    const std::pair<QLineEdit*, QString> typed[] = {
        {form->ui.Edit4, "6100"},      {form->ui.Edit11, "6101"},       {form->ui.Edit8, "1.2.3.x"},
        {form->ui.Edit18, "10.0.0.1"}, {form->ui.Edit26, "255.0.0.0"}, {form->ui.Edit7, "mac"},
        {form->ui.Edit19, "10.0.0.16"}};
    for (const auto& [box, text] : typed) Type(box, text);
    platform.ClearLog();
    Click(form->ui.Button6);
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"'x' is not a valid integer value."});
    const std::pair<const char*, const char*> expected[] = {
        {"Edit6", "6100"},     {"Edit12", "6101"},    {"Edit9", "1.2.3.x"},      {"Edit16", "0.0.0.0"},
        {"Edit14", "0.0.0.0"}, {"Edit10", "mac"},     {"Edit20", "10.0.0.1"},    {"Edit22", "0A.00.00.01"},
        {"Edit27", "255.0.0.0"}, {"Edit29", "FF.00.00.00"}, {"Edit23", "10.0.0.16"}, {"Edit25", "0A.00.00.10"},
    };
    for (const auto& [name, text] : expected) EXPECT_EQ(Box(name)->text(), text) << name;
}

TEST_F(SettingsPage, ReadingTwiceKeepsOneBindingAndSendsTheRequestTwice) {
    Click(form->ui.CheckBox3);
    const std::uint16_t commandPort = FreeLoopbackPort();
    AimDeviceAt("127.0.0.1", commandPort);
    Click(form->ui.Button4);
    Click(form->ui.Button4);
    const auto& bindings = form->UDPServer.Bindings();
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].IP, "");
    EXPECT_EQ(bindings[0].Port, commandPort);
    EXPECT_EQ(bindings[0].LocalPort(), commandPort);
    EXPECT_TRUE(form->UDPServer.Active());
    // Both requests reach the window's own listener on the device command port.
    const std::string expected = Cp("Данные от сервера:") + "\r\nGO\r\nGO\r\n";
    EXPECT_TRUE(SpinUntil([&] { return form->Memo2.Text() == expected; })) << form->Memo2.Text();
    EXPECT_TRUE(platform.Errors().empty());
}

// Replies that the listener reads together are taken in turn, as replies
// read one at a time are: the first answers the read and fills the panel (one
// beep); the rest come when no read waits, and leave it as it is.
TEST_F(SettingsPage, RepliesReadTogetherLeaveWhatDecodingThemInTurnLeaves) {
    Click(form->ui.CheckBox3);
    const std::uint16_t commandPort = FreeLoopbackPort();
    AimDeviceAt("127.0.0.1", commandPort);
    Click(form->ui.Button4);
    ASSERT_TRUE(SpinUntil([&] { return form->Memo2.Text().ends_with("GO\r\n"); }));
    platform.ClearLog();

    const std::vector<std::string> replies = {
        kSampleReply, "<1800#1801#C0.A8.1.1>", "<9#x>",
        "<7#7#A.0.0.1#B.0.0.1#C.0.0.1#FF.0.0.0#" + std::string(1400, 'm') + ">", "<5#6\r\nsecond line>"};
    // The window's own read request, come back to its listener, is no settings reply.
    DeviceSettings expected;
    DecodeSettingsReply(FirstViewLine(replies.front()), expected);

    const LoopbackPeer device;
    for (const std::string& reply : replies) device.SendTo(commandPort, reply);
    for (std::size_t i = 0; i < replies.size(); ++i) ASSERT_TRUE(device.Receive()) << "no echo for reply " << i;
    const auto q = [](const std::string& bytes) { return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())); };
    EXPECT_EQ(CurrentValues(), (std::vector<QString>{q(expected.TelemetryPort), q(expected.H323Port),
                                                      q(expected.Gateway), q(expected.IPAddress),
                                                      q(expected.ControllerIP), q(expected.NetMask),
                                                      q(expected.MAC)}));
    const RecordingPlatform::Event beep{RecordingPlatform::Kind::Beep, {}};
    EXPECT_EQ(std::count(platform.Log().begin(), platform.Log().end(), beep), 1);
    for (const std::string& reply : replies) EXPECT_NE(form->Memo2.Text().find(FirstViewLine(reply)), std::string::npos);
}

TEST_F(SettingsPage, ACommandPortThatIsNoIntegerStopsTheReadAfterTheHost) {
    const LoopbackPeer device(0, htonl(INADDR_LOOPBACK + 1));  // 127.0.0.2
    ASSERT_TRUE(device.Bound());
    AimClientAt(device.Port());
    Click(form->ui.CheckBox3);
    Click(form->ui.CheckBox4);
    Type(form->ui.Edit13, "127.0.0.2");
    Click(form->ui.CheckBox2);
    Type(form->ui.Edit5, "4x");
    platform.ClearLog();
    Click(form->ui.Button4);
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"'4x' is not a valid integer value."});
    EXPECT_EQ(form->UDPClient.Host(), "127.0.0.2");
    EXPECT_EQ(form->UDPClient.Port(), device.Port());
    EXPECT_TRUE(form->UDPServer.Bindings().empty());
    EXPECT_FALSE(form->UDPServer.Active());
    EXPECT_EQ(NextAfterMarker(device), "TEST");
}

// ---- The device being read, and what the status panel tells ----------------

const std::vector<QString> kResetValues = {"0", "0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "00:00:00:00:00:00"};

// The device at a loopback address of the test's own, a stranger at another.
class DeviceExchange : public SettingsPage {
protected:
    const std::string deviceAddress = Dotted(OwnLoopback(2));
    const std::string otherAddress = Dotted(OwnLoopback(3));
    const LoopbackPeer device{0, htonl(OwnLoopback(2))};
    const LoopbackPeer stranger{0, htonl(OwnLoopback(3))};
    std::uint16_t commandPort = 0;

    void SetUp() override {
        SettingsPage::SetUp();
        ASSERT_TRUE(device.Bound() && stranger.Bound());
        commandPort = form->ui.Edit5->text().toUShort();
        Click(form->ui.CheckBox3);
        AimDeviceAt(QString::fromStdString(deviceAddress), commandPort);
    }

    static QString Status(const std::string& address, const char* state) {
        return QString::fromStdString(address) + QString::fromUtf8(state);
    }
    // A datagram to the device command port, handled once its echo is back.
    static void Answer(const LoopbackPeer& from, std::uint16_t port, const std::string& text) {
        from.SendTo(port, text);
        const auto echo = from.Receive();
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->text, "Replied from LAB-PC to \"" + text + "\"");
    }
    void Read() {
        Click(form->ui.Button4);
        ASSERT_TRUE(form->UDPServer.Active()) << ::testing::PrintToString(platform.Errors());
    }
    // The reply of a device holding the sample settings with another IP address.
    static std::string ReplyWithAddress(const std::string& address, const char* h323 = "6025",
                                        const char* mac = "00-AC-6E-24-18-02") {
        return BuildSettingsWrite("6024", h323, "C0.A8.77.01", EncodeAddressOctets(address)->padded, "C0.A8.77.F0",
                                  "FF.FF.FF.00", mac);
    }
};

TEST_F(DeviceExchange, OnlyASettingsReplyFromTheDeviceReadOrTypedBecomesTheCurrentValues) {
    ASSERT_NO_FATAL_FAILURE(Read());
    const struct {
        const char* name;
        const LoopbackPeer* from;  // none: typed into the reply view
        std::string text;
        bool decoded;
    } cases[] = {
        {"the device's settings reply", &device, kSampleReply, true},
        {"another host's settings reply", &stranger, kSampleReply, false},
        {"the device's text that is no reply", &device, "status?", false},
        {"the device's reply after a line", &device, "x\r\n" + kSampleReply, false},
        {"a reply the user types", nullptr, kSampleReply, true},
        {"another text the user types", nullptr, "status?", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Click(form->ui.Button11);  // the panel back to its reset texts
        platform.ClearLog();
        if (c.from != nullptr) {
            ASSERT_NO_FATAL_FAILURE(Answer(*c.from, commandPort, c.text));
            EXPECT_EQ(form->Memo1.FirstLine(), c.text.substr(0, c.text.find('\r')));
            EXPECT_EQ(Events(platform), c.decoded ? std::vector<std::string>{"Beep"} : std::vector<std::string>{});
        } else {
            ShowPageOf(form->ui.Memo1);
            form->ui.Memo1->setFocus();
            form->ui.Memo1->selectAll();
            QTest::keyClick(form->ui.Memo1, Qt::Key_Backspace);
            QTest::keyClicks(form->ui.Memo1, QString::fromStdString(c.text));
            EXPECT_EQ(form->Memo1.FirstLine(), c.text);
        }
        EXPECT_EQ(CurrentValues(), c.decoded ? kSampleValues : kResetValues);
    }
}

// A datagram from the device's address that no read waits for (after the
// answer, after the wait ran out, between a write and its read-back) is shown,
// logged and echoed, and changes no current value.
TEST_F(DeviceExchange, TheDevicesRepliesCountOnlyWhileAReadWaitsForThem) {
    const std::string moved = ReplyWithAddress(otherAddress);
    const auto unasked = [&](const std::string& text) {
        platform.ClearLog();
        ASSERT_NO_FATAL_FAILURE(Answer(device, commandPort, text));
        EXPECT_EQ(form->Memo1.FirstLine(), text);
        EXPECT_NE(form->Memo2.Text().find(text), std::string::npos);
        EXPECT_EQ(CurrentValues(), kSampleValues);
        EXPECT_EQ(Events(platform), std::vector<std::string>{});
    };
    ASSERT_NO_FATAL_FAILURE(Read());
    ASSERT_NO_FATAL_FAILURE(Answer(device, commandPort, kSampleReply));
    ASSERT_EQ(CurrentValues(), kSampleValues);
    {
        SCOPED_TRACE("after the answer");
        unasked(moved);
        unasked("<9#");  // would mix into the values of the reply before
    }
    ASSERT_NO_FATAL_FAILURE(Read());
    ASSERT_TRUE(SpinUntil([&] { return form->StatusText() == Status(deviceAddress, " - Нет ответа"); }));
    {
        SCOPED_TRACE("after the wait ran out");
        unasked(moved);
    }
    Click(form->ui.Button6);
    Type(form->ui.Edit9, QString::fromStdString(deviceAddress));  // the device keeps its loopback address
    Type(form->ui.Edit12, "7000");
    Click(form->ui.Button5);
    ASSERT_TRUE(form->Writing());
    {
        SCOPED_TRACE("before the read-back");
        unasked(moved);
    }
    ASSERT_TRUE(SpinUntil([&] { return form->StatusText() == Status(deviceAddress, " - Ждём ответа"); }))
        << form->StatusText().toStdString();
    ASSERT_NO_FATAL_FAILURE(Answer(device, commandPort, ReplyWithAddress(deviceAddress, "7000")));
    ASSERT_TRUE(SpinUntil([&] { return !form->Writing(); }));
    EXPECT_EQ(form->StatusText(), Status(deviceAddress, " - Записано и проверено"));
    EXPECT_EQ(form->ui.Edit11->text(), "7000");
}

TEST_F(DeviceExchange, ReadingAnotherAddressFirstResetsThePreviousDevicesValues) {
    ASSERT_NO_FATAL_FAILURE(Read());
    ASSERT_NO_FATAL_FAILURE(Answer(device, commandPort, kSampleReply));
    ASSERT_EQ(CurrentValues(), kSampleValues);
    // The same device once more: its values stay until it answers.
    ASSERT_NO_FATAL_FAILURE(Read());
    EXPECT_EQ(CurrentValues(), kSampleValues);
    // A silent address leaves nothing of the other device to be written to it.
    Type(form->ui.Edit13, QString::fromStdString(otherAddress));
    ASSERT_NO_FATAL_FAILURE(Read());
    EXPECT_EQ(CurrentValues(), kResetValues);
    EXPECT_EQ(form->ui.Edit17->text(), "0");
    EXPECT_EQ(form->UDPClient.Host(), otherAddress);
}

TEST_F(DeviceExchange, AReadWithoutADeviceAddressIsRefusedAndSendsNothing) {
    Type(form->ui.Edit13, "");
    const std::string logBefore = form->Memo2.Text();
    const QString statusBefore = form->StatusText();
    platform.ClearLog();
    Click(form->ui.Button4);
    EXPECT_EQ(Events(platform),
              std::vector<std::string>{Cp("Error Изменить IP UDP Server: no device address; nothing was sent.")});
    EXPECT_TRUE(form->UDPServer.Bindings().empty());
    EXPECT_NE(form->UDPClient.Host(), "");
    SpinFor(100);
    EXPECT_EQ(form->Memo2.Text(), logBefore);
    EXPECT_EQ(form->StatusText(), statusBefore);
}

TEST_F(DeviceExchange, TheStatusPanelTellsWhetherTheDeviceAnsweredARead) {
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(Read());
    EXPECT_EQ(form->StatusText(), Status(deviceAddress, " - Ждём ответа"));
    ASSERT_TRUE(SpinUntil([&] { return form->StatusText() == Status(deviceAddress, " - Нет ответа"); }))
        << form->StatusText().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - clicked, std::chrono::milliseconds(TForm1::kReplyWaitMs));

    ASSERT_NO_FATAL_FAILURE(Read());
    // Only a settings reply from the device ends the wait.
    ASSERT_NO_FATAL_FAILURE(Answer(stranger, commandPort, kSampleReply));
    ASSERT_NO_FATAL_FAILURE(Answer(device, commandPort, "status?"));
    EXPECT_EQ(form->StatusText(), Status(deviceAddress, " - Ждём ответа"));
    ASSERT_NO_FATAL_FAILURE(Answer(device, commandPort, kSampleReply));
    const QRegularExpression answered("^" + QRegularExpression::escape(QString::fromStdString(deviceAddress)) +
                                      QString::fromUtf8(" - Ответ получен \\(\\d+ мс\\)$"));
    EXPECT_TRUE(answered.match(form->StatusText()).hasMatch()) << form->StatusText().toStdString();
    // The wait is over: no "no reply" follows.
    const QString status = form->StatusText();
    SpinFor(TForm1::kReplyWaitMs + 200);
    EXPECT_EQ(form->StatusText(), status);
}

TEST_F(DeviceExchange, AfterAWriteTheDeviceIsReadBackAndTheStatusPanelSaysWhatItHolds) {
    const struct {
        const char* name;
        bool moves;           // the write gives the device the other address
        bool answers;
        const char* h323;     // of the read-back's reply
        const char* mac;
        const char* status;
    } cases[] = {
        {"read back as written", false, true, "6025", "00-AC-6E-24-18-02", " - Записано и проверено"},
        {"read back with two fields differing", false, true, "7000", "00-AC-6E-24-18-FF",
         " - Запись не подтверждена: MAC Адрес, Port H323"},
        {"no reply to the read-back", false, false, "", "", " - Нет ответа после записи"},
        {"read back at its new address", true, true, "6025", "00-AC-6E-24-18-02", " - Записано и проверено"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Type(form->ui.Edit13, QString::fromStdString(deviceAddress));
        ASSERT_NO_FATAL_FAILURE(Read());
        ASSERT_NO_FATAL_FAILURE(Answer(device, commandPort, kSampleReply));
        Click(form->ui.Button6);
        const std::string newAddress = c.moves ? otherAddress : deviceAddress;
        Type(form->ui.Edit9, QString::fromStdString(newAddress));
        platform.ClearLog();
        const auto clicked = std::chrono::steady_clock::now();
        Click(form->ui.Button5);
        EXPECT_TRUE(form->Writing());
        ASSERT_TRUE(SpinUntil([&] { return form->StatusText() == Status(newAddress, " - Ждём ответа"); }))
            << form->StatusText().toStdString();
        EXPECT_GE(std::chrono::steady_clock::now() - clicked, std::chrono::milliseconds(TForm1::kReadBackDelayMs));
        EXPECT_TRUE(form->Writing());
        // Until the device answers at its new address, the client keeps the old one.
        EXPECT_EQ(form->UDPClient.Host(), deviceAddress);
        if (c.answers) {
            const LoopbackPeer& at = c.moves ? stranger : device;
            ASSERT_NO_FATAL_FAILURE(Answer(at, commandPort, ReplyWithAddress(newAddress, c.h323, c.mac)));
        }
        ASSERT_TRUE(SpinUntil([&] { return !form->Writing(); }));
        EXPECT_EQ(form->StatusText(), Status(newAddress, c.status));
        EXPECT_EQ(form->UDPClient.Host(), c.answers ? newAddress : deviceAddress);
        EXPECT_EQ(Bytes(form->ui.Edit13), c.answers ? newAddress : deviceAddress);
        // The clock's beep, and the decoder's for a reply.
        std::vector<std::string> events{"Pause 500", "Beep"};
        if (c.answers) events.push_back("Beep");
        EXPECT_EQ(Events(platform), events);
    }
}

}  // namespace
}  // namespace tirv::test
