// The small window shown while a file is being opened.
#pragma once

#include <QDialog>

class QLabel;

namespace qiv {

class TProgressDialog : public QDialog {
  Q_OBJECT

public:
  explicit TProgressDialog(QWidget *parent = nullptr);

  QLabel *LabelStatus;
};

}  // namespace qiv
