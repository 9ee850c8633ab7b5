#include "fleet-ui/ImportProblemsDialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "fleet-ui/DialogParts.h"
#include "fleet-ui/EngineTexts.h"

namespace tirv::fleetui {

ImportProblemsDialog::ImportProblemsDialog(QWidget* parent, const QString& fileName, const std::vector<std::string>& problems)
    : QDialog(parent) {
    NameDialog(this, "importProblemsDialog", tr("Rows not taken from %1").arg(fileName));
    auto* layout = new QVBoxLayout(this);
    auto* list = new QPlainTextEdit(this);
    list->setObjectName("importProblemsText");
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    QStringList lines;
    for (const std::string& problem : problems) lines << EngineText(problem);
    list->setPlainText(lines.join('\n'));
    layout->addWidget(list);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setText(tr("Close"));
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(close);
    resize(640, 300);
    FitDialog(this);
}

}  // namespace tirv::fleetui
