#pragma once
// The rows of an imported file that were not taken, each with why.

#include <QDialog>
#include <string>
#include <vector>

namespace tirv::fleetui {

class ImportProblemsDialog : public QDialog {
    Q_OBJECT

public:
    ImportProblemsDialog(QWidget* parent, const QString& fileName, const std::vector<std::string>& problems);
};

}  // namespace tirv::fleetui
