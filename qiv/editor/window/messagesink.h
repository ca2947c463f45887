// Every message box and modal dialog of the editor goes through one sink, so
// that tests answer as a user would without a modal loop.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace qiv {

class TMessageSink {
public:
  virtual ~TMessageSink() = default;
  // An information box with one OK button; an empty caption shows none.
  virtual void Information(QWidget *parent, const QString &caption, const QString &text);
  // A warning box with one OK button.
  virtual void Warning(QWidget *parent, const QString &caption, const QString &text);
  // Shows a dialog modally; its result (QDialog::Accepted or Rejected).
  virtual int ExecDialog(QDialog &dialog);
};

// The sink in use: the message boxes unless a test installed its own.
TMessageSink &MessageSink();

// Installs sink (nullptr restores the message boxes); the caller keeps it
// alive while installed.
void SetMessageSink(TMessageSink *sink);

}  // namespace qiv
