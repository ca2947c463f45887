#include "qiv/editor/window/opendialog.h"

#include <QCheckBox>
#include <QGridLayout>

namespace qiv {

TOpenDialog::TOpenDialog(QWidget *parent) : QFileDialog(parent)
{
  // The read-only box lives in the dialog itself, which only Qt's own dialog
  // allows.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  ReadOnlyBox = new QCheckBox("Open as read-only", this);
  ReadOnlyBox->setChecked(true);
  if (auto *grid = qobject_cast<QGridLayout *>(layout()))
    grid->addWidget(ReadOnlyBox, grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace qiv
