// The window's static layout: every control with its name, kind, parent,
// place, caption, font, colour and state; the pages, the status bar, the tab
// order and the keys that must do nothing.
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
#include <map>
#include <vector>

#include "ui/CodePage.h"
#include "WindowFixture.h"

namespace tirv::test {
namespace {

enum class Kind { Label, SmallBold, Edit, Memo, Log, Panel, Bevel, Check, Radio, Button, Group, List, Tabs };

struct ControlCase {
    const char* name;
    Kind kind;
    const char* parent;
    QRect geometry;
    const char* text = nullptr;  // UTF-8; nullptr: no caption
    bool enabled = true;         // the control's own state
    int checked = -1;            // check boxes and radio buttons: 0 or 1
    QRgb color = 0;              // 0: not part of the layout's meaning
    int pixelSize = 0;           // the font's height; 0: the window font's or small bold's
};

// A caption drawn one pixel smaller than the window font, so that it fits
// its place in the substitute font.
ControlCase Smaller(ControlCase c) {
    c.pixelSize = 10;
    return c;
}

ControlCase Lbl(const char* n, const char* p, QRect g, const char* t) { return {n, Kind::Label, p, g, t}; }
ControlCase Bold(const char* n, const char* p, QRect g, const char* t) { return {n, Kind::SmallBold, p, g, t}; }
ControlCase Edit(const char* n, const char* p, QRect g, const char* t, bool enabled, QRgb color) {
    return {n, Kind::Edit, p, g, t, enabled, -1, color};
}
ControlCase Check(const char* n, const char* p, QRect g, const char* t, bool enabled = true, bool checked = false) {
    return {n, Kind::Check, p, g, t, enabled, checked ? 1 : 0};
}
ControlCase Radio(const char* n, const char* p, QRect g, const char* t, bool enabled, bool checked) {
    return {n, Kind::Radio, p, g, t, enabled, checked ? 1 : 0};
}
ControlCase Button(const char* n, const char* p, QRect g, const char* t) { return {n, Kind::Button, p, g, t}; }
ControlCase Panel(const char* n, const char* p, QRect g, bool enabled = true) {
    return {n, Kind::Panel, p, g, nullptr, enabled};
}

constexpr QRgb kLight = cl3DLight;

const std::vector<ControlCase>& Controls() {
    static const std::vector<ControlCase> cases = {
        // On the window
        Lbl("Label1", "Form1", {12, 8, 54, 13}, "Host name:"),
        Lbl("HostNameLabel", "Form1", {94, 8, 54, 13}, "Host name:"),
        Smaller(Lbl("Label2", "Form1", {12, 24, 85, 13}, "Stack Local Host:")),
        Lbl("HostAddressLabel", "Form1", {94, 24, 65, 13}, "Host address:"),
        Lbl("Label3", "Form1", {12, 41, 22, 13}, "Port:"),
        Lbl("PortLabel", "Form1", {94, 41, 22, 13}, "Port:"),
        Lbl("Label4", "Form1", {12, 57, 54, 13}, "Local Host:"),
        Lbl("DestinationLabel", "Form1", {94, 57, 96, 13}, "Destination address:"),
        Lbl("Label5", "Form1", {12, 72, 49, 13}, "Buffer size"),
        Lbl("BufferSizeLabel", "Form1", {94, 72, 49, 13}, "Buffer size"),
        {"ListBox1", Kind::List, "Form1", {368, 8, 121, 73}, nullptr, true, -1, clWindow},
        {"PageControl1", Kind::Tabs, "Form1", {7, 89, 494, 624}},
        Button("BitBtn1", "Form1", {426, 727, 70, 23}, "Выход"),
        // Page "Work Socket"
        {"Memo1", Kind::Memo, "TabSheet1", {7, 15, 462, 149}, "Данные от сервера:\n", true, -1, clWindow},
        Panel("Panel1", "TabSheet1", {15, 178, 454, 76}),
        Radio("RadioButton_UDP", "Panel1", {7, 7, 165, 16}, "UDP (Client - Server)", true, true),
        Radio("RadioButtonTCP", "Panel1", {7, 30, 165, 16}, "TCP (Socket: Client - Server)", true, false),
        Smaller(Radio("RadioButton_IndyTCP", "Panel1", {7, 52, 172, 16}, "TCP (Indi Socket: Client - Server)", false, false)),
        Check("CheckBox1", "Panel1", {247, 7, 106, 16}, "Вкл. приём UDP", false),
        Check("CheckBox6", "Panel1", {247, 31, 186, 16}, "Вкл. создание RunTimerSocket"),
        Panel("Panel2", "TabSheet1", {15, 260, 454, 68}),
        Lbl("Label7", "Panel2", {7, 7, 65, 13}, "Final address:"),
        Edit("Edit2", "Panel2", {7, 25, 113, 21}, "192.168.119.141", true, clWindow),
        Button("Button2", "Panel2", {253, 7, 171, 24}, "Подключиться только для TCP"),
        Button("Button3", "Panel2", {253, 37, 171, 23}, "Отключиться только для TCP"),
        Bold("Label6", "TabSheet1", {20, 340, 22, 11}, "Port:"),
        Edit("Edit3", "TabSheet1", {52, 337, 46, 21}, "6022", true, clWindow),
        Panel("Panel3", "TabSheet1", {15, 364, 454, 38}),
        Edit("Edit1", "Panel3", {7, 10, 321, 21}, "TEST", true, clWindow),
        Button("Button1", "Panel3", {342, 7, 105, 24}, "Передать Серверу"),
        // Page "Stream Work Socket +"
        {"Memo2", Kind::Log, "TabSheet3", {7, 15, 462, 357}, "Данные от сервера:\n", true, -1, clWindow},
        Button("Button8", "TabSheet3", {312, 383, 142, 23}, "Очистить окно"),
        // Page "Настройка сети"
        Check("CheckBox3", "TabSheet2", {22, 0, 219, 16}, " Включить режим программирования"),
        Button("Button11", "TabSheet2", {352, -1, 121, 15}, "Переподключиться"),
        Panel("Panel6", "TabSheet2", {7, 15, 474, 578}),
        Panel("Panel5", "Panel6", {7, 7, 458, 68}),
        Panel("Panel4", "Panel6", {7, 82, 458, 207}),
        Button("Button6", "Panel6", {15, 296, 149, 23}, "Синхронизировать данные"),
        Panel("Panel7", "Panel6", {-1, 328, 458, 241}),
        // Connection settings
        Check("CheckBox2", "Panel5", {12, 15, 109, 16}, "Изменить порт"),
        Bold("Label8", "Panel5", {12, 40, 22, 11}, "Port:"),
        Edit("Edit5", "Panel5", {45, 35, 45, 21}, "4000", false, kLight),
        Panel("Panel8", "Panel5", {130, 7, 159, 53}),
        Check("CheckBox4", "Panel8", {7, 7, 146, 16}, "Изменить IP UDP Server"),
        Edit("Edit13", "Panel8", {7, 28, 98, 21}, "192.168.1.1", false, kLight),
        Panel("Panel9", "Panel5", {302, 7, 150, 53}, false),
        Smaller(Check("CheckBox5", "Panel9", {7, 7, 135, 16}, "Изменить IP UDP Client")),
        Edit("Edit15", "Panel9", {7, 28, 98, 21}, "192.168.1.2", false, kLight),
        // Current values
        Bold("Label10", "Panel4", {12, 12, 67, 11}, "Port Telemetry:"),
        Edit("Edit4", "Panel4", {97, 7, 38, 21}, "0", false, kLight),
        Bold("Label15", "Panel4", {176, 12, 47, 11}, "Port H323:"),
        Edit("Edit11", "Panel4", {230, 7, 38, 21}, "0", false, kLight),
        Bold("Label17", "Panel4", {312, 6, 66, 22}, "Port command\n      (UDP):"),
        Edit("Edit17", "Panel4", {382, 7, 38, 21}, "0", false, kLight),
        Bold("Label11", "Panel4", {12, 42, 42, 11}, "IP Адрес:"),
        Edit("Edit8", "Panel4", {75, 37, 127, 21}, "0.0.0.0", false, kLight),
        Bold("Label32", "Panel4", {12, 72, 42, 11}, "IP Шлюз:"),
        Edit("Edit18", "Panel4", {75, 67, 127, 21}, "0.0.0.0", false, kLight),
        Bold("Label36", "Panel4", {12, 104, 53, 11}, "Маска сети:"),
        Edit("Edit26", "Panel4", {75, 98, 127, 21}, "0.0.0.0", false, kLight),
        Bold("Label9", "Panel4", {12, 137, 52, 11}, "MAC Адрес:"),
        Edit("Edit7", "Panel4", {74, 130, 127, 21}, "00:00:00:00:00:00", false, kLight),
        Bold("Label33", "Panel4", {8, 174, 60, 22}, "IP контрол-\nлера трубки:"),
        Edit("Edit19", "Panel4", {74, 175, 126, 21}, "0.0.0.0", false, kLight),
        {"Bevel3", Kind::Bevel, "Panel4", {8, 162, 225, 3}},
        {"GroupBox1", Kind::Group, "Panel4", {248, 40, 201, 113}, "Дата / Время"},
        Button("Button4", "Panel4", {327, 176, 120, 23}, "Получить данные"),
        // The legend "Дата / Время"
        Bold("Label18", "GroupBox1", {12, 28, 20, 11}, "Год:"),
        Bold("Label25", "GroupBox1", {44, 28, 10, 11}, "ГГ"),
        Bold("Label19", "GroupBox1", {92, 28, 31, 11}, "Месяц:"),
        Bold("Label26", "GroupBox1", {136, 28, 14, 11}, "ММ"),
        Bold("Label20", "GroupBox1", {12, 55, 25, 11}, "День:"),
        Bold("Label27", "GroupBox1", {44, 55, 12, 11}, "ДД"),
        Bold("Label21", "GroupBox1", {92, 55, 61, 11}, "День недели:"),
        Bold("Label28", "GroupBox1", {156, 55, 13, 11}, "ДН"),
        Bold("Label22", "GroupBox1", {12, 84, 27, 11}, "Часы:"),
        Bold("Label29", "GroupBox1", {44, 84, 12, 11}, "ЧЧ"),
        Bold("Label23", "GroupBox1", {92, 84, 38, 11}, "Минуты:"),
        Bold("Label30", "GroupBox1", {144, 84, 14, 11}, "ММ"),
        Bold("Label24", "GroupBox1", {204, 52, 44, 11}, "Секунды:"),
        Bold("Label31", "GroupBox1", {252, 52, 14, 11}, "СС"),
        // New values
        Bold("Label12", "Panel7", {12, 14, 67, 11}, "Port Telemetry:"),
        Edit("Edit6", "Panel7", {97, 10, 38, 21}, "0", true, kLight),
        Bold("Label16", "Panel7", {183, 14, 47, 11}, "Port H323:"),
        Edit("Edit12", "Panel7", {238, 10, 38, 21}, "0", false, kLight),
        Bold("Label13", "Panel7", {12, 44, 42, 11}, "IP Адрес:"),
        Edit("Edit9", "Panel7", {75, 40, 118, 21}, "0.0.0.0", true, kLight),
        Edit("Edit16", "Panel7", {202, 40, 118, 21}, "0.0.0.0", false, kLight),
        Edit("Edit14", "Panel7", {330, 40, 119, 21}, "0.0.0.0", false, kLight),
        Bold("Label34", "Panel7", {12, 74, 42, 11}, "IP Шлюз:"),
        Edit("Edit20", "Panel7", {75, 69, 118, 21}, "0.0.0.0", true, kLight),
        Edit("Edit21", "Panel7", {202, 69, 118, 21}, "0.0.0.0", false, kLight),
        Edit("Edit22", "Panel7", {330, 69, 119, 21}, "0.0.0.0", false, kLight),
        Bold("Label37", "Panel7", {12, 103, 53, 11}, "Маска сети:"),
        Edit("Edit27", "Panel7", {75, 98, 118, 21}, "0.0.0.0", true, kLight),
        Edit("Edit28", "Panel7", {202, 98, 118, 21}, "0.0.0.0", false, kLight),
        Edit("Edit29", "Panel7", {330, 98, 119, 21}, "0.0.0.0", false, kLight),
        Bold("Label14", "Panel7", {12, 133, 52, 11}, "MAC Адрес:"),
        Edit("Edit10", "Panel7", {74, 128, 127, 21}, "00:00:00:00:00:00", true, kLight),
        Bold("Label35", "Panel7", {12, 180, 60, 22}, "IP контрол-\nлера трубки:"),
        Edit("Edit23", "Panel7", {75, 181, 118, 21}, "0.0.0.0", true, kLight),
        Edit("Edit24", "Panel7", {202, 181, 118, 21}, "0.0.0.0", false, kLight),
        Edit("Edit25", "Panel7", {330, 181, 119, 21}, "0.0.0.0", false, kLight),
        {"Bevel2", Kind::Bevel, "Panel7", {16, 163, 385, 3}},
        Check("CheckBox7", "Panel7", {12, 216, 193, 17}, " Синхронизировать дату и время", true, true),
        Button("Button5", "Panel7", {335, 209, 112, 23}, "Заменить данные"),
    };
    return cases;
}

const char* ClassOf(Kind kind) {
    switch (kind) {
    case Kind::Label:
    case Kind::SmallBold: return "QLabel";
    case Kind::Edit: return "QLineEdit";
    case Kind::Memo: return "QPlainTextEdit";
    case Kind::Log: return "tirv::TLogView";
    case Kind::Panel:
    case Kind::Bevel: return "QFrame";
    case Kind::Check: return "QCheckBox";
    case Kind::Radio: return "QRadioButton";
    case Kind::Button: return "QPushButton";
    case Kind::Group: return "QGroupBox";
    case Kind::List: return "QListWidget";
    case Kind::Tabs: return "QTabWidget";
    }
    return "";
}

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
    if (qobject_cast<const QTabBar*>(w) && qobject_cast<const QTabWidget*>(w->parentWidget()))
        return w->parentWidget()->objectName();
    return w->objectName();
}

// A widget that Qt makes inside one of its own, such as the tab bar's
// scroll buttons or a text view's viewport.
bool InnerPart(const QWidget* w) {
    return w->objectName().isEmpty() || w->objectName().startsWith("qt_") || qobject_cast<QTabBar*>(w->parentWidget());
}

// Tab order within each parent.
const std::map<QString, QStringList>& TabOrder() {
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
    QStringList stops;
    for (const QString& name : TabOrder().at(parent)) {
        const bool container = TabOrder().count(name) != 0;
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
        form->ui.BitBtn1->setFocus(Qt::TabFocusReason);
        QStringList stops;
        for (QWidget* w = QApplication::focusWidget(); w && stops.size() < 100;) {
            stops << StopName(w);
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
    EXPECT_EQ(form->font().families().value(0), "MS Sans Serif");
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_FALSE(form->font().bold());
    EXPECT_EQ(QFontInfo(form->font()).family(), "Liberation Sans");
    const QList<QSize> sizes = form->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(form->windowIcon().pixmap(QSize(32, 32)).hasAlphaChannel());
}

TEST_F(LayoutTest, EveryControl) {
    for (const ControlCase& c : Controls()) {
        SCOPED_TRACE(c.name);
        QWidget* w = Named(c.name);
        if (!w) continue;
        EXPECT_STREQ(w->metaObject()->className(), ClassOf(c.kind));
        EXPECT_EQ(w->parentWidget()->objectName(), c.parent);
        if (c.kind == Kind::Label || c.kind == Kind::SmallBold) {
            // A label is as wide as its text in the font it is drawn with.
            const QRect g = w->geometry();
            EXPECT_EQ(g.topLeft(), c.geometry.topLeft());
            EXPECT_EQ(g.height(), c.geometry.height());
            EXPECT_EQ(g.width(), w->sizeHint().width());
            if (!c.pixelSize) {
                EXPECT_NEAR(g.width(), c.geometry.width(), 6);
            }
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
            EXPECT_EQ(static_cast<QLabel*>(w)->textFormat(), Qt::PlainText);
        } else {
            EXPECT_EQ(w->geometry(), c.geometry);
        }
        EXPECT_EQ(CaptionOf(w), c.text ? QString::fromUtf8(c.text) : QString());
        EXPECT_EQ(w->isEnabledTo(w->parentWidget()), c.enabled);
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && c.checked >= 0) {
            EXPECT_EQ(button->isChecked(), c.checked == 1);
        }
        if (c.color) {
            EXPECT_EQ(Color(w), c.color) << std::hex << Color(w);
        }
        const QFontInfo font(w->font());
        EXPECT_EQ(font.family(), "Liberation Sans");
        EXPECT_EQ(w->font().pixelSize(), c.pixelSize ? c.pixelSize : c.kind == Kind::SmallBold ? 9 : 11);
        EXPECT_EQ(font.bold(), c.kind == Kind::SmallBold);
        if (auto* frame = qobject_cast<QFrame*>(w); frame && c.kind == Kind::Panel) {
            EXPECT_EQ(frame->frameShape(), QFrame::Panel);
            EXPECT_EQ(frame->frameShadow(), QFrame::Raised);
            EXPECT_EQ(frame->focusPolicy(), Qt::NoFocus);
        }
        if (auto* frame = qobject_cast<QFrame*>(w); frame && c.kind == Kind::Bevel) {
            EXPECT_EQ(frame->frameShape(), QFrame::HLine);
            EXPECT_EQ(frame->focusPolicy(), Qt::NoFocus);
        }
    }
}

TEST_F(LayoutTest, NoOtherControls) {
    QSet<QString> expected = {"TabSheet1", "TabSheet2", "TabSheet3", "StatusBar1", "StatusPanel0", "StatusPanel1"};
    for (const ControlCase& c : Controls()) expected.insert(c.name);
    QSet<QString> found;
    for (const QWidget* w : form->findChildren<QWidget*>())
        if (!InnerPart(w)) found.insert(w->objectName());
    EXPECT_EQ(found, expected);
}

TEST_F(LayoutTest, ThreePagesWithTheNetworkSettingsInFront) {
    QTabWidget* pages = Pages();
    ASSERT_EQ(pages->count(), 3);
    const char* names[] = {"TabSheet1", "TabSheet2", "TabSheet3"};
    const char* titles[] = {"Work Socket", "Настройка сети", "Stream Work Socket +"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
        EXPECT_EQ(pages->tabText(i), QString::fromUtf8(titles[i]));
        EXPECT_EQ(Color(pages->widget(i)), clBtnFace);
        EXPECT_TRUE(pages->widget(i)->autoFillBackground());
    }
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
    for (QSize size : {QSize(700, 900), QSize(300, 400), QSize(513, 776)}) {
        form->resize(size);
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
    for (const ControlCase& c : Controls()) {
        if (std::string_view(c.parent) != "GroupBox1") continue;
        SCOPED_TRACE(c.name);
        QWidget* label = Named(c.name);
        const bool cutOff = std::string_view(c.name) == "Label24" || std::string_view(c.name) == "Label31";
        EXPECT_EQ(box.intersects(label->geometry()), !cutOff);
        EXPECT_EQ(label->visibleRegion().isEmpty(), cutOff);
    }
}

TEST_F(LayoutTest, TabOrderOfEveryParent) {
    // The window's focus chain from BitBtn1, stops only.
    QStringList chain;
    QWidget* start = form->ui.BitBtn1;
    for (QWidget* w = start; chain.size() < 200;) {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && (!InnerPart(w) || qobject_cast<QTabBar*>(w)))
            chain << StopName(w);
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
    for (int page : {1, 0, 2}) {
        SCOPED_TRACE(page);
        Pages()->setCurrentIndex(page);
        EXPECT_EQ(WalkWithTab(), expected[page]);
    }
}

TEST_F(LayoutTest, ThePanelOfTheClientAddressCannotBeReached) {
    ShowWindow();
    QCheckBox* box5 = form->ui.CheckBox5;
    EXPECT_TRUE(box5->isEnabledTo(form->ui.Panel9));
    EXPECT_FALSE(box5->isEnabled());
    EXPECT_FALSE(form->ui.Edit15->isEnabled());
    QTest::mouseClick(box5, Qt::LeftButton);
    EXPECT_FALSE(box5->isChecked());
    QTest::mouseClick(form->ui.Edit15, Qt::LeftButton);
    EXPECT_FALSE(form->ui.Edit15->hasFocus());
    // Its neighbour "Изменить IP UDP Server" takes a click.
    QTest::mouseClick(form->ui.CheckBox4, Qt::LeftButton);
    EXPECT_TRUE(form->ui.CheckBox4->isChecked());
}

TEST_F(LayoutTest, TheRadioButtonsFormOneGroup) {
    ShowWindow();
    QRadioButton* udp = form->ui.RadioButton_UDP;
    QRadioButton* tcp = form->ui.RadioButtonTCP;
    QRadioButton* indy = form->ui.RadioButton_IndyTCP;
    Pages()->setCurrentIndex(0);
    auto checked = [&] { return std::vector<bool>{udp->isChecked(), tcp->isChecked(), indy->isChecked()}; };
    QTest::mouseClick(tcp, Qt::LeftButton);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    QTest::mouseClick(tcp, Qt::LeftButton);  // already checked: stays so
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    QTest::mouseClick(indy, Qt::LeftButton);  // disabled
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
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
        EXPECT_FALSE(caption.contains('&')) << w->objectName().toStdString();
        EXPECT_TRUE(QKeySequence::mnemonic(caption).isEmpty()) << w->objectName().toStdString();
    }
    for (int i = 0; i < Pages()->count(); ++i) EXPECT_FALSE(Pages()->tabText(i).contains('&'));
}

TEST_F(LayoutTest, EnterAndEscapeDoNothing) {
    ShowWindow();
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>())
        clicks.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::toggled)),
            clicks.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked));
    for (int page : {1, 0, 2}) {
        SCOPED_TRACE(page);
        Pages()->setCurrentIndex(page);
        for (const QString& name : WalkWithTab()) {
            QWidget* w = name == "PageControl1" ? Pages()->tabBar() : form->findChild<QWidget*>(name);
            w->setFocus(Qt::TabFocusReason);
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(w, key);
            QApplication::processEvents();
            EXPECT_TRUE(form->isVisible()) << name.toStdString();
        }
    }
    for (const auto& spy : clicks) EXPECT_EQ(spy->count(), 0);
    EXPECT_TRUE(platform.Log().empty());
}

}  // namespace
}  // namespace tirv::test
