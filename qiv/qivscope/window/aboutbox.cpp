/*
 * Builds the about dialog: four labels stacked in a vertical layout above an OK button that
 * accepts the dialog. Every widget is made with the dialog as parent, so the dialog deletes them
 * with itself.
 */
#include "qiv/qivscope/window/aboutbox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace qiv {

TAboutbox::TAboutbox(QWidget *parent) : QDialog(parent)
{
  setWindowTitle("About");
  auto *layout = new QVBoxLayout(this);
  ProductName = new QLabel("Qivscope", this);
  QFont big = ProductName->font();
  big.setBold(true);
  // The product name is drawn bold at one and a half times the label's default point size.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  ProductName->setFont(big);
  // The version text joins the header's three version constants with dots.
  Version = new QLabel(QString("Version %1.%2.%3")
                           .arg(QIVSCOPE_MAJOR_VERSION)
                           .arg(QIVSCOPE_MINOR_VERSION)
                           .arg(QIVSCOPE_PATCH_VERSION),
                       this);
  Maker = new QLabel("The Qivara project", this);
  Contact = new QLabel("A file explorer that shows what each file is and what it says about itself.", this);
  Contact->setWordWrap(true);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  for (QWidget *w : {static_cast<QWidget *>(ProductName), static_cast<QWidget *>(Version),
                     static_cast<QWidget *>(Maker), static_cast<QWidget *>(Contact)})
    layout->addWidget(w);
  layout->addWidget(buttons);
}

}  // namespace qiv
