#pragma once
// The thin layer between the handlers and Qt's widgets: locking of edit
// boxes, self-sizing labels, and the guard through which every handler runs.
// The text views are in ui/TextView.h.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/Failure.h"
#include "ui/Platform.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTextCursor;
class QTimer;
class QWidget;

namespace tirv {

// The system colours of the layout.
inline constexpr QRgb clBtnFace = 0xFFF0F0F0;  // the window's background
inline constexpr QRgb clWindow = 0xFFFFFFFF;   // an edit box open to typing
inline constexpr QRgb cl3DLight = 0xFFE3E3E3;  // a locked or display-only edit box

// A control's colour: the background of its text (palette Base) for edit
// boxes, text views and lists, the palette Window colour for everything else.
QRgb Color(const QWidget* control);
void SetColor(QWidget* control, QRgb color);

// Locked: disabled, then cl3DLight. Unlocked: enabled, then clWindow.
void Lock(QLineEdit* edit);
void Unlock(QLineEdit* edit);

// Sets a label's caption; the label's width follows the text (the widest line
// of a caption with line breaks), its left, top and height stay.
QLabel* SetLabelCaption(QLabel* label, const QString& caption);

// The form gives its fonts in points at 96 dpi (8 pt, 7 pt). Fix them as the
// pixel heights they stand for (11 px, 9 px), so that they scale with the
// window in logical pixels instead of following the screen's font dpi. A
// control whose caption the substitute font draws too wide for its place
// names its own height in the form, as the property fontPixelSize.
void UseDesignPixelFonts(QWidget* root);

// Check boxes and radio buttons with the 13-pixel indicator and 4-pixel gap
// that the layout's widths were drawn for, so that their captions fit.
void UseDesignIndicators(QWidget* root);

// An empty list that has the focus draws no current item, so no focus mark:
// it shows a focus frame around its inside instead. Returns the frame.
QWidget* MarkFocusWhenEmpty(QListWidget* list);

// Draws the window at most perSecond times a second: a repaint asked for
// sooner waits for the next frame, so that a burst of changes (datagrams
// arriving back to back, say) is drawn once. The controls' contents change
// at once; only the drawing waits, by less than a frame.
void LimitRedrawRate(QWidget* window, int perSecond = 60);

// Runs a handler; a failure that leaves it goes to the error report and the
// caller goes on.
template <class Handler>
void RunGuarded(Platform& platform, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const Failure& failure) {
        platform.ShowError(failure.message());
    } catch (const std::exception& error) {
        platform.ShowError(error.what());
    }
}

// A handler wrapped in the guard, for callbacks such as TMemo::SetOnChange.
template <class Handler>
std::function<void()> Guarded(Platform& platform, Handler handler) {
    return [&platform, handler = std::move(handler)] { RunGuarded(platform, handler); };
}

// Connects a signal to a handler taking no arguments, through the guard. A
// change handler set off by another handler's setText thus reports its own
// failure at that point, and the outer handler goes on with its next step.
// The connection ends with sender or context; platform must outlive both.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection ConnectGuarded(Platform& platform, const Sender* sender, Signal signal,
                                       const QObject* context, Handler handler) {
    return QObject::connect(sender, signal, context, Guarded(platform, std::move(handler)));
}

}  // namespace tirv
