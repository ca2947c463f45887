// The file-open dialog of the editor: an existing file, and a box to open it
// read-only, ticked at first.
#pragma once

#include <QFileDialog>

class QCheckBox;

namespace qiv {

class TOpenDialog : public QFileDialog {
  Q_OBJECT

public:
  explicit TOpenDialog(QWidget *parent);

  QCheckBox *ReadOnlyBox;
};

}  // namespace qiv
