// The editor's options dialog: which stores Save/Export writes, backups,
// access times, the CRC and the signature database.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qiv {

namespace editor {
struct TConfiguration;
}

class TOptionsDialog : public QDialog {
  Q_OBJECT

public:
  explicit TOptionsDialog(QWidget *parent = nullptr);

  // Every control from the settings, and back.
  void LoadFrom(const editor::TConfiguration &configuration);
  void StoreInto(editor::TConfiguration &configuration) const;

  QGroupBox *GroupBoxOptionsExport;
  QCheckBox *CheckBoxExportingSidecarXMP;
  QCheckBox *CheckBoxExportingQiv;
  QCheckBox *CheckBoxExportingEmbeddedXMP;
  QCheckBox *CheckBoxExportingPAD;
  QCheckBox *CheckBoxExportingInternal;
  QCheckBox *CheckBoxExportingNTFS;
  QGroupBox *GroupBoxOtherOptions;
  QLabel *Label1;
  QLineEdit *EditMagicDbFilename;
  QPushButton *ButtonBrowseForMagicDbString;
  QCheckBox *CheckBoxShowHints;
  QCheckBox *CheckBoxCalculateCrc;
  QCheckBox *CheckBoxCreateBackups;
  QCheckBox *CheckBoxKeepFileDates;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;

private slots:
  void ClockBrowseForMagicDb();
};

}  // namespace qiv
