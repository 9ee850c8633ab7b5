// The window drawn at twice the pixel density: every control shows at twice
// its size and place. Both pictures are taken in the same process, one at a
// device pixel ratio of 1 and one of 2, and for every visible control the box
// of what it draws (its ink: every pixel that differs from the window's face)
// must be the same, halved, within the rounding of a line or a glyph.
#include <QImage>
#include <QPainter>
#include <QTabWidget>

#include "WindowFixture.h"

namespace tirv::test {
namespace {

QImage Picture(QWidget& form, qreal ratio) {
    QImage image(form.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor::fromRgb(clBtnFace));
    QPainter painter(&image);
    form.render(&painter);
    return image;
}

// The box of the pixels inside area that differ from the window's face, in
// the picture's own pixels.
QRect Ink(const QImage& image, const QRect& area) {
    const QColor face = QColor::fromRgb(clBtnFace);
    QRect box;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - face.red()) + std::abs(c.green() - face.green()) +
                    std::abs(c.blue() - face.blue()) > 60)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

class DoubleDensity : public WindowTest {};

TEST_F(DoubleDensity, EveryControlIsDrawnAtTwiceItsSizeAndPlace) {
    constexpr int kTolerance = 2;  // pixels at the normal density
    for (int page = 0; page < form->ui.PageControl1->count(); ++page) {
        form->ui.PageControl1->setCurrentIndex(page);
        const QImage normal = Picture(*form, 1);
        const QImage doubled = Picture(*form, 2);
        ASSERT_EQ(doubled.size(), normal.size() * 2);
        int compared = 0;
        for (QWidget* control : form->findChildren<QWidget*>()) {
            const QString name = control->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !control->isVisibleTo(form.get()))
                continue;
            const QRect area(control->mapTo(form.get(), QPoint(0, 0)), control->size());
            const QRect one = Ink(normal, area);
            const QRect two = Ink(doubled, QRect(area.topLeft() * 2, area.size() * 2));
            SCOPED_TRACE(name.toStdString() + " on page " + std::to_string(page));
            ASSERT_EQ(one.isEmpty(), two.isEmpty());
            if (one.isEmpty()) continue;
            EXPECT_NEAR(two.left() / 2.0, one.left(), kTolerance);
            EXPECT_NEAR(two.top() / 2.0, one.top(), kTolerance);
            EXPECT_NEAR((two.right() + 1) / 2.0, one.right() + 1, kTolerance);
            EXPECT_NEAR((two.bottom() + 1) / 2.0, one.bottom() + 1, kTolerance);
            ++compared;
        }
        EXPECT_GT(compared, 10) << "page " << page;
    }
}

}  // namespace
}  // namespace tirv::test
