#include "ui/LogView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

#include "ui/CodePage.h"
#include "ui/LogViewAccessible.h"
#include "ui/TextView.h"

namespace tirv {
namespace {

// The space between the text and the view's left and right edges, as a
// text document keeps it.
constexpr int kMargin = 4;
// Laid-out rows kept above and below those in sight, for the next scroll:
// a row of 8,192 characters takes about 200 KB laid out.
constexpr std::uint64_t kKeptAround = 8;

}  // namespace

TLogView::TLogView(QWidget* parent) : QAbstractScrollArea(parent), frame_(new QTimer(this)), dragScroll_(new QTimer(this)) {
    // Assistive technology reads the log's lines, selection and caret line.
    static const bool accessible = (QAccessible::installFactory(&TLogViewAccessible::Create), true);
    (void)accessible;
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    frame_->setSingleShot(true);
    frame_->setInterval(1000 / 60);
    connect(frame_, &QTimer::timeout, this, &TLogView::Sync);
    dragScroll_->setInterval(50);
    connect(dragScroll_, &QTimer::timeout, this, [this] {
        const int y = dragPoint_.y();
        const int h = viewport()->height();
        if (y < 0) ScrollByPixels(std::min(-1, y));
        else if (y >= h) ScrollByPixels(std::max(1, y - h + 1));
        ExtendSelectionTo(dragPoint_);
    });
}

TLogView::~TLogView() = default;

void TLogView::SetLimits(std::size_t maxLines, std::size_t maxBytes) {
    ring_.SetLimits(maxLines, maxBytes);
    Changed();
}

void TLogView::Clear() {
    ring_.Clear();
    selected_ = false;
    dragging_ = false;
    follow_ = true;
    top_ = offset_ = 0;
    ForgetLayouts();
    Changed();
}

void TLogView::Add(std::string_view text) {
    ring_.Append(text);
    Changed();
    if (onChange_) onChange_();
}

void TLogView::setPlainText(const QString& text) {
    Clear();
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (const QString& line : lines) ring_.Append(ToCp1251(line));
}

QString TLogView::LaidOutRow(std::size_t row) {
    return row < ring_.Rows() ? LayoutOf(ring_.FirstPosition() + row).layout.text() : QString();
}

QString TLogView::ShownRow(std::size_t row) const {
    QString shown;
    if (row < ring_.Rows()) AppendShownLine(shown, ring_.Row(row));
    return shown;
}

void TLogView::Changed() {
    // A hidden view catches up when it comes into sight.
    if (isVisible() && !frame_->isActive()) frame_->start();
}

void TLogView::ForgetLayouts() { layouts_.clear(); }

std::size_t TLogView::RowOf(std::uint64_t position) const {
    const std::uint64_t first = ring_.FirstPosition();
    if (position < first) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(position - first, ring_.Rows()));
}

int TLogView::TextWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

TLogView::Laid& TLogView::LayoutOf(std::uint64_t position) {
    if (layoutWidth_ != TextWidth()) {
        ForgetLayouts();
        layoutWidth_ = TextWidth();
    }
    // The note takes the position of the last line dropped: it has a key of
    // its own, so that it never finds that line's layout.
    const bool mark = ring_.Marked() && position == ring_.FirstPosition();
    std::unique_ptr<Laid>& laid = layouts_[mark ? std::numeric_limits<std::uint64_t>::max() : position];
    if (!laid) {
        laid = std::make_unique<Laid>();
        QTextLayout& layout = laid->layout;
        layout.setText(ShownRow(RowOf(position)));
        layout.setFont(font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        const int lineSpacing = fontMetrics().lineSpacing();
        int y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(layoutWidth_);
            line.setPosition(QPointF(0, y));
            y += std::max(lineSpacing, static_cast<int>(line.height() + 0.5));
        }
        layout.endLayout();
        laid->height = std::max(y, lineSpacing);
    }
    return *laid;
}

void TLogView::Place(std::uint64_t& top, int& offset) {
    const std::uint64_t first = ring_.FirstPosition();
    if (follow_) {
        EndPlace(top, offset);
    } else {
        top = std::max(top_, first);
        offset = top_ < first ? 0 : offset_;
    }
}

void TLogView::EndPlace(std::uint64_t& top, int& offset) {
    const std::uint64_t first = ring_.FirstPosition();
    const int height = viewport()->height();
    int above = 0;
    for (std::uint64_t position = EndPosition(); position > first;) {
        --position;
        above += HeightOf(position);
        if (above >= height) {
            top = position;
            offset = above - height;
            return;
        }
    }
    top = first;
    offset = 0;
}

std::uint64_t TLogView::PositionAt(int y) {
    std::uint64_t position;
    int offset;
    Place(position, offset);
    for (int bottom = -offset; position < EndPosition(); ++position) {
        bottom += HeightOf(position);
        if (y < bottom) return position;
    }
    return EndPosition();
}

std::size_t TLogView::TopRow() {
    std::uint64_t top;
    int offset;
    Place(top, offset);
    return RowOf(top);
}

long TLogView::RowAt(int y) {
    const std::uint64_t position = PositionAt(y);
    return position < EndPosition() ? static_cast<long>(RowOf(position)) : -1;
}

QRect TLogView::RowRect(std::size_t row) {
    std::uint64_t position;
    int offset;
    Place(position, offset);
    const std::uint64_t wanted = ring_.FirstPosition() + row;
    for (int y = -offset; position < EndPosition() && y < viewport()->height(); ++position) {
        const int height = HeightOf(position);
        if (position == wanted) return QRect(0, y, viewport()->width(), height);
        y += height;
    }
    return {};
}

void TLogView::ScrollByPixels(int dy) {
    std::uint64_t top;
    int offset;
    Place(top, offset);
    const std::uint64_t first = ring_.FirstPosition();
    offset += dy;
    while (offset < 0 && top > first) offset += HeightOf(--top);
    offset = std::max(offset, 0);
    while (top + 1 < EndPosition() && offset >= HeightOf(top)) offset -= HeightOf(top++);
    // Down to the end (or past it) follows the end again.
    int below = -offset;
    for (std::uint64_t position = top; position < EndPosition() && below <= viewport()->height(); ++position)
        below += HeightOf(position);
    follow_ = below <= viewport()->height();
    top_ = top;
    offset_ = offset;
    Sync();
}

void TLogView::ScrollToRow(std::size_t row) {
    follow_ = false;
    top_ = ring_.FirstPosition() + row;
    offset_ = 0;
    ScrollByPixels(0);
}

void TLogView::Follow() {
    follow_ = true;
    Sync();
}

void TLogView::Sync() {
    frame_->stop();
    // A view that lays out rows but is never drawn (off screen) forgets them.
    if (layouts_.size() > 4 * kKeptAround + 1024) ForgetLayouts();
    // The bar counts rows: its value is the top row in sight, its maximum
    // the top row when the end is in sight.
    QScrollBar* bar = verticalScrollBar();
    std::uint64_t endTop;
    int endOffset;
    EndPlace(endTop, endOffset);
    const int lineSpacing = std::max(1, fontMetrics().lineSpacing());
    settingBar_ = true;
    bar->setRange(0, static_cast<int>(std::min<std::size_t>(RowOf(endTop), std::numeric_limits<int>::max())));
    bar->setPageStep(std::max(1, viewport()->height() / lineSpacing));
    bar->setSingleStep(1);
    bar->setValue(follow_ ? bar->maximum() : static_cast<int>(RowOf(std::max(top_, ring_.FirstPosition()))));
    settingBar_ = false;
    viewport()->update();
}

void TLogView::scrollContentsBy(int, int) {
    if (settingBar_) return;
    // The user moved the bar: its value is the top row; its end follows the end.
    QScrollBar* bar = verticalScrollBar();
    if (bar->value() >= bar->maximum()) {
        Follow();
        return;
    }
    follow_ = false;
    top_ = ring_.FirstPosition() + static_cast<std::uint64_t>(bar->value());
    offset_ = 0;
    viewport()->update();
}

void TLogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    std::uint64_t position;
    int offset;
    Place(position, offset);
    const std::uint64_t top = position;
    std::size_t first = 0, last = 0;
    const bool selection = Selection(first, last);
    const QPalette& colors = palette();
    const int height = viewport()->height();
    for (int y = -offset; position < EndPosition() && y < height; ++position) {
        Laid& laid = LayoutOf(position);
        const int rowHeight = laid.height;
        const std::size_t row = RowOf(position);
        const bool selected = selection && row >= first && row <= last;
        if (selected) painter.fillRect(QRect(0, y, viewport()->width(), rowHeight), colors.brush(QPalette::Highlight));
        painter.setPen(colors.color(selected ? QPalette::HighlightedText : QPalette::Text));
        laid.layout.draw(&painter, QPointF(kMargin, y));
        y += rowHeight;
    }
    // Rows out of sight are laid out again when they come back.
    const std::uint64_t keepFrom = top > kKeptAround ? top - kKeptAround : 0;
    std::erase_if(layouts_, [&](const auto& entry) {
        return entry.first < keepFrom || entry.first >= position + kKeptAround;
    });
}

void TLogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Sync();
}

void TLogView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    Sync();
}

void TLogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        ForgetLayouts();
        Sync();
    }
}

bool TLogView::Selection(std::size_t& first, std::size_t& last) const {
    if (!selected_ || ring_.Rows() == 0) return false;
    // The lines that have gone are no longer selected; the note is, when
    // the selection began at it.
    const std::uint64_t lines = ring_.FirstPosition() + (ring_.Marked() ? 1 : 0);
    const std::uint64_t from = std::max(std::min(anchor_, cursor_), lines);
    const std::uint64_t to = std::min(std::max(anchor_, cursor_), EndPosition() - 1);
    const bool mark = fromMark_ && ring_.Marked();
    const bool anyLine = from <= to && from < EndPosition();
    if (!mark && !anyLine) return false;
    first = mark ? 0 : RowOf(from);
    last = anyLine ? RowOf(to) : 0;
    return true;
}

void TLogView::SelectionMoved() {
    fromMark_ = ring_.Marked() && std::min(anchor_, cursor_) <= ring_.FirstPosition();
    viewport()->update();
    if (QAccessible::isActive()) {
        // Assistive technology follows the selection and the caret.
        QAccessibleTextSelectionEvent selection(this, 0, 0);
        if (auto* text = QAccessible::queryAccessibleInterface(this)->textInterface()) {
            int start = 0, end = 0;
            text->selection(0, &start, &end);
            selection.setSelection(start, end);
            QAccessible::updateAccessibility(&selection);
            QAccessibleTextCursorEvent cursor(this, text->cursorPosition());
            QAccessible::updateAccessibility(&cursor);
        }
    }
}

void TLogView::SelectRows(std::size_t first, std::size_t last) {
    selected_ = ring_.Rows() > 0;
    anchor_ = ring_.FirstPosition() + first;
    cursor_ = ring_.FirstPosition() + std::min(last, ring_.Rows() - 1);
    SelectionMoved();
}

void TLogView::ClearSelection() {
    selected_ = false;
    SelectionMoved();
}

bool TLogView::CaretRow(std::size_t& row) const {
    std::size_t first = 0, last = 0;
    if (!Selection(first, last)) return false;
    row = std::clamp(RowOf(cursor_), first, last);
    return true;
}

void TLogView::selectAll() {
    if (ring_.Rows() > 0) SelectRows(0, ring_.Rows() - 1);
}

QString TLogView::SelectedText() const {
    std::size_t first, last;
    if (!Selection(first, last)) return {};
    QString text;
    for (std::size_t row = first; row <= last; ++row) {
        if (row > first) text += u'\n';
        AppendShownLine(text, ring_.Row(row));
    }
    return text;
}

void TLogView::copy() const {
    std::size_t first, last;
    if (Selection(first, last)) QApplication::clipboard()->setText(SelectedText());
}

QMenu* TLogView::createStandardContextMenu() {
    // The texts of Qt's own text views, in whatever language Qt speaks.
    auto* menu = new QMenu(this);
    std::size_t first, last;
    QAction* copyAction = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this, &TLogView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(Selection(first, last));
    menu->addSeparator();
    QAction* all = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this, &TLogView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(ring_.Rows() > 0);
    return menu;
}

void TLogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool TLogView::event(QEvent* event) {
    // The view's own keys win over the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TLogView::keyPressEvent(QKeyEvent* event) {
    const int lineSpacing = fontMetrics().lineSpacing();
    const int page = std::max(lineSpacing, viewport()->height() - lineSpacing);
    if (event->matches(QKeySequence::Copy)) copy();
    else if (event->matches(QKeySequence::SelectAll)) selectAll();
    else if (event->matches(QKeySequence::MoveToPreviousLine)) ScrollByPixels(-lineSpacing);
    else if (event->matches(QKeySequence::MoveToNextLine)) ScrollByPixels(lineSpacing);
    else if (event->matches(QKeySequence::MoveToPreviousPage)) ScrollByPixels(-page);
    else if (event->matches(QKeySequence::MoveToNextPage)) ScrollByPixels(page);
    else if (event->matches(QKeySequence::MoveToStartOfDocument) || event->key() == Qt::Key_Home) ScrollToRow(0);
    else if (event->matches(QKeySequence::MoveToEndOfDocument) || event->key() == Qt::Key_End) Follow();
    else {
        event->ignore();
        return;
    }
    event->accept();
}

void TLogView::ExtendSelectionTo(const QPoint& point) {
    const std::uint64_t position = PositionAt(std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1)));
    if (ring_.Rows() == 0) return;
    cursor_ = std::min(std::max(position, ring_.FirstPosition()), EndPosition() - 1);
    SelectionMoved();
}

void TLogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || ring_.Rows() == 0) return;
    const std::uint64_t position = PositionAt(event->position().toPoint().y());
    if (!(event->modifiers() & Qt::ShiftModifier) || !selected_) {
        // A click below the last row selects nothing.
        selected_ = position < EndPosition();
        anchor_ = cursor_ = position;
        SelectionMoved();
    }
    if (selected_) ExtendSelectionTo(event->position().toPoint());
    dragging_ = selected_;
    viewport()->update();
}

void TLogView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    dragPoint_ = event->position().toPoint();
    ExtendSelectionTo(dragPoint_);
    const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
    if (outside && !dragScroll_->isActive()) dragScroll_->start();
    if (!outside) dragScroll_->stop();
}

void TLogView::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    dragScroll_->stop();
}

void TLogView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void TLogView::wheelEvent(QWheelEvent* event) {
    const int lines = QApplication::wheelScrollLines() * fontMetrics().lineSpacing();
    const QPoint pixels = event->pixelDelta();
    const int dy = !pixels.isNull() ? -pixels.y() : -event->angleDelta().y() * lines / 120;
    if (dy != 0) ScrollByPixels(dy);
    event->accept();
}

}  // namespace tirv
