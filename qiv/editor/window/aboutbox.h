// The editor's about box: product name and version.
#pragma once

#include <QDialog>

class QLabel;

namespace qiv {

// The _CHAR constants spell these same numbers as single characters for the about box label; keep
// both sets in step.
constexpr int QIVSCRIBE_MAJOR_VERSION = 0;
constexpr int QIVSCRIBE_MINOR_VERSION = 5;
constexpr int QIVSCRIBE_PATCH_VERSION = 2;
constexpr char QIVSCRIBE_MAJOR_VERSION_CHAR = '0';
constexpr char QIVSCRIBE_MINOR_VERSION_CHAR = '5';
constexpr char QIVSCRIBE_PATCH_VERSION_CHAR = '2';

class TAboutbox : public QDialog {
  Q_OBJECT

public:
  explicit TAboutbox(QWidget *parent = nullptr);

  QLabel *ProductName;
  QLabel *VersionTitle;
  QLabel *Version;
};

}  // namespace qiv
