#pragma once
// The small parts the fleet window and its dialogs are built of: named
// buttons and spin boxes, OK and Cancel, a question that deletes itself, a
// row of cells, a status count as text.

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "fleet/Fields.h"
#include "fleet-ui/Journal.h"

class QDialog;
class QDialogButtonBox;
class QMessageBox;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace tirv::fleetui {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

QPushButton* Button(const QString& text, const char* name, QWidget* parent);
QSpinBox* Spin(const char* name, long long lo, long long hi, long long value, QWidget* parent);

// A dialog opened without a nested event loop deletes itself when closed.
void NameDialog(QDialog* dialog, const char* name, const QString& title);

// The dialog at least as large as its contents need and as wide as its title
// (with room for the title bar's icon and buttons); a wrapped label's lines
// counted at the dialog's width. Called once it is built, and when a text in
// it grows.
void FitDialog(QDialog* dialog);

// OK and Cancel with object names of their own.
QDialogButtonBox* OkCancel(QDialog* dialog, const char* ok, const char* cancel);

// A question with a button that does it and one that does not; it deletes itself.
QMessageBox* Ask(QWidget* parent, const char* name, const QString& title, const QString& text, const QString& yes,
                 const QString& no, std::function<void()> confirmed);

// A row of cells below a table's last.
void AddRow(QTableWidget* table, const QStringList& cells);

// A setting's name as the devices table's header shows it.
QString SettingTitle(Field field);

// Statuses and their counts as "2 ok, 1 mismatch".
QString CountsText(const StatusCounts& counts);

}  // namespace tirv::fleetui
