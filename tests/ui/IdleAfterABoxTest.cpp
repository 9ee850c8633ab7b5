// A modal box takes both halves of the keystroke that closes it. A box that
// closed when the key went down would leave the key's release, and its
// auto-repeat while it is held, to the window below; under X a release that
// never reaches the server's key state leaves the key repeating 25 times a
// second until another key is pressed, and the idle window wakes for each.
// The box is the real error report (DesktopPlatform); keys and clicks reach
// it through the platform's input path, as a keyboard's do.
#include <QAbstractEventDispatcher>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <set>

#include "WindowFixture.h"

namespace tirv::test {
namespace {

// Counts the key events that reach the main window or anything in it.
class KeysToTheWindow : public QObject {
public:
    explicit KeysToTheWindow(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~KeysToTheWindow() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (widget && (widget == window_ || window_->isAncestorOf(widget))) ++count;
        return false;
    }

private:
    QWidget* window_;
};

// The timers registered for the application object, the windows and
// everything in them.
std::set<std::pair<const QObject*, int>> ActiveTimers() {
    std::set<std::pair<const QObject*, int>> timers;
    QObjectList objects{qApp};
    for (QWidget* window : QApplication::topLevelWidgets()) {
        objects << window;
        objects << window->findChildren<QObject*>();
    }
    for (QObject* object : objects) {
        for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(object))
            timers.insert({object, timer.timerId});
    }
    return timers;
}

QWindow* BoxWindow() {
    QWidget* box = QApplication::activeModalWidget();
    return box ? box->windowHandle() : nullptr;
}


struct ClosingKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const ClosingKey kClosingKeys[] = {
    {"Return", Qt::Key_Return, Qt::NoModifier},
    {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier},
    {"Space", Qt::Key_Space, Qt::NoModifier},
    {"Escape", Qt::Key_Escape, Qt::NoModifier},
};

class IdleAfterABox : public WindowTest {
protected:
    DesktopPlatform desktop;

    // A key goes to the window that has the keyboard at that moment; once the
    // box is gone, that is the main window.
    QWindow* KeyboardWindow() const {
        QWindow* focus = QGuiApplication::focusWindow();
        return focus ? focus : form->windowHandle();
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false) {
        QTest::simulateEvent(KeyboardWindow(), true, key, modifiers, QString(), autoRepeat);
    }
    void Release(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::simulateEvent(KeyboardWindow(), false, key, modifiers, QString(), false);
    }

    // Shows the real error box and runs `inside` once it is open; returns
    // whether the box was still open at the end of `inside` (it is then closed
    // so that the test goes on).
    bool WithBox(const std::function<void()>& inside) {
        bool stillOpen = false;
        QTimer::singleShot(0, [&] {
            EXPECT_NE(BoxWindow(), nullptr);
            if (!BoxWindow()) return;
            // The box has the keyboard, its OK button the focus.
            EXPECT_TRUE(QTest::qWaitForWindowActive(BoxWindow()));
            inside();
            if (QWidget* box = QApplication::activeModalWidget()) {
                stillOpen = true;
                box->close();
            }
        });
        desktop.ShowError("'x' is not a valid integer value");
        return stillOpen;
    }
};

TEST_F(IdleAfterABox, TheKeyThatClosesTheBoxNeverReachesTheWindowAndLeavesNothingRunning) {
    ShowWindow();
    for (const ClosingKey& closing : kClosingKeys) {
        SCOPED_TRACE(std::string("closed by ") + closing.name);
        const auto timersBefore = ActiveTimers();
        KeysToTheWindow keys(form.get());
        bool openWhileHeld = false;
        const bool openAfterRelease = WithBox([&] {
            Press(closing.key, closing.modifiers);
            Press(closing.key, closing.modifiers, true);  // held: the keyboard repeats it
            Press(closing.key, closing.modifiers, true);
            openWhileHeld = QApplication::activeModalWidget() != nullptr;
            Release(closing.key, closing.modifiers);
        });
        EXPECT_TRUE(openWhileHeld) << "the box closed when the key went down";
        EXPECT_FALSE(openAfterRelease) << "the box did not close when the key was let go";
        EXPECT_EQ(keys.count, 0) << "key events of the closing keystroke reached the window";
        EXPECT_EQ(ActiveTimers(), timersBefore);
    }
}

TEST_F(IdleAfterABox, AReleaseWhosePressTheBoxNeverSawClosesNothing) {
    // A key that went down in the window and opened the box comes up in the box.
    ShowWindow();
    EXPECT_TRUE(WithBox([this] { Release(Qt::Key_Return, Qt::NoModifier); }));
}

TEST_F(IdleAfterABox, TheMouseOnOkClosesTheBox) {
    ShowWindow();
    const auto timersBefore = ActiveTimers();
    EXPECT_FALSE(WithBox([] {
        QWidget* box = QApplication::activeModalWidget();
        QPushButton* ok = box->findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(box->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          ok->mapTo(box, ok->rect().center()));
    }));
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    EXPECT_EQ(ActiveTimers(), timersBefore);
}

}  // namespace
}  // namespace tirv::test
