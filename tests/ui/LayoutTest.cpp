// The window's static layout: every control with its name, class, parent,
// place, caption, font, colour and state as the golden file Layout.golden
// has them; the pages, the status bar, the tab order and the keys that must
// do nothing.
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ui/CodePage.h"
#include "WindowFixture.h"

namespace tirv::test {
namespace {

QString CaptionOf(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) return memo->toPlainText();
    if (auto* log = qobject_cast<const TLogView*>(w)) return FromCp1251(log->Text()).replace("\r\n", "\n");
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
    return {};
}

// The name under which a focus stop appears in the tables: the page
// control's tab bar stands for the page control.
QString StopName(const QWidget* w) {
    // The tab bar is the widget that really takes the focus, but it bears a name given by Qt. The
    // parent is tested as well, so that a tab bar outside a page control would keep its own name.
    if (qobject_cast<const QTabBar*>(w) && qobject_cast<const QTabWidget*>(w->parentWidget()))
        return w->parentWidget()->objectName();
    return w->objectName();
}

// A widget that Qt makes inside one of its own, such as the tab bar's
// scroll buttons or a text view's viewport.
bool InnerPart(const QWidget* w) {
    // The last test catches children of a tab bar even when they have a name without Qt's prefix.
    // A control of the form has to carry a name that does not start with "qt_" in order to be
    // counted. A null parent is harmless, as qobject_cast passes null through.
    return w->objectName().isEmpty() || w->objectName().startsWith("qt_") || qobject_cast<QTabBar*>(w->parentWidget());
}

// One control as the golden file has it: name, class, parent, place, font,
// state, colour, frame and caption, on one line.
std::string Describe(const QWidget* w) {
    const QRect g = w->geometry();
    QString line = QString("%1 %2 in %3 at %4,%5 %6x%7 font %8%9 %10")
                       .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()),
                            w->parentWidget()->objectName())
                       .arg(g.x())
                       .arg(g.y())
                       .arg(g.width())
                       .arg(g.height())
                       .arg(w->font().pixelSize())
                       .arg(w->font().bold() ? " bold" : "")
                       .arg(w->isEnabledTo(w->parentWidget()) ? "enabled" : "disabled");
    if (auto* button = qobject_cast<const QAbstractButton*>(w); button && button->isCheckable()) {
        line += button->isChecked() ? " checked" : " unchecked";
    }
    line += QString(" colour #%1").arg(Color(w) & 0xFFFFFF, 6, 16, QChar('0'));
    if (std::string_view(w->metaObject()->className()) == "QFrame") {
        const auto* frame = static_cast<const QFrame*>(w);
        line += frame->frameShape() == QFrame::Panel   ? " frame panel"
                : frame->frameShape() == QFrame::HLine ? " frame line"
                                                       : " frame other";
        if (frame->frameShadow() == QFrame::Raised) line += " raised";
    }
    if (const QString caption = CaptionOf(w); !caption.isEmpty()) {
        line += " text \"" + QString(caption).replace("\\", "\\\\").replace("\n", "\\n") + "\"";
    }
    return line.toStdString();
}

// Every control of the window but Qt's inner parts, by name.
std::map<std::string, std::string> DescribeAll(const QWidget& window) {
    std::map<std::string, std::string> lines;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!InnerPart(w)) lines[w->objectName().toStdString()] = Describe(w);
    }
    return lines;
}

// The golden file, written once from the layout: each line one control.
// TIRV_WRITE_LAYOUT=1 and this test write it anew after a change to the
// layout; the change then shows in its diff.
std::map<std::string, std::string> Golden() {
    std::map<std::string, std::string> lines;
    std::ifstream in(TIRV_LAYOUT_GOLDEN);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines[line.substr(0, line.find(' '))] = line;
    }
    return lines;
}

// Tab order within each parent.
const std::map<QString, QStringList>& TabOrder() {
    // Being a key is what makes a name a container for AllStops. GroupBox1 is therefore listed
    // with no children: without its entry it would be taken for a stop itself, and with it the box
    // adds nothing to the walk.
    static const std::map<QString, QStringList> order = {
        {"Form1", {"BitBtn1", "PageControl1", "ListBox1"}},
        {"PageControl1", {"TabSheet1", "TabSheet2", "TabSheet3"}},
        {"TabSheet1", {"Memo1", "Panel1", "Panel2", "Panel3", "Edit3"}},
        {"Panel1", {"RadioButton_UDP", "RadioButtonTCP", "RadioButton_IndyTCP", "CheckBox1", "CheckBox6"}},
        {"Panel2", {"Edit2", "Button2", "Button3"}},
        {"Panel3", {"Edit1", "Button1"}},
        {"TabSheet2", {"Panel6", "CheckBox3", "Button11"}},
        {"Panel6", {"Panel5", "Panel4", "Panel7", "Button6"}},
        {"Panel5", {"Edit5", "CheckBox2", "Panel8", "Panel9"}},
        {"Panel8", {"CheckBox4", "Edit13"}},
        {"Panel9", {"CheckBox5", "Edit15"}},
        {"Panel4", {"Edit4", "Button4", "Edit7", "Edit8", "Edit11", "Edit17", "GroupBox1", "Edit18", "Edit19",
                    "Edit26"}},
        {"Panel7", {"Button5", "Edit6", "Edit9", "Edit10", "Edit12", "Edit16", "Edit14", "CheckBox7", "Edit20",
                    "Edit21", "Edit22", "Edit23", "Edit24", "Edit25", "Edit27", "Edit28", "Edit29"}},
        {"TabSheet3", {"Memo2", "Button8"}},
        {"GroupBox1", {}},
    };
    return order;
}

// The order in which Tab visits every stop of the window when all are
// enabled: each parent's order, a container's stops in its place.
QStringList AllStops(const QString& parent) {
    // For Panel5 the result is Edit5, CheckBox2, then Panel8's CheckBox4 and Edit13, then Panel9's
    // CheckBox5 and Edit15. The recursion enters only names found as keys, so at() can throw only
    // for an unknown name passed in from outside.
    QStringList stops;
    for (const QString& name : TabOrder().at(parent)) {
        const bool container = TabOrder().count(name) != 0;
        // The page control is both: its tab bar is a stop, and the stops of its pages follow.
        if (!container || name == "PageControl1") stops << name;
        if (container) stops << AllStops(name);
    }
    return stops;
}

class LayoutTest : public WindowTest {
protected:
    QWidget* Named(const char* name) { return Control<QWidget>(*form, name); }
    QTabWidget* Pages() { return form->ui.PageControl1; }

    // The stops that Tab reaches from BitBtn1 until it comes back to it.
    QStringList WalkWithTab() {
        // The window must be shown and active, or no widget has the focus and the list stays
        // empty. The result depends on the page in front and on what is enabled at that moment.
        form->ui.BitBtn1->setFocus(Qt::TabFocusReason);
        QStringList stops;
        // The limit of 100 ends a walk that gets caught in a circle without BitBtn1; the overlong
        // list then fails the comparison instead of hanging the test.
        for (QWidget* w = QApplication::focusWidget(); w && stops.size() < 100;) {
            stops << StopName(w);
            // The key goes to whichever widget has the focus now, and the focus is read again
            // afterwards, so the walk follows what Qt does and not a precomputed order.
            QTest::keyClick(w, Qt::Key_Tab);
            w = QApplication::focusWidget();
            if (w == form->ui.BitBtn1) break;
        }
        return stops;
    }
};

TEST_F(LayoutTest, TheWindow) {
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_STREQ(form->metaObject()->className(), "tirv::TForm1");
    EXPECT_EQ(form->windowTitle(), "TIRV Soft Set IP Cont v1.9");
    EXPECT_EQ(form->size(), QSize(513, 776));
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(Color(form.get()), clBtnFace);
    // This is the family asked for. The family Qt really found for it is checked through QFontInfo
    // below, and the two differ because the font is substituted. value(0) gives an empty string
    // for an empty list, so a missing family fails the comparison without an invalid access.
    EXPECT_EQ(form->font().families().value(0), "MS Sans Serif");
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_FALSE(form->font().bold());
    EXPECT_EQ(QFontInfo(form->font()).family(), "Liberation Sans");
    const QList<QSize> sizes = form->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(form->windowIcon().pixmap(QSize(32, 32)).hasAlphaChannel());
}

TEST_F(LayoutTest, EveryControlAsTheGoldenFileHasIt) {
    const std::map<std::string, std::string> actual = DescribeAll(*form);
    if (std::getenv("TIRV_WRITE_LAYOUT") != nullptr) {
        std::ofstream out(TIRV_LAYOUT_GOLDEN);
        for (const auto& [name, line] : actual) out << line << "\n";
        GTEST_SKIP() << "wrote " << TIRV_LAYOUT_GOLDEN;
    }
    const std::map<std::string, std::string> golden = Golden();
    ASSERT_FALSE(golden.empty()) << TIRV_LAYOUT_GOLDEN;
    for (const auto& [name, line] : golden) {
        const auto found = actual.find(name);
        EXPECT_NE(found, actual.end()) << "no control " << name;
        if (found != actual.end()) {
            EXPECT_EQ(found->second, line);
        }
    }
    for (const auto& [name, line] : actual) {
        EXPECT_TRUE(golden.contains(name)) << "a control not in the golden file: " << line;
    }
}

TEST_F(LayoutTest, EveryControlIsInTheWindowFontAndEveryLabelAsWideAsItsText) {
    for (const QWidget* w : form->findChildren<QWidget*>()) {
        if (InnerPart(w)) continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(QFontInfo(w->font()).family(), "Liberation Sans");
        const auto* label = qobject_cast<const QLabel*>(w);
        // The status bar's panels have their own widths.
        if (label != nullptr && w->parentWidget() != form->ui.StatusBar1) {
            EXPECT_EQ(label->width(), label->sizeHint().width());
            EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
}

TEST_F(LayoutTest, ThreePagesWithTheNetworkSettingsInFront) {
    QTabWidget* pages = Pages();
    // Must stop the test on a mismatch, because the loop below uses the result of widget(i), which
    // is null for an index out of range.
    ASSERT_EQ(pages->count(), 3);
    const char* names[] = {"TabSheet1", "TabSheet2", "TabSheet3"};
    const char* titles[] = {"Work Socket", "Настройка сети", "Stream Work Socket +"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
        EXPECT_EQ(pages->tabText(i), QString::fromUtf8(titles[i]));
        EXPECT_EQ(Color(pages->widget(i)), clBtnFace);
        // The palette colour alone paints nothing on a child widget; Qt fills the background with
        // it only when this property is set.
        EXPECT_TRUE(pages->widget(i)->autoFillBackground());
    }
    // Read before the window is shown, so it is the page the form itself selects. Visibility can
    // be asked only afterwards, as isVisible() is false while any ancestor is hidden.
    EXPECT_EQ(pages->currentIndex(), 1);
    ShowWindow();
    EXPECT_TRUE(form->ui.Button6->isVisible());
    EXPECT_FALSE(form->ui.Memo1->isVisible());
    EXPECT_FALSE(form->ui.Memo2->isVisible());
}

TEST_F(LayoutTest, TextViews) {
    TMemo& reply = form->Memo1;
    QPlainTextEdit* view = reply.View();
    EXPECT_EQ(reply.Text(), ToCp1251(u"Данные от сервера:\r\n"));
    EXPECT_EQ(reply.Count(), 1);
    EXPECT_FALSE(view->isReadOnly());
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(view->tabChangesFocus());
    // The stream log draws its own lines; Tab leaves it (the tab order below).
    TLogView& log = form->Memo2;
    EXPECT_EQ(log.Text(), ToCp1251(u"Данные от сервера:\r\n"));
    EXPECT_EQ(log.Count(), 1);
    EXPECT_EQ(log.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(log.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(log.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(form->ui.ListBox1->count(), 0);
}

TEST_F(LayoutTest, StatusBarAlongTheBottomEdge) {
    // 757 + 19 = 776, the window's height. The second panel ends at 160 + 846 = 1006, far beyond
    // the width of 513, and is simply clipped; its width does not follow the window.
    EXPECT_EQ(form->ui.StatusBar1->geometry(), QRect(0, 757, 513, 19));
    EXPECT_EQ(form->ui.StatusPanel0->geometry(), QRect(0, 0, 160, 19));
    EXPECT_EQ(form->ui.StatusPanel1->geometry(), QRect(160, 0, 846, 19));
    EXPECT_EQ(form->ui.StatusPanel0->text(), "Отключен TCP");
    EXPECT_EQ(form->ui.StatusPanel1->text(), "Нет клиента TCP");
    for (QLabel* panel : {form->ui.StatusPanel0, form->ui.StatusPanel1}) EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);

    // The text of the status panel is written by code; the panel keeps its width.
    form->ui.StatusPanel0->setText("Ждём");
    EXPECT_EQ(form->ui.StatusPanel0->text(), "Ждём");
    EXPECT_EQ(form->ui.StatusPanel0->width(), 160);

    ShowWindow();
    // One larger size, one smaller and the original again. At 700 by 900 the bar must lie at y =
    // 881 and be 700 wide. At 300 by 400 it lies at 381, while the page control keeps its 494
    // pixels and runs past the edge.
    for (QSize size : {QSize(700, 900), QSize(300, 400), QSize(513, 776)}) {
        form->resize(size);
        // Lets pending resize events run before the geometry is read.
        QApplication::processEvents();
        EXPECT_EQ(form->ui.StatusBar1->geometry(), QRect(0, size.height() - 19, size.width(), 19));
        EXPECT_EQ(form->ui.StatusPanel1->geometry(), QRect(160, 0, 846, 19));
        EXPECT_EQ(form->ui.PageControl1->geometry(), QRect(7, 89, 494, 624));
        EXPECT_EQ(form->ui.BitBtn1->geometry(), QRect(426, 727, 70, 23));
        EXPECT_EQ(form->ui.ListBox1->geometry(), QRect(368, 8, 121, 73));
    }
}

TEST_F(LayoutTest, TheSecondsAreCutOffTheLegend) {
    ShowWindow();
    const QRect box = form->ui.GroupBox1->rect();
    const auto labels = form->ui.GroupBox1->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(labels.size(), 14);
    for (const QLabel* label : labels) {
        SCOPED_TRACE(label->objectName().toStdString());
        const bool cutOff = label->objectName() == "Label24" || label->objectName() == "Label31";
        EXPECT_EQ(box.intersects(label->geometry()), !cutOff);
        EXPECT_EQ(label->visibleRegion().isEmpty(), cutOff);
    }
}

TEST_F(LayoutTest, TabOrderOfEveryParent) {
    // The window's focus chain from BitBtn1, stops only.
    QStringList chain;
    QWidget* start = form->ui.BitBtn1;
    for (QWidget* w = start; chain.size() < 200;) {
        // The page control passes its focus on to its tab bar, so skipping widgets with a proxy
        // keeps it from being listed twice. The tab bar counts as an inner part and has to be let
        // back in. The enabled state is not asked for, which is why disabled fields belong to this
        // chain, unlike in a walk with the Tab key.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && (!InnerPart(w) || qobject_cast<QTabBar*>(w)))
            chain << StopName(w);
        // The focus chain is a ring, so the loop normally ends on its return to the start; the
        // bound on the list's size is only a guard.
        w = w->nextInFocusChain();
        if (w == start) break;
    }
    EXPECT_EQ(chain, AllStops("Form1"));
}

TEST_F(LayoutTest, TabSkipsDisabledControlsAndHiddenPages) {
    ShowWindow();
    // Of a group of radio buttons only the checked one is a stop; the arrow
    // keys move within the group.
    const QStringList expected[] = {
        {"BitBtn1", "PageControl1", "Memo1", "RadioButton_UDP", "CheckBox6", "Edit2", "Button2",
         "Button3", "Edit1", "Button1", "Edit3", "ListBox1"},
        {"BitBtn1", "PageControl1", "CheckBox2", "CheckBox4", "Button4", "Button5", "Edit6", "Edit9", "Edit10",
         "CheckBox7", "Edit20", "Edit23", "Edit27", "Button6", "CheckBox3", "Button11", "ListBox1"},
        {"BitBtn1", "PageControl1", "Memo2", "Button8", "ListBox1"},
    };
    // Page 1 comes first because it is in front when the window opens. The number is also the
    // index into the expected lists.
    for (int page : {1, 0, 2}) {
        SCOPED_TRACE(page);
        Pages()->setCurrentIndex(page);
        EXPECT_EQ(WalkWithTab(), expected[page]);
    }
}

TEST_F(LayoutTest, ThePanelOfTheClientAddressCannotBeReached) {
    ShowWindow();
    QCheckBox* box5 = form->ui.CheckBox5;
    // The box itself is enabled; only the disabled panel around it makes isEnabled() false.
    EXPECT_TRUE(box5->isEnabledTo(form->ui.Panel9));
    EXPECT_FALSE(box5->isEnabled());
    EXPECT_FALSE(form->ui.Edit15->isEnabled());
    QTest::mouseClick(box5, Qt::LeftButton);
    EXPECT_FALSE(box5->isChecked());
    QTest::mouseClick(form->ui.Edit15, Qt::LeftButton);
    EXPECT_FALSE(form->ui.Edit15->hasFocus());
    // Its neighbour "Изменить IP UDP Server" takes a click.
    QTest::mouseClick(form->ui.CheckBox4, Qt::LeftButton);
    // Shows that clicks made this way do arrive, so the lack of any effect above comes from the
    // disabled panel.
    EXPECT_TRUE(form->ui.CheckBox4->isChecked());
}

TEST_F(LayoutTest, TheRadioButtonsFormOneGroup) {
    ShowWindow();
    QRadioButton* udp = form->ui.RadioButton_UDP;
    QRadioButton* tcp = form->ui.RadioButtonTCP;
    QRadioButton* indy = form->ui.RadioButton_IndyTCP;
    // The radio buttons are on a page that is hidden at the start, and clicks need them visible.
    Pages()->setCurrentIndex(0);
    auto checked = [&] { return std::vector<bool>{udp->isChecked(), tcp->isChecked(), indy->isChecked()}; };
    QTest::mouseClick(tcp, Qt::LeftButton);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    QTest::mouseClick(tcp, Qt::LeftButton);  // already checked: stays so
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    QTest::mouseClick(indy, Qt::LeftButton);  // disabled
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    // Enabled only to show that this button belongs to the same group: checking it must clear the
    // one checked before.
    indy->setEnabled(true);
    QTest::mouseClick(indy, Qt::LeftButton);
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
    QTest::mouseClick(udp, Qt::LeftButton);
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));
}

TEST_F(LayoutTest, NoDefaultButtonsAndNoAccelerators) {
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const QString caption = CaptionOf(w);
        // Stricter than the mnemonic test that follows: even a doubled ampersand, which Qt shows
        // as a plain one, is refused.
        EXPECT_FALSE(caption.contains('&')) << w->objectName().toStdString();
        EXPECT_TRUE(QKeySequence::mnemonic(caption).isEmpty()) << w->objectName().toStdString();
    }
    // Tab titles are not widgets, so the search through the children above does not see them.
    for (int i = 0; i < Pages()->count(); ++i) EXPECT_FALSE(Pages()->tabText(i).contains('&'));
}

TEST_F(LayoutTest, EnterAndEscapeDoNothing) {
    ShowWindow();
    // A spy is a QObject and cannot be copied, hence the pointers. There are two for each button,
    // because a check state changed by code emits toggled without clicked, and a push button emits
    // only clicked.
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>())
        clicks.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::toggled)),
            clicks.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked));
    for (int page : {1, 0, 2}) {
        SCOPED_TRACE(page);
        Pages()->setCurrentIndex(page);
        // The list is complete before the first key is sent, so a key that moved the focus could
        // not change which stops are tried. Space is left out on purpose of the check: it does
        // press a focused button.
        for (const QString& name : WalkWithTab()) {
            // The walk reports the page control's name for its tab bar, so the name has to be
            // turned back into the widget that takes keys.
            QWidget* w = name == "PageControl1" ? Pages()->tabBar() : form->findChild<QWidget*>(name);
            w->setFocus(Qt::TabFocusReason);
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(w, key);
            QApplication::processEvents();
            EXPECT_TRUE(form->isVisible()) << name.toStdString();
        }
    }
    // The counts cover all three pages at once, including the Tab walks. Text in the memos is not
    // compared, since Enter may add a line there.
    for (const auto& spy : clicks) EXPECT_EQ(spy->count(), 0);
    EXPECT_TRUE(platform.Log().empty());
}

}  // namespace
}  // namespace tirv::test
