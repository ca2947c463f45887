// The modeless progress dialog of long commands: a title and a bar, shown
// while the main window is disabled.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qiv {

class TFormProgressBarDialog : public QDialog {
  Q_OBJECT

public:
  explicit TFormProgressBarDialog(QWidget *parent = nullptr);

  QLabel *LabelTitle;
  QProgressBar *ProgressBar;
};

}  // namespace qiv
