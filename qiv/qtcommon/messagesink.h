// Every message box and modal dialog of the programs goes through one sink,
// so that tests answer as a user would without a modal loop.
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
  // An error box (critical style) with one OK button.
  virtual void Critical(QWidget *parent, const QString &caption, const QString &text);
  // Shows a dialog modally; its result (QDialog::Accepted or Rejected, or
  // the code the dialog ended with).
  virtual int ExecDialog(QDialog &dialog);
  // A question box (information style) with Yes, the default, and No, also
  // on Escape; true for Yes.
  virtual bool Question(QWidget *parent, const QString &caption, const QString &text);
  // The input box: value comes in as the proposed text and goes out as the
  // answer; false when it was cancelled.
  virtual bool InputQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value);
  // The folder-selection dialog; empty when it was cancelled.
  virtual QString SelectDirectory(QWidget *parent, const QString &caption);
};

// The sink in use: the message boxes unless a test installed its own.
TMessageSink &MessageSink();

// Installs sink (nullptr restores the message boxes); the caller keeps it
// alive while installed.
void SetMessageSink(TMessageSink *sink);

}  // namespace qiv
