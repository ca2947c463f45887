// The explorer's about box: product, version, maker and contact.
#pragma once

#include <QDialog>

class QLabel;

namespace qiv {

constexpr int QIVSCOPE_MAJOR_VERSION = 0;
constexpr int QIVSCOPE_MINOR_VERSION = 9;
constexpr int QIVSCOPE_PATCH_VERSION = 1;

class TAboutbox : public QDialog {
  Q_OBJECT

public:
  explicit TAboutbox(QWidget *parent = nullptr);

  QLabel *ProductName;
  QLabel *Version;
  QLabel *Maker;
  QLabel *Contact;
};

}  // namespace qiv
