// The question asked before a copy or move replaces an existing file.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qiv {

// Modal results of the overwrite dialog.
constexpr int mrCancel = 2;
constexpr int mrYes = 3;
constexpr int mrNo = 4;
constexpr int mrYesToAll = 10;

class TOverwriteDialog : public QDialog {
  Q_OBJECT

public:
  explicit TOverwriteDialog(QWidget *parent = nullptr);

  // Escape and the window's close button answer Cancel.
  void reject() override;

  QLabel *LabelText;  // the name of the file
  QPushButton *YesBtn;
  QPushButton *NoBtn;
  QPushButton *BtnYesToAll;
  QPushButton *CancelBtn;
};

}  // namespace qiv
