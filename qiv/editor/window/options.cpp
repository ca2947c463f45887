/*
 * Edits the editor configuration's export switches, CRC, backup and file-date options and the
 * magic database path in a fixed-size dialog. The dialog keeps no configuration of its own:
 * LoadFrom copies values into the controls, StoreInto copies them back, and the caller decides
 * when, for example only after the dialog was accepted. OK and Cancel end the dialog as accepted
 * or rejected, and the browse button picks a path through the message sink's dialog call.
 */
#include "qiv/editor/window/options.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "qiv/editor/config.h"
#include "qiv/qtcommon/messagesink.h"
#include "qiv/editor/window/opendialog.h"

namespace qiv {

TOptionsDialog::TOptionsDialog(QWidget *parent) : QDialog(parent)
{
  setWindowTitle("Options");
  // Fixed size: the layouts arrange the groups, but the window cannot be resized.
  setFixedSize(521, 304);
  auto *layout = new QVBoxLayout(this);
  auto *groups = new QHBoxLayout;
  layout->addLayout(groups);

  GroupBoxOptionsExport = new QGroupBox("Exporting", this);
  auto *exporting = new QVBoxLayout(GroupBoxOptionsExport);
  CheckBoxExportingSidecarXMP = new QCheckBox("Sidecar XMP File", GroupBoxOptionsExport);
  CheckBoxExportingQiv = new QCheckBox("Qiv/4DOS", GroupBoxOptionsExport);
  CheckBoxExportingEmbeddedXMP = new QCheckBox("Embedded XMP", GroupBoxOptionsExport);
  CheckBoxExportingEmbeddedXMP->setEnabled(false);
  CheckBoxExportingPAD = new QCheckBox("ASP PAD File", GroupBoxOptionsExport);
  CheckBoxExportingInternal = new QCheckBox("Embedded Metadata", GroupBoxOptionsExport);
  CheckBoxExportingNTFS = new QCheckBox("OS NTFS", GroupBoxOptionsExport);
  for (QCheckBox *box : {CheckBoxExportingSidecarXMP, CheckBoxExportingQiv, CheckBoxExportingEmbeddedXMP,
                         CheckBoxExportingPAD, CheckBoxExportingInternal, CheckBoxExportingNTFS})
    exporting->addWidget(box);
  exporting->addStretch();
  groups->addWidget(GroupBoxOptionsExport);

  GroupBoxOtherOptions = new QGroupBox("Other options", this);
  auto *other = new QVBoxLayout(GroupBoxOtherOptions);
  Label1 = new QLabel("Magic database file", GroupBoxOtherOptions);
  other->addWidget(Label1);
  auto *dbrow = new QHBoxLayout;
  EditMagicDbFilename = new QLineEdit(GroupBoxOtherOptions);
  // Read-only, so the path changes only through the browse button or LoadFrom.
  EditMagicDbFilename->setReadOnly(true);
  EditMagicDbFilename->setToolTip("This should contain the path of the magic database file.");
  ButtonBrowseForMagicDbString = new QPushButton("..", GroupBoxOtherOptions);
  QFont bold = ButtonBrowseForMagicDbString->font();
  bold.setBold(true);
  ButtonBrowseForMagicDbString->setFont(bold);
  ButtonBrowseForMagicDbString->setFixedWidth(32);
  dbrow->addWidget(EditMagicDbFilename);
  dbrow->addWidget(ButtonBrowseForMagicDbString);
  other->addLayout(dbrow);
  CheckBoxShowHints = new QCheckBox("Show hints", GroupBoxOtherOptions);
  CheckBoxCalculateCrc = new QCheckBox("Calculate CRC-32", GroupBoxOtherOptions);
  CheckBoxCreateBackups = new QCheckBox("Create backup of modified resource files", GroupBoxOtherOptions);
  CheckBoxCreateBackups->setToolTip("Create backups of modified files (internal metadata modification only)");
  CheckBoxKeepFileDates = new QCheckBox("Keep Last Access date when extracting data", GroupBoxOtherOptions);
  for (QCheckBox *box : {CheckBoxShowHints, CheckBoxCalculateCrc, CheckBoxCreateBackups, CheckBoxKeepFileDates})
    other->addWidget(box);
  other->addStretch();
  // Stretch factor 1 gives the other-options group whatever width the export group does not need.
  groups->addWidget(GroupBoxOtherOptions, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  OKBtn = new QPushButton("OK", this);
  // OK is the default button, so Enter accepts the dialog.
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", this);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons);
  // accept and reject end exec with Accepted or Rejected; neither writes the configuration, which
  // only StoreInto does.
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonBrowseForMagicDbString, &QPushButton::clicked, this, &TOptionsDialog::ClockBrowseForMagicDb);
}

void TOptionsDialog::LoadFrom(const editor::TConfiguration &c)
{
  CheckBoxExportingSidecarXMP->setChecked(c.ExportToSidecarXMP);
  CheckBoxExportingQiv->setChecked(c.ExportToQiv);
  CheckBoxExportingPAD->setChecked(c.ExportToPAD);
  CheckBoxExportingInternal->setChecked(c.ExportToFile);
  CheckBoxExportingNTFS->setChecked(c.ExportToNTFS);
  CheckBoxCalculateCrc->setChecked(c.CalculateCrc);
  CheckBoxCreateBackups->setChecked(c.CreateBackups);
  CheckBoxKeepFileDates->setChecked(c.KeepFileDates);
  // The configuration keeps the path as bytes; decodeName turns them into a QString using the
  // local filename encoding.
  EditMagicDbFilename->setText(QFile::decodeName(QByteArray::fromStdString(c.MagicDbPath)));
}

void TOptionsDialog::StoreInto(editor::TConfiguration &c) const
{
  c.ExportToSidecarXMP = CheckBoxExportingSidecarXMP->isChecked();
  c.ExportToQiv = CheckBoxExportingQiv->isChecked();
  c.ExportToPAD = CheckBoxExportingPAD->isChecked();
  c.ExportToFile = CheckBoxExportingInternal->isChecked();
  c.ExportToNTFS = CheckBoxExportingNTFS->isChecked();
  c.CalculateCrc = CheckBoxCalculateCrc->isChecked();
  c.CreateBackups = CheckBoxCreateBackups->isChecked();
  c.KeepFileDates = CheckBoxKeepFileDates->isChecked();
  // encodeName turns the shown path back into bytes in the local filename encoding, reversing the
  // decoding in LoadFrom.
  c.MagicDbPath = QFile::encodeName(EditMagicDbFilename->text()).toStdString();
}

void TOptionsDialog::ClockBrowseForMagicDb()
{
  TOpenDialog dialog(this);
  // Shown through MessageSink so a test sink can answer it without a modal loop; only an accepted
  // dialog with a selected file changes the path, and the first selected file is taken.
  if (MessageSink().ExecDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    EditMagicDbFilename->setText(dialog.selectedFiles().first());
}

}  // namespace qiv
