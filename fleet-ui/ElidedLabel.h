#pragma once
// A label of one line that takes any width it is given: a text that does not
// fit is cut with an ellipsis and shown whole in the tooltip.

#include <QLabel>

namespace tirv::fleetui {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The whole text; text() keeps it whole, the label shows what fits.
    void SetText(const QString& text);
    // What the label shows at its width.
    QString Shown() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateToolTip();
};

}  // namespace tirv::fleetui
