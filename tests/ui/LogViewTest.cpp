// The stream log's view: its ring of lines bounded by lines and bytes, the
// dropped-lines note, selecting and copying lines, and following the end
// unless the user has scrolled up.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <string>
#include <vector>

#include "ui/CodePage.h"
#include "ui/LineRing.h"
#include "ui/LogView.h"
#include "WindowFixture.h"
#include "support/EventLoop.h"

namespace tirv::test {
namespace {

const std::string kMark(LineRing::kDroppedLinesMark);

// ---- The ring --------------------------------------------------------------

// Whichever limit is reached first drops the oldest lines and the note takes
// their place; the newest line stays whatever its size.
TEST(LogLines, TheOldestLinesGiveWayToTheLimitsAndTheNoteSaysSo) {
    const struct {
        const char* name;
        std::size_t maxLines;
        std::size_t maxBytes;
        std::vector<std::string> added;
        std::string text;
    } cases[] = {
        {"within both", 3, 100, {"a", "b", "c"}, "a\r\nb\r\nc\r\n"},
        {"lines first", 3, 100, {"a", "b", "c", "d\r\ne"}, kMark + "\r\nc\r\nd\r\ne\r\n"},
        {"bytes first", 10, 6, {"aa", "bb", "cc", "dd"}, kMark + "\r\nbb\r\ncc\r\ndd\r\n"},
        {"exactly at the bytes", 10, 6, {"aa", "bb", "cc"}, "aa\r\nbb\r\ncc\r\n"},
        {"one line over the bytes", 10, 6, {"aa", "bbbbbbbbbb"}, kMark + "\r\nbbbbbbbbbb\r\n"},
        {"bytes only", 0, 4, {"aa", "bb", "c"}, kMark + "\r\nbb\r\nc\r\n"},
        {"lines only", 2, 0, {"a", "b", "c", "d"}, kMark + "\r\nc\r\nd\r\n"},
        {"no limits", 0, 0, {"a", "b", "c"}, "a\r\nb\r\nc\r\n"},
        {"one note however many go", 1, 0, {"a", "b", "c", "d", "e"}, kMark + "\r\ne\r\n"},
        {"a text up to its NUL", 5, 0, {std::string("ab\0cd", 5), "e"}, "ab\r\ne\r\n"},
        {"a lone CR or LF stays in its line", 5, 0, {"a\rb\nc", "\r\n"}, "a\rb\nc\r\n\r\n\r\n"},
        {"an empty text is an empty line", 5, 0, {"", "x"}, "\r\nx\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineRing ring(c.maxLines, c.maxBytes);
        for (const std::string& text : c.added) ring.Append(text);
        EXPECT_EQ(ring.Text(), c.text);
        EXPECT_EQ(ring.Marked(), c.text.starts_with(kMark));
        std::size_t rows = 0;
        for (std::size_t at = c.text.find("\r\n"); at != std::string::npos; at = c.text.find("\r\n", at + 2)) ++rows;
        EXPECT_EQ(ring.Rows(), rows);
    }
}

// ---- The view ----------------------------------------------------------------

class LogView : public ::testing::Test {
public:  // for the cases' steps
    TLogView view;
    int changes = 0;

    void SetUp() override {
        view.resize(462, 357);
        view.SetOnChange([this] { ++changes; });
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::clipboard()->setText("before");
    }

    void AddLines(int count, int from = 0, std::size_t length = 10) {
        for (int i = from; i < from + count; ++i) view.Add(Line(i, length));
        view.Sync();
    }
    static std::string Line(int i, std::size_t length = 10) {
        std::string line = "line " + std::to_string(i) + " ";
        return line + std::string(length > line.size() ? length - line.size() : 0, 'x');
    }
    QPoint Middle(std::size_t row) {
        const QRect rect = view.RowRect(row);
        EXPECT_FALSE(rect.isEmpty()) << "row " << row << " is out of sight";
        return rect.center();
    }
    void Click(std::size_t row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, Middle(row));
    }
    // The wheel turned by angle (120: one notch away from the user).
    void Wheel(int angle) {
        const QPointF at(20, 20);
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&view, key, modifiers); }
    QString Clipboard() const { return QApplication::clipboard()->text(); }
    // The last row is drawn, the whole of it, at the bottom.
    bool EndInSight() {
        const QRect last = view.RowRect(static_cast<std::size_t>(view.Count() - 1));
        return !last.isEmpty() && last.bottom() < view.viewport()->height();
    }
};

TEST_F(LogView, AddingSignalsOnceAndClearingSignalsNothing) {
    view.Add("one\r\ntwo");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(view.Count(), 2);
    view.Clear();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(view.Text(), "");
    EXPECT_EQ(view.FirstLine(), "");
    view.setPlainText(QString::fromUtf8("Данные от сервера:\n"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(view.Text(), ToCp1251(u"Данные от сервера:\r\n"));
    // Every byte round-trips through the code page.
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    view.Add(all);
    EXPECT_EQ(view.Text(), ToCp1251(u"Данные от сервера:\r\n") + all + "\r\n");
}

// What Ctrl+C puts on the clipboard after what the user did; lines are
// copied whole, as the view shows them, joined by line breaks.
TEST_F(LogView, CopiesTheSelectedLines) {
    const struct {
        const char* name;
        std::function<void(LogView&)> select;
        QString copied;
    } cases[] = {
        {"nothing selected: the clipboard stays", [](LogView&) {}, "before"},
        {"a click selects its line", [](LogView& t) { t.Click(1); }, "b"},
        {"Shift+click extends to its line",
         [](LogView& t) {
             t.Click(3);
             t.Click(1, Qt::ShiftModifier);
         },
         "b\nc\nd"},
        {"a drag selects the lines it crosses",
         [](LogView& t) {
             QTest::mousePress(t.view.viewport(), Qt::LeftButton, {}, t.Middle(0));
             QTest::mouseMove(t.view.viewport(), t.Middle(1));
             QTest::mouseMove(t.view.viewport(), t.Middle(2));
             QTest::mouseRelease(t.view.viewport(), Qt::LeftButton, {}, t.Middle(2));
         },
         "a\nb\nc"},
        {"Ctrl+A selects every line", [](LogView& t) { t.Key(Qt::Key_A, Qt::ControlModifier); },
         QString::fromUtf8("a\nb\nc\nd\nx\u240Dy\u240Az\nДа")},
        {"a lone CR and LF copy as shown", [](LogView& t) { t.Click(4); }, QString::fromUtf8("x\u240Dy\u240Az")},
        {"a click below the last line selects nothing",
         [](LogView& t) {
             t.Click(1);
             QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, QPoint(10, t.view.viewport()->height() - 2));
         },
         "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.Clear();
        QApplication::clipboard()->setText("before");
        for (const char* line : {"a", "b", "c", "d", "x\ry\nz"}) view.Add(line);
        view.Add(ToCp1251(u"Да"));
        view.Sync();
        c.select(*this);
        Key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(Clipboard(), c.copied);
    }
}

// The context menu a user expects of a log: Copy while lines are selected,
// Select All while there are lines.
TEST_F(LogView, TheContextMenuCopiesAndSelectsAll) {
    const auto actions = [this] {
        std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
        std::vector<std::pair<QString, bool>> shown;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) shown.emplace_back(action->text(), action->isEnabled());
        return shown;
    };
    const auto trigger = [this](int index) {
        std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
        std::vector<QAction*> items;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) items.push_back(action);
        items.at(static_cast<std::size_t>(index))->trigger();
    };
    view.Clear();
    using Items = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(actions(), (Items{{"&Copy", false}, {"Select All", false}}));
    AddLines(3);
    EXPECT_EQ(actions(), (Items{{"&Copy", false}, {"Select All", true}}));
    trigger(1);
    EXPECT_EQ(actions(), (Items{{"&Copy", true}, {"Select All", true}}));
    trigger(0);
    EXPECT_EQ(Clipboard().toStdString(), Line(0) + "\n" + Line(1) + "\n" + Line(2));
    // The menu opens at a right click, where the user clicked.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view.viewport(), &event);
    QMenu* menu = view.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(SpinUntil([&] { return menu->isVisible(); }));
    menu->close();
}

// A selection belongs to its lines: it stays on them while older lines are
// dropped, and goes with them.
TEST_F(LogView, ASelectionStaysOnItsLinesWhileOlderOnesAreDropped) {
    view.SetLimits(5, 0);
    AddLines(5);
    Click(3);
    AddLines(2, 5);  // rows: the note, lines 2 to 6
    EXPECT_EQ(view.FirstLine(), kMark);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard().toStdString(), Line(3));
    AddLines(2, 7);  // line 3 is gone
    QApplication::clipboard()->setText("before");
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), "before");
}

// The view keeps the newest line in sight until the user scrolls up; it
// then stays on the lines the user looks at, and follows again once the
// user is back at the end.
TEST_F(LogView, FollowsTheEndUnlessTheUserScrolledUp) {
    const struct {
        const char* name;
        std::function<void(LogView&)> act;
        bool follows;
    } cases[] = {
        {"lines arriving", [](LogView&) {}, true},
        {"the wheel up", [](LogView& t) {
             t.Wheel(120);
         }, false},
        {"the wheel up and down again", [](LogView& t) {
             t.Wheel(120);
             t.Wheel(-240);
         }, true},
        {"Page Up", [](LogView& t) { t.Key(Qt::Key_PageUp); }, false},
        {"Page Up, Page Down", [](LogView& t) {
             t.Key(Qt::Key_PageUp);
             t.Key(Qt::Key_PageDown);
         }, true},
        {"Ctrl+Home", [](LogView& t) { t.Key(Qt::Key_Home, Qt::ControlModifier); }, false},
        {"Ctrl+Home, Ctrl+End", [](LogView& t) {
             t.Key(Qt::Key_Home, Qt::ControlModifier);
             t.Key(Qt::Key_End, Qt::ControlModifier);
         }, true},
        {"the scroll bar up", [](LogView& t) {
             t.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
         }, false},
        {"the scroll bar up and to its end", [](LogView& t) {
             t.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
             t.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
         }, true},
        {"a click on a line", [](LogView& t) { t.Click(t.view.TopRow() + 1); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.Clear();
        AddLines(300, 0, 1400);  // long lines wrap over several text rows
        ASSERT_TRUE(view.FollowsEnd());
        ASSERT_TRUE(EndInSight());
        c.act(*this);
        const std::size_t top = view.TopRow();
        AddLines(50, 300, 1400);
        EXPECT_EQ(view.FollowsEnd(), c.follows);
        EXPECT_EQ(EndInSight(), c.follows);
        QScrollBar* bar = view.verticalScrollBar();
        EXPECT_EQ(bar->value() == bar->maximum(), c.follows);
        if (!c.follows) {
            EXPECT_EQ(view.TopRow(), top);  // the lines in sight stay
        }
    }
}

// Lines dropped from the front of a view scrolled up move what it shows up
// only when its top line itself goes.
TEST_F(LogView, AViewScrolledUpKeepsItsPlaceUntilItsLinesAreDropped) {
    view.SetLimits(100, 0);
    AddLines(100);
    Key(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i) Key(Qt::Key_Down);
    const long top = view.RowAt(0);
    ASSERT_GT(top, 0);
    const std::string shown = view.ShownRow(static_cast<std::size_t>(top)).toStdString();
    AddLines(2, 100);  // the note takes row 0; lines 0 to 2 go
    EXPECT_EQ(view.LaidOutRow(static_cast<std::size_t>(view.RowAt(0))).toStdString(), shown);
    AddLines(100, 102);
    EXPECT_FALSE(view.FollowsEnd());
    EXPECT_EQ(view.RowAt(0), 0);  // the note, at the top of what is left
    EXPECT_EQ(view.FirstLine(), kMark);
    // Drawn as the note, not as the line whose place it took.
    EXPECT_EQ(view.LaidOutRow(0).toStdString(), kMark);
    EXPECT_EQ(view.LaidOutRow(1).toStdString(), Line(102));
}

// ---- In the window -------------------------------------------------------

class LogInWindow : public WindowTest {};

// The window's stream log keeps to its limits: a flood of long lines stays
// within the bytes, a flood of short ones within the lines; clearing forgets
// the note.
TEST_F(LogInWindow, FloodsStayWithinTheStreamLogsLimits) {
    const struct {
        const char* name;
        std::size_t length;
        int count;
        std::size_t rows;  // the note included
    } cases[] = {
        {"8,192-byte lines: 64 MiB", 8192, 20000, 1 + 8192},
        {"64-byte lines: 200,000 lines", 64, 300000, 1 + 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLogView& log = form->Memo2;
        for (int i = 0; i < c.count; ++i) log.Add(std::string(c.length, 'x'));
        EXPECT_EQ(static_cast<std::size_t>(log.Count()), c.rows);
        EXPECT_EQ(log.FirstLine(), kMark);
        EXPECT_LE(log.Bytes(), TForm1::kStreamLogBytes + kMark.size());
        QTest::mouseClick(form->ui.Button8, Qt::LeftButton);  // "Очистить окно"
        EXPECT_EQ(log.Count(), 0);
        EXPECT_EQ(log.Bytes(), 0u);
        log.Add("after");
        EXPECT_EQ(log.Text(), "after\r\n");
    }
}


// Assistive technology reads the log as a text: its rows as shown, rows apart
// by a line break, the selected rows as the selection and the caret at the
// start of the row the selection moves with; it may select rows too.
TEST_F(LogView, AssistiveTechnologyReadsTheLinesTheSelectionAndTheCaretLine) {
    view.Add("first");
    view.Add(std::string("\xC4\xE0 a\rb"));  // "Да", and a lone CR drawn as its picture
    view.Add("third line");
    view.Sync();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr) << "the log offers its text";
    EXPECT_TRUE(accessible->state().readOnly);
    EXPECT_TRUE(accessible->state().multiLine);
    const QString all = view.ShownRow(0) + "\n" + view.ShownRow(1) + "\n" + view.ShownRow(2);
    EXPECT_EQ(text->text(0, text->characterCount()), all);
    EXPECT_EQ(text->characterCount(), all.size());
    EXPECT_TRUE(all.startsWith(QString::fromUtf8("first\nДа a"))) << all.toStdString();
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_EQ(text->cursorPosition(), static_cast<int>(all.lastIndexOf('\n')) + 1) << "no selection: the last line";
    int start = -1, end = -1;
    text->textAtOffset(7, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(text->text(start, end).trimmed(), view.ShownRow(1));
    const struct {
        const char* name;
        std::function<void()> select;
        std::size_t first, last, caret;
    } cases[] = {
        {"a click", [this] { Click(1); }, 1, 1, 1},
        {"Shift+click up", [this] { Click(2); Click(0, Qt::ShiftModifier); }, 0, 2, 0},
        {"Ctrl+A", [this] { Key(Qt::Key_A, Qt::ControlModifier); }, 0, 2, 2},
        {"by assistive technology", [text] { text->setSelection(0, 1, 8); }, 0, 1, 1},
    };
    const auto startOf = [&](std::size_t row) {
        int at = 0;
        for (std::size_t i = 0; i < row; ++i) at += static_cast<int>(view.ShownRow(i).size()) + 1;
        return at;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.select();
        ASSERT_EQ(text->selectionCount(), 1);
        text->selection(0, &start, &end);
        EXPECT_EQ(start, startOf(c.first));
        EXPECT_EQ(end, startOf(c.last) + static_cast<int>(view.ShownRow(c.last).size()));
        EXPECT_EQ(text->cursorPosition(), startOf(c.caret));
    }
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
}

// The stream log of the window, on its page: the layout's line, then every
// line added; Tab passes through it; the user copies all of it.
TEST_F(LogInWindow, TheStreamLogSelectsAndCopiesWhatItHolds) {
    form->ui.PageControl1->setCurrentIndex(2);
    ShowWindow();
    TLogView& log = form->Memo2;
    for (int i = 0; i < 1000; ++i) log.Add("datagram " + std::to_string(i));
    log.Sync();
    EXPECT_TRUE(log.FollowsEnd());
    const QRect last = log.RowRect(1000);
    EXPECT_FALSE(last.isEmpty());
    EXPECT_LT(last.bottom(), log.viewport()->height());
    log.setFocus();
    QTest::keyClick(&log, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&log, Qt::Key_C, Qt::ControlModifier);
    QString expected = QString::fromUtf8("Данные от сервера:");
    for (int i = 0; i < 1000; ++i) expected += "\ndatagram " + QString::number(i);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    QTest::keyClick(&log, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->ui.Button8);
    QTest::mouseClick(form->ui.Button8, Qt::LeftButton);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(log.Count(), 0);
}

}  // namespace
}  // namespace tirv::test
