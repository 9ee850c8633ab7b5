// Every caption of the window fits: each control's text, in the font it is
// drawn with, fits the area its style draws the text in, and no two captions
// (or a caption and an edit box or button) touch. The window is checked as
// the user first sees it, page by page. The same tests run on the offscreen
// platform and in a real X server (tests/app), each at one and at twice the
// pixel density, since the glyphs' widths follow the font engine and its hinting.
// Also here: a lone line feed or carriage return in a text view is drawn with
// a glyph of its own, not as the empty box of a missing glyph.
#include <QCheckBox>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <optional>
#include <vector>

#include "WindowFixture.h"

namespace tirv::test {
namespace {

// Where a control's caption is drawn, in the window's coordinates.
struct Caption {
    QWidget* control;
    QString text;
    QSize needed;     // the text's size in the control's font
    QSize available;  // the size of the area the style draws it in
    QRect box;        // what the caption occupies: text, indicator, frame
};

QSize TextSize(const QWidget* control, const QString& text) {
    return control->fontMetrics().boundingRect(QRect(), Qt::TextShowMnemonic, text).size();
}

QRect InWindow(const QWidget* control, const QRect& rect) {
    return {control->mapTo(control->window(), rect.topLeft()), rect.size()};
}

// The control's caption, or nothing for a control without one.
std::optional<Caption> CaptionOf(QWidget* w) {
    QStyleOptionButton button;
    button.initFrom(w);
    if (auto* box = qobject_cast<QAbstractButton*>(w)) button.text = box->text();
    const QSize needed = TextSize(w, button.text);
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        const auto element = qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
        const QRect text = w->style()->subElementRect(element, &button, w);
        // The indicator and the text, from the control's left edge.
        const QRect box(0, 0, text.left() + std::min(needed.width(), text.width()), w->height());
        return Caption{w, button.text, needed, text.size(), InWindow(w, box)};
    }
    if (qobject_cast<QPushButton*>(w)) {
        const QRect text = w->style()->subElementRect(QStyle::SE_PushButtonContents, &button, w);
        return Caption{w, button.text, needed, text.size(), InWindow(w, w->rect())};
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QSize size = TextSize(w, label->text());
        const QRect text = w->contentsRect().adjusted(std::max(0, label->indent()), 0, 0, 0);
        const QRect box(text.topLeft(), QSize(std::min(size.width(), text.width()), w->height()));
        return Caption{w, label->text(), size, text.size(), InWindow(w, box)};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        QStyleOptionFrame frame;
        frame.initFrom(w);
        frame.lineWidth = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, w);
        // QLineEdit keeps two pixels on either side of its text.
        const QRect text = w->style()->subElementRect(QStyle::SE_LineEditContents, &frame, w).adjusted(2, 0, -2, 0);
        return Caption{w, edit->text(), TextSize(w, edit->text()), text.size(), InWindow(w, w->rect())};
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(w);
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title = w->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, w);
        return Caption{w, group->title(), TextSize(w, group->title()), (title & w->rect()).size(),
                       InWindow(w, title)};
    }
    return std::nullopt;
}

bool Related(const QWidget* a, const QWidget* b) { return a->isAncestorOf(b) || b->isAncestorOf(a); }

class CaptionFit : public WindowTest {
protected:
    // The window as the user first sees it: the host labels filled in,
    // the Work Socket page prepared.
    void SetUp() override {
        form->FormCreate();
        form->FormShow();
        // Drawn, but not necessarily active: an X server without a window
        // manager activates nothing.
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // The captions that can be seen on the page in front.
    std::vector<Caption> VisibleCaptions() {
        std::vector<Caption> captions;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
            if (!w->isVisible() || w->visibleRegion().isEmpty()) continue;  // e.g. the cut-off "Секунды:"
            if (auto caption = CaptionOf(w)) captions.push_back(*caption);
        }
        return captions;
    }
};

TEST_F(CaptionFit, EveryCaptionFitsItsControl) {
    int checked = 0;
    for (int page = 0; page < form->ui.PageControl1->count(); ++page) {
        form->ui.PageControl1->setCurrentIndex(page);
        for (const Caption& c : VisibleCaptions()) {
            SCOPED_TRACE(c.control->objectName().toStdString() + " \"" + c.text.toStdString() + "\" in " +
                         QFontInfo(c.control->font()).family().toStdString() + " " +
                         std::to_string(c.control->font().pixelSize()) + " px");
            EXPECT_LE(c.needed.width(), c.available.width());
            EXPECT_LE(c.needed.height(), c.available.height());
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

TEST_F(CaptionFit, NoTwoCaptionsTouch) {
    for (int page = 0; page < form->ui.PageControl1->count(); ++page) {
        form->ui.PageControl1->setCurrentIndex(page);
        const std::vector<Caption> captions = VisibleCaptions();
        for (std::size_t i = 0; i < captions.size(); ++i) {
            for (std::size_t j = i + 1; j < captions.size(); ++j) {
                const Caption& a = captions[i];
                const Caption& b = captions[j];
                if (Related(a.control, b.control)) continue;
                // At least one pixel between them.
                EXPECT_FALSE(a.box.adjusted(-1, -1, 1, 1).intersects(b.box))
                    << a.control->objectName().toStdString() << " " << a.box.x() << "," << a.box.y() << " "
                    << a.box.width() << "x" << a.box.height() << " touches " << b.control->objectName().toStdString()
                    << " " << b.box.x() << "," << b.box.y() << " " << b.box.width() << "x" << b.box.height();
            }
        }
    }
}

// The glyphs a line of a text view is drawn with: for each character, the
// font that draws it and whether that font has a glyph for it.
struct DrawnGlyph {
    QString family;
    bool real;  // not the font's missing-glyph box
};

// One glyph for each character of text, in the order of the text.
std::vector<DrawnGlyph> GlyphsOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<DrawnGlyph> glyphs;
    for (int i = 0; i < text.size(); ++i) {
        for (const QGlyphRun& run : layout.glyphRuns(i, 1)) {
            for (quint32 index : run.glyphIndexes()) glyphs.push_back({run.rawFont().familyName(), index != 0});
        }
    }
    return glyphs;
}

TEST_F(CaptionFit, ALoneLineBreakInATextViewIsDrawnWithAGlyph) {
    // A character no font has is drawn as the missing-glyph box: the yardstick.
    const QFont viewFont = form->ui.Memo1->font();
    const std::vector<DrawnGlyph> unassigned = GlyphsOf(QString(QChar(0x0378)), viewFont);
    ASSERT_EQ(unassigned.size(), 1u);
    EXPECT_FALSE(unassigned[0].real);

    // The line as each view draws it, and the font it draws it in.
    form->Memo1.Clear();
    form->Memo1.Add("LF\nCR\r.");
    form->Memo1.Sync();  // the document catches up once per frame
    form->Memo2.Clear();
    form->Memo2.Add("LF\nCR\r.");
    const struct {
        const char* view;
        QString line;
        QFont font;
    } drawn[] = {
        {"Memo1", form->ui.Memo1->document()->firstBlock().text(), form->ui.Memo1->font()},
        {"Memo2", form->Memo2.ShownRow(0), form->ui.Memo2->font()},
    };
    for (const auto& d : drawn) {
        SCOPED_TRACE(d.view);
        ASSERT_EQ(d.line.size(), 7);  // each lone break is one character of the line
        const std::vector<DrawnGlyph> glyphs = GlyphsOf(d.line, d.font);
        ASSERT_EQ(glyphs.size(), 7u);
        for (int i : {2, 5}) {
            EXPECT_TRUE(glyphs[i].real) << "character " << i << " drawn by " << glyphs[i].family.toStdString();
        }
        EXPECT_EQ(glyphs[0].family.toLower(), QFontInfo(d.font).family().toLower());  // the rest keeps the view's font
    }
}

}  // namespace
}  // namespace tirv::test
