// The control layer: the text views' line model, locking, self-sizing
// labels, the handler guard, the error report's full stop, the platform
// services and the code page.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <random>
#include <stdexcept>
#include <vector>

#include "ui/QtCp1251.h"
#include "protocol/DeviceProtocol.h"
#include "net/SocketErrors.h"
#include "WindowFixture.h"
#include "support/EventLoop.h"

namespace tirv::test {
namespace {

using namespace std::string_literals;

// ---- The text views --------------------------------------------------------

class ControlsMemo : public ::testing::Test {
protected:
    // Declared before the memo, which is built on its address, so the widget is constructed first
    // and destroyed last.
    QPlainTextEdit view;
    TMemo memo{&view};
    // Counts the handler's calls; tests set it back to 0 after their preparation so that they
    // measure just the step of interest.
    int changes = 0;

    void SetUp() override {
        memo.SetOnChange([this] { ++changes; });
    }
};

// One row: the strings passed to Add in turn, then the expected whole text, first line and number
// of lines.
struct MemoCase {
    const char* name;
    std::vector<std::string> added;
    std::string text;
    std::string firstLine;
    int count;
};

// An added string is cut at its first NUL and then split at each CR LF pair, and every resulting
// line ends in CR LF. So "a\r\n" gives two lines, "a" and an empty one, and "a\r\nb\0\r\nc" gives
// "a" and "b". The s suffix keeps the bytes after a NUL in the literal, which would otherwise end
// there.
const MemoCase kMemoCases[] = {
    {"one line", {"abc"}, "abc\r\n", "abc", 1},
    {"an empty line", {""}, "\r\n", "", 1},
    {"an empty line, then a line", {"", "x"}, "\r\nx\r\n", "", 2},
    {"two lines", {"a", "b"}, "a\r\nb\r\n", "a", 2},
    {"CR LF inside", {"a\r\nb"}, "a\r\nb\r\n", "a", 2},
    {"CR LF at the end", {"a\r\n"}, "a\r\n\r\n", "a", 2},
    {"cut at the first NUL", {"ab\0cd"s}, "ab\r\n", "ab", 1},
    {"NUL first", {"\0x"s}, "\r\n", "", 1},
    {"NUL after a line break", {"a\r\nb\0\r\nc"s}, "a\r\nb\r\n", "a", 2},
    {"a lone LF stays in its line", {"a\nb"}, "a\nb\r\n", "a\nb", 1},
    {"a lone CR stays in its line", {"a\rb"}, "a\rb\r\n", "a\rb", 1},
    {"LF CR is no line break", {"a\n\rb"}, "a\n\rb\r\n", "a\n\rb", 1},
    {"Cyrillic bytes", {"\xC4\xE0\xED\xED\xFB\xE5"}, "\xC4\xE0\xED\xED\xFB\xE5\r\n", "\xC4\xE0\xED\xED\xFB\xE5", 1},
    {"a settings reply", {"<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>"},
     "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>\r\n",
     "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>", 1},
};

TEST_F(ControlsMemo, AddedLines) {
    for (const MemoCase& c : kMemoCases) {
        SCOPED_TRACE(c.name);
        // The memo is shared by the rows, so it is emptied first, and the counter is reset before
        // the row's own adds.
        memo.Clear();
        changes = 0;
        for (const std::string& line : c.added) memo.Add(line);
        EXPECT_EQ(memo.Text(), c.text);
        EXPECT_EQ(memo.FirstLine(), c.firstLine);
        EXPECT_EQ(memo.Count(), c.count);
        // One Add signals once, however many lines it makes: "a\r\nb" adds two lines but counts
        // one change.
        EXPECT_EQ(changes, static_cast<int>(c.added.size()));
    }
}

TEST_F(ControlsMemo, EveryByteButNulRoundTrips) {
    std::string bytes;
    // Starts at 1 because a NUL would cut the line. In ascending order LF (10) comes before CR
    // (13) and they are not adjacent, so the run holds no CR LF pair and stays one line.
    for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    memo.Add(bytes);
    EXPECT_EQ(memo.Text(), bytes + "\r\n");
    EXPECT_EQ(memo.FirstLine(), bytes);
}

TEST_F(ControlsMemo, ShowsCyrillicAsText) {
    memo.Add("\xC4\xE0\xED\xED\xFB\xE5 \xEE\xF2 \xF1\xE5\xF0\xE2\xE5\xF0\xE0:");
    // The widget may lag behind the model; Sync brings it up to date before its text is read.
    memo.Sync();
    EXPECT_EQ(view.toPlainText(), "Данные от сервера:\n");
}

TEST_F(ControlsMemo, ClearingSignalsNothing) {
    memo.Add("a");
    memo.Add("b");
    changes = 0;
    memo.Clear();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(memo.Text(), "");
    EXPECT_EQ(memo.FirstLine(), "");
    EXPECT_EQ(memo.Count(), 0);
    memo.Clear();
    EXPECT_EQ(changes, 0);
}

TEST_F(ControlsMemo, TheHandlerSeesTheAddedLine) {
    std::vector<std::string> seen;
    // The handler reads the memo while Add is still running, so the model must already hold the
    // new line. The Clear between the adds leaves no entry, and the two lines of the second Add
    // are seen together in a single call.
    memo.SetOnChange([&] { seen.push_back(memo.FirstLine() + "|" + memo.Text()); });
    memo.Add("GO");
    memo.Clear();
    memo.Add("x\r\ny");
    EXPECT_EQ(seen, (std::vector<std::string>{"GO|GO\r\n", "x|x\r\ny\r\n"}));
}

TEST_F(ControlsMemo, EveryKeystrokeOfTheUserSignals) {
    QTest::keyClicks(&view, "ab");
    EXPECT_EQ(changes, 2);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_C);
    // Return counts as a change of its own, so the two keys take the count from 2 to 4.
    EXPECT_EQ(changes, 4);
    // A typed last line has no line break after it, unlike an added one, so the text ends in "c"
    // without CR LF.
    EXPECT_EQ(memo.Text(), "ab\r\nc");
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(memo.Text(), "ab\r\n");
}

TEST_F(ControlsMemo, AddGoesBelowALineTheUserLeftUnfinished) {
    QTest::keyClicks(&view, "abc");
    changes = 0;
    // Add first closes the line the user left open, then writes its own, and the two steps
    // together still signal once.
    memo.Add("d");
    EXPECT_EQ(memo.Text(), "abc\r\nd\r\n");
    EXPECT_EQ(changes, 1);
}

TEST_F(ControlsMemo, TheViewShowsTheEndAfterAdding) {
    view.resize(200, 100);
    view.show();
    for (int i = 0; i < 200; ++i) memo.Add(std::to_string(i));
    // Lets the pending events run, so that the view has caught up and its scroll range is known
    // before the bar is read.
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ControlsMemo, ManyLines) {
    const int lines = 20000;
    for (int i = 0; i < lines; ++i) memo.Add("line " + std::to_string(i));
    EXPECT_EQ(memo.Count(), lines);
    EXPECT_EQ(changes, lines);
    EXPECT_EQ(memo.FirstLine(), "line 0");
    const std::string text = memo.Text();
    EXPECT_EQ(text.substr(text.size() - 14), "\r\nline 19999\r\n");
}

// What the widget's document shows, as the model's bytes.
std::string DocumentText(const QPlainTextEdit& view) {
    std::string bytes;
    // The widget parts its lines with a single LF, so splitting there gives back the model's
    // lines.
    for (QString line : view.toPlainText().split(u'\n')) {
        // A lone CR or LF inside a line appears in the widget as its visible symbol, U+240D or
        // U+240A; it is turned back into the control character here.
        line.replace(QChar(0x240D), u'\r').replace(QChar(0x240A), u'\n');
        bytes += ToCp1251(line) + "\r\n";
    }
    // The loop puts CR LF after the last piece too, which is one too many. "a\n" splits into "a"
    // and "", builds "a\r\n\r\n", and becomes "a\r\n" once two bytes are cut.
    return bytes.substr(0, bytes.size() - 2);
}

TEST(ControlsMemoLimit, KeepsTheMostRecentLinesAndSaysThatSomeWentFirst) {
    QPlainTextEdit view;
    // The second argument is the greatest number of lines kept, not counting the mark that tells
    // of dropped ones.
    TMemo memo(&view, 3);
    for (const char* line : {"a", "b", "c"}) memo.Add(line);
    EXPECT_EQ(memo.Text(), "a\r\nb\r\nc\r\n");
    memo.Add("d\r\ne");
    // Three lines are exactly at the limit, so nothing has gone before this. The add makes five,
    // so "a" and "b" go and the mark takes the first place, which brings Count to 4.
    EXPECT_EQ(memo.Text(), "... earlier lines dropped\r\nc\r\nd\r\ne\r\n");
    EXPECT_EQ(memo.FirstLine(), "... earlier lines dropped");
    EXPECT_EQ(memo.Count(), 4);
    memo.Sync();
    EXPECT_EQ(DocumentText(view), memo.Text());
    memo.Add("f");
    memo.Sync();
    // The mark stays single when more lines go: "c" is dropped and the view, already synced once,
    // follows.
    EXPECT_EQ(DocumentText(view), "... earlier lines dropped\r\nd\r\ne\r\nf\r\n");
    memo.Clear();
    // Clearing removes the mark as well, so the memo starts again as if nothing had been dropped.
    memo.Add("g");
    memo.Sync();
    EXPECT_EQ(memo.Text(), "g\r\n");
    EXPECT_EQ(DocumentText(view), "g\r\n");
}

// Whichever limit is reached first drops the oldest lines; the newest line
// stays whatever its size.
TEST(ControlsMemoLimit, TheBytesOfTheLinesAreBoundedAsWellAsTheirNumber) {
    // Line breaks do not count towards the bytes: three lines of two bytes are exactly 6 and all
    // stay, while a fourth makes 8 and drops "aa". A line limit of 0 means none, so in the last
    // row the bytes alone decide: 2 + 2 + 1 = 5 is over 4, and dropping "aa" leaves 3.
    const struct {
        const char* name;
        int maxLines;
        std::size_t maxBytes;
        std::vector<std::string> added;
        std::string text;
    } cases[] = {
        {"bytes first", 10, 6, {"aa", "bb", "cc", "dd"}, "... earlier lines dropped\r\nbb\r\ncc\r\ndd\r\n"},
        {"lines first", 2, 100, {"aa", "bb", "cc"}, "... earlier lines dropped\r\nbb\r\ncc\r\n"},
        {"exactly at the bytes", 10, 6, {"aa", "bb", "cc"}, "aa\r\nbb\r\ncc\r\n"},
        {"one line over the bytes", 10, 6, {"aa", "bbbbbbbbbb"}, "... earlier lines dropped\r\nbbbbbbbbbb\r\n"},
        {"bytes only", 0, 4, {"aa", "bb", "c"}, "... earlier lines dropped\r\nbb\r\nc\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit view;
        TMemo memo(&view, c.maxLines, c.maxBytes);
        for (const std::string& line : c.added) memo.Add(line);
        EXPECT_EQ(memo.Text(), c.text);
        memo.Sync();
        EXPECT_EQ(DocumentText(view), memo.Text());
    }
    // A flood of long lines stays within the bytes.
    QPlainTextEdit view;
    // 64 * 1024 bytes hold exactly eight lines of 8192, so after 100 adds eight lines and the mark
    // remain. The line limit is far too high to matter here.
    TMemo memo(&view, 200000, 64 * 1024);
    const std::string line(8192, 'x');
    for (int i = 0; i < 100; ++i) memo.Add(line);
    // The mark may come on top of the byte limit, so its size is allowed for.
    EXPECT_LE(memo.Bytes(), 64 * 1024 + TMemo::kDroppedLinesMark.size());
    EXPECT_EQ(memo.Count(), 1 + 8);
    memo.Clear();
    EXPECT_EQ(memo.Bytes(), 0u);
}

// A shown view catches up frame by frame, in parts with the events between
// them, and ends holding exactly the model, also while its limit drops lines.
TEST(ControlsMemoSync, AShownViewCatchesUpOnItsOwnWithLongLines) {
    QPlainTextEdit view;
    view.show();
    // The test is about a view that is really on screen, so it waits for the window to be exposed
    // before adding.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // No line limit, just bytes. 400 lines of a little over 1400 bytes make more than 560,000,
    // over twice the 262,144 allowed, so lines are dropped while the view is still catching up.
    TMemo memo(&view, 0, 256 * 1024);
    for (int i = 0; i < 400; ++i) memo.Add(std::to_string(i) + std::string(1400, 'x'));
    // Sync is not called: the view has to catch up through the events that run while waiting.
    ASSERT_TRUE(SpinUntil([&] { return DocumentText(view) == memo.Text(); }, 20000));
    EXPECT_EQ(memo.FirstLine(), TMemo::kDroppedLinesMark);
    // These 200 lines exceed the byte limit by themselves, so the whole first batch has to leave
    // the document.
    for (int i = 400; i < 600; ++i) memo.Add(std::to_string(i) + std::string(1400, 'y'));
    ASSERT_TRUE(SpinUntil([&] { return DocumentText(view) == memo.Text(); }, 20000));
    EXPECT_LE(memo.Bytes(), 256 * 1024 + TMemo::kDroppedLinesMark.size());
    // A bounded view keeps no undo history of the lines it dropped.
    EXPECT_FALSE(view.isUndoRedoEnabled());
}

// Any run of adds, clears and the user's typing leaves the document showing
// exactly the model once it has caught up, with or without a line limit.
TEST(ControlsMemoSync, TheDocumentAlwaysCatchesUpWithTheModel) {
    // Covers the awkward shapes: an empty line, strings that split in two, lone LF and CR, and
    // bytes above ASCII.
    const std::string lines[] = {"", "a", "b\r\nc", "\r\n", "lone\nLF", "x\ry", "\xC4\xE0"};
    for (const int limit : {0, 4}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            // The seed fixes the whole sequence of steps, so a failure shown with its limit and
            // seed can be run again exactly.
            SCOPED_TRACE(::testing::Message() << "limit " << limit << ", seed " << seed);
            QPlainTextEdit view;
            TMemo memo(&view, limit);
            std::mt19937 random(seed);
            for (int step = 0; step < 60; ++step) {
                // Of eight equally likely outcomes, one clears, one syncs, one types and the other
                // five add, so adds usually pile up before the view is compared.
                switch (random() % 8) {
                case 0:
                    memo.Clear();
                    break;
                case 1:
                    memo.Sync();
                    ASSERT_EQ(DocumentText(view), memo.Text());
                    break;
                case 2:
                    // The user types where the cursor stands, or at the end.
                    if (random() % 2) view.moveCursor(QTextCursor::End);
                    QTest::keyClicks(&view, "k");
                    if (random() % 2) QTest::keyClick(&view, Qt::Key_Return);
                    // No Sync comes before this comparison: typing has to leave the document and
                    // the model equal even if added lines were still waiting to be shown.
                    ASSERT_EQ(DocumentText(view), memo.Text());
                    break;
                default:
                    memo.Add(lines[random() % std::size(lines)]);
                    // The limit and the line that tells of it.
                    if (limit > 0) {
                        ASSERT_LE(memo.Count(), limit + 1);
                    }
                    break;
                }
            }
            // The run may end with lines still waiting, so the view is brought up to date before
            // the final comparison.
            memo.Sync();
            EXPECT_EQ(DocumentText(view), memo.Text());
        }
    }
}

// The window's own controls.
class ControlsWindow : public WindowTest {};

// The socket list is empty at start: with the focus, it shows a focus frame;
// with an item, the item shows the focus and the frame goes.
TEST_F(ControlsWindow, TheEmptySocketListShowsThatItHasTheFocus) {
    ShowWindow();
    QListWidget* list = form->ui.ListBox1;
    form->ui.PageControl1->setCurrentWidget(form->ui.TabSheet1);
    QWidget* frame = nullptr;
    // The focus frame is looked for among the viewport's direct children; names beginning with
    // "qt_" are passed over, as Qt uses that prefix for its own internal widgets.
    for (QWidget* child : list->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->objectName().startsWith("qt_")) frame = child;
    ASSERT_NE(frame, nullptr);
    // Puts the focus elsewhere first, so that the hidden state is checked before the list gains
    // the focus.
    form->ui.Edit1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->hasFocus(); }));
    EXPECT_FALSE(frame->isVisible());
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->geometry(), list->viewport()->rect());
    list->addItem("ClientA");
    EXPECT_FALSE(frame->isVisible());
    // takeItem hands the item over to the caller, who must delete it. With the list empty again
    // and still focused, the frame returns.
    delete list->takeItem(0);
    EXPECT_TRUE(frame->isVisible());
    form->ui.Edit1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->hasFocus(); }));
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(ControlsWindow, TheLayoutsTextRunsNoChangeHandler) {
    int changes = 0;
    // The handlers are set before the window is shown, so a change signalled during showing and
    // the first events would be counted.
    form->Memo1.SetOnChange([&] { ++changes; });
    form->Memo2.SetOnChange([&] { ++changes; });
    ShowWindow();
    QApplication::processEvents();
    EXPECT_EQ(changes, 0);
    form->Memo1.Clear();
    form->Memo1.Add("x");
    // Clear signals nothing, so the one change comes from Add and proves that the handler was
    // connected all along.
    EXPECT_EQ(changes, 1);
    // The text from the layout is in the model although no handler ran for it.
    EXPECT_EQ(form->Memo2.Text(), ToCp1251(u"Данные от сервера:\r\n"));
}

// ---- Locking, colours, labels --------------------------------------------

// Records the order in which a control's state and colour change.
class ChangeOrder : public QObject {
public:
    std::vector<QEvent::Type> events;
    bool eventFilter(QObject*, QEvent* e) override {
        // Qt sends these events to the widget as its state changes, so their order here is the
        // order of the changes.
        if (e->type() == QEvent::EnabledChange || e->type() == QEvent::PaletteChange) events.push_back(e->type());
        // Returning false lets the event go on to the widget; the filter just watches.
        return false;
    }
};

TEST(ControlsLocking, LockDisablesThenColoursAndUnlockEnablesThenColours) {
    QLineEdit edit("0.0.0.0");
    ChangeOrder order;
    edit.installEventFilter(&order);
    // Both directions change the enabled state before the colour, so the same expected order
    // serves Lock and Unlock.
    const std::vector<QEvent::Type> enabledFirst = {QEvent::EnabledChange, QEvent::PaletteChange};

    Lock(&edit);
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_EQ(Color(&edit), cl3DLight);
    EXPECT_EQ(edit.palette().color(QPalette::Disabled, QPalette::Base).rgba(), cl3DLight);  // what is drawn
    EXPECT_EQ(order.events, enabledFirst);

    // Forgets the events of Lock, so that the second comparison sees those of Unlock alone.
    order.events.clear();
    Unlock(&edit);
    EXPECT_TRUE(edit.isEnabled());
    EXPECT_EQ(Color(&edit), clWindow);
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Base).rgba(), clWindow);
    EXPECT_EQ(order.events, enabledFirst);
    EXPECT_EQ(edit.text(), "0.0.0.0");
}

TEST(ControlsLocking, ColourIsTheTextBackgroundOfBoxesAndTheFaceOfOthers) {
    QLineEdit edit;
    QPlainTextEdit memo;
    QFrame panel;
    SetColor(&edit, cl3DLight);
    SetColor(&memo, cl3DLight);
    SetColor(&panel, cl3DLight);
    EXPECT_EQ(edit.palette().color(QPalette::Base).rgba(), cl3DLight);
    EXPECT_EQ(memo.palette().color(QPalette::Base).rgba(), cl3DLight);
    EXPECT_EQ(panel.palette().color(QPalette::Window).rgba(), cl3DLight);
    EXPECT_EQ(Color(&panel), cl3DLight);
    // For a plain frame the colour goes to the Window role and Base is left alone, the reverse of
    // the text boxes above.
    EXPECT_NE(panel.palette().color(QPalette::Base).rgba(), cl3DLight);
}

TEST_F(ControlsWindow, ALabelTakesTheWidthOfItsNewCaption) {
    QLabel* label = form->ui.HostAddressLabel;
    const QRect before = label->geometry();
    const QFontMetrics metrics = label->fontMetrics();
    // The expected width is that of the widest line: for the two-line caption this is the second
    // line, and for the empty caption it is 0.
    const struct {
        QString caption;
        int textWidth;  // of its widest line
    } cases[] = {
        {"192.168.119.141", metrics.horizontalAdvance("192.168.119.141")},
        {"1.1.1.1", metrics.horizontalAdvance("1.1.1.1")},
        {"a\nlonger second line", metrics.horizontalAdvance("longer second line")},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(SetLabelCaption(label, c.caption), label);
        EXPECT_EQ(label->text(), c.caption);
        // The label grows or shrinks to the right: its top left corner and its height stay as the
        // layout set them.
        EXPECT_EQ(label->pos(), before.topLeft());
        EXPECT_EQ(label->height(), before.height());
        EXPECT_EQ(label->width(), label->sizeHint().width());  // just what the text needs
        // Allows one pixel of difference between the label's size and the measured text.
        EXPECT_NEAR(label->width(), c.textWidth, 1);
    }
}

// ---- The guard ------------------------------------------------------------

struct GuardCase {
    const char* name;
    std::function<void()> handler;
    // The errors as the report shows them, with the full stop already added where the rule calls
    // for one.
    std::vector<std::string> errors;
};

TEST(ControlsGuard, AFailureGoesToTheErrorReportAndTheCallerGoesOn) {
    // The messages take different paths to the same report: "stop"-like texts ending in a letter
    // gain a full stop, the one ending in ")" does not, and a NUL inside a message does not cut it
    // short.
    const GuardCase cases[] = {
        {"no failure", [] {}, {}},
        {"conversion", [] { ParseInteger("x"); }, {"'x' is not a valid integer value."}},
        {"socket error", [] { throw ESocketError::FromCode(10048); }, {SocketErrorMessage(10048)}},
        {"any std::exception", [] { throw std::out_of_range("List index out of bounds (1)"); },
         {"List index out of bounds (1)"}},
        {"a message with a NUL", [] { throw Failure("a\0b"s); }, {"a\0b."s}},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlatform platform;
        // Turns true only if RunGuarded returns normally; an exception that got through would end
        // the test before that.
        bool after = false;
        RunGuarded(platform, c.handler);
        after = true;
        EXPECT_TRUE(after);
        EXPECT_EQ(platform.Errors(), c.errors);
    }
}

TEST(ControlsGuard, TheFailingStepEndsTheHandler) {
    RecordingPlatform platform;
    std::vector<int> steps;
    // Guarded gives back a callable that can be run again. Each call starts from the beginning and
    // reports its own failure, hence two 1s and two reports.
    auto handler = Guarded(platform, [&] {
        steps.push_back(1);
        throw Failure("stop");
        steps.push_back(2);  // never reached
    });
    handler();
    handler();
    EXPECT_EQ(steps, (std::vector<int>{1, 1}));
    EXPECT_EQ(platform.Errors(), (std::vector<std::string>{"stop.", "stop."}));
}

// Two boxes: the outer box's change handler changes the inner box, whose
// change handler fails.
class ControlsGuardNesting : public ::testing::Test {
protected:
    RecordingPlatform platform;
    QLineEdit outer{"0"};
    QLineEdit inner{"0"};
    std::vector<std::string> steps;

    // Qt calls these handlers directly, so setting the outer text runs the outer handler, whose
    // setText runs the inner handler to its end before the outer one continues.
    void Connect(bool outerFails) {
        ConnectGuarded(platform, &outer, &QLineEdit::textChanged, &outer, [this, outerFails] {
            steps.push_back("outer begins");
            inner.setText(outer.text());
            // The size of the log at this moment shows that the inner failure was reported during
            // setText, not after the outer handler had finished.
            steps.push_back("outer goes on after " + std::to_string(platform.Log().size()) + " report");
            if (outerFails) throw Failure("outer");
        });
        ConnectGuarded(platform, &inner, &QLineEdit::textChanged, &inner, [this] {
            steps.push_back("inner");
            // Fails on purpose with the inner box's text, so the report also proves that the new
            // text had arrived there.
            throw ConversionError(ToCp1251(inner.text()));
        });
    }
};

TEST_F(ControlsGuardNesting, TheInnerFailureIsReportedAtItsPointAndTheOuterHandlerGoesOn) {
    Connect(false);
    outer.setText("1.2.3.x");
    EXPECT_EQ(steps, (std::vector<std::string>{"outer begins", "inner", "outer goes on after 1 report"}));
    EXPECT_EQ(platform.Errors(), (std::vector<std::string>{"'1.2.3.x' is not a valid integer value."}));
}

TEST_F(ControlsGuardNesting, BothFailuresAreReportedInnerFirst) {
    Connect(true);
    QTest::keyClick(&outer, Qt::Key_5);  // typed by the user: "05"
    EXPECT_EQ(steps, (std::vector<std::string>{"outer begins", "inner", "outer goes on after 1 report"}));
    // The inner report comes first because it is made while the outer handler is still running;
    // the outer handler throws later, at its last step.
    EXPECT_EQ(platform.Errors(), (std::vector<std::string>{"'05' is not a valid integer value.", "outer."}));
}

// QLineEdit emits textChanged just when the text differs, and both boxes start with "0", so
// neither handler runs.
TEST_F(ControlsGuardNesting, SettingTheSameTextRunsNothing) {
    Connect(false);
    outer.setText("0");
    inner.setText("0");
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(platform.Log().empty());
}

TEST(ControlsGuard, TheConnectionEndsWithItsContext) {
    RecordingPlatform platform;
    QLineEdit edit;
    int runs = 0;
    auto* context = new QObject;
    ConnectGuarded(platform, &edit, &QLineEdit::textChanged, context, [&] { ++runs; });
    edit.setText("a");
    // Deleting the context object cuts the connection, so the second change of text is not counted
    // although the edit still lives.
    delete context;
    edit.setText("b");
    EXPECT_EQ(runs, 1);
}

TEST(ControlsGuard, AFailingViewHandlerIsReportedForEveryChange) {
    RecordingPlatform platform;
    QPlainTextEdit view;
    TMemo memo(&view);
    memo.SetOnChange(Guarded(platform, [] { throw Failure("decoder"); }));
    memo.Add("a");
    QTest::keyClick(&view, Qt::Key_B);  // from the event loop: must not escape
    memo.Clear();
    // Two reports for the add and the key; Clear signals no change and so adds none.
    EXPECT_EQ(platform.Errors(), (std::vector<std::string>{"decoder.", "decoder."}));
    memo.Add("c");  // the failure left the view usable
    EXPECT_EQ(memo.Text(), "c\r\n");
}

// ---- The error report's full stop ------------------------------------------

TEST(ControlsFullStop, AddedWhenTheLastByteSortsAfterTheFullStop) {
    // The last byte is compared as an unsigned value with '.', which is 46. 0xF1 is 241 and gets a
    // full stop, though as a signed char it would be negative and get none. ')' is 41 and the LF
    // of a line break is 10, so those endings stay as they are, and so does an empty message.
    const struct {
        std::string message;
        std::string shown;
    } cases[] = {
        {"'x' is not a valid integer value", "'x' is not a valid integer value."},
        {"List index out of bounds (1)", "List index out of bounds (1)"},
        {"abc.", "abc."},
        {"", ""},
        {"\xC0\xE4\xF0\xE5\xF1", "\xC0\xE4\xF0\xE5\xF1."},  // ends in a Cyrillic byte
        {"a\xFF", "a\xFF."},
        {"a/", "a/."},  // '/' is the byte after '.'
        {"a-", "a-"},   // '-' is the byte before it
        {"a ", "a "},
        {"Socket Error # 10048\r\nAddress already in use.", "Socket Error # 10048\r\nAddress already in use."},
        {"Socket Error # 1\r\n", "Socket Error # 1\r\n"},
        {"7", "7."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithFullStop(c.message), c.shown) << c.message;
        RecordingPlatform platform;
        // The unfinished message is passed in, so this shows that ShowError applies the rule
        // itself and callers need not.
        platform.ShowError(c.message);
        EXPECT_EQ(platform.Errors(), std::vector<std::string>{c.shown}) << c.message;
    }
}

// ---- The platform services ------------------------------------------------

TEST(ControlsPlatform, TheRecordingKeepsOneOrderedLog) {
    RecordingPlatform platform;
    std::tm clock{};
    // std::tm counts years from 1900 and months from 0, so these fields mean March 2024.
    clock.tm_year = 124;
    clock.tm_mon = 2;
    clock.tm_mday = 5;
    platform.SetLocalTime(clock);
    platform.ShowError("first");
    platform.Beep();
    platform.Pause(500);
    platform.ShowNotice("   notice");
    platform.Beep();
    using K = RecordingPlatform::Kind;
    // Errors gain their full stop in the log, while a notice is kept as given, leading spaces
    // included. A pause is recorded with its length.
    const std::vector<RecordingPlatform::Event> expected = {
        {K::Error, "first."}, {K::Beep, ""}, {K::Pause, "", 500}, {K::Notice, "   notice"}, {K::Beep, ""}};
    EXPECT_EQ(platform.Log(), expected);
    EXPECT_EQ(platform.LocalTime().tm_year, 124);
    EXPECT_EQ(platform.LocalTime().tm_mday, 5);
    platform.ClearLog();
    EXPECT_TRUE(platform.Log().empty());
}

TEST(ControlsPlatform, ProcessingMessagesRunsWhatIsWaiting) {
    RecordingPlatform recording;
    DesktopPlatform desktop;
    for (Platform* platform : std::initializer_list<Platform*>{&recording, &desktop}) {
        bool ran = false;
        // A zero timer does not fire at once but waits for events to be processed, so
        // ProcessMessages is what makes it run.
        QTimer::singleShot(0, [&] { ran = true; });
        platform->ProcessMessages();
        EXPECT_TRUE(ran);
    }
}

// AnswerNextBox fills this with a braced list in field order, so the fields and that list must be
// changed together.
struct BoxSeen {
    QString title, text;
    int width = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool ok = false;
    bool modal = false;
    Qt::TextFormat format = Qt::AutoText;
};

// Waits for the next message box, notes what it shows and presses OK.
void AnswerNextBox(BoxSeen& seen) {
    // A message box blocks its caller until it is closed, so this must be called before the box is
    // opened. The timer then fires from the box's own event loop and looks every 5 ms for an
    // active modal box.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // The result is held by reference and written later, so the caller's BoxSeen must live until
    // the box has been answered.
    QObject::connect(timer, &QTimer::timeout, [&seen, timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // Stopped before the click, so that it cannot fire again for a later box. It is released
        // with deleteLater because its own signal is still being handled.
        timer->stop();
        timer->deleteLater();
        seen = {box->windowTitle(), box->text(), box->width(), box->icon(), static_cast<int>(box->buttons().size()),
                box->button(QMessageBox::Ok) != nullptr, box->isModal(), box->textFormat()};
        // Closes the box, which lets the blocked ShowError or ShowNotice return to the test.
        box->button(QMessageBox::Ok)->click();
    });
    timer->start();
}

TEST(ControlsPlatform, TheErrorBox) {
    DesktopPlatform platform;
    BoxSeen seen;
    AnswerNextBox(seen);
    platform.ShowError("'<1788#' is not a valid integer value");
    EXPECT_EQ(seen.title, "Настройка TIRV Cont IP");
    EXPECT_EQ(seen.text, "'<1788#' is not a valid integer value.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.ok);
    EXPECT_TRUE(seen.modal);
    // As plain text, a message such as "'<1788#'" is shown literally; under automatic detection a
    // "<" could be taken for markup.
    EXPECT_EQ(seen.format, Qt::PlainText);
}

// However short its text, the box is wide enough for its whole title.
TEST(ControlsPlatform, AShortErrorBoxShowsItsWholeTitle) {
    DesktopPlatform platform;
    BoxSeen seen;
    AnswerNextBox(seen);
    platform.ShowError("x");
    // The title is measured in bold in the subwindow title bar's font, and the box must be wider
    // than that.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    EXPECT_GT(seen.width, QFontMetrics(titleFont).horizontalAdvance(seen.title)) << seen.width;
}

TEST(ControlsPlatform, TheNoticeBox) {
    DesktopPlatform platform;
    BoxSeen seen;
    AnswerNextBox(seen);
    // The notice is handed over as code page bytes and must appear as the same characters, with
    // its leading spaces kept.
    platform.ShowNotice(ToCp1251(u"   Такой Socked - уже имеется."));
    EXPECT_EQ(seen.title, "");
    EXPECT_EQ(seen.text, "   Такой Socked - уже имеется.");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.ok);
    EXPECT_TRUE(seen.modal);
}

// ---- The code page ----------------------------------------------------------

TEST(ControlsCodePage, EveryByteRoundTrips) {
    std::string bytes;
    // Includes 0, unlike the memo's round trip: the conversion itself carries a NUL through and
    // does not stop at it.
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    const QString text = FromCp1251(bytes);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ToCp1251(text), bytes);
    EXPECT_EQ(QSet<QChar>(text.begin(), text.end()).size(), 256);  // no two bytes share a character
}

TEST(ControlsCodePage, Characters) {
    // Each pair is checked in both directions. The rows include plain ASCII, control characters,
    // both ends of the Cyrillic letter ranges, and 0x98, which keeps its own number as U+0098.
    const struct {
        unsigned char byte;
        char16_t character;
    } cases[] = {
        {0x00, 0x0000}, {0x0D, 0x000D}, {0x41, 'A'},    {0x7F, 0x007F}, {0x80, 0x0402}, {0x88, 0x20AC},
        {0x98, 0x0098}, {0xA0, 0x00A0}, {0xA8, 0x0401}, {0xB8, 0x0451}, {0xB9, 0x2116}, {0xC0, 0x0410},
        {0xDF, 0x042F}, {0xE0, 0x0430}, {0xFF, 0x044F},
    };
    for (const auto& c : cases) {
        const std::string byte(1, static_cast<char>(c.byte));
        // The byte is printed as a number on failure, since as an unsigned char it would appear as
        // a raw character.
        EXPECT_EQ(FromCp1251(byte), QString(QChar(c.character))) << int(c.byte);
        EXPECT_EQ(ToCp1251(QString(QChar(c.character))), byte) << int(c.byte);
    }
    EXPECT_EQ(ToCp1251(u"Настройка"), "\xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0");
}

TEST(ControlsCodePage, WhatTheCodePageCannotCarryBecomesAQuestionMark) {
    // U+0080 becomes a question mark because byte 0x80 stands for U+0402, so there is nothing to
    // carry it. The last row mixes look-alike letters: the Cyrillic three become bytes above
    // ASCII, while the Latin three stay as they are.
    const struct {
        const char16_t* text;
        std::string bytes;
    } cases[] = {
        {u"中", "?"},
        {u"é", "?"},
        {u"\u0080", "?"},          // a control character the code page has no byte for
        {u"a\U0001F600b", "a?b"},  // one character outside the BMP, one '?'
        {u"\xD800x", "?x"},        // a lone surrogate
        {u"ТСР TCP", "\xD2\xD1\xD0 TCP"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToCp1251(c.text), c.bytes);
}

}  // namespace
}  // namespace tirv::test
