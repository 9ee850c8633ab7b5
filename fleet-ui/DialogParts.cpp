/*
 * Sets up the widgets that dialogs share. The object name is a separate string from the shown
 * text, so a widget can be found by name whatever language the window runs in. Widgets made here
 * get the caller's widget as Qt parent, which deletes them with itself. FitDialog measures the
 * finished layout, so contents and title have to be in place before it runs.
 */
#include "fleet-ui/DialogParts.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLayout>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>

#include "fleet-ui/DevicesModel.h"
#include "fleet-ui/EngineTexts.h"

namespace tirv::fleetui {

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(text);
    return button;
}

QSpinBox* Spin(const char* name, long long lo, long long hi, long long value, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // The range comes before the value: a new spin box holds 0 to 99 and would cut a larger value
    // to 99. Limits and value are narrowed to int, so they have to fit in one.
    spin->setRange(static_cast<int>(lo), static_cast<int>(hi));
    spin->setValue(static_cast<int>(value));
    return spin;
}

void NameDialog(QDialog* dialog, const char* name, const QString& title) {
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
}

void FitDialog(QDialog* dialog) {
    QLayout* layout = dialog->layout();
    // The dialog must have its layout by now. Activating it makes the sizes read below count a
    // text that has just changed.
    layout->activate();
    // The title bar's font may be larger than the dialog's: room for the icon and buttons too.
    const int titleWidth = dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()) * 5 / 4 + 120;
    // A title 200 pixels wide asks for 200 * 5 / 4 + 120 = 370.
    dialog->setMinimumWidth(std::max(titleWidth, layout->minimumSize().width()));
    const int width = std::max({dialog->width(), dialog->minimumWidth(), layout->sizeHint().width()});
    // The width is settled first because a wrapped label needs fewer lines in a wider dialog. The
    // resize below only ever enlarges.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
    dialog->resize(width, std::max(dialog->height(), height));
}

QDialogButtonBox* OkCancel(QDialog* dialog, const char* ok, const char* cancel) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // The window's own texts, with mnemonics, in its language.
    buttons->button(QDialogButtonBox::Ok)->setText(QCoreApplication::translate("DialogParts", "&OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QCoreApplication::translate("DialogParts", "&Cancel"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::fromLatin1(ok));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::fromLatin1(cancel));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QMessageBox* Ask(QWidget* parent, const char* name, const QString& title, const QString& text, const QString& yes,
                 const QString& no, std::function<void()> confirmed) {
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* go = box->addButton(yes, QMessageBox::AcceptRole);
    go->setObjectName("askYesButton");
    QPushButton* stay = box->addButton(no, QMessageBox::RejectRole);
    stay->setObjectName("askNoButton");
    // Enter picks the button that does nothing.
    box->setDefaultButton(stay);
    // With parent as the context, confirmed is not called once parent is gone. Escape or the other
    // button never reaches it.
    QObject::connect(go, &QPushButton::clicked, parent, std::move(confirmed));
    // Returns at once; the answer comes later through confirmed. The returned box is valid only
    // until it closes.
    box->open();
    return box;
}

void AddRow(QTableWidget* table, const QStringList& cells) {
    const int row = table->rowCount();
    table->insertRow(row);
    for (int i = 0; i < cells.size(); ++i) table->setItem(row, i, new QTableWidgetItem(cells[i]));
}

QString SettingTitle(Field field) { return DevicesModel::ColumnTitle(DevicesModel::ColumnOf(field)); }

QString CountsText(const StatusCounts& counts) {
    QString text;
    for (const auto& [status, count] : counts) text += (text.isEmpty() ? "" : ", ") + QString::number(count) + " " + StatusText(status);
    return text;
}

}  // namespace tirv::fleetui
