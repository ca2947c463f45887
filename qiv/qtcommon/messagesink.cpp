/*
 * Implements the default sink with Qt's modal boxes and dialogs, and keeps a pointer to the sink
 * in use. That pointer starts at a file-local default and is swapped by SetMessageSink. Callers
 * reach boxes only through MessageSink(), so an installed sink replaces all of them at once.
 */
#include "qiv/qtcommon/messagesink.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace qiv {

namespace {

TMessageSink boxes;
// Never null: SetMessageSink maps nullptr back to the default, so MessageSink() can always
// dereference it.
TMessageSink *current = &boxes;

}  // namespace

void TMessageSink::Information(QWidget *parent, const QString &caption, const QString &text)
{
  QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}

void TMessageSink::Warning(QWidget *parent, const QString &caption, const QString &text)
{
  QMessageBox::warning(parent, caption, text, QMessageBox::Ok);
}

void TMessageSink::Critical(QWidget *parent, const QString &caption, const QString &text)
{
  QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
}

int TMessageSink::ExecDialog(QDialog &dialog) { return dialog.exec(); }

bool TMessageSink::Question(QWidget *parent, const QString &caption, const QString &text)
{
  QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool TMessageSink::InputQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value)
{
  bool ok = false;
  const QString answer = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
  // On Cancel, value keeps the proposed text, so the caller still holds it.
  if (ok)
    value = answer;
  return ok;
}

QString TMessageSink::SelectDirectory(QWidget *parent, const QString &caption)
{
  return QFileDialog::getExistingDirectory(parent, caption);
}

TMessageSink &MessageSink() { return *current; }

void SetMessageSink(TMessageSink *sink) { current = sink == nullptr ? &boxes : sink; }

}  // namespace qiv
