// The small window that shows the file a file command is handling.
#pragma once

#include <QDialog>

class QLabel;

namespace qiv {

class TProgressDialog : public QDialog {
  Q_OBJECT

public:
  explicit TProgressDialog(QWidget *parent = nullptr);

  // Enables the window and shows it centred on its parent.
  void Start();
  // Shows text and repaints at once.
  void SetStatus(const QString &text);
  // Hides the window and disables it.
  void Finish();

  QLabel *LabelStatus;
};

}  // namespace qiv
