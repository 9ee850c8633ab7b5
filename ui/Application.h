#pragma once
// The program's start: the main window created with its layout, FormCreate,
// FormShow, the window centred on the desktop and shown. The message loop and
// the shut-down are the caller's (app/main.cpp, or a test).

#include <QRect>
#include <QSize>
#include <memory>

#include "net/Resolver.h"
#include "ui/Platform.h"
#include "ui/Unit1.h"

namespace tirv {

// The window's outer size at 96 dpi; its client area is 513 x 776.
inline constexpr QSize kWindowOuterSize{529, 815};

// Left and top that centre a window of outer size on the desktop, each raised
// to 0 when the desktop is the smaller.
QPoint CentredPosition(const QRect& desktop, const QSize& outer);

// Creates the window, runs FormCreate then FormShow (a failure in either is
// reported and the start-up goes on), centres it on the desktop (the
// rectangle of all monitors) and shows it with "Настройка сети" in front.
std::unique_ptr<TForm1> StartApplication(Platform& platform, const Resolver& resolver);

}  // namespace tirv
