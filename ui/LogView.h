#pragma once
// The stream log's view: its lines in a ring of its own, only the lines in
// sight laid out and drawn.

#include <QAbstractScrollArea>
#include <QTextLayout>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/LineRing.h"

class QMenu;
class QTimer;

namespace tirv {

// A read-only view of many lines, Windows-1251 at the QString boundary, as
// TMemo shows them: a text's CR LF starts a new line, a lone CR or LF is
// drawn as its control picture, long lines wrap at the view's width. Its text
// is its lines, each followed by CR LF. The user selects whole lines (click,
// Shift+click, drag, Ctrl+A) and copies them (Ctrl+C, the context menu).
// The view follows the end as lines arrive, unless the user has scrolled
// up; scrolling back to the end follows it again.
//
// Adding a line costs a copy of its bytes; the scroll bar and the drawing
// catch up once a frame, and only the lines in sight are laid out.
class TLogView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr std::string_view kDroppedLinesMark = LineRing::kDroppedLinesMark;

    explicit TLogView(QWidget* parent = nullptr);
    ~TLogView() override;

    // Bounds the lines kept (0: no limit); the oldest give way and the first
    // line says that some have.
    void SetLimits(std::size_t maxLines, std::size_t maxBytes);

    // Empties the view, without signalling a change.
    void Clear();
    // Appends the text up to its first NUL as a line (several lines if it
    // holds CR LF) below everything the view holds; signals one change.
    void Add(std::string_view text);
    // Empties the view and adds each line of the text (lines end with "\n");
    // for the layout's text, which signals nothing.
    void setPlainText(const QString& text);

    std::string Text() const { return ring_.Text(); }
    std::string FirstLine() const { return ring_.Rows() ? std::string(ring_.Row(0)) : std::string(); }
    int Count() const { return static_cast<int>(ring_.Rows()); }
    std::size_t Bytes() const { return ring_.Bytes(); }
    // A row as the view draws it.
    QString ShownRow(std::size_t row) const;
    // The text the view has laid out to draw a row.
    QString LaidOutRow(std::size_t row);

    // Runs on every Add(). Pass a guarded handler.
    void SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

    // The selected rows, first and last (inclusive); false when none.
    bool Selection(std::size_t& first, std::size_t& last) const;
    void SelectRows(std::size_t first, std::size_t last);
    void ClearSelection();
    // The row the selection moves with (Shift+click, a drag); false when none.
    bool CaretRow(std::size_t& row) const;
    // Scrolls the row into sight at the top.
    void ShowRow(std::size_t row) { ScrollToRow(row); }
    void selectAll();
    // The selected rows as shown, joined by line breaks; to the clipboard.
    QString SelectedText() const;
    void copy() const;
    // Whether the view keeps the last line in sight as lines arrive.
    bool FollowsEnd() const { return follow_; }
    // The first row in sight (partly, perhaps).
    std::size_t TopRow();
    // The row drawn at y of the viewport; -1 below the last.
    long RowAt(int y);
    // Where a row is drawn in the viewport; empty when it is out of sight.
    QRect RowRect(std::size_t row);
    // The menu the context menu shows: Copy, Select All.
    QMenu* createStandardContextMenu();

    // The scroll bar catches up with the lines now (else once a frame).
    void Sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    std::uint64_t EndPosition() const { return ring_.FirstPosition() + ring_.Rows(); }
    // The row at a position, clamped to the rows there are.
    std::size_t RowOf(std::uint64_t position) const;
    struct Laid {
        QTextLayout layout;
        int height = 0;
    };
    Laid& LayoutOf(std::uint64_t position);
    int HeightOf(std::uint64_t position) { return LayoutOf(position).height; }
    int TextWidth() const;
    // Where the view starts drawing: the top row's position and how far its
    // top lies above the viewport's (the end's place while following).
    void Place(std::uint64_t& top, int& offset);
    // The place that shows the end: the last row's bottom at the viewport's
    // bottom, or the first row at its top while the rows do not fill it.
    void EndPlace(std::uint64_t& top, int& offset);
    // The position of the row at y of the viewport; EndPosition() below the last.
    std::uint64_t PositionAt(int y);
    void ScrollByPixels(int dy);
    void ScrollToRow(std::size_t row);
    void Follow();
    void Changed();
    void ForgetLayouts();
    void ExtendSelectionTo(const QPoint& point);
    // After the anchor or the end of the selection moved.
    void SelectionMoved();

    LineRing ring_{0, 0};
    std::function<void()> onChange_;
    // The place while not following: the top row's position and offset.
    std::uint64_t top_ = 0;
    int offset_ = 0;
    bool follow_ = true;
    bool settingBar_ = false;
    // The selection: anchor and end positions; none when !selected_.
    bool selected_ = false;
    bool fromMark_ = false;  // the selection began at the dropped-lines note
    std::uint64_t anchor_ = 0;
    std::uint64_t cursor_ = 0;
    bool dragging_ = false;
    QPoint dragPoint_;
    QTimer* frame_;
    QTimer* dragScroll_;
    // Laid-out rows by position, for the width they were laid out at.
    std::unordered_map<std::uint64_t, std::unique_ptr<Laid>> layouts_;
    int layoutWidth_ = -1;
};

}  // namespace tirv
