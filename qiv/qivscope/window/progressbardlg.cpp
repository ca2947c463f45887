/*
 * Builds a modeless window holding a title label and a progress bar, which callers fill through
 * the public pointers.
 */
#include "qiv/qivscope/window/progressbardlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace qiv {

TFormProgressBarDialog::TFormProgressBarDialog(QWidget *parent) : QDialog(parent)
{
  setWindowTitle("Operation progress");
  setModal(false);
  auto *layout = new QVBoxLayout(this);
  LabelTitle = new QLabel(this);
  ProgressBar = new QProgressBar(this);
  layout->addWidget(LabelTitle);
  layout->addWidget(ProgressBar);
  resize(360, 90);
}

}  // namespace qiv
