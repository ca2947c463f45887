// The explorer's properties dialog: one list item's technical data, its
// description-file entry and, for formats that take metadata, the same seven
// fields inside the file. Which of the two is edited follows the setting
// "Use and update database".
#pragma once

#include <QDialog>
#include <QString>
#include <QValidator>
#include <array>
#include <string>

#include "filelib/filebase.h"
#include "qiv/qivscope/config.h"
#include "qiv/qivscope/exinfo.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace qiv {

// Limits typing in a line edit to max bytes of UTF-8. A text the program set
// that is already longer stays whole: it may shrink, never grow.
class TUtf8LengthValidator : public QValidator {
  Q_OBJECT

public:
  TUtf8LengthValidator(QObject *parent, int max);
  State validate(QString &input, int &pos) const override;
  void SetMax(int max) { max_ = max; }
  // The text about to be set: it is taken whole, however long.
  void Allow(const QString &text);

private:
  int max_;
  mutable int ceiling_ = 0;  // the length of a longer text still held
};

// One page's seven field controls, each remembering the value it was given,
// so that an untouched control hands that value back byte for byte (also one
// the control cannot show exactly, or one longer than its limit).
class TMetadataEdits {
public:
  // The field indexes, in the order of the controls.
  static constexpr std::array<int, 7> Fields = {
      FILE_METADATA_TITLE_INDEX,      FILE_METADATA_CREATOR_INDEX, FILE_METADATA_DATE_INDEX,
      FILE_METADATA_IDENTIFIER_INDEX, FILE_METADATA_ORIGIN_INDEX,  FILE_METADATA_SUBJECT_INDEX,
      FILE_METADATA_DESCRIPTION_INDEX};

  void Attach(int field, QLineEdit *edit);
  void AttachMemo(QPlainTextEdit *memo);

  void Show(const tmetadata &metadata);
  // The control's value: the value shown when untouched, else its text.
  std::string Value(int field) const;
  // True when every field holds the record's value.
  bool Equals(const tmetadata &metadata) const;
  // A new record holding only the seven values.
  tmetadata Record() const;
  // Writable controls take typing up to limit bytes; read-only ones none.
  void SetWritable(int field, bool writable, int limit);

private:
  struct TField {
    std::string original;  // the value given
    QString shown;         // what the control showed of it
  };
  std::size_t Slot(int field) const;
  // The line edit of field; nullptr for the summary, which is the memo.
  QLineEdit *Edit(int field) const;
  QString Text(int field) const;

  std::array<QLineEdit *, 6> edits_{};
  std::array<TUtf8LengthValidator *, 6> validators_{};
  QPlainTextEdit *memo_ = nullptr;
  int memoLimit_ = 0;
  QString memoAccepted_;  // the memo's text before the last change
  std::array<TField, 7> fields_{};
};

class TPropertiesDialog : public QDialog {
  Q_OBJECT

public:
  explicit TPropertiesDialog(QWidget *parent = nullptr);

  QTabWidget *PageControl;
  QPushButton *ButtonOK, *ButtonCancel, *ButtonHelp;
  // General
  QLabel *ImageResourceIcon;
  QLineEdit *EditResourceNameData, *EditResourceTypeData;
  QLabel *LabelMIMETypeData, *LabelResourceFileExtensionsData, *LabelResourceCategoryData;
  QLabel *LabelCreationDateText, *LabelModificationDateText, *LabelLastAccessText, *LabelOwnerText;
  // QIV Metadata: the description-file entry
  QLineEdit *EditTitle, *EditCreator, *EditDate, *EditUniqueID, *EditOrigin, *EditSubject;
  QPlainTextEdit *MemoDescription;
  QCheckBox *CheckBoxModifyFile;
  // Metadata: the file's own
  QLineEdit *EditFileTitle, *EditFileCreator, *EditFileDate, *EditFileOrigin, *EditFileUniqueIdentifier,
      *EditFileSubject;
  QPlainTextEdit *MemoFileDescription;

  TMetadataEdits QivEdits, FileEdits;

  // The date edit lost the focus: a date that is not ISO 8601 is refused
  // with an error box and the focus goes back to it.
  void EditDateExit();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *GeneralPage();
  QWidget *QivPage();
  QWidget *FilePage();
};

// The properties command on R, a copy of the selected list item (R's format
// data and metadata take the new values). Shows the dialog, and on OK writes
// the answers into the description file and the file itself as the settings
// say, reporting each failure in a box.
void ExecuteProperties(QWidget *owner, TResourceItem &R, const TConfiguration &config);

}  // namespace qiv
