/*
 * Builds a fixed-size, disabled dialog with a bare title bar and one centred status label, whose
 * text the caller sets to say what is happening.
 */
#include "qiv/editor/window/progressdlg.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qiv {

TProgressDialog::TProgressDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
  setWindowTitle("File operation");
  setFixedSize(274, 72);
  setEnabled(false);
  auto *layout = new QVBoxLayout(this);
  LabelStatus = new QLabel(this);
  LabelStatus->setAlignment(Qt::AlignCenter);
  layout->addWidget(LabelStatus);
}

}  // namespace qiv
