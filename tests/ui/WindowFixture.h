#pragma once
// The one place that knows how a test gets the main window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTest>
#include <memory>
#include <ostream>

#include "Platform.h"
#include "Unit1.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tirv::test {

// The window with its services: the tests' platform records what the user
// would see and hear.
inline std::unique_ptr<TForm1> MakeWindow([[maybe_unused]] RecordingPlatform& platform) {
    InstallFontSubstitutes();
    return std::make_unique<TForm1>();
}

// A control of the window by its name; fails the test when there is none.
template <class T>
T* Control(QWidget& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

class WindowTest : public ::testing::Test {
protected:
    RecordingPlatform platform;
    std::unique_ptr<TForm1> form = MakeWindow(platform);

    // Shown and active, so that the keyboard reaches it.
    void ShowWindow() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
};

}  // namespace tirv::test
