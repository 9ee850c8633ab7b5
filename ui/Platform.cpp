#include "ui/Platform.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStringList>
#include <chrono>
#include <thread>

#include "protocol/DeviceProtocol.h"
#include "ui/QtCp1251.h"

namespace tirv {

QString ApplicationTitle() { return QStringLiteral("Настройка TIRV Cont IP"); }

std::string WithFullStop(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message.push_back('.');
    return message;
}

namespace {

// Makes a box act on Return, Enter and Escape when the key is let go, as it
// already does on Space and the mouse, so that the box takes both halves of
// the keystroke. Acting when the key goes down leaves its release and its
// auto-repeat to the window below, and a release that never reaches the
// server (a synthetic key sent to the vanished box) leaves the key repeating
// there until another key is pressed, waking the idle window each time.
class ActOnKeyRelease : public QObject {
public:
    explicit ActOnKeyRelease(QWidget* box) : QObject(box) {
        box->installEventFilter(this);
        for (QWidget* child : box->findChildren<QWidget*>()) child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (replaying_ || !ActsOnPress(key->key())) return false;
        if (event->type() == QEvent::KeyPress) {
            if (!key->isAutoRepeat()) held_ = key->key();
            return true;
        }
        if (key->isAutoRepeat() || key->key() != held_) return true;  // a press the box never saw acts not
        held_ = 0;
        // The press, handed on now, does what the box does for the key.
        replaying_ = true;
        QKeyEvent press(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        QCoreApplication::sendEvent(receiver, &press);
        replaying_ = false;
        return true;
    }

private:
    static bool ActsOnPress(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape; }

    int held_ = 0;
    bool replaying_ = false;
};

void ShowBox(QMessageBox::Icon icon, const QString& caption, const std::string& text) {
    QMessageBox box(icon, caption, FromCp1251(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // device texts such as <...> are not markup
    KeepTitleInSight(box);
    new ActOnKeyRelease(&box);
    box.exec();
}

}  // namespace

void KeepTitleInSight(QMessageBox& box) {
    // The window manager draws the title in its own font, often bold and
    // larger than the box's: measured bold, with room for the frame's buttons.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 120;
    // A message box sizes itself from its layout; a spacer row holds it open.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
}

void DesktopPlatform::ShowError(const std::string& message) {
    ShowBox(QMessageBox::Critical, ApplicationTitle(), WithFullStop(message));
}

void DesktopPlatform::ShowNotice(const std::string& text) { ShowBox(QMessageBox::NoIcon, QString(), text); }

void DesktopPlatform::Beep() { QApplication::beep(); }

void DesktopPlatform::Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void DesktopPlatform::ProcessMessages() { QCoreApplication::processEvents(); }

std::tm DesktopPlatform::LocalTime() { return tirv::LocalTime(); }

void InstallFontSubstitutes() {
    // The second family is also the first glyph fallback, ahead of fontconfig's.
    const QStringList substitutes{QStringLiteral("Liberation Sans"), QStringLiteral("FreeSans")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), substitutes);
    QFont::insertSubstitutions(QStringLiteral("Arial"), substitutes);
}

}  // namespace tirv
