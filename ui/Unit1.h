#pragma once
// The program's one window: the layout of Unit1.ui and the two text views.

#include <QWidget>

#include "Controls.h"
#include "ui_Unit1.h"

namespace tirv {

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    Ui::TForm1 ui;  // every control of the layout, by its name
    TMemo Memo1;    // the reply view
    TMemo Memo2;    // the stream log

protected:
    // Only the status bar follows the window's size.
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace tirv
