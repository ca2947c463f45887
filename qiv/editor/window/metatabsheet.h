// The page that every metadata store of the editor shows: a tree of five
// sections on the left and, on the right, one panel per section with the
// edit controls of the metadata fields, the language variants of the four
// multilingual ones, the store's technical values and the table of the
// store's own names for the fields. The store pages derive from it and add
// only reading and writing.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "filelib/filebase.h"

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qiv {

constexpr int MAX_GUI_LANGS_INDEX = 24;

// The items of the language check list, in list order.
extern const std::array<std::string_view, MAX_GUI_LANGS_INDEX + 1> langstrings;

// A single-line edit whose length limit counts the UTF-8 bytes of what the
// user types, as the stores do. Text set by the program is never cut. It
// tells when it loses the focus.
class TLimitedEdit : public QLineEdit {
  Q_OBJECT

public:
  explicit TLimitedEdit(QWidget *parent);
  // The largest number of bytes typing may reach; 0 or less: no limit.
  void SetMaxBytes(int bytes);
  int MaxBytes() const { return maxbytes_; }

signals:
  void Exited();

protected:
  void focusOutEvent(QFocusEvent *event) override;

private:
  int maxbytes_ = 0;
};

// A multi-line edit with the same byte limit on typing and pasting (a paste
// is cut at the limit on a character boundary).
class TLimitedMemo : public QPlainTextEdit {
  Q_OBJECT

public:
  explicit TLimitedMemo(QWidget *parent);
  void SetMaxBytes(int bytes);
  int MaxBytes() const { return maxbytes_; }

signals:
  void Exited();

protected:
  void focusOutEvent(QFocusEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void insertFromMimeData(const QMimeData *source) override;

private:
  int maxbytes_ = 0;
};

// Makes an edit or memo read-only with the window's background colour, or
// editable with the normal editing colour.
void SetControlReadOnly(QWidget *control, bool readonly);
// Whether an edit or memo is read-only.
bool ControlReadOnly(const QWidget *control);
// The text of an edit or memo, and a new one (never cut).
QString ControlText(const QWidget *control);
void SetControlText(QWidget *control, const QString &text);
// The byte limit on typing into a TLimitedEdit or TLimitedMemo.
void SetControlMaxBytes(QWidget *control, int bytes);

// The values of a page's fields as a save compares them, by field index: the
// text of each single-valued field, the eight language slots of each
// multilingual one and the item index of the licence type; beside them the
// ticks of the language list.
struct TPageValues {
  std::array<QStringList, FILE_MAX_METADATA_ELEMENTS + 1> fields;
  std::vector<bool> languages;
};

class TMetadataTabSheet : public QWidget {
  Q_OBJECT

public:
  // Builds the page; Title is its tab caption (also its window title).
  TMetadataTabSheet(QWidget *AOwner, const QString &Title);

  // Empties every control, list and language slot of the page.
  void ClearTheMetadata();

  // Stores the text of the four multilingual controls into the slot of the
  // language their combo box shows, as leaving them does.
  void StoreLanguageSlots();

  // The page's values, after storing the multilingual controls' texts into
  // their slots.
  TPageValues PageValues();
  // Takes the page's values as those its store holds: called when the page
  // has been filled from its store, and for each field a save wrote.
  void KeepOpenedValues() { OpenedValues = PageValues(); }

  // The panels, by tree node.
  QFrame *PanelDublincoreAdvanced;
  QFrame *PanelMapping;
  QFrame *PanelOther;
  QFrame *PanelDublincoreBasicInternal;
  QFrame *PanelDublincoreBasic;

  QLabel *LabelContributor;
  TLimitedEdit *EditContributor;
  QLabel *LabelDate;
  TLimitedEdit *EditDate;
  QLabel *LabelType;
  QComboBox *ComboboxType;
  QComboBox *ComboBoxTypeSelection;
  QLabel *LabelIdentifier;
  TLimitedEdit *EditIdentifier;
  QLabel *LabelSource;
  TLimitedEdit *EditSource;
  QLabel *LabelRelation;
  TLimitedEdit *EditRelation;
  QLabel *LabelCoverage;
  TLimitedEdit *EditCoverage;
  TLimitedEdit *EditPublisher;
  QLabel *LabelPublisher;
  TLimitedEdit *EditOrigin;
  QLabel *LabelOrigin;
  QLabel *LabelVersion;
  TLimitedEdit *EditVersion;
  QTreeWidget *ListViewMapping;
  TLimitedMemo *MemoUsageTerms;
  QLabel *LabelUsageTerms;
  QComboBox *ComboBoxUsageTermsLang;
  TLimitedEdit *EditRights;
  QLabel *LabelRights;
  QComboBox *ComboBoxLicenseType;
  QLabel *LabelLicenseType;
  QListWidget *CheckListBoxLanguage;
  QLabel *LabelLanguage;
  QLabel *LabelFormat;
  TLimitedEdit *EditMetadataDate;
  QLabel *LabelMetadataDate;
  QComboBox *ComboBoxFormat;
  QLabel *LabelCrc32;
  TLimitedEdit *EditCrc32;
  QListWidget *CheckListBoxOS;
  QLabel *LabelOS;
  QLabel *LabelTitle;
  TLimitedEdit *EditTitle;
  TLimitedEdit *EditCreator;
  QLabel *LabelCreator;
  QLabel *LabelSubject;
  TLimitedEdit *EditSubject;
  QLabel *LabelDescription;
  QComboBox *ComboBoxTitleLang;
  QComboBox *ComboBoxDescriptionLang;
  TLimitedMemo *MemoDescription;
  TLimitedEdit *EditShortDescription;
  QLabel *LabelShortDescription;
  QComboBox *ComboBoxShortDescriptionLang;
  QTreeWidget *TreeViewMeta;

  // Language slots of the multilingual fields: 0 the default language, 1..7
  // the languages of lang_supported; the index is the combo box's item.
  std::array<QString, 8> TitleStrings;
  std::array<QString, 8> DescriptionStrings;
  std::array<QString, 8> UsageTermsStrings;
  std::array<QString, 8> ShortDescriptionStrings;
  // The language tag of the item each language slot shows, by field index,
  // as the store read it ("en-GB"); empty where the store gave none. A save
  // writes a slot under it, so that the store changes that very item.
  std::map<int, std::array<std::string, 8>> SlotTags;
  // The store's language list as read, so that a save keeps the languages
  // the check list does not offer.
  std::string StoredLanguages;
  // What the store held when the file was opened (or as the page last saved
  // it): a save writes only the fields whose values differ from these, so
  // that it never puts back values that another program changed since.
  TPageValues OpenedValues;

private slots:
  void TreeViewMetaChange(QTreeWidgetItem *node);
  void ComboBoxTitleLangSelect(int index);
  void ComboBoxDescriptionLangSelect(int index);
  void ComboBoxShortDescriptionLangSelect(int index);
  void ComboBoxUsageTermsLangSelect(int index);
  void EditTitleExit();
  void MemoDescriptionExit();
  void EditShortDescriptionExit();
  void MemoUsageTermsExit();

private:
  void BuildBasicPanel();
  void BuildAdvancedPanel();
  void BuildInternalPanel();
  void BuildOtherPanel();
  void BuildMappingPanel();
};

}  // namespace qiv
