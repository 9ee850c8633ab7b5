#include "Unit1.h"

#include <QIcon>
#include <QLabel>
#include <QResizeEvent>

// The icons live in this static library; the linker keeps them only when
// something calls their initialiser.
static void InitIcons() { Q_INIT_RESOURCE(Icons); }

namespace tirv {
namespace {

// The layout must exist before the text views are wrapped, and both are
// members, so the layout is built in the first member's initialiser.
Ui::TForm1& SetUp(Ui::TForm1& ui, QWidget* form) {
    ui.setupUi(form);
    UseDesignPixelFonts(form);
    UseDesignIndicators(form);
    // Labels take the width of their text in the font they are drawn with;
    // the status bar's panels keep theirs.
    for (QLabel* label : form->findChildren<QLabel*>())
        if (label->parentWidget() != ui.StatusBar1) SetLabelCaption(label, label->text());
    return ui;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), Memo1(SetUp(ui, this).Memo1), Memo2(ui.Memo2) {
    InitIcons();
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/tirv16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/tirv32.png"), QSize(32, 32));
    setWindowIcon(icon);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int barHeight = ui.StatusBar1->height();
    ui.StatusBar1->setGeometry(0, height() - barHeight, width(), barHeight);
}

}  // namespace tirv
