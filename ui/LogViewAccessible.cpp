/*
 * Translates between character offsets in one joined text and the whole rows of a TLogView.
 * Starts() works out where the rows begin, RowAtOffset() searches that list, and the selection,
 * caret and scrolling methods pass the resulting rows to the view. Nothing is cached, so an offset
 * holds only until the view's lines change. text() joins the rows itself and must agree with
 * Starts() on a break of one character.
 */
#include "ui/LogViewAccessible.h"

#include <algorithm>
#include <vector>

#include "ui/LogView.h"

namespace tirv {

TLogViewAccessible::TLogViewAccessible(TLogView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

// The name is compared with its namespace, so renaming either must be followed here; null leaves
// the object to Qt's other factories.
QAccessibleInterface* TLogViewAccessible::Create(const QString& className, QObject* object) {
    auto* view = qobject_cast<TLogView*>(object);
    if (className != QLatin1String("tirv::TLogView") || view == nullptr) return nullptr;
    return new TLogViewAccessible(view);
}

TLogView* TLogViewAccessible::View() const { return static_cast<TLogView*>(widget()); }

// The text interface is a second base with its own address, so the cast must come before the
// conversion to void*.
void* TLogViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TLogViewAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

// Rows "ab", "" and "c" give 0, 3, 4, 5: each adds its length and one for the break, the last its
// length alone. An empty view gives just 0. Each call converts every row.
std::vector<int> TLogViewAccessible::Starts() const {
    std::vector<int> starts{0};
    const int rows = View()->Count();
    for (int row = 0; row < rows; ++row) {
        starts.push_back(starts.back() + static_cast<int>(View()->ShownRow(static_cast<std::size_t>(row)).size()) +
                         (row + 1 < rows ? 1 : 0));
    }
    return starts;
}

// With starts 0, 3, 4, 5, offset 2 gives row 0, and 3 gives row 1. Negative offsets give row 0, as
// does a view without rows.
std::size_t TLogViewAccessible::RowAtOffset(int offset) const {
    const std::vector<int> starts = Starts();
    // The last start at or before the offset; the end belongs to the last row.
    const auto after = std::upper_bound(starts.begin(), starts.end() - 1, offset);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - starts.begin() - 1, 0));
}

int TLogViewAccessible::selectionCount() const {
    std::size_t first = 0, last = 0;
    return View()->Selection(first, last) ? 1 : 0;
}

void TLogViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    std::size_t first = 0, last = 0;
    if (selectionIndex != 0 || !View()->Selection(first, last)) return;
    const std::vector<int> starts = Starts();
    *startOffset = starts[first];
    // The selection ends where its last row's text does (before the row break).
    *endOffset = starts[first] + static_cast<int>(View()->ShownRow(first).size());
    if (last > first) *endOffset = starts[last] + static_cast<int>(View()->ShownRow(last).size());
}

void TLogViewAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void TLogViewAccessible::removeSelection(int selectionIndex) {
    // The view selects whole rows only: an empty selection is none.
    if (selectionIndex == 0) View()->ClearSelection();
}

// Offsets may come in either order and widen to whole rows: 4 and 1 in "ab\n\nc" select rows 0 to
// 2.
void TLogViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0 || View()->Count() == 0) return;
    const std::size_t first = RowAtOffset(std::min(startOffset, endOffset));
    const std::size_t last = RowAtOffset(std::max(startOffset, endOffset));
    View()->SelectRows(first, last);
}

int TLogViewAccessible::cursorPosition() const {
    if (View()->Count() == 0) return 0;
    std::size_t row = 0;
    // The count was checked above, as subtracting from zero would give a huge index.
    if (!View()->CaretRow(row)) row = static_cast<std::size_t>(View()->Count() - 1);
    return Starts()[row];
}

void TLogViewAccessible::setCursorPosition(int position) {
    if (View()->Count() == 0) return;
    const std::size_t row = RowAtOffset(position);
    View()->SelectRows(row, row);
    View()->ShowRow(row);
}

QString TLogViewAccessible::text(int startOffset, int endOffset) const {
    QStringList rows;
    for (int row = 0; row < View()->Count(); ++row) rows << View()->ShownRow(static_cast<std::size_t>(row));
    const QString all = rows.join(QLatin1Char('\n'));
    // The end is settled first because std::clamp needs a lower bound no greater than the upper.
    if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return all.mid(startOffset, endOffset - startOffset);
}

int TLogViewAccessible::characterCount() const { return Starts().back(); }

// Every character of a row gets the whole row's rectangle, in screen coordinates.
QRect TLogViewAccessible::characterRect(int offset) const {
    // The row's place: the view lays out only the rows in sight.
    const QRect row = View()->RowRect(RowAtOffset(offset));
    if (row.isEmpty()) return {};
    return QRect(View()->viewport()->mapToGlobal(row.topLeft()), row.size());
}

// Only the height of the point counts: the answer is its row's start.
int TLogViewAccessible::offsetAtPoint(const QPoint& point) const {
    const long row = View()->RowAt(View()->viewport()->mapFromGlobal(point).y());
    return row < 0 ? -1 : Starts()[static_cast<std::size_t>(row)];
}

void TLogViewAccessible::scrollToSubstring(int startIndex, int /*endIndex*/) { View()->ShowRow(RowAtOffset(startIndex)); }

QString TLogViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = offset;
    return {};
}

}  // namespace tirv
