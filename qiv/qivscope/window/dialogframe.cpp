/*
 * Parents the three buttons to dialog and installs a vertical layout on it, so the dialog owns all
 * that is made here; OK and Cancel end it through accept and reject.
 */
#include "qiv/qivscope/window/dialogframe.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

namespace qiv {

TDialogButtons FrameTabbedDialog(QDialog &dialog, QTabWidget *pages)
{
  TDialogButtons b{new QPushButton("OK", &dialog), new QPushButton("Cancel", &dialog),
                   new QPushButton("&Help", &dialog)};
  b.OK->setDefault(true);
  b.Help->setEnabled(false);
  QObject::connect(b.OK, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(b.Cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  auto *buttons = new QHBoxLayout;
  // The stretch before the buttons pushes them to the right edge.
  buttons->addStretch();
  buttons->addWidget(b.OK);
  buttons->addWidget(b.Cancel);
  buttons->addWidget(b.Help);
  auto *layout = new QVBoxLayout(&dialog);
  layout->addWidget(pages);
  layout->addLayout(buttons);
  return b;
}

}  // namespace qiv
