#pragma once
// The multi-line text view: its lines in a model of its own, the widget's
// document catching up once a frame.

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "ui/LineRing.h"

class QTimer;

namespace tirv {

// The first line a text view shows for an added text: its bytes up to the
// first NUL, then up to the first CR LF (a lone CR or LF stays in the line).
std::string_view FirstViewLine(std::string_view text);

// Appends a line's bytes as a text view shows them: Windows-1251, a lone CR
// or LF as its control picture.
void AppendShownLine(QString& out, std::string_view bytes);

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
    static constexpr std::string_view kDroppedLinesMark = LineRing::kDroppedLinesMark;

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

}  // namespace tirv
