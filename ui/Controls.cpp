/*
 * Fits Qt's widgets to the fixed look of the layout: colours, label widths, pixel fonts, indicator
 * sizes, the focus frame and the pace of drawing. Most functions change a widget once and are
 * done. The redraw limiter and the focus frame go on working after the call as event filters,
 * owned through Qt's parent chain by the widget they serve, so callers have nothing to delete.
 */
#include "ui/Controls.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyleOption>
#include <QPalette>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>


namespace tirv {
namespace {

// Color and SetColor both choose the role here, so a colour is read back from where it was
// written.
QPalette::ColorRole ColorRoleOf(const QWidget* control) {
    const bool textBox = qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractScrollArea*>(control);
    return textBox ? QPalette::Base : QPalette::Window;
}

class DesignIndicatorStyle : public QProxyStyle {
public:
    // A proxy style takes ownership of its base style, so it gets a fresh one of the same name
    // rather than the application's shared object.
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
    // At 60 a second a frame is 16 ms. The inner max prevents division by zero, the outer one
    // keeps a frame at 1 ms or more for rates above 1000.
    RedrawLimiter(QWidget* window, int perSecond)
        : QObject(window), window_(window), frameMs_(std::max(1, 1000 / std::max(1, perSecond))) {
        due_.setSingleShot(true);
        due_.setTimerType(Qt::PreciseTimer);
        connect(&due_, &QTimer::timeout, this, [this] {
            // sendEvent comes back through eventFilter below; the flag lets this request pass
            // without being timed and held again.
            releasing_ = true;
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window_, &request);
            releasing_ = false;
        });
        sinceFrame_.start();
        window->installEventFilter(this);
    }

protected:
    // Returning true swallows the request, false lets the window draw. Each request let through
    // restarts the clock, so the next frame is measured from it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::UpdateRequest) return false;
        if (releasing_) {
            sinceFrame_.restart();
            return false;
        }
        // A request is already waiting for the timer, and its drawing will cover this one too.
        if (due_.isActive()) return true;
        const qint64 since = sinceFrame_.elapsed();
        if (since >= frameMs_) {
            sinceFrame_.restart();
            return false;
        }
        // With 16 ms frames and the last drawing 5 ms ago, the request waits 11 ms.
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

namespace {

// The focus frame over an empty list's inside; it lets the mouse through.
class EmptyListFocusFrame : public QWidget {
public:
    // As a child of the viewport, the frame lies over the list's inside and is deleted with it.
    explicit EmptyListFocusFrame(QListWidget* list) : QWidget(list->viewport()), list_(list) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Focus events go to the list itself, while its inside is resized through the viewport, so
        // both are watched.
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        QAbstractItemModel* model = list->model();
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, signal, this, &EmptyListFocusFrame::Update);
        connect(model, &QAbstractItemModel::modelReset, this, &EmptyListFocusFrame::Update);
        Update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut || event->type() == QEvent::Resize)
            Update();
        // The filter only observes; the list must still get its events.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        option.backgroundColor = palette().color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }

private:
    void Update() {
        // Geometry and visibility are worked out afresh each time, so it does not matter which
        // event or model signal led here.
        setGeometry(list_->viewport()->rect());
        setVisible(list_->hasFocus() && list_->count() == 0);
    }

    QListWidget* list_;
};

}  // namespace

QWidget* MarkFocusWhenEmpty(QListWidget* list) { return new EmptyListFocusFrame(list); }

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
    // The rectangle form of boundingRect honours line breaks, so the width is that of the widest
    // line; an empty rectangle sets no limit because word wrap is not asked for.
    const int width = label->fontMetrics().boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, caption).width();
    label->resize(width, label->height());
    return label;
}

void UseDesignPixelFonts(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);  // parents first, so that children inherit pixel sizes
    for (QWidget* widget : widgets) {
        QFont font = widget->font();
        // A height named in the form wins over the conversion below, even for a control that has
        // no font of its own.
        if (const QVariant own = widget->property("fontPixelSize"); own.isValid()) {
            font.setPixelSize(own.toInt());
            widget->setFont(font);
            continue;
        }
        // A control without its own font inherits the converted one from its parent; setting it
        // here would cut that link.
        if (!widget->testAttribute(Qt::WA_SetFont)) continue;
        // The point size is -1 for a font already set in pixels. A font that fixes only other
        // traits, such as bold, goes on inheriting its size.
        if (font.pointSizeF() <= 0 || !(font.resolveMask() & QFont::SizeResolved)) continue;
        // 8 pt gives 10.67, rounded to 11 px; 7 pt gives 9.33, rounded to 9 px.
        font.setPixelSize(static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0)));
        widget->setFont(font);
    }
}

void UseDesignIndicators(QWidget* root) {
    // A child of root made after its controls, so it is deleted after them.
    auto* style = new DesignIndicatorStyle;
    // setStyle does not take ownership, so root owns the one style that all these controls share.
    style->setParent(root);
    // Only controls that already exist under root are reached, so the call belongs after the form
    // is built.
    for (QCheckBox* box : root->findChildren<QCheckBox*>()) box->setStyle(style);
    for (QRadioButton* button : root->findChildren<QRadioButton*>()) button->setStyle(style);
}

}  // namespace tirv
