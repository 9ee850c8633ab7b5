/*
 * Builds the main window, runs its two start-up handlers each under its own guard, and places the
 * window before it is first shown.
 */
#include "ui/Application.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace tirv {

QPoint CentredPosition(const QRect& desktop, const QSize& outer) {
    // A 529 x 815 window on a 1920 x 1080 desktop goes to 695, 132.
    return {desktop.left() + std::max(0, (desktop.width() - outer.width()) / 2),
            desktop.top() + std::max(0, (desktop.height() - outer.height()) / 2)};
}

std::unique_ptr<TForm1> StartApplication(Platform& platform, const Resolver& resolver) {
    auto form = std::make_unique<TForm1>(platform, resolver);
    RunGuarded(platform, [&] { form->FormCreate(); });
    RunGuarded(platform, [&] { form->FormShow(); });
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        form->move(CentredPosition(screen->virtualGeometry(), kWindowOuterSize));
    }
    form->show();
    return form;
}

}  // namespace tirv
