/*
 * Shows Qt message boxes and runs dialogs modally through a replaceable sink object; a file-level
 * pointer picks the sink that MessageSink returns, starting on the built-in box sink.
 */
#include "qiv/editor/window/messagesink.h"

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

void TMessageSink::Warning(QWidget *parent, const QString &caption, const QString &text)
{
  QMessageBox::warning(parent, caption, text, QMessageBox::Ok);
}

int TMessageSink::ExecDialog(QDialog &dialog) { return dialog.exec(); }

TMessageSink &MessageSink() { return *current; }

// A null argument falls back to the box sink, so current is never null and MessageSink can always
// dereference it.
void SetMessageSink(TMessageSink *sink) { current = sink == nullptr ? &boxes : sink; }

}  // namespace qiv
