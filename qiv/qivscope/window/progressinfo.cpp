/*
 * A modeless status window for file commands that stays disabled while unused. Calls go Start, any
 * number of SetStatus calls, then Finish.
 */
#include "qiv/qivscope/window/progressinfo.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qiv {

TProgressDialog::TProgressDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
  // No border icons: a running command is not closed from here.
  setWindowTitle("File operation");
  setModal(false);
  auto *layout = new QVBoxLayout(this);
  LabelStatus = new QLabel(this);
  LabelStatus->setMinimumWidth(420);
  LabelStatus->setWordWrap(true);
  layout->addWidget(LabelStatus);
  resize(460, 70);
  setEnabled(false);
}

void TProgressDialog::Start()
{
  setEnabled(true);
  LabelStatus->clear();
  // Without a parent widget the window keeps its current position.
  if (QWidget *owner = parentWidget())
    move(owner->geometry().center() - rect().center());
  show();
  // Painting synchronously shows the cleared window without waiting for the event loop.
  repaint();
}

void TProgressDialog::SetStatus(const QString &text)
{
  LabelStatus->setText(text);
  repaint();
}

void TProgressDialog::Finish()
{
  hide();
  setEnabled(false);
}

}  // namespace qiv
