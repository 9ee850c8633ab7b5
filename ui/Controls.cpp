#include "ui/Controls.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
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
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "ui/CodePage.h"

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
    // Most texts hold no line break at all (two scans beat find_first_of),
    // and plain ASCII converts in one vectorised pass.
    if (bytes.find('\r') == std::string_view::npos && bytes.find('\n') == std::string_view::npos) {
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
        return ascii ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())) : FromCp1251(bytes);
    }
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

// Holds back the window's update requests that come within a frame of the
// last drawing and sends one when the frame is due. Qt asks again only once
// a request has been handled, so one held request stands for all of them.
class RedrawLimiter : public QObject {
public:
    RedrawLimiter(QWidget* window, int perSecond)
        : QObject(window), window_(window), frameMs_(std::max(1, 1000 / std::max(1, perSecond))) {
        due_.setSingleShot(true);
        due_.setTimerType(Qt::PreciseTimer);
        connect(&due_, &QTimer::timeout, this, [this] {
            releasing_ = true;
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window_, &request);
            releasing_ = false;
        });
        sinceFrame_.start();
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::UpdateRequest) return false;
        if (releasing_) {
            sinceFrame_.restart();
            return false;
        }
        if (due_.isActive()) return true;
        const qint64 since = sinceFrame_.elapsed();
        if (since >= frameMs_) {
            sinceFrame_.restart();
            return false;
        }
        due_.start(static_cast<int>(frameMs_ - since));
        return true;
    }

private:
    QWidget* window_;
    qint64 frameMs_;
    QTimer due_;
    QElapsedTimer sinceFrame_;
    bool releasing_ = false;
};

}  // namespace

void LimitRedrawRate(QWidget* window, int perSecond) { new RedrawLimiter(window, perSecond); }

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
        QFont font = widget->font();
        if (const QVariant own = widget->property("fontPixelSize"); own.isValid()) {
            font.setPixelSize(own.toInt());
            widget->setFont(font);
            continue;
        }
        if (!widget->testAttribute(Qt::WA_SetFont)) continue;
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

TMemo::TMemo(QPlainTextEdit* view) : view_(view), refresh_(new QTimer(view)) {
    refresh_->setSingleShot(true);
    refresh_->setInterval(0);
    QObject::connect(refresh_, &QTimer::timeout, view, [view] {
        // What the edits held back: the scroll bar's range and the drawing,
        // then the view shows the end.
        QAbstractTextDocumentLayout* layout = view->document()->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
        view->viewport()->update();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    });
    connection_ = QObject::connect(view, &QPlainTextEdit::textChanged, [this] {
        if (!quiet_ && onChange_) onChange_();
    });
}

TMemo::~TMemo() { QObject::disconnect(connection_); }

template <class Edit>
void TMemo::EditQuietly(Edit edit) {
    const bool wasQuiet = std::exchange(quiet_, true);
    {
        // The text changes at once; the view's layout of it (line breaking,
        // the scroll bar's range, drawing) waits for the event loop, so that
        // a burst of edits is laid out once rather than once per edit.
        const QSignalBlocker laterLayout(view_->document()->documentLayout());
        QTextCursor cursor(view_->document());
        // Inside an edit block the cursor's moves lay nothing out either.
        cursor.beginEditBlock();
        edit(cursor);
        cursor.endEditBlock();
    }
    if (!refresh_->isActive()) refresh_->start();
    quiet_ = wasQuiet;
}

void TMemo::Clear() {
    // Removing the text keeps the document, which is much cheaper than
    // building a new one as QPlainTextEdit::clear() does.
    EditQuietly([this](QTextCursor& cursor) {
        // Positions rather than moves: a move lays out the block it starts in.
        cursor.setPosition(view_->document()->characterCount() - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    });
}

void TMemo::Add(std::string_view line) {
    QString text = ViewLines(line);
    text.append(u'\n');
    if (!view_->document()->lastBlock().text().isEmpty()) text.prepend(u'\n');  // the user's unfinished last line
    // Inserted at the end, so that nothing before it is copied or laid out again.
    EditQuietly([&](QTextCursor& end) {
        end.setPosition(view_->document()->characterCount() - 1);
        end.insertText(text);
    });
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
