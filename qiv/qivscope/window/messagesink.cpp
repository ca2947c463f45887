/*
 * Routes messages and modal dialogs through one replaceable sink. The built-in sink shows Qt
 * message boxes and runs dialogs with exec.
 */
#include "qiv/qivscope/window/messagesink.h"

#include <QDialog>
#include <QMessageBox>

namespace qiv {

namespace {

TMessageSink boxes;
TMessageSink *current = &boxes;

}  // namespace

void TMessageSink::Information(QWidget *parent, const QString &caption, const QString &text)
{
  QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}

void TMessageSink::Critical(QWidget *parent, const QString &caption, const QString &text)
{
  QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
}

int TMessageSink::ExecDialog(QDialog &dialog) { return dialog.exec(); }

TMessageSink &MessageSink() { return *current; }

// A null sink puts the built-in one back. Any other sink stays owned by the caller and must
// outlive its time as current.
void SetMessageSink(TMessageSink *sink) { current = sink == nullptr ? &boxes : sink; }

}  // namespace qiv
