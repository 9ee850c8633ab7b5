#pragma once
// For the window tests that exchange datagrams: the window started as the
// program starts it, services that let a test look in at a pause or a beep,
// typing and clicking as the user does, and loopback peers.

#include <QAbstractButton>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../net/UdpTestSupport.h"
#include "ui/QtCp1251.h"
#include "WindowFixture.h"

namespace tirv::test {

// Records into a RecordingPlatform and runs the test's hooks at a pause and
// at a beep. With RealTime() it reads the computer's clock and really sleeps.
class ObservedPlatform final : public Platform {
public:
    explicit ObservedPlatform(RecordingPlatform& log) : log_(log) {}

    std::function<void()> onPause;
    std::function<void()> onBeep;
    void RealTime() { realTime_ = true; }

    void ShowError(const std::string& message) override { log_.ShowError(message); }
    void ShowNotice(const std::string& text) override { log_.ShowNotice(text); }
    void Beep() override {
        log_.Beep();
        if (onBeep) onBeep();
    }
    void Pause(int milliseconds) override {
        log_.Pause(milliseconds);
        if (realTime_) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        if (onPause) onPause();
    }
    void ProcessMessages() override { log_.ProcessMessages(); }
    std::tm LocalTime() override {
        if (!realTime_) return log_.LocalTime();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local;
    }

private:
    RecordingPlatform& log_;
    bool realTime_ = false;
};

// The log as short texts: "Pause 500", "Beep", "Error <text>", "Notice <text>".
inline std::vector<std::string> Events(const RecordingPlatform& platform) {
    std::vector<std::string> events;
    for (const auto& e : platform.Log()) {
        switch (e.kind) {
            case RecordingPlatform::Kind::Pause: events.push_back("Pause " + std::to_string(e.milliseconds)); break;
            case RecordingPlatform::Kind::Beep: events.push_back("Beep"); break;
            case RecordingPlatform::Kind::Error: events.push_back("Error " + e.text); break;
            case RecordingPlatform::Kind::Notice: events.push_back("Notice " + e.text); break;
        }
    }
    return events;
}

// The program's own texts, written here in UTF-8, as code-page bytes.
inline std::string Cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }
inline std::string Bytes(const QLineEdit* edit) { return ToCp1251(edit->text()); }

// The settings reply of the device's sample settings, and what it decodes to
// in the current values panel's order Edit4, Edit11, Edit18, Edit8, Edit19,
// Edit26, Edit7.
inline const std::string kSampleReply =
    "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>";
inline const std::vector<QString> kSampleValues = {"6024",          "6025",          "192.168.119.1",
                                                   "192.168.119.141", "192.168.119.240", "255.255.255.0",
                                                   "00-AC-6E-24-18-02"};

// The window on ObservedPlatform services that record into `platform`.
class DatagramWindowTest : public WindowTest {
protected:
    ObservedPlatform services{platform};

    DatagramWindowTest() {
        form = std::make_unique<TForm1>(services, host);
        form->IdIPWatch1.SetHistoryFilename(HistoryPath());
    }
    // The window may still beep or report while it goes; the services go after it.
    ~DatagramWindowTest() override { form.reset(); }

    // As the program starts: FormCreate, FormShow, then shown.
    void Start() {
        RunGuarded(services, [&] { form->FormCreate(); });
        RunGuarded(services, [&] { form->FormShow(); });
        ShowWindow();
    }

    // The page that holds a control is brought to the front first.
    void ShowPageOf(QWidget* control) {
        QTabWidget* pages = form->ui.PageControl1;
        for (QWidget* w = control; w != nullptr; w = w->parentWidget()) {
            if (pages->indexOf(w) >= 0) pages->setCurrentWidget(w);
        }
    }
    void Click(QAbstractButton* button) {
        ShowPageOf(button);
        ASSERT_TRUE(button->isEnabled() && button->isVisible()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void SetTicked(QAbstractButton* box, bool ticked) {
        if (box->isChecked() != ticked) Click(box);
    }
    // Replaces the box's text keystroke by keystroke: the first key replaces
    // the selected old text; an empty text is one Backspace.
    void Type(QLineEdit* edit, const QString& text) {
        ShowPageOf(edit);
        ASSERT_TRUE(edit->isEnabled()) << edit->objectName().toStdString();
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        for (const QChar c : text) {
            // keyClicks takes Latin-1 only; other letters go as text alone.
            if (c.unicode() < 0x80) {
                QTest::keyClick(edit, c.toLatin1());
            } else {
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
        ASSERT_EQ(edit->text(), text);
    }

    // The UDP client aimed at a loopback port through the final address and
    // the work port.
    void AimClientAt(std::uint16_t port) {
        Type(form->ui.Edit2, "127.0.0.1");
        Type(form->ui.Edit3, QString::number(port));
        ASSERT_EQ(form->UDPClient.Host(), "127.0.0.1");
        ASSERT_EQ(form->UDPClient.Port(), port);
    }
    // The device address and the device command port unlocked and typed.
    void AimDeviceAt(const QString& address, std::uint16_t port) {
        SetTicked(form->ui.CheckBox4, true);
        Type(form->ui.Edit13, address);
        SetTicked(form->ui.CheckBox2, true);
        Type(form->ui.Edit5, QString::number(port));
    }

    // The current values panel in the decoder's order.
    std::vector<QString> CurrentValues() const {
        const auto& ui = form->ui;
        return {ui.Edit4->text(), ui.Edit11->text(), ui.Edit18->text(), ui.Edit8->text(),
                ui.Edit19->text(), ui.Edit26->text(), ui.Edit7->text()};
    }
};

}  // namespace tirv::test
