#pragma once
// The one place that knows how a test gets the main window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <ostream>

#include "support/FakeResolver.h"
#include "support/Loopback.h"
#include "support/RecordingPlatform.h"
#include "ui/Unit1.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tirv::test {

// The window with its services: the tests' platform records what the user
// would see and hear.
inline std::unique_ptr<TForm1> MakeWindow(RecordingPlatform& platform, const Resolver& host) {
    InstallFontSubstitutes();
    return std::make_unique<TForm1>(platform, host);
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
    // The listener binds 8090 on the first local address: one of the test's own.
    const std::string localAddress = Dotted(OwnLoopback(1));
    FakeResolver host{"LAB-PC", {localAddress, "127.0.0.2"}};
    QTemporaryDir workFolder;  // the address history goes here, not into the test's folder
    std::unique_ptr<TForm1> form = MakeWindow(platform, host);

    WindowTest() { form->IdIPWatch1.SetHistoryFilename(HistoryPath()); }
    std::string HistoryPath() const { return workFolder.filePath("iphist.dat").toStdString(); }

    // Shown and active, so that the keyboard reaches it.
    void ShowWindow() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
};

}  // namespace tirv::test
