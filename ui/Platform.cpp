#include "ui/Platform.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <chrono>
#include <thread>

#include "ui/CodePage.h"

namespace tirv {

QString ApplicationTitle() { return QStringLiteral("Настройка TIRV Cont IP"); }

std::string WithFullStop(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message.push_back('.');
    return message;
}

namespace {

void ShowBox(QMessageBox::Icon icon, const QString& caption, const std::string& text) {
    QMessageBox box(icon, caption, FromCp1251(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // device texts such as <...> are not markup
    box.exec();
}

}  // namespace

void DesktopPlatform::ShowError(const std::string& message) {
    ShowBox(QMessageBox::Critical, ApplicationTitle(), WithFullStop(message));
}

void DesktopPlatform::ShowNotice(const std::string& text) { ShowBox(QMessageBox::NoIcon, QString(), text); }

void DesktopPlatform::Beep() { QApplication::beep(); }

void DesktopPlatform::Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void DesktopPlatform::ProcessMessages() { QCoreApplication::processEvents(); }

std::tm DesktopPlatform::LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void InstallFontSubstitutes() {
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

}  // namespace tirv
