/*
 * Builds the fixed-size about dialog: a raised panel with the product name in bold and the version
 * beneath it, and an OK button that accepts the dialog.
 */
#include "qiv/editor/window/aboutbox.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qiv {

TAboutbox::TAboutbox(QWidget *parent) : QDialog(parent)
{
  setWindowTitle("About");
  setFixedSize(320, 240);
  auto *layout = new QVBoxLayout(this);
  auto *panel = new QFrame(this);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  auto *grid = new QGridLayout(panel);
  ProductName = new QLabel("Qivscribe", panel);
  QFont bold = ProductName->font();
  bold.setBold(true);
  ProductName->setFont(bold);
  VersionTitle = new QLabel("Version", panel);
  // Each part is a single char constant, so each shows as exactly one character; the current
  // values give "0.5.2".
  Version = new QLabel(QString("%1.%2.%3")
                           .arg(QIVSCRIBE_MAJOR_VERSION_CHAR)
                           .arg(QIVSCRIBE_MINOR_VERSION_CHAR)
                           .arg(QIVSCRIBE_PATCH_VERSION_CHAR),
                       panel);
  grid->addWidget(ProductName, 0, 0, 1, 2);
  grid->addWidget(VersionTitle, 1, 0);
  grid->addWidget(Version, 1, 1);
  // The empty third row and column take all spare room, which keeps the labels packed into the
  // panel's top-left corner.
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(2, 1);
  layout->addWidget(panel);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // As the default button, OK is pressed by Enter.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace qiv
