/*
 * Paints as much of the text as fits, while text() keeps the whole and a tooltip shows it if
 * anything was cut. Text and width both decide that, so SetText and a resize each renew the
 * tooltip; plain setText() does not.
 */
#include "fleet-ui/ElidedLabel.h"

#include <QPainter>

namespace tirv::fleetui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // paintEvent draws the characters as they are, so markup would show as its tags.
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::SetText(const QString& text) {
    setText(text);
    UpdateToolTip();
}

QString ElidedLabel::Shown() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for a few letters and the ellipsis.
    return {fontMetrics().horizontalAdvance(QStringLiteral("MMM…")), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, Shown());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void ElidedLabel::UpdateToolTip() { setToolTip(Shown() == text() ? QString() : text()); }

}  // namespace tirv::fleetui
