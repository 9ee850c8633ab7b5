#pragma once
// What the window needs of the desktop and the clock, behind one interface:
// the real program shows modal boxes, beeps, sleeps and reads the clock; the
// window tests put a recording of their own in its place.

#include <QString>
#include <ctime>

class QMessageBox;
#include <string>

namespace tirv {

// The application title "Настройка TIRV Cont IP": the caption of every error box.
QString ApplicationTitle();

// A message as the error box shows it: a "." is appended when the message is
// not empty and its last byte sorts after "." (unsigned), so "...value" gets
// one and "... (1)" or "abc." does not.
std::string WithFullStop(std::string message);

class Platform {
public:
    virtual ~Platform() = default;

    // The application's standard error report; message in Windows-1251 bytes.
    virtual void ShowError(const std::string& message) = 0;
    // A notice of the program's own: modal, no caption, one OK button.
    virtual void ShowNotice(const std::string& text) = 0;
    // The system's default beep.
    virtual void Beep() = 0;
    // Blocks the calling thread.
    virtual void Pause(int milliseconds) = 0;
    // Handles the events that are waiting, then returns.
    virtual void ProcessMessages() = 0;
    virtual std::tm LocalTime() = 0;
};

// Real message boxes, beep, sleep and clock.
class DesktopPlatform final : public Platform {
public:
    void ShowError(const std::string& message) override;
    void ShowNotice(const std::string& text) override;
    void Beep() override;
    void Pause(int milliseconds) override;
    void ProcessMessages() override;
    std::tm LocalTime() override;
};

// Widens a message box so that its whole title shows in the frame, however
// short its text.
void KeepTitleInSight(QMessageBox& box);

// "MS Sans Serif" and Arial are not on Linux: draw both with Liberation Sans,
// Arial's metric twin, and what it has no glyph for with FreeSans, which has
// the control pictures (U+240A, U+240D) that the text views show for a lone
// line feed or carriage return. Call before the window is created.
void InstallFontSubstitutes();

}  // namespace tirv
