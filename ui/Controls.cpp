#include "Controls.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cmath>

#include "CodePage.h"

namespace tirv {
namespace {

QPalette::ColorRole ColorRoleOf(const QWidget* control) {
    const bool textBox = qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractScrollArea*>(control);
    return textBox ? QPalette::Base : QPalette::Window;
}

// A lone CR or LF is a character of its line, not a line break: the view
// shows it as its control picture.
constexpr char16_t kCrPicture = 0x240D;
constexpr char16_t kLfPicture = 0x240A;

// The view's form of an added text: cut at its first NUL, CR LF as '\n'.
QString ViewLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    QString text = FromCp1251(bytes);
    QString lines;
    lines.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            lines.append(u'\n');
            ++i;
        } else if (c == u'\r') {
            lines.append(QChar(kCrPicture));
        } else if (c == u'\n') {
            lines.append(QChar(kLfPicture));
        } else {
            lines.append(c);
        }
    }
    return lines;
}

std::string LineBytes(const QTextBlock& block) {
    QString text = block.text();
    text.replace(QChar(kCrPicture), u'\r').replace(QChar(kLfPicture), u'\n');
    return ToCp1251(text);
}

class DesignIndicatorStyle : public QProxyStyle {
public:
    DesignIndicatorStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return 13;
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return 4;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

}  // namespace

QRgb Color(const QWidget* control) { return control->palette().color(ColorRoleOf(control)).rgba(); }

void SetColor(QWidget* control, QRgb color) {
    QPalette palette = control->palette();
    palette.setColor(ColorRoleOf(control), QColor::fromRgba(color));  // every colour group
    control->setPalette(palette);
}

void Lock(QLineEdit* edit) {
    edit->setEnabled(false);
    SetColor(edit, cl3DLight);
}

void Unlock(QLineEdit* edit) {
    edit->setEnabled(true);
    SetColor(edit, clWindow);
}

QLabel* SetLabelCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    const int width = label->fontMetrics().boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, caption).width();
    label->resize(width, label->height());
    return label;
}

void UseDesignPixelFonts(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);  // parents first, so that children inherit pixel sizes
    for (QWidget* widget : widgets) {
        if (!widget->testAttribute(Qt::WA_SetFont)) continue;
        QFont font = widget->font();
        if (font.pointSizeF() <= 0 || !(font.resolveMask() & QFont::SizeResolved)) continue;
        font.setPixelSize(static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0)));
        widget->setFont(font);
    }
}

void UseDesignIndicators(QWidget* root) {
    // A child of root made after its controls, so it is deleted after them.
    auto* style = new DesignIndicatorStyle;
    style->setParent(root);
    for (QCheckBox* box : root->findChildren<QCheckBox*>()) box->setStyle(style);
    for (QRadioButton* button : root->findChildren<QRadioButton*>()) button->setStyle(style);
}

TMemo::TMemo(QPlainTextEdit* view) : view_(view), scrollToEnd_(new QTimer(view)) {
    scrollToEnd_->setSingleShot(true);
    scrollToEnd_->setInterval(0);
    QObject::connect(scrollToEnd_, &QTimer::timeout, view,
                     [view] { view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum()); });
    connection_ = QObject::connect(view, &QPlainTextEdit::textChanged, [this] {
        if (!quiet_ && onChange_) onChange_();
    });
}

TMemo::~TMemo() { QObject::disconnect(connection_); }

void TMemo::Clear() {
    const bool wasQuiet = std::exchange(quiet_, true);
    view_->clear();
    quiet_ = wasQuiet;
}

void TMemo::Add(std::string_view line) {
    QString text = ViewLines(line);
    text.append(u'\n');
    QTextDocument* document = view_->document();
    if (!document->lastBlock().text().isEmpty()) text.prepend(u'\n');  // the user's unfinished last line
    const bool wasQuiet = std::exchange(quiet_, true);
    // Inserted at the end in one edit block, so that nothing before it is
    // copied or laid out again. The view then shows the end; scrolling
    // waits for the event loop, so that a burst of lines scrolls once.
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    end.insertText(text);
    end.endEditBlock();
    scrollToEnd_->start();
    quiet_ = wasQuiet;
    if (onChange_) onChange_();
}

std::string TMemo::Text() const {
    std::string text;
    const QTextDocument* document = view_->document();
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        text += LineBytes(block);
        if (block.next().isValid()) text += "\r\n";
    }
    return text;
}

std::string TMemo::FirstLine() const { return LineBytes(view_->document()->firstBlock()); }

int TMemo::Count() const {
    const QTextDocument* document = view_->document();
    return document->blockCount() - (document->lastBlock().text().isEmpty() ? 1 : 0);
}

void TMemo::SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

}  // namespace tirv
