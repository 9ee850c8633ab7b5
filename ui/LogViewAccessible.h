#pragma once
// What assistive technology reads of the stream log: its lines as one text
// (each row as the view shows it, rows apart by "\n"), the selected rows as
// the selection, the caret at the start of the row the selection moves with
// (without one: the last row). Installed for every TLogView.

#include <QAccessibleWidget>

namespace tirv {

class TLogView;

class TLogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TLogViewAccessible(TLogView* view);

    // The factory Qt asks for a TLogView's interface.
    static QAccessibleInterface* Create(const QString& className, QObject* object);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    TLogView* View() const;
    // Where each row starts in the text, and one entry more: the text's end.
    std::vector<int> Starts() const;
    // The row an offset lies in.
    std::size_t RowAtOffset(int offset) const;
};

}  // namespace tirv
