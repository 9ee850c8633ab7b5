#pragma once
// The thin layer between the handlers and Qt's widgets: the two text views as
// byte-string line lists, locking of edit boxes, self-sizing labels, and the
// guard through which every handler runs.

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

// The first line a text view shows for an added text: its bytes up to the
// first NUL, then up to the first CR LF (a lone CR or LF stays in the line).
std::string_view FirstViewLine(std::string_view text);

// A multi-line text view as a list of byte-string lines, Windows-1251 at the
// QString boundary. Its text is its lines, each followed by CR LF; a CR LF
// inside an added text starts a new line, while a lone CR or LF stays part of
// its line (shown as a control picture). Clearing signals no change, adding
// a line signals exactly one, and every edit the user makes signals one too.
//
// The lines live in the view's own model; the widget's document catches up
// with it at most once a frame, and only while the widget is visible, so a
// line added costs a copy of its bytes. Whatever the user types into the
// widget is taken back into the model. With a line limit or a limit on the
// bytes of its lines, the oldest lines give way to new ones and the first
// line says that some have.
class TMemo {
public:
    static constexpr std::string_view kDroppedLinesMark = "... earlier lines dropped";

    // maxLines, maxBytes 0: no limit.
    explicit TMemo(QPlainTextEdit* view, int maxLines = 0, std::size_t maxBytes = 0);
    ~TMemo();
    TMemo(const TMemo&) = delete;
    TMemo& operator=(const TMemo&) = delete;

    QPlainTextEdit* View() const { return view_; }

    // Empties the view without signalling a change.
    void Clear();
    // Appends the text up to its first NUL as a line (several lines if it
    // holds CR LF) below everything the view holds; signals one change.
    void Add(std::string_view line);
    // Empties the view and adds the text as Add does, without signalling:
    // for a received text whose first line its receiver handles itself.
    void Show(std::string_view text);
    // All lines, each followed by CR LF; a last line the user typed without
    // a line break has none.
    std::string Text() const;
    // The characters before the first line break; "" for an empty view.
    std::string FirstLine() const { return lines_.front(); }
    // The number of lines, as Text() ends them.
    int Count() const;
    // The bytes of all lines, line breaks not counted.
    std::size_t Bytes() const { return bytes_; }

    // Runs on every change of the text but a Clear(). Pass a guarded handler:
    // it also runs from Qt's event loop for the user's keystrokes.
    void SetOnChange(std::function<void()> handler);

    // The widget's document catches up with the model now.
    void Sync();

private:
    class Watcher;
    void Append(std::string_view text);
    void Changed(std::size_t firstChanged);
    void CountBytes();
    // The frame's catch-up, in parts with the waiting events between them.
    void CatchUp();
    // Catches the document up by about maxBytes of new lines; true when it
    // holds the whole model.
    bool SyncPart(std::size_t maxBytes);
    void TakeBackUserEdit(int position, int charsAdded);
    std::size_t MarkLines() const { return marked_ ? 1 : 0; }

    QPointer<QPlainTextEdit> view_;
    const std::size_t maxLines_;
    const std::size_t maxBytes_;
    // The document's blocks as bytes: never empty, the last one "" when
    // every line has ended.
    std::deque<std::string> lines_;
    bool marked_ = false;  // lines_.front() is kDroppedLinesMark
    std::size_t bytes_ = 0;  // of lines_
    // What the document holds of the model since it last caught up: its
    // first unchanged lines (after the mark), the lines dropped before
    // them, whether it shows the mark, or nothing to keep at all.
    std::size_t unchanged_ = 0;
    std::size_t droppedInFront_ = 0;
    bool documentMarked_ = false;
    bool rebuild_ = false;
    bool syncing_ = false;
    QTimer* frame_;  // a child of the view
    Watcher* watcher_;  // a child of the view
    QMetaObject::Connection textChanged_;
    QMetaObject::Connection contentsChanged_;
    std::function<void()> onChange_;
};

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
