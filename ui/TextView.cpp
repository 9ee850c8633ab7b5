#include "ui/TextView.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "ui/QtCp1251.h"

namespace tirv {
namespace {

// A lone CR or LF is a character of its line, not a line break: the view
// shows it as its control picture.
constexpr char16_t kCrPicture = 0x240D;
constexpr char16_t kLfPicture = 0x240A;

std::string LineBytes(const QTextBlock& block) {
    QString text = block.text();
    text.replace(QChar(kCrPicture), u'\r').replace(QChar(kLfPicture), u'\n');
    return ToCp1251(text);
}

}  // namespace

void AppendShownLine(QString& out, std::string_view bytes) {
    // Most lines hold no CR or LF (two scans beat find_first_of), and plain
    // ASCII converts in one vectorised pass.
    if (bytes.find('\r') == std::string::npos && bytes.find('\n') == std::string::npos) {
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
        out += ascii ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())) : FromCp1251(bytes);
        return;
    }
    QString text = FromCp1251(bytes);
    text.replace(u'\r', QChar(kCrPicture)).replace(u'\n', QChar(kLfPicture));
    out += text;
}

std::string_view FirstViewLine(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    return text.substr(0, text.find("\r\n"));
}

// Brings the document up to date before the user touches it and when the
// widget comes into sight.
class TMemo::Watcher : public QObject {
public:
    Watcher(TMemo* memo, QPlainTextEdit* view) : QObject(view), memo_(memo) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::Drop:
        case QEvent::FocusIn:
            memo_->Sync();
            break;
        default:
            break;
        }
        return false;
    }

private:
    TMemo* memo_;
};

TMemo::TMemo(QPlainTextEdit* view, int maxLines, std::size_t maxBytes)
    : view_(view),
      maxLines_(static_cast<std::size_t>(std::max(0, maxLines))),
      maxBytes_(maxBytes),
      frame_(new QTimer(view)),
      watcher_(new Watcher(this, view)) {
    // The layout's text.
    const QTextDocument* document = view->document();
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
        lines_.push_back(LineBytes(block));
    unchanged_ = lines_.size();
    CountBytes();
    // A bounded view drops its oldest lines for good: an undo history would
    // keep every line ever shown.
    if (maxLines_ > 0 || maxBytes_ > 0) view->setUndoRedoEnabled(false);
    frame_->setSingleShot(true);
    frame_->setInterval(1000 / 60);
    QObject::connect(frame_, &QTimer::timeout, view, [this] { CatchUp(); });
    contentsChanged_ = QObject::connect(view->document(), &QTextDocument::contentsChange,
                                        [this](int position, int, int charsAdded) {
                                            if (!syncing_) TakeBackUserEdit(position, charsAdded);
                                        });
    textChanged_ = QObject::connect(view, &QPlainTextEdit::textChanged, [this] {
        if (!syncing_ && onChange_) onChange_();
    });
}

TMemo::~TMemo() {
    QObject::disconnect(textChanged_);
    QObject::disconnect(contentsChanged_);
    if (view_) {
        delete watcher_;
        delete frame_;
    }
}

void TMemo::Changed(std::size_t firstChanged) {
    unchanged_ = std::min(unchanged_, firstChanged - std::min(firstChanged, MarkLines()));
    if (!frame_->isActive()) frame_->start();
}

void TMemo::CountBytes() {
    bytes_ = 0;
    for (const std::string& line : lines_) bytes_ += line.size();
}

void TMemo::Clear() {
    lines_.assign(1, std::string());
    bytes_ = 0;
    marked_ = false;
    rebuild_ = true;
    Changed(0);
}

void TMemo::Append(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    // A last line the user left unfinished stays as it is.
    if (!lines_.back().empty()) lines_.emplace_back();
    Changed(lines_.size() - 1);
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find("\r\n", from);
        lines_.back().assign(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        bytes_ += lines_.back().size();
        lines_.emplace_back();
        if (end == std::string_view::npos) break;
        from = end + 2;
    }
    const auto over = [this] {
        const auto lines = static_cast<std::size_t>(Count()) - MarkLines();
        // The newest line stays, however long.
        return lines > 1 && ((maxLines_ > 0 && lines > maxLines_) ||
                             (maxBytes_ > 0 && bytes_ - (marked_ ? kDroppedLinesMark.size() : 0) > maxBytes_));
    };
    while (over()) {
        if (!marked_) {
            lines_.emplace_front(kDroppedLinesMark);
            bytes_ += kDroppedLinesMark.size();
            marked_ = true;
        }
        bytes_ -= lines_[1].size();
        lines_.erase(lines_.begin() + 1);
        // A line the document still holds goes from its front at the next catch-up.
        if (unchanged_ > 0) {
            --unchanged_;
            ++droppedInFront_;
        }
    }
}

void TMemo::Add(std::string_view line) {
    Append(line);
    if (onChange_) onChange_();
}

void TMemo::Show(std::string_view text) {
    Clear();
    Append(text);
}

void TMemo::Sync() { SyncPart(std::numeric_limits<std::size_t>::max()); }

void TMemo::CatchUp() {
    // A hidden widget catches up when it comes into sight.
    if (!view_ || !view_->isVisible()) return;
    // In parts, with the events that wait in between: under a flood of long
    // lines one edit for a frame's lines would hold the event loop too long.
    constexpr std::size_t kPartBytes = 32 * 1024;
    constexpr int kPartsMs = 4;
    QElapsedTimer spent;
    spent.start();
    while (!SyncPart(kPartBytes)) {
        if (spent.elapsed() >= kPartsMs) {
            QTimer::singleShot(0, frame_, [this] { CatchUp(); });
            return;
        }
    }
}

bool TMemo::SyncPart(std::size_t maxBytes) {
    if (!view_ || syncing_) return true;
    frame_->stop();
    const std::size_t realLines = lines_.size() - MarkLines();
    if (!rebuild_ && unchanged_ == realLines && droppedInFront_ == 0 && documentMarked_ == marked_) return true;
    syncing_ = true;
    QTextDocument* document = view_->document();
    const auto positionOf = [document](std::size_t block) {
        return document->findBlockByNumber(static_cast<int>(block)).position();
    };
    // The document's blocks from block on become the model's lines from line
    // on, as many as make maxBytes (one at least); returns their number.
    const auto replaceFrom = [&](std::size_t block, std::size_t line) {
        const int end = document->characterCount() - 1;
        // Past the document's last block (the user's unfinished line stays
        // and new ones follow it), the tail starts with a line break.
        const bool below = block >= static_cast<std::size_t>(document->blockCount());
        QString tail;
        std::size_t i = line;
        for (std::size_t bytes = 0; i < lines_.size() && (i == line || bytes < maxBytes); ++i) {
            if (i > line || below) tail += u'\n';
            AppendShownLine(tail, lines_[i]);
            bytes += lines_[i].size();
        }
        QTextCursor cursor(document);
        cursor.setPosition(below ? end : positionOf(block));
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.insertText(tail);
        return i - line;
    };
    std::size_t shown = 0;  // the model's lines (after the mark) that the document holds now
    if (unchanged_ == 0) {
        const std::size_t written = replaceFrom(0, 0);
        shown = written - std::min(written, MarkLines());
    } else {
        // The new lines go in first and the oldest go out after them, each an
        // edit of its own: in one edit, Qt lays out the whole document again.
        const std::size_t documentMark = documentMarked_ ? 1 : 0;
        shown = unchanged_;
        if (MarkLines() + unchanged_ < lines_.size())
            shown += replaceFrom(documentMark + droppedInFront_ + unchanged_, MarkLines() + unchanged_);
        if (droppedInFront_ > 0) {
            QTextCursor cursor(document);
            cursor.setPosition(positionOf(documentMark));
            cursor.setPosition(positionOf(documentMark + droppedInFront_), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        if (marked_ && !documentMarked_) {
            QTextCursor cursor(document);
            cursor.insertText(QString::fromLatin1(kDroppedLinesMark.data(), kDroppedLinesMark.size()) + u'\n');
        }
    }
    unchanged_ = shown;
    droppedInFront_ = 0;
    documentMarked_ = marked_;
    rebuild_ = false;
    syncing_ = false;
    // The view shows the end.
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    return shown == realLines;
}

void TMemo::TakeBackUserEdit(int position, int charsAdded) {
    // The document held the model when the user began (it catches up before
    // every input), so the blocks the edit touched replace as many lines as
    // they were before it.
    const QTextDocument* document = view_->document();
    const int first = document->findBlock(position).blockNumber();
    const int last = document->findBlock(position + charsAdded).blockNumber();
    const long delta = static_cast<long>(document->blockCount()) - static_cast<long>(lines_.size());
    const long oldLast = last - delta;
    if (first < 0 || last < first || oldLast < first - 1 || oldLast >= static_cast<long>(lines_.size())) {
        lines_.clear();
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
            lines_.push_back(LineBytes(block));
    } else {
        lines_.erase(lines_.begin() + first, lines_.begin() + oldLast + 1);
        std::vector<std::string> taken;
        for (QTextBlock block = document->findBlockByNumber(first); block.isValid() && block.blockNumber() <= last;
             block = block.next())
            taken.push_back(LineBytes(block));
        lines_.insert(lines_.begin() + first, taken.begin(), taken.end());
    }
    if (lines_.empty()) lines_.emplace_back();
    CountBytes();
    marked_ = marked_ && lines_.front() == kDroppedLinesMark;
    documentMarked_ = marked_;
    unchanged_ = lines_.size() - MarkLines();
    droppedInFront_ = 0;
}

std::string TMemo::Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines_[i];
    }
    return text;
}

int TMemo::Count() const { return static_cast<int>(lines_.size() - (lines_.back().empty() ? 1 : 0)); }

void TMemo::SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

}  // namespace tirv
