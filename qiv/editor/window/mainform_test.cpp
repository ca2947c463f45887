/*
 * Drives the main window as a user would, through its actions, dialogs answered by the recording
 * sink and key events, then reads each store back through its own library. Editor builds test
 * files: an ImageMagick JPEG with an XMP segment spliced in, and beside it a description-file
 * entry, a property set, a sidecar and a PAD file. EditorSaves adds files made by Debian tools,
 * with every store richly filled, and takes byte snapshots of each store. These show that a save
 * rewrites only the store and the field the user changed. Tests switch stores on and off by
 * setting Configuration directly.
 */
#include "qiv/editor/window/mainform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "filelib/metadata/pad.h"
#include "filelib/metadata/propsntfs.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/xmp.h"
#include "platform/folderlock.h"
#include "platform/fs.h"
#include "platform/xattr.h"
#include "qiv/common/extract.h"
#include "qiv/editor/config.h"
#include "qiv/editor/window/aboutbox.h"
#include "qiv/editor/window/cfileinfo.h"
#include "qiv/editor/window/editorfixture_test.h"
#include "qiv/qtcommon/qtfixtures_test.h"
#include "qiv/editor/window/opendialog.h"
#include "qiv/editor/window/options.h"
#include "qiv/editor/window/tabclasses.h"
#include "testsupport/birthtime.h"
#include "testsupport/helperprocess.h"
#include "testsupport/imgfixtures.h"

namespace qiv {
namespace {

using editor::Configuration;
using qtfixtures::TRecordingSink;
using qtfixtures::WaitFor;

// A file that cannot be read gives a marker text instead of empty bytes, so a missing store and an
// empty one compare differently.
QByteArray ReadAll(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
  QFile file(path);
  // ASSERT_TRUE in a void helper returns only from the helper; the calling test carries on after
  // the recorded failure.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The local 8-bit bytes of a path, the form the store libraries and platform calls take.
std::string Path(const QString &path) { return QFile::encodeName(path).toStdString(); }

const std::string DC = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// An XMP packet with the given dc properties.
QByteArray Packet(const std::string &body)
{
  // The xpacket header and trailer wrap one rdf:Description that declares the dc namespace; body
  // holds its properties.
  return QByteArray::fromStdString(
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\"" + DC + ">" + body +
      "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>");
}

// A language-alternative property. Alt("title", Li("x-default", "T")) gives
// <dc:title><rdf:Alt><rdf:li xml:lang="x-default">T</rdf:li></rdf:Alt></dc:title>.
std::string Alt(const std::string &property, const std::string &items)
{
  return "<dc:" + property + "><rdf:Alt>" + items + "</rdf:Alt></dc:" + property + ">";
}

std::string Li(const std::string &lang, const std::string &text)
{
  return "<rdf:li xml:lang=\"" + lang + "\">" + text + "</rdf:li>";
}

// The segments of a JPEG up to its scan, and the scan with all that follows.
struct TJpegParts {
  std::vector<QByteArray> segments;
  QByteArray scan;
};

// Walks the segments from offset 2, just after the start-of-image marker. Each segment is FF, a
// marker byte and a big-endian length that counts its own two bytes but not the marker, so the
// next segment starts 2 + length further on. A length of 16 therefore takes 18 bytes.
TJpegParts SplitJpeg(const QByteArray &bytes)
{
  TJpegParts parts;
  qsizetype pos = 2;
  // Stops when fewer than four header bytes remain or the next byte is not FF. A broken file then
  // gives the segments read so far and an empty scan.
  while (pos + 4 <= bytes.size() && uchar(bytes[pos]) == 0xFF) {
    const uchar marker = uchar(bytes[pos + 1]);
    // The scan marker ends the walk; the scan and everything after it are kept whole, since their
    // length is not in a header.
    if (marker == 0xDA) {
      parts.scan = bytes.mid(pos);
      break;
    }
    // Big-endian: the bytes 0x01 0x2C give 300.
    const int length = (uchar(bytes[pos + 2]) << 8) | uchar(bytes[pos + 3]);
    parts.segments.push_back(bytes.mid(pos, 2 + length));
    pos += 2 + length;
  }
  return parts;
}

// Every segment but the XMP packet and the comments, which carry metadata.
std::vector<QByteArray> ImageSegments(const TJpegParts &parts)
{
  std::vector<QByteArray> kept;
  for (const QByteArray &s : parts.segments) {
    // An E1 segment whose payload, after the marker and length bytes, starts with the XMP
    // namespace is the packet. E1 segments of other kinds stay among the kept ones, while FE
    // segments are comments and are left out.
    const bool xmp = uchar(s[1]) == 0xE1 && s.mid(4).startsWith("http://ns.adobe.com/xap/1.0/");
    if (!xmp && uchar(s[1]) != 0xFE)
      kept.push_back(s);
  }
  return kept;
}

// Fixture of the tests below. It makes files in the test folder, opens them through the real File
// > Open path, types into controls and reads the file-information list row by row.
class Editor : public EditorWindowTest {
protected:
  // A 64x48 JPEG at 300 dpi made by ImageMagick, with an XMP packet (title
  // and creator) put in after the start of image.
  QString MakePhoto(const QString &name = "photo.jpg")
  {
    const QString path = File(name);
    QProcess convert;
    convert.start("convert", {"-size", "64x48", "gradient:red-blue", "-units", "PixelsPerInch", "-density", "300",
                              path});
    // These are EXPECTs, not ASSERTs, so a failed convert is recorded and the path is still
    // returned.
    EXPECT_TRUE(convert.waitForFinished(30000));
    EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    const QByteArray packet = Packet(Alt("title", Li("x-default", "Embedded title")) +
                                     "<dc:creator><rdf:Seq><rdf:li>Ann Author</rdf:li></rdf:Seq></dc:creator>");
    // The payload of the segment is the XMP namespace, a null byte and then the packet.
    const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/") + '\0' + packet;
    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker: a 300-byte payload gives 302,
    // written 0x01 0x2E.
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    segment += payload;
    QByteArray bytes = ReadAll(path);
    // Inserted at offset 2, right after the start-of-image marker and before the segments
    // ImageMagick wrote.
    bytes.insert(2, segment);
    WriteAll(path, bytes);
    return path;
  }

  // The photograph with an entry in the description file, a sidecar and a
  // PAD file.
  QString MakeStores()
  {
    const QString photo = MakePhoto();
    // Each store through its own library: the qiv calls write the folder's description file, and
    // the props calls write the property set.
    tdhandle fdh = qiv_open(Path(photo), FILE_OPEN_FLAGS_WRITE);
    EXPECT_EQ(qiv_settitle(fdh, std::nullopt, "Description title"), FILE_STATUS_OK);
    EXPECT_EQ(qiv_setpublisher(fdh, "Desc Publisher"), FILE_STATUS_OK);
    // These two languages show on the Internal panel as English and French ticked.
    EXPECT_EQ(qiv_setlanguage(fdh, "en, fr"), FILE_STATUS_OK);
    EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
    fdh = props_open(Path(photo), FILE_OPEN_FLAGS_WRITE);
    EXPECT_EQ(props_settitle(fdh, std::nullopt, "OS title"), FILE_STATUS_OK);
    EXPECT_EQ(props_close(fdh), FILE_STATUS_OK);
    // The sidecar is named from the photo's base name plus .xmp. Its title carries a French
    // alternative beside x-default, which the page keeps apart.
    WriteAll(File("photo.xmp"),
             Packet(Alt("title", Li("x-default", "Sidecar title") + Li("fr", "Titre du sidecar")) +
                    Alt("rights", Li("x-default", "Sidecar rights"))));
    // The PAD file is named from the base name plus _pad.xml, and names the photo in
    // Filename_Long.
    WriteAll(File("photo_pad.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO>\n"
             "<Company_Info><Company_Name>Pad Company</Company_Name></Company_Info>"
             "<Program_Info><Program_Name>Pad title</Program_Name><Program_Version>1.2</Program_Version>"
             "<File_Info><Filename_Long>photo.jpg</Filename_Long></File_Info></Program_Info>"
             "<Program_Descriptions><English><Char_Desc_450>Pad description</Char_Desc_450></English>"
             "</Program_Descriptions>\n</XML_DIZ_INFO>\n");
    return photo;
  }

  // Opens path through File > Open as a user would.
  void OpenThroughDialog(const QString &path, bool readonly)
  {
    // Runs when the window hands the open dialog to the message sink. It checks that the read-only
    // box starts ticked, picks the file, sets the box as asked and accepts.
    sink.answer = [&](QDialog &dialog) {
      auto &open = dynamic_cast<TOpenDialog &>(dialog);
      EXPECT_TRUE(open.ReadOnlyBox->isChecked());  // ticked at first
      open.selectFile(path);
      open.ReadOnlyBox->setChecked(readonly);
      return int(QDialog::Accepted);
    };
    form->ActionFileOpen->trigger();
    // Cleared because the lambda holds references to this call's arguments, which a later dialog
    // must not reach.
    sink.answer = nullptr;
  }

  // Finds the first row whose caption matches in the first column. "(no row)" is returned for a
  // missing caption, so a test can expect a row's absence.
  QString Row(const QString &caption) const
  {
    for (int i = 0; i < form->ListViewFileInformation->topLevelItemCount(); ++i) {
      QTreeWidgetItem *item = form->ListViewFileInformation->topLevelItem(i);
      if (item->text(0) == caption)
        return item->text(1);
    }
    return "(no row)";
  }

  void Screenshot(const QString &name)
  {
    QDir().mkpath(QIV_SCREENSHOT_DIR);
    // The file is named qivscribe- plus the name plus .png, in the screenshot folder that the
    // build defines.
    EXPECT_TRUE(form->grab().save(QString(QIV_SCREENSHOT_DIR) + "/qivscribe-" + name + ".png"));
  }

  // Types into a control as a user would: shows its page and section,
  // clicks into it, selects all, types, and leaves it.
  void Type(QWidget *control, const QString &text)
  {
    // Walks up from the control to its metadata page and selects the tree node whose panel holds
    // the control, so that the control is shown and can take focus and keys.
    for (QWidget *w = control; w; w = w->parentWidget()) {
      if (auto *page = qobject_cast<TMetadataTabSheet *>(w)) {
        const std::pair<QWidget *, const char *> panels[] = {{page->PanelDublincoreBasic, "Basic"},
                                                             {page->PanelDublincoreAdvanced, "Extended"},
                                                             {page->PanelDublincoreBasicInternal, "Internal"},
                                                             {page->PanelOther, "Rights"},
                                                             {page->PanelMapping, "Mapping"}};
        for (const auto &[panel, node] : panels)
          if (panel->isAncestorOf(control))
            ShowPanel(page, node);
      }
    }
    control->setFocus();
    // Ctrl+A selects the old text, so that what is typed replaces it instead of adding to it.
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    for (QChar c : text)  // keyClicks knows only ASCII keys
      QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(c), Qt::NoModifier);
    // Focus moves to the tab bar so the control sees its focus leave, as it would when a user
    // clicks elsewhere, and whatever reacts to leaving the control runs.
    form->PageControlMain->tabBar()->setFocus();
  }
  void ShowPanel(TMetadataTabSheet *page, const char *node)
  {
    form->PageControlMain->setCurrentWidget(page);
    // findItems looks only at the top level. value(0) gives null when no node has that exact text.
    page->TreeViewMeta->setCurrentItem(page->TreeViewMeta->findItems(node, Qt::MatchExactly).value(0));
  }
  void AllStores(bool on)
  {
    // A chained assignment sets all five export switches to the same value.
    Configuration.ExportToQiv = Configuration.ExportToSidecarXMP = Configuration.ExportToPAD =
        Configuration.ExportToNTFS = Configuration.ExportToFile = on;
  }
};

TEST_F(Editor, StartsWithItsPagesMenusAndNoFile)
{
  EXPECT_EQ(form->windowTitle(), "QivScribe");
  EXPECT_EQ(form->size(), QSize(658, 424));
  QStringList tabs;
  for (int i = 0; i < form->PageControlMain->count(); ++i)
    tabs << form->PageControlMain->tabText(i);
  // The File information page comes first, then the five store pages in the order FormCreate adds
  // them, which is not the order OpenTheFile fills them in.
  EXPECT_EQ(tabs, QStringList({"File information", "Embedded metadata", "OS NTFS Metadata", "QIV metadata",
                               "Sidecar XMP metadata", "ASP PAD metadata"}));
  QStringList menus;
  for (QAction *menu : form->menuBar()->actions())
    menus << menu->text();
  EXPECT_EQ(menus, QStringList({"&File", "Options", "&Help"}));
  QStringList items;
  for (QAction *item : form->File1->actions())
    items << (item->isSeparator() ? "-" : item->text());
  EXPECT_EQ(items, QStringList({"Open", "Save/Export", "-", "E&xit"}));
  EXPECT_EQ(form->StatusPanels[STATUSBAR_FILENAME_INDEX]->text(), "No opened file.");
  EXPECT_FALSE(form->ActionFileSaveExport->isEnabled());
  EXPECT_TRUE(sink.Texts().empty()) << "the signature database ships beside the program";
  // A new page shows the Basic panel, every language on "x-default" and the
  // licence type "unknown".
  EXPECT_TRUE(form->QivTabSheet->PanelDublincoreBasic->isVisibleTo(form->QivTabSheet));
  EXPECT_FALSE(form->QivTabSheet->PanelMapping->isVisibleTo(form->QivTabSheet));
  EXPECT_EQ(form->QivTabSheet->ComboBoxTitleLang->currentText(), "x-default");
  EXPECT_EQ(form->QivTabSheet->ComboBoxLicenseType->currentText(), "unknown");
}

TEST_F(Editor, ASettingsFileThatIsNoTextIsSaidOnceAndKeptAside)
{
  const QString qiv = QDir(settings.path()).filePath("qiv"), file = qiv + "/qivscribe.ini";
  ASSERT_TRUE(QDir().mkpath(qiv));
  // The size of 23 bytes is given explicitly, because the content holds a null byte that would
  // otherwise end the string.
  WriteAll(file, QByteArray("\x1f\x8b\x08\x00[Exporting]\nxmp=1\n\x01", 23));
  {
    // Each window is made and destroyed in its own scope; making it loads the settings in
    // FormCreate.
    TQivScribeForm other;
  }
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].kind, "warning");
  // The unreadable file is kept under its own name plus a suffix that starts with "unreadable-".
  // Exactly one such file must exist.
  const QStringList kept = QDir(qiv).entryList({"qivscribe.ini.unreadable-*"});
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, "The settings file " + file + " could not be read; it was kept as " + qiv + "/" +
                                    kept[0] + " and the defaults are used.");
  {
    // The second window's load finds no unreadable settings file any more, so nothing further is
    // said.
    TQivScribeForm other;
  }
  EXPECT_EQ(sink.boxes.size(), 1u);  // said once
}

TEST_F(Editor, MappingListsShowEachStoresNames)
{
  QTreeWidget *qiv = form->QivTabSheet->ListViewMapping;
  // The loop in AddMappingRows gives one row per mapping entry. The first five rows belong to the
  // group Basic.
  ASSERT_EQ(qiv->topLevelItemCount(), 23);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(qiv->topLevelItem(i)->text(0), "Basic") << i;
  EXPECT_EQ(form->SidecarXMPTabSheet->ListViewMapping->topLevelItemCount(), 23);
  EXPECT_EQ(form->PADTabSheet->ListViewMapping->topLevelItemCount(), 23);
  // FormCreate fills no mapping list for the embedded page.
  EXPECT_EQ(form->InternalMetaTabSheet->ListViewMapping->topLevelItemCount(), 0);
  QTreeWidget *ntfs = form->OSMetaTabSheet->ListViewMapping;
  QStringList names;
  // A store without a name for a field shows a dash, so counting the rows without a dash counts
  // the fields the property set names.
  for (int i = 0; i < ntfs->topLevelItemCount(); ++i)
    if (ntfs->topLevelItem(i)->text(2) != "-")
      names << ntfs->topLevelItem(i)->text(2);
  EXPECT_EQ(names.size(), 5) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("FMTID_SummaryInformation.PID_TITLE"));
}

TEST_F(Editor, OpeningFillsEveryPageFromItsStore)
{
  const QString photo = MakeStores();
  // Opened read-only, so the READ flag shows; Save/Export is enabled all the same.
  OpenThroughDialog(photo, true);
  EXPECT_EQ(form->StatusPanels[STATUSBAR_FILENAME_INDEX]->text(), photo);
  EXPECT_EQ(form->StatusPanels[STATUSBAR_READFLAG_INDEX]->text(), "READ");
  EXPECT_TRUE(form->ActionFileSaveExport->isEnabled());
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();

  EXPECT_EQ(Row("Filename"), photo);
  EXPECT_EQ(Row("File size"), QString::number(QFileInfo(photo).size()));
  EXPECT_EQ(Row("MIME Type"), "image/jpeg");
  // Width, height and bits per pixel appear in one text of the file-information list.
  EXPECT_EQ(Row("Image resolution"), "64x48x24bpp");
  EXPECT_EQ(Row("Image density"), "300x300 dpi");
  EXPECT_NE(Row("Modification time"), "(no row)");
  EXPECT_EQ(Row(CRC_ROW_CAPTION), "(no row)") << "the CRC is off by default";

  EXPECT_EQ(form->InternalMetaTabSheet->EditTitle->text(), "Embedded title");
  EXPECT_EQ(form->InternalMetaTabSheet->EditCreator->text(), "Ann Author");
  EXPECT_EQ(form->QivTabSheet->EditTitle->text(), "Description title");
  EXPECT_EQ(form->QivTabSheet->EditPublisher->text(), "Desc Publisher");
  QListWidget *languages = form->QivTabSheet->CheckListBoxLanguage;
  // The stored languages "en, fr" tick English and French, and Other stays unticked.
  EXPECT_EQ(languages->findItems("English", Qt::MatchExactly).value(0)->checkState(), Qt::Checked);
  EXPECT_EQ(languages->findItems("French", Qt::MatchExactly).value(0)->checkState(), Qt::Checked);
  EXPECT_EQ(languages->findItems("Other", Qt::MatchExactly).value(0)->checkState(), Qt::Unchecked);
  TSidecarXMPMetaTabSheet *xmp = form->SidecarXMPTabSheet;
  EXPECT_EQ(xmp->EditTitle->text(), "Sidecar title");
  EXPECT_EQ(xmp->EditRights->text(), "Sidecar rights");
  // The French alternative is held apart from the x-default title that the box shows.
  EXPECT_EQ(xmp->TitleStrings[FILE_LANG_INDEX_FR], "Titre du sidecar");
  EXPECT_TRUE(form->OSMetaTabSheet->isEnabled());
  EXPECT_EQ(form->OSMetaTabSheet->EditTitle->text(), "OS title");
  EXPECT_EQ(form->PADTabSheet->EditTitle->text(), "Pad title");
  EXPECT_EQ(form->PADTabSheet->EditPublisher->text(), "Pad Company");
  EXPECT_EQ(form->PADTabSheet->MemoDescription->toPlainText(), "Pad description");

  // A user picks the French title from the language box.
  ShowPanel(xmp, "Basic");
  xmp->ComboBoxTitleLang->setFocus();
  // F moves the combo box to the first entry starting with f, the fr alternative, and the title
  // box follows it.
  QTest::keyClick(xmp->ComboBoxTitleLang, Qt::Key_F);
  EXPECT_EQ(xmp->ComboBoxTitleLang->currentText(), "fr");
  EXPECT_EQ(xmp->EditTitle->text(), "Titre du sidecar");

  // The screenshots below check nothing but that each image was saved; the loops show every page's
  // Basic panel and every panel of the description page.
  form->PageControlMain->setCurrentIndex(0);
  Screenshot("file-information");
  const std::pair<TMetadataTabSheet *, const char *> shots[] = {
      {form->InternalMetaTabSheet, "embedded"}, {form->OSMetaTabSheet, "ntfs"}, {form->QivTabSheet, "qiv"},
      {form->SidecarXMPTabSheet, "xmp"},        {form->PADTabSheet, "pad"}};
  for (const auto &[page, name] : shots) {
    ShowPanel(page, "Basic");
    Screenshot(QString(name) + "-basic");
  }
  for (const char *node : {"Extended", "Internal", "Rights", "Mapping"}) {
    ShowPanel(form->QivTabSheet, node);
    Screenshot(QString("qiv-") + QString(node).toLower());
  }
}

TEST_F(Editor, EmbeddedPageLocksWhatTheFileDoesNotTake)
{
  OpenThroughDialog(MakePhoto(), false);
  EXPECT_EQ(form->StatusPanels[STATUSBAR_READFLAG_INDEX]->text(), "");
  TInternalMetadataTabSheet *page = form->InternalMetaTabSheet;
  // A JPEG takes embedded metadata back, so SaveSupport is set. Title, creator and subject are
  // writable, and the other fields and the licence type are locked.
  EXPECT_TRUE(page->SaveSupport);
  for (QWidget *written : std::initializer_list<QWidget *>{page->EditTitle, page->EditCreator, page->EditSubject})
    EXPECT_FALSE(ControlReadOnly(written)) << written->objectName().toStdString();
  for (QWidget *locked : std::initializer_list<QWidget *>{page->EditSource, page->EditPublisher, page->EditRights,
                                                         page->EditVersion, page->EditContributor,
                                                         page->MemoUsageTerms, page->EditShortDescription})
    EXPECT_TRUE(ControlReadOnly(locked));
  EXPECT_FALSE(page->ComboBoxLicenseType->isEnabled());
}

TEST_F(Editor, SaveWritesEveryStoreAndKeepsTheImage)
{
  const QString photo = MakeStores();
  // The JPEG's parts are taken before the save, so that afterwards the test can show only metadata
  // segments changed.
  const TJpegParts before = SplitJpeg(ReadAll(photo));
  AllStores(true);
  OpenThroughDialog(photo, false);
  Type(form->QivTabSheet->EditCreator, "Desc Creator");
  ShowPanel(form->QivTabSheet, "Internal");
  // German is ticked beside the stored English and French on the description page's Internal
  // panel.
  form->QivTabSheet->CheckListBoxLanguage->findItems("German", Qt::MatchExactly).value(0)->setCheckState(Qt::Checked);
  Type(form->SidecarXMPTabSheet->EditTitle, "New sidecar title");
  Type(form->PADTabSheet->EditTitle, "New pad title");
  Type(form->InternalMetaTabSheet->EditTitle, "New embedded title");
  Type(form->OSMetaTabSheet->EditTitle, "New OS title");
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();

  tmetadata metadata;
  tfileinfo fileinfo;
  tdhandle fdh = qiv_open(Path(photo), FILE_OPEN_FLAGS_READ);
  ASSERT_EQ(qiv_readinfo(fdh), FILE_STATUS_OK);
  qiv_getmetadata(fdh, metadata);
  qiv_getinfo(fdh, fileinfo);
  // The description title was not touched and stays; the typed creator is written.
  EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], "Description title");
  EXPECT_EQ(metadata.data[FILE_METADATA_CREATOR_INDEX], "Desc Creator");
  // The new language comes after the stored ones: "en, fr, de".
  EXPECT_EQ(fileinfo.data_string[FILE_FILEINFO_STRING_LANGUAGES_INDEX], "en, fr, de");
  EXPECT_EQ(fileinfo.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "image/jpeg");
  qiv_close(fdh);

  fdh = xmp_open(Path(photo), FILE_OPEN_FLAGS_READ);
  ASSERT_EQ(xmp_readinfo(fdh), FILE_STATUS_OK);
  // Assigning tmetadata{} in the argument empties the record, so no value left from the previous
  // store can pass an expectation.
  xmp_getmetadata(fdh, metadata = tmetadata{});
  EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], "New sidecar title");
  EXPECT_EQ(metadata.data[FILE_METADATA_RIGHTS_INDEX], "Sidecar rights");
  // The French alternative stays, in the first extra slot, written as the language, an equals sign
  // and the text.
  EXPECT_EQ(metadata.title_extra[0], "fr=Titre du sidecar");
  xmp_close(fdh);

  pad_done();
  ASSERT_EQ(pad_search(Path(photo), true, metadata, fileinfo), FILE_STATUS_OK);
  EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], "New pad title");
  EXPECT_EQ(metadata.data[FILE_METADATA_PUBLISHER_INDEX], "Pad Company");

  // ASSERT_GE lets through any status of FILE_STATUS_OK or above, so extract_getinfo may report
  // more than plain success and the reading still counts.
  ASSERT_GE(extract_getinfo(Path(photo), EXTRACT_OPTION_STANDARD, true, metadata = tmetadata{},
                            fileinfo = tfileinfo{}),
            FILE_STATUS_OK);
  EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], "New embedded title");
  EXPECT_EQ(metadata.data[FILE_METADATA_CREATOR_INDEX], "Ann Author");
  const TJpegParts after = SplitJpeg(ReadAll(photo));
  // The scan and every segment other than the XMP packet and the comments must be identical byte
  // for byte. Only the metadata was rewritten; the picture was not encoded again.
  EXPECT_EQ(after.scan, before.scan);
  EXPECT_EQ(ImageSegments(after), ImageSegments(before));

  fdh = props_open(Path(photo), FILE_OPEN_FLAGS_READ);
  ASSERT_EQ(props_readinfo(fdh), FILE_STATUS_OK);
  props_getmetadata(fdh, metadata = tmetadata{});
  EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], "New OS title");
  props_close(fdh);
}

// Other programs hold the folder (and the files of the stores) past the
// wait: the save says so once, in an error box naming every store it could
// not write and what kept them; once they let go, the same save goes through
// without a word.
TEST_F(Editor, ASaveThatCannotGetItsLocksSaysSoOnceAndWhy)
{
  const QString photo = MakeStores();
  // The text every error box in this test begins with, after the list of stores.
  const QString notSaved = "metadata of \"" + photo + "\". Nothing was saved there. ";
  const QString descriptionFile = "Another program is writing the folder's description file.";
  const struct {
    const char *what;
    bool files;  // the stores of their own files are written and held too
    QString creator;
    QString said;
  } cases[] = {
      {"the folder", false, "Folder held", "Error writing the QIV " + notSaved + descriptionFile},
      {"the folder and the files", true, "All held",
       "Error writing the QIV, XMP, OS, PAD " + notSaved + descriptionFile + " Another program is writing the file."},
  };
  // Each case opens the photo again. AllStores(c.files) picks the stores and the description store
  // is always on, so in the first case the folder lock can fail only that store.
  for (const auto &c : cases) {
    AllStores(c.files);
    Configuration.ExportToQiv = true;
    OpenThroughDialog(photo, false);
    Type(form->QivTabSheet->EditCreator, c.creator);
    if (c.files) {
      Type(form->SidecarXMPTabSheet->EditTitle, "New sidecar title");
      Type(form->OSMetaTabSheet->EditTitle, "New OS title");
      Type(form->PADTabSheet->EditTitle, "New pad title");
    }
    {
      // While shortWait lives, a lock wait lasts 300 milliseconds, so the held locks make the save
      // give up quickly.
      const platform::ScopedLockWaitForTests shortWait(std::chrono::milliseconds(300));
      std::vector<std::unique_ptr<fixture::HelperLockHolder>> holders;
      // One helper process holds the folder. With c.files, three more hold the sidecar, the photo
      // and the PAD file.
      holders.push_back(std::make_unique<fixture::HelperLockHolder>(Path(folder.path())));
      if (c.files)
        for (const char *name : {"photo.xmp", "photo.jpg", "photo_pad.xml"})
          holders.push_back(std::make_unique<fixture::HelperLockHolder>(Path(File(name)), true));
      // Held confirms that each helper took its lock before the save, since without the locks the
      // case would prove nothing.
      for (const auto &holder : holders)
        ASSERT_TRUE(holder->Held()) << c.what;
      // The save runs inside the scope while the holders live; leaving the scope ends them and
      // releases the locks.
      form->ActionFileSaveExport->trigger();
    }
    // A single box covers every store that failed, with the stores listed in save order.
    ASSERT_EQ(sink.boxes.size(), 1u) << c.what << "\n" << sink.Texts().join("\n").toStdString();
    EXPECT_EQ(sink.boxes[0].kind, "critical") << c.what;
    EXPECT_EQ(sink.boxes[0].text, c.said) << c.what;
    sink.boxes.clear();
    // The same save is run again with the locks gone. It writes without a word, which shows the
    // typed values survived the failed save.
    form->ActionFileSaveExport->trigger();
    EXPECT_TRUE(sink.Texts().empty()) << c.what << "\n" << sink.Texts().value(0).toStdString();
    tdhandle fdh = qiv_open(Path(photo), FILE_OPEN_FLAGS_READ);
    tmetadata metadata;
    ASSERT_EQ(qiv_readinfo(fdh), FILE_STATUS_OK);
    qiv_getmetadata(fdh, metadata);
    qiv_close(fdh);
    // Each case types its own creator, so the value read back proves that this case's retried save
    // wrote the description file.
    EXPECT_EQ(QString::fromStdString(metadata.data[FILE_METADATA_CREATOR_INDEX]), c.creator) << c.what;
  }
  tdhandle fdh = xmp_open(Path(photo), FILE_OPEN_FLAGS_READ);
  tmetadata metadata;
  ASSERT_EQ(xmp_readinfo(fdh), FILE_STATUS_OK);
  xmp_getmetadata(fdh, metadata);
  xmp_close(fdh);
  // The sidecar holds the title typed in the second case, written by that case's retried save.
  EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], "New sidecar title");
}

TEST_F(Editor, NothingSwitchedOnWritesNothingAndKeepsTheAccessTime)
{
  const QString photo = MakeStores();
  // Names and bytes of every file in the folder, to show afterwards that none was made or changed.
  QStringList names = QDir(folder.path()).entryList(QDir::Files);
  std::vector<QByteArray> contents;
  for (const QString &name : names)
    contents.push_back(ReadAll(File(name)));
  // 1000000000 seconds with zero nanoseconds, a time well before the photo's modification time, so
  // any read that moves the access time shows.
  platform::FileTime old{true, 1000000000, 0};
  ASSERT_EQ(platform::SetAccessTime(Path(photo), old.sec, old.nsec), 0);
  AllStores(false);
  Configuration.CalculateCrc = true;  // its reading too keeps the access time
  OpenThroughDialog(photo, false);
  // Waits until the CRC has been computed, so its read of the file is over before the access time
  // is checked.
  ASSERT_TRUE(WaitFor([&] { return Row(CRC_ROW_CAPTION) != CRC_PENDING_TEXT; }));
  Type(form->QivTabSheet->EditTitle, "Never written");
  // With every store off, the save writes nothing and shows no box.
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty());
  platform::FileTime atime;
  ASSERT_EQ(platform::GetAccessTime(Path(photo), atime), 0);
  // Both parts must match, the nanoseconds as well as the seconds.
  EXPECT_EQ(atime.sec, old.sec);
  EXPECT_EQ(atime.nsec, old.nsec);
  // The same names in the same order, and each file's bytes as before.
  ASSERT_EQ(QDir(folder.path()).entryList(QDir::Files), names);
  for (int i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadAll(File(names[i])), contents[std::size_t(i)]) << names[i].toStdString();
}

TEST_F(Editor, FileOpenedReadOnlyIsNeverWritten)
{
  const QString photo = MakeStores();
  const QByteArray before = ReadAll(photo);
  std::string set;
  // The property set's bytes before the save, read from the extended attribute where the props
  // store keeps it.
  ASSERT_EQ(platform::GetExtendedAttribute(Path(photo), PROPS_XATTR_NAME, set), 0);
  AllStores(false);
  // Only the two stores that live in the file itself are switched on.
  Configuration.ExportToFile = Configuration.ExportToNTFS = true;
  OpenThroughDialog(photo, true);
  Type(form->InternalMetaTabSheet->EditTitle, "Not to be written");
  Type(form->OSMetaTabSheet->EditTitle, "Not to be written");
  form->ActionFileSaveExport->trigger();
  // Each store refuses with a box of its own. The OS store's box names the store and the file, and
  // the embedded store's box gives the read-only reason.
  ASSERT_EQ(sink.Texts().size(), 2);
  EXPECT_TRUE(sink.Texts()[0].contains("OS") && sink.Texts()[0].contains(photo)) << sink.Texts()[0].toStdString();
  EXPECT_EQ(sink.Texts()[1], "Error writing internal metadata to file.\nThe file was opened read-only.");
  EXPECT_EQ(ReadAll(photo), before);
  std::string after;
  ASSERT_EQ(platform::GetExtendedAttribute(Path(photo), PROPS_XATTR_NAME, after), 0);
  EXPECT_EQ(after, set);
  // No file with the .ba1 suffix appears beside the photo either.
  EXPECT_FALSE(QFile::exists(photo + ".ba1"));
}

// Some photo programs store the XMP packet in UTF-16: the embedded page
// shows what it says; a save into the file is refused, says why, and leaves
// the file as it was.
TEST_F(Editor, AnUtf16PacketIsShownAndItsRefusalSaysWhy)
{
  const QString photo = MakePhoto("peer.jpg");
  QByteArray bytes = ReadAll(photo);
  const QByteArray id = QByteArray("http://ns.adobe.com/xap/1.0/") + '\0';
  // Finds the XMP payload by its namespace and null byte. The two bytes just before it are the
  // segment's length.
  const qsizetype at = bytes.indexOf(id);
  ASSERT_GT(at, 4);
  // Big-endian, counting the two length bytes themselves, as at the start of SplitJpeg's segments.
  const int length = (uchar(bytes[at - 2]) << 8) | uchar(bytes[at - 1]);
  QByteArray packet;
  // Each QChar becomes two bytes, high byte first, so 'T' (0x0054) gives 0x00 0x54.
  for (QChar c : QString::fromUtf8(Packet(Alt("title", Li("x-default", "Test IPTC picture")))))
    packet += char(c.unicode() >> 8), packet += char(c.unicode() & 0xFF);
  const QByteArray payload = id + packet;
  QByteArray segment;
  segment += char((payload.size() + 2) >> 8);
  segment += char((payload.size() + 2) & 0xFF);
  // Replaces the length bytes and the old payload, which together span exactly length bytes from
  // at - 2, with the new length and payload. The segment keeps its marker and its place in the
  // file.
  bytes.replace(at - 2, length, segment + payload);
  WriteAll(photo, bytes);

  AllStores(false);
  Configuration.ExportToFile = true;
  OpenThroughDialog(photo, false);
  // The page shows the title read from the UTF-16 packet.
  EXPECT_EQ(form->InternalMetaTabSheet->EditTitle->text(), "Test IPTC picture");
  form->PageControlMain->setCurrentWidget(form->InternalMetaTabSheet);
  Screenshot("utf16-packet");
  Type(form->InternalMetaTabSheet->EditTitle, "New title");
  form->ActionFileSaveExport->trigger();
  ASSERT_EQ(sink.Texts().size(), 1);
  EXPECT_EQ(sink.Texts()[0], "Error writing internal metadata to file.\n"
                             "Its metadata is stored in a form this program does not rewrite.");
  // The bytes are unchanged and the folder holds only the photo, so no temporary file was left.
  EXPECT_EQ(ReadAll(photo), bytes);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"peer.jpg"});
}

TEST_F(Editor, MissingSignatureDatabaseIsReportedAtStart)
{
  // The fixture's window is destroyed first, so the new window reads the settings written below.
  form.reset();
  QDir(settings.path()).mkpath("qiv");
  // db-path names a file in a folder that does not exist, so extract_init finds nothing there.
  WriteAll(settings.path() + "/qiv/qivscribe.ini", "[Importing]\ndb-path=" + File("none/magic.db").toUtf8() + "\n");
  form = std::make_unique<TQivScribeForm>();
  EXPECT_EQ(sink.Texts(), QStringList{"Magic database not found. Qivlens partially disabled."});
  // The setting is kept as the path that was read.
  EXPECT_EQ(Configuration.MagicDbPath, Path(File("none/magic.db")));
}

TEST_F(Editor, ClosingSavesTheSettings)
{
  // Set in memory only; closeEvent writes it to qivscribe.ini.
  Configuration.ExportToPAD = true;
  form->close();
  const QByteArray ini = ReadAll(settings.path() + "/qiv/qivscribe.ini");
  EXPECT_TRUE(ini.contains("pad=1")) << ini.toStdString();
  // The description store is saved as on, as it already was.
  EXPECT_TRUE(ini.contains("qiv=1")) << ini.toStdString();
  EXPECT_TRUE(sink.Texts().empty());
}

// Two editors run at once (this window, and the test helper as another run
// of the program): the options ticked in this one and saved as it closed
// stay when the other, which changed nothing, closes after it.
TEST_F(Editor, OptionsTickedStayWhenAnotherEditorThatChangedNothingCloses)
{
  // A second run of the program, as a helper process that is already running when this window
  // saves.
  const fixture::HelperProgram other("qivscribe", {});
  ASSERT_TRUE(other.Loaded());
  // Answers the options dialog by ticking three boxes and accepting.
  sink.answer = [](QDialog &dialog) {
    auto &options = dynamic_cast<TOptionsDialog &>(dialog);
    options.CheckBoxExportingSidecarXMP->setChecked(true);
    options.CheckBoxExportingInternal->setChecked(true);
    options.CheckBoxCalculateCrc->setChecked(true);
    return int(QDialog::Accepted);
  };
  form->Export->trigger();
  form->close();
  const QString file = settings.path() + "/qiv/qivscribe.ini";
  const QByteArray saved = ReadAll(file);
  // Each line is matched with its surrounding newlines, so "xmp=1" cannot match as the tail of
  // another key.
  for (const char *line : {"\nxmp=1\n", "\nfile=1\n", "\ncrc=1\n"})
    EXPECT_TRUE(saved.contains(line)) << saved.toStdString();
  ASSERT_TRUE(other.Close());
  // Saved reports that the other program wrote its settings as it closed, yet the file still holds
  // this window's ticks byte for byte.
  EXPECT_TRUE(other.Saved());
  EXPECT_EQ(ReadAll(file), saved);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(Editor, AboutBoxAndOptionsDialog)
{
  QString version;
  sink.answer = [&](QDialog &dialog) {
    version = dynamic_cast<TAboutbox &>(dialog).Version->text();
    // Shown and exposed before grabbing, so the screenshot has the dialog as it appears.
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.grab().save(QString(QIV_SCREENSHOT_DIR) + "/qivscribe-about.png"));
    return int(QDialog::Accepted);
  };
  form->ActionAbout->trigger();
  // The version the about box shows.
  EXPECT_EQ(version, "0.5.2");
  sink.answer = [&](QDialog &dialog) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.grab().save(QString(QIV_SCREENSHOT_DIR) + "/qivscribe-options.png"));
    // Rejected, so the settings are left as they were.
    return int(QDialog::Rejected);
  };
  form->Export->trigger();
}

TEST_F(Editor, FormatWithoutWriteBackIsShownReadOnlyAndNeverWritten)
{
  const QString picture = File("picture.png");
  QProcess convert;
  // ImageMagick writes a green 16x8 PNG that carries a Title text.
  convert.start("convert", {"-size", "16x8", "xc:green", "-set", "Title", "PNG title", picture});
  ASSERT_TRUE(convert.waitForFinished(30000));
  ASSERT_EQ(convert.exitCode(), 0);
  const QByteArray before = ReadAll(picture);
  AllStores(false);
  Configuration.ExportToFile = true;
  OpenThroughDialog(picture, false);
  EXPECT_EQ(Row("MIME Type"), "image/png");
  TInternalMetadataTabSheet *page = form->InternalMetaTabSheet;
  // SaveSupport is off for this format, so the embedded page's controls are locked.
  EXPECT_FALSE(page->SaveSupport);
  for (QWidget *control : std::initializer_list<QWidget *>{page->EditTitle, page->EditCreator, page->MemoDescription})
    EXPECT_TRUE(ControlReadOnly(control));
  // ExportToFile is on, yet the save neither writes nor says anything, since the page could not be
  // edited.
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty());
  EXPECT_EQ(ReadAll(picture), before);
}

TEST_F(Editor, StoreThatCannotBeWrittenSaysSo)
{
  const QString photo = MakePhoto();
  // A folder where the sidecar would go: the sidecar cannot be written.
  ASSERT_TRUE(QDir(folder.path()).mkdir("photo.xmp"));
  AllStores(false);
  Configuration.ExportToSidecarXMP = true;
  OpenThroughDialog(photo, false);
  Type(form->SidecarXMPTabSheet->EditTitle, "Lost title");
  form->ActionFileSaveExport->trigger();
  ASSERT_EQ(sink.Texts().size(), 1);
  // The box names the sidecar store and the file.
  EXPECT_TRUE(sink.Texts()[0].contains("XMP")) << sink.Texts()[0].toStdString();
  EXPECT_TRUE(sink.Texts()[0].contains(photo)) << sink.Texts()[0].toStdString();
}

// A title pasted with a vertical tab, which no XML document may hold: every
// store written as XML refuses it, and the box names the character and the
// field, and guesses at nothing else; each store's file keeps its bytes.
TEST_F(Editor, AValueXMLCannotCarryIsRefusedAndNamed)
{
  const QString photo = MakeStores();
  // DESCRIPT.ION is the folder's description file, the store of the QIV page.
  const QStringList files = {photo, File("DESCRIPT.ION"), File("photo.xmp"), File("photo_pad.xml")};
  std::vector<QByteArray> before;
  for (const QString &file : files)
    before.push_back(ReadAll(file));
  AllStores(false);
  Configuration.ExportToQiv = Configuration.ExportToSidecarXMP = Configuration.ExportToPAD =
      Configuration.ExportToFile = true;
  OpenThroughDialog(photo, false);
  for (TMetadataTabSheet *page : {static_cast<TMetadataTabSheet *>(form->QivTabSheet),
                                  static_cast<TMetadataTabSheet *>(form->SidecarXMPTabSheet),
                                  static_cast<TMetadataTabSheet *>(form->PADTabSheet),
                                  static_cast<TMetadataTabSheet *>(form->InternalMetaTabSheet)}) {
    Type(page->EditTitle, "Pasted");
    // Type first shows the panel and gives the box focus, because a vertical tab cannot be typed;
    // setText then places the value with it.
    page->EditTitle->setText("Pasted\vtitle");  // as a paste leaves it
  }
  form->ActionFileSaveExport->trigger();
  // One box per store that is switched on; the OS store is off in this test.
  ASSERT_EQ(sink.Texts().size(), 4) << sink.Texts().join("\n").toStdString();
  const QString held = "The title holds the character U+000B, which XML metadata cannot carry.";
  for (const QString &text : sink.Texts()) {
    EXPECT_TRUE(text.endsWith(held)) << text.toStdString();
    EXPECT_FALSE(text.contains("Possibly in use")) << text.toStdString();
  }
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(ReadAll(files[qsizetype(i)]), before[i]) << files[qsizetype(i)].toStdString();
}

// A photograph whose XMP title another program stored with a vertical tab:
// the embedded page refuses a save that would keep it, or a title pasted so,
// with the reason alone, naming the character and the title, never a guess
// that another program holds the file; the photograph keeps its bytes.
// Retyping the title lets the save through.
TEST_F(Editor, TheEmbeddedPageSaysWhyXMLCannotCarryAValueWithoutAGuess)
{
  // In each case the photo is made anew, one control gets a value and the save is made; said gives
  // the box text expected, or is empty when the save must go through.
  const struct {
    const char *what;
    // A pointer to member: page->*c.edit picks EditCreator or EditTitle on whichever page is at
    // hand.
    TLimitedEdit *TMetadataTabSheet::*edit;
    QString value;
    QString said;  // empty: saved
  } cases[] = {
      {"the creator, the stored title kept", &TMetadataTabSheet::EditCreator, "Carl",
       "The title stored there already holds the character U+000B, which XML cannot carry, so it was left as it "
       "was."},
      {"a title pasted so", &TMetadataTabSheet::EditTitle, "Pasted\vtitle",
       "The title holds the character U+000B, which XML metadata cannot carry."},
      {"the title retyped", &TMetadataTabSheet::EditTitle, "Retyped title", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QString photo = File("titled.jpg");
    // PhotoTitled makes a JPEG whose stored title already holds a vertical tab.
    WriteAll(photo, QByteArray::fromStdString(imgfixtures::PhotoTitled("Old\vtitle")));
    const QByteArray before = ReadAll(photo);
    AllStores(false);
    Configuration.ExportToFile = true;
    OpenThroughDialog(photo, false);
    // Boxes from opening are dropped, so only the save's messages are compared.
    sink.boxes.clear();
    TInternalMetadataTabSheet *page = form->InternalMetaTabSheet;
    ASSERT_EQ(page->EditTitle->text(), "Old\vtitle");
    Type(page->*c.edit, "Typed");
    (page->*c.edit)->setText(c.value);  // as a paste leaves it
    form->ActionFileSaveExport->trigger();
    if (c.said.isEmpty()) {
      EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().join("\n").toStdString();
      // The save went through: no box, and the photo's bytes changed.
      EXPECT_NE(ReadAll(photo), before);
      continue;
    }
    EXPECT_EQ(sink.Texts(), QStringList{"Error writing internal metadata to file.\n" + c.said});
    EXPECT_EQ(ReadAll(photo), before);
    // The folder holds only the photo, so no temporary file was left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"titled.jpg"});
  }
}

// Another program renames or erases the file while the editor has it open:
// Save writes no store (no description entry, sidecar or PAD file for the
// name without a file, nothing into a file that has its name later) and
// says of each why.
TEST_F(Editor, ASaveAfterTheFileWentWritesNoStoreAndSaysWhy)
{
  const struct {
    const char *what;
    bool erase;
  } cases[] = {{"renamed", false}, {"erased", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QString photo = MakePhoto();
    AllStores(true);
    OpenThroughDialog(photo, false);
    sink.boxes.clear();
    // The OS page takes part only where it is enabled and its title can be edited, since some file
    // systems keep no property set.
    const bool os = form->OSMetaTabSheet->isEnabled() && !ControlReadOnly(form->OSMetaTabSheet->EditTitle);
    for (TMetadataTabSheet *page :
         std::initializer_list<TMetadataTabSheet *>{form->QivTabSheet, form->SidecarXMPTabSheet, form->PADTabSheet,
                                                    form->InternalMetaTabSheet, form->OSMetaTabSheet})
      if (page != form->OSMetaTabSheet || os)
        Type(page->EditTitle, "Title of nothing");
    const QString moved = File("moved.jpg");
    // Renamed or erased after the open, with edits already typed on every page.
    ASSERT_TRUE(c.erase ? QFile::remove(photo) : QFile::rename(photo, moved));
    // The listing includes hidden files and folders, to catch any store file made for the vanished
    // name.
    const QStringList before =
        QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    form->ActionFileSaveExport->trigger();
    const QString notSaved =
        " metadata of \"" + photo + "\". Nothing was saved there. The file was renamed, moved or erased meanwhile.";
    // In Save/Export order: description file, sidecar, OS, PAD, then the file itself with a
    // message of its own.
    QStringList expected = {"Error writing the QIV" + notSaved, "Error writing the XMP" + notSaved};
    if (os)
      expected << "Error writing the OS" + notSaved;
    expected << "Error writing the PAD" + notSaved
             << "Error writing internal metadata to file. Possibly in use by other process?";
    EXPECT_EQ(sink.Texts(), expected);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot), before);
    // When the file was erased there is nothing at moved, and remove simply returns false.
    QFile::remove(moved);
  }
}

// The editor's own save of the embedded metadata puts a new file in the
// old one's place: a later Save still writes the other stores.
TEST_F(Editor, ASaveAfterTheEmbeddedSaveReplacedTheFileStillWrites)
{
  const QString photo = MakePhoto();
  AllStores(false);
  Configuration.ExportToQiv = Configuration.ExportToSidecarXMP = Configuration.ExportToFile = true;
  OpenThroughDialog(photo, false);
  struct stat before = {};
  struct stat after = {};
  // stat before the embedded save, so the inode can be compared after it.
  ASSERT_EQ(::stat(Path(photo).c_str(), &before), 0);
  Type(form->InternalMetaTabSheet->EditTitle, "New embedded title");
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
  ASSERT_EQ(::stat(Path(photo).c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced by a rename
  // With the file replaced, the later edits must still reach both stores kept beside it.
  Type(form->QivTabSheet->EditCreator, "Later creator");
  Type(form->SidecarXMPTabSheet->EditCreator, "Later creator");
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
  // One reader for both stores, given each library's open, readinfo, getmetadata and close.
  const auto creator = [&](xxx_open open, int (*readinfo)(tdhandle), xxx_getmetadata getmetadata, xxx_close close) {
    tdhandle fdh = open(Path(photo), FILE_OPEN_FLAGS_READ);
    tmetadata metadata;
    EXPECT_EQ(readinfo(fdh), FILE_STATUS_OK);
    getmetadata(fdh, metadata);
    close(fdh);
    return metadata.data[FILE_METADATA_CREATOR_INDEX];
  };
  EXPECT_EQ(creator(qiv_open, qiv_readinfo, qiv_getmetadata, qiv_close), "Later creator");
  EXPECT_EQ(creator(xmp_open, xmp_readinfo, xmp_getmetadata, xmp_close), "Later creator");
}

// A store the system refuses to write (a sidecar without write permission,
// a folder the user may not write) says why after its message, and stays
// as it was.
TEST_F(Editor, AStoreTheSystemRefusesSaysWhy)
{
  if (::geteuid() == 0)
    GTEST_SKIP() << "permission bits do not stop root";
  const struct {
    const char *what;
    const char *store;
    // The page of the store under test, taken from the window at run time.
    std::function<TMetadataTabSheet *(TQivScribeForm &)> page;
    const char *blocked;  // made read-only: a file, or "" for the folder
  } cases[] = {
      {"a read-only sidecar", "XMP", [](TQivScribeForm &f) -> TMetadataTabSheet * { return f.SidecarXMPTabSheet; },
       "photo.xmp"},
      {"a folder that may not be written", "QIV",
       [](TQivScribeForm &f) -> TMetadataTabSheet * { return f.QivTabSheet; }, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = File(c.store);
    ASSERT_TRUE(QDir(folder.path()).mkdir(c.store));
    // Each case works in its own folder, named after the store, so the two chmods do not
    // interfere.
    const QString photo = MakePhoto(QString(c.store) + "/photo.jpg");
    WriteAll(dir + "/photo.xmp", Packet(Alt("title", Li("x-default", "Sidecar title"))));
    // An empty blocked means the folder itself.
    const QString blocked = *c.blocked ? dir + "/" + c.blocked : dir;
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    // The sidecar's bytes before the save, to show the refused write left it alone.
    const QByteArray sidecar = ReadAll(dir + "/photo.xmp");
    AllStores(false);
    Configuration.ExportToQiv = Configuration.ExportToSidecarXMP = true;
    OpenThroughDialog(photo, false);
    sink.boxes.clear();
    Type(c.page(*form)->EditCreator, "Refused creator");
    // Made read-only only after the open, so the pages still load: 0444 on the sidecar file, or
    // 0555 on the folder, so nothing can be created there.
    ASSERT_EQ(::chmod(Path(blocked).c_str(), *c.blocked ? 0444 : 0555), 0);
    form->ActionFileSaveExport->trigger();
    ::chmod(Path(blocked).c_str(), *c.blocked ? 0644 : 0755);
    // A single box: only the page that was typed into has anything to write, so the other store in
    // the folder stays silent.
    EXPECT_EQ(sink.Texts(), QStringList{"Error writing the " + QString(c.store) + " metadata of \"" + photo +
                                        "\". Nothing was saved there. Writing there is not permitted."});
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), names);
    EXPECT_EQ(ReadAll(dir + "/photo.xmp"), sidecar);
  }
}

TEST_F(Editor, SecondPadSaveKeepsTheFirstOnesEdits)
{
  const QString photo = MakeStores();
  AllStores(false);
  Configuration.ExportToPAD = true;
  OpenThroughDialog(photo, false);
  Type(form->PADTabSheet->EditTitle, "First edit");
  form->ActionFileSaveExport->trigger();
  // Opening again reads the PAD file the first save wrote, so the second save starts from that
  // title.
  OpenThroughDialog(photo, false);
  EXPECT_EQ(form->PADTabSheet->EditTitle->text(), "First edit");
  ShowPanel(form->PADTabSheet, "Extended");
  Type(form->PADTabSheet->EditVersion, "2.0");
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
  pad_done();
  tmetadata metadata;
  tfileinfo fileinfo;
  ASSERT_EQ(pad_search(Path(photo), true, metadata, fileinfo), FILE_STATUS_OK);
  EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], "First edit");
  // The second save kept the first one's title beside the new version.
  EXPECT_EQ(metadata.data[FILE_METADATA_VERSION_INDEX], "2.0");
}

TEST_F(Editor, LimitsCountBytesWhenTypingAndNeverCutStoredText)
{
  const QString photo = MakeStores();
  OpenThroughDialog(photo, false);
  TPADMetaTabSheet *pad = form->PADTabSheet;
  Type(pad->EditTitle, QString(45, 'x'));
  // The PAD title takes 40 bytes, so 45 typed x's stop at 40.
  EXPECT_EQ(pad->EditTitle->text(), QString(40, 'x'));
  Type(pad->EditTitle, QString(30, QChar(0xE9)));  // two bytes each
  // é is two bytes in UTF-8, so 30 typed stop at 20, which is 40 bytes.
  EXPECT_EQ(pad->EditTitle->text(), QString(20, QChar(0xE9)));
  // A paste into a memo is cut at the limit; typing past it does nothing.
  Type(pad->MemoDescription, QString(440, 'p'));
  QGuiApplication::clipboard()->setText(QString(20, QChar(0xE9)));
  pad->MemoDescription->setFocus();
  QTest::keyClick(pad->MemoDescription, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(pad->MemoDescription, Qt::Key_V, Qt::ControlModifier);
  // 440 bytes of p leave 10 bytes of room, so the 20-é paste is cut to five é, at a whole
  // character.
  EXPECT_EQ(pad->MemoDescription->toPlainText(), QString(440, 'p') + QString(5, QChar(0xE9)));
  QTest::keyClicks(pad->MemoDescription, "z");
  // The extra z is refused: the text stays at 450 bytes.
  EXPECT_EQ(pad->MemoDescription->toPlainText().toUtf8().size(), 450);
  // A stored value longer than the limit is shown whole.
  tmetadata metadata;
  metadata.data[FILE_METADATA_DATE_INDEX] = std::string(40, '9');
  // FillUpTheMetadata loads a 40-character date, longer than typing allows, and the box shows it
  // uncut.
  FillUpTheMetadata(*form->QivTabSheet, tfileinfo{}, metadata);
  EXPECT_EQ(form->QivTabSheet->EditDate->text(), QString(40, '9'));
}

TEST_F(Editor, DescriptionFillsAnEmptyShortDescriptionUpTo250Characters)
{
  TQivMetaTabSheet *page = form->QivTabSheet;
  // 250 characters fit the empty short description and are copied into it. 251 do not fit, and the
  // field stays empty instead of getting a cut copy.
  for (int length : {250, 251}) {
    page->ClearTheMetadata();
    ShowPanel(page, "Basic");
    Type(page->MemoDescription, QString(length, 'd'));
    EXPECT_EQ(page->EditShortDescription->text().size(), length == 250 ? 250 : 0) << length;
  }
  page->ClearTheMetadata();
  // The other way round: a short description typed while the description is empty fills the
  // description.
  Type(page->EditShortDescription, "Short");
  EXPECT_EQ(page->MemoDescription->toPlainText(), "Short");
}

TEST_F(Editor, LongAndNonAsciiPathsAreKeptWhole)
{
  // Three folders of 91 characters each and a last one with non-ASCII letters, so the path passes
  // 300 bytes and holds multibyte UTF-8.
  const QString deep = QString("d%1/").arg(QString(90, 'x')).repeated(3) + QString::fromUtf8("f\xC3\xB6to \xE5\x86\x99\xE7\x9C\x9F");
  ASSERT_TRUE(QDir(folder.path()).mkpath(deep));
  const QString photo = MakePhoto(deep + "/picture.jpg");
  // The byte length of the local path, checked so the case really is long.
  ASSERT_GT(Path(photo).size(), 300u);
  AllStores(false);
  Configuration.ExportToQiv = Configuration.ExportToSidecarXMP = true;
  OpenThroughDialog(photo, false);
  EXPECT_EQ(form->StatusPanels[STATUSBAR_FILENAME_INDEX]->text(), photo);
  EXPECT_EQ(Row("Filename"), photo);
  EXPECT_EQ(Row("MIME Type"), "image/jpeg");
  Type(form->QivTabSheet->EditTitle, "Deep title");
  Type(form->SidecarXMPTabSheet->EditTitle, "Deep sidecar title");
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
  tmetadata metadata;
  tdhandle fdh = qiv_open(Path(photo), FILE_OPEN_FLAGS_READ);
  ASSERT_EQ(qiv_readinfo(fdh), FILE_STATUS_OK);
  qiv_getmetadata(fdh, metadata);
  EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], "Deep title");
  qiv_close(fdh);
  // The sidecar is written beside the photo in the deep folder, named from the base name.
  EXPECT_TRUE(QFile::exists(File(deep + "/picture.xmp")));
}

TEST_F(Editor, TitleLanguagesKeepTheirOwnText)
{
  TQivMetaTabSheet *page = form->QivTabSheet;
  Type(page->EditTitle, "Default title");
  page->ComboBoxTitleLang->setFocus();
  // Switching to fr empties the title box, since fr has no text yet.
  QTest::keyClick(page->ComboBoxTitleLang, Qt::Key_F);
  ASSERT_EQ(page->ComboBoxTitleLang->currentText(), "fr");
  EXPECT_EQ(page->EditTitle->text(), "");
  Type(page->EditTitle, "Titre");
  page->ComboBoxTitleLang->setFocus();
  // Home selects the first entry, x-default, and its text comes back.
  QTest::keyClick(page->ComboBoxTitleLang, Qt::Key_Home);
  EXPECT_EQ(page->EditTitle->text(), "Default title");
  // The French text stays in its own slot after the switch back.
  EXPECT_EQ(page->TitleStrings[FILE_LANG_INDEX_FR], "Titre");
}

TEST_F(Editor, StoredLicenceAndTypeAreShownAndTheTypeIsNeverEdited)
{
  TSidecarXMPMetaTabSheet *page = form->SidecarXMPTabSheet;
  // A licence among the combo box's entries shows as it is; any other text shows as unknown.
  for (const auto &[stored, shown] : {std::pair{"freeware", "freeware"}, {"Some licence", "unknown"}}) {
    page->ClearTheMetadata();
    tmetadata metadata;
    metadata.data[FILE_METADATA_LICENSETYPE_INDEX] = stored;
    metadata.data[FILE_METADATA_GENRE_INDEX] = "Text";
    FillUpTheMetadata(*page, tfileinfo{}, metadata);
    EXPECT_EQ(page->ComboBoxLicenseType->currentText(), shown);
    EXPECT_EQ(page->ComboboxType->currentText(), "Text");
  }
  tcapabilities capabilities;
  xmp_getcapabilities("", capabilities);
  // Set up with the sidecar library's capabilities, asked for with an empty name.
  SetUpTabSheet(*page, capabilities);
  // (the panels of other sections are disabled while hidden)
  EXPECT_FALSE(page->ComboboxType->isEnabledTo(page->PanelDublincoreAdvanced));
  EXPECT_TRUE(page->ComboBoxLicenseType->isEnabledTo(page->PanelOther));
}

TEST_F(Editor, CrcIsComputedWithoutBlockingAndReopeningClearsEverything)
{
  const QString photo = MakeStores();
  Configuration.CalculateCrc = true;
  OpenThroughDialog(photo, false);
  uint32_t crc = 0;
  ASSERT_TRUE(FileCalculateCrc32(Path(photo), {}, crc));
  // Eight upper-case hex digits with leading zeros, so 0x1a2b would show as 00001A2B.
  const QString expected = QString("%1").arg(crc, 8, 16, QChar('0')).toUpper();
  // WaitFor polls with the event loop running. The row fills in while the window goes on working,
  // so the CRC is not computed on the path that blocks it.
  EXPECT_TRUE(WaitFor([&] { return Row(CRC_ROW_CAPTION) == expected; })) << Row(CRC_ROW_CAPTION).toStdString();

  const QString other = File("other.txt");
  WriteAll(other, "plain words\n");
  // A second name for the same file makes its link count 2.
  std::filesystem::create_hard_link(Path(other), Path(File("other-link.txt")));
  // Opening a plain text file must leave nothing of the photo on any page, including the French
  // title, the format list and the ticked languages.
  OpenThroughDialog(other, false);
  EXPECT_EQ(Row("Filename"), other);
  EXPECT_EQ(Row("Hard links"), "2");
  EXPECT_EQ(Row("Image resolution"), "(no row)");
  for (TMetadataTabSheet *page : std::initializer_list<TMetadataTabSheet *>{
           form->InternalMetaTabSheet, form->QivTabSheet, form->SidecarXMPTabSheet, form->PADTabSheet}) {
    EXPECT_TRUE(page->EditTitle->text().isEmpty()) << page->windowTitle().toStdString();
    EXPECT_TRUE(page->TitleStrings[FILE_LANG_INDEX_FR].isEmpty());
    EXPECT_EQ(page->ComboBoxFormat->count(), 0);
  }
  EXPECT_EQ(form->QivTabSheet->CheckListBoxLanguage->findItems("English", Qt::MatchExactly).value(0)->checkState(),
            Qt::Unchecked);
}

TEST_F(Editor, OptionsDialogEditsTheSettingsOnlyWhenAccepted)
{
  const QString db = File("other.db");
  WriteAll(db, "# no rules\n");
  for (bool accept : {false, true}) {
    // The same lambda answers two dialogs: the options dialog, and inside it the browse dialog
    // that its button opens.
    sink.answer = [&](QDialog &dialog) {
      if (auto *browse = dynamic_cast<TOpenDialog *>(&dialog)) {
        EXPECT_TRUE(browse->ReadOnlyBox->isChecked());
        browse->selectFile(db);
        return int(QDialog::Accepted);
      }
      auto &options = dynamic_cast<TOptionsDialog &>(dialog);
      EXPECT_FALSE(options.CheckBoxExportingEmbeddedXMP->isEnabled());
      EXPECT_TRUE(options.CheckBoxExportingQiv->isChecked());
      // The path shows as stored, the relative "magic.db".
      EXPECT_EQ(options.EditMagicDbFilename->text(), "magic.db");
      options.CheckBoxExportingQiv->setChecked(false);
      options.CheckBoxExportingPAD->setChecked(true);
      options.CheckBoxCalculateCrc->setChecked(true);
      QTest::mouseClick(options.ButtonBrowseForMagicDbString, Qt::LeftButton);
      EXPECT_EQ(options.EditMagicDbFilename->text(), db);
      return int(accept ? QDialog::Accepted : QDialog::Rejected);
    };
    form->Export->trigger();
    EXPECT_EQ(Configuration.ExportToQiv, !accept);
    EXPECT_EQ(Configuration.ExportToPAD, accept);
    EXPECT_EQ(Configuration.CalculateCrc, accept);
    // A rejected dialog keeps even the path picked through Browse out of the settings.
    EXPECT_EQ(Configuration.MagicDbPath, accept ? Path(db) : "magic.db");
    // Put back so the settings end as they began.
    if (accept)
      Configuration.MagicDbPath = "magic.db";
  }
}

TEST_F(Editor, TabLeavesTheTextBoxesAndTypesNoTabCharacter)
{
  TQivMetaTabSheet *page = form->QivTabSheet;
  const std::pair<TLimitedMemo *, const char *> memos[] = {{page->MemoDescription, "Basic"},
                                                           {page->MemoUsageTerms, "Rights"}};
  for (const auto &[memo, node] : memos) {
    Type(memo, "Some words");
    memo->setFocus();
    // Tab moves focus on instead of adding a tab character.
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_EQ(memo->toPlainText(), "Some words") << node;
    EXPECT_FALSE(memo->hasFocus()) << node;
  }
  // Leaving the description by keyboard still fills the short description.
  EXPECT_EQ(page->EditShortDescription->text(), "Some words");
}

TEST_F(Editor, FileInformationCaptionsAreShownWhole)
{
  const QString image = File("picture.png");  // PNG from ImageMagick carries its modification time
  QProcess convert;
  convert.start("convert", {"-size", "32x32", "xc:yellow", image});
  ASSERT_TRUE(convert.waitForFinished(30000));
  ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
  OpenThroughDialog(image, true);
  ASSERT_NE(Row("Embedded file modification time"), "(no row)");
  QTreeWidget *list = form->ListViewFileInformation;
  // The cast reaches QAbstractItemView's public sizeHintForColumn, which QTreeView declares
  // protected. The caption column fits its widest caption, and both columns fit the viewport.
  EXPECT_GE(list->columnWidth(0), static_cast<QAbstractItemView *>(list)->sizeHintForColumn(0));
  EXPECT_LE(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width());
  Screenshot("file-information-png");
}

// A file system that reports a birth time of zeros keeps none: no creation
// time is shown.
TEST_F(Editor, NoCreationTimeWhereTheFileSystemKeepsNone)
{
  const std::string path = fixture::FileWithoutBirthTime();
  // Empty when no file system here reports a birth time of zeros.
  if (path.empty())
    GTEST_SKIP() << "no file here has a birth time of zeros";
  OpenThroughDialog(QString::fromStdString(path), true);
  EXPECT_EQ(Row("Creation time"), "(no row)");
  EXPECT_NE(Row("Modification time"), "(no row)");
}

// With the embedded write off, Save reads the file for no store without
// setting its access time back. The access time is made older than the
// modification time first, so that a read moves it on a relatime mount too.
TEST_F(Editor, SavingTheOtherStoresKeepsTheAccessTime)
{
  const QString photo = MakeStores();
  const platform::FileTime old{true, 1000000000, 0};
  ASSERT_EQ(platform::SetAccessTime(Path(photo), old.sec, old.nsec), 0);
  // A read to learn whether this mount moves the access time at all.
  ReadAll(photo);
  platform::FileTime atime;
  ASSERT_EQ(platform::GetAccessTime(Path(photo), atime), 0);
  if (atime.sec == old.sec)
    GTEST_SKIP() << "reading a file leaves its access time on this mount";

  AllStores(true);
  // Every store except the file itself.
  Configuration.ExportToFile = false;
  Configuration.KeepFileDates = true;
  Configuration.CalculateCrc = true;
  OpenThroughDialog(photo, false);
  ASSERT_TRUE(WaitFor([&] { return Row(CRC_ROW_CAPTION) != CRC_PENDING_TEXT; }));
  // Set back after the open and its CRC read, so that only the save is measured.
  ASSERT_EQ(platform::SetAccessTime(Path(photo), old.sec, old.nsec), 0);
  // Reading the bytes moves the access time, so it is set back once more.
  const QByteArray before = ReadAll(photo);
  ASSERT_EQ(platform::SetAccessTime(Path(photo), old.sec, old.nsec), 0);
  for (TMetadataTabSheet *page : std::initializer_list<TMetadataTabSheet *>{form->QivTabSheet, form->SidecarXMPTabSheet,
                                                                            form->OSMetaTabSheet, form->PADTabSheet})
    Type(page->EditTitle, "Saved beside the file");
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
  ASSERT_EQ(platform::GetAccessTime(Path(photo), atime), 0);
  EXPECT_EQ(atime.sec, old.sec);
  EXPECT_EQ(atime.nsec, old.nsec);
  EXPECT_EQ(ReadAll(photo), before);
  // The typed title reached the description file and the sidecar.
  EXPECT_NE(ReadAll(File("DESCRIPT.ION")).indexOf("Saved beside the file"), -1);
  EXPECT_NE(ReadAll(File("photo.xmp")).indexOf("Saved beside the file"), -1);
}

TEST_F(Editor, DescriptionFillsTheShortDescriptionOnlyWhenTheStoreTakesIt)
{
  const QString text = File("notes.txt");
  WriteAll(text, "some notes\n");
  AllStores(false);
  Configuration.ExportToQiv = true;
  TQivMetaTabSheet *page = form->QivTabSheet;
  // The description file holds less than the 250 bytes of every other store.
  const int room = page->EditShortDescription->MaxBytes();  // before an open: the 250 of every store
  ASSERT_EQ(room, FILE_MAX_SHORTDESC_CHARS);
  OpenThroughDialog(text, false);
  const int qivroom = page->EditShortDescription->MaxBytes();  // the description file holds less
  // Half the room in é fills it exactly. One é more goes over by two bytes, and room + 1 ASCII
  // characters go over by one.
  const QString fitting(qivroom / 2, QChar(0xE9));               // two bytes each
  const QString accented(qivroom / 2 + 1, QChar(0xE9));
  const QString ascii(qivroom + 1, 'a');
  for (const auto &[typed, copied] : {std::pair{fitting, true}, {accented, false}, {ascii, false}}) {
    page->ClearTheMetadata();
    Type(page->MemoDescription, typed);
    // Only text that fits the description file's room is copied into the short description; any
    // other text leaves it empty.
    EXPECT_EQ(page->EditShortDescription->text(), copied ? typed : QString()) << typed.size();
    sink.boxes.clear();
    form->ActionFileSaveExport->trigger();
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
    tmetadata metadata;
    tdhandle fdh = qiv_open(Path(text), FILE_OPEN_FLAGS_READ);
    ASSERT_EQ(qiv_readinfo(fdh), FILE_STATUS_OK);
    qiv_getmetadata(fdh, metadata);
    qiv_close(fdh);
    // The description itself is stored whole each time, whether or not it was copied.
    EXPECT_EQ(metadata.data[FILE_METADATA_DESCRIPTION_INDEX], typed.toStdString());
  }
}

// ---- A save writes only what the user changed ------------------------------------

// The stores of a file, each written by one page.
enum class TStore { Embedded, NTFS, Qiv, Sidecar, PAD };

// Each store and its name for traces. The order matches StoreBytes, so entry i names element i of
// a snapshot, with the description file at 2.
const std::pair<TStore, const char *> STORES[] = {{TStore::Embedded, "embedded"},
                                                  {TStore::NTFS, "NTFS"},
                                                  {TStore::Qiv, "DESCRIPT.ION"},
                                                  {TStore::Sidecar, "sidecar"},
                                                  {TStore::PAD, "PAD"}};

struct TRecords {
  tmetadata metadata;
  tfileinfo fileinfo;
};

// A store as it reads: every field, language variant and technical string
// but the metadata date, which dates each write of a store.
std::string Describe(const TRecords &r)
{
  // Fields from index 1 up to the last, so slot 0 of each array is left out.
  std::string text;
  for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i)
    text += "field " + std::to_string(i) + ": " + r.metadata.data[i] + "\n";
  const std::pair<const char *, const tlanguagearray *> extras[] = {{"title", &r.metadata.title_extra},
                                                                    {"description", &r.metadata.description_extra},
                                                                    {"short", &r.metadata.shortdescription_extra},
                                                                    {"usage", &r.metadata.eula_extra}};
  for (const auto &[name, languages] : extras)
    for (const std::string &slot : *languages)
      text += std::string(name) + " in " + slot + "\n";
  // The metadata date is left out because each write stamps it anew; two reads then compare equal
  // on content alone.
  for (int i = 1; i <= FILE_MAX_FILEINFO_STRING_ELEMENTS; ++i)
    if (i != FILE_FILEINFO_STRING_METADATADATE_INDEX)
      text += "info " + std::to_string(i) + ": " + r.fileinfo.data_string[i] + "\n";
  return text;
}

// What the store of path holds, as the store reads it.
TRecords ReadStore(TStore store, const std::string &path)
{
  TRecords r;
  auto read = [&](xxx_open open, int (*readinfo)(tdhandle), xxx_getmetadata getmetadata, xxx_getinfo getinfo,
                  xxx_close close) {
    tdhandle fdh = open(path, FILE_OPEN_FLAGS_READ);
    // A failed open or read leaves the records empty, so the store reads as blank.
    if (fdh != nullptr && readinfo(fdh) == FILE_STATUS_OK) {
      getmetadata(fdh, r.metadata);
      getinfo(fdh, r.fileinfo);
    }
    close(fdh);
  };
  switch (store) {
  case TStore::Embedded:
    (void)extract_getinfo(path, EXTRACT_OPTION_STANDARD, true, r.metadata, r.fileinfo);
    r.fileinfo = tfileinfo{};  // the technical values of the file itself, its times among them
    break;
  case TStore::NTFS:
    read(props_open, props_readinfo, props_getmetadata, props_getinfo, props_close);
    break;
  case TStore::Qiv:
    read(qiv_open, qiv_readinfo, qiv_getmetadata, qiv_getinfo, qiv_close);
    break;
  case TStore::Sidecar:
    read(xmp_open, xmp_readinfo, xmp_getmetadata, xmp_getinfo, xmp_close);
    break;
  case TStore::PAD:
    pad_done();
    (void)pad_search(path, true, r.metadata, r.fileinfo);
    pad_done();
    break;
  }
  return r;
}

// A sidecar as a photo program leaves it: some seventy properties, in the
// namespaces this system reads and in others it does not know.
QByteArray RichSidecar(const std::string &mime, const std::string &ffid)
{
  // prop1 to prop24, one line of foreign properties that go in place of FOREIGN.
  std::string foreign;
  for (int i = 1; i <= 24; ++i)
    foreign += "<foo:prop" + std::to_string(i) + ">value " + std::to_string(i) + "</foo:prop" + std::to_string(i) + ">";
  QByteArray sidecar(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Sidecar title</rdf:li>"
      "<rdf:li xml:lang=\"fr\">Titre du sidecar</rdf:li><rdf:li xml:lang=\"it\">Titolo</rdf:li></rdf:Alt></dc:title>"
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Sidecar description</rdf:li>"
      "<rdf:li xml:lang=\"de\">Beschreibung</rdf:li></rdf:Alt></dc:description>"
      "<dc:creator><rdf:Seq><rdf:li>Ann Author</rdf:li><rdf:li>Bob Author</rdf:li></rdf:Seq></dc:creator>"
      "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li><rdf:li>three</rdf:li></rdf:Bag></dc:subject>"
      "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">Sidecar rights</rdf:li></rdf:Alt></dc:rights>"
      "<dc:publisher><rdf:Bag><rdf:li>Side Publisher</rdf:li></rdf:Bag></dc:publisher>"
      "<dc:contributor><rdf:Bag><rdf:li>Cy Contributor</rdf:li></rdf:Bag></dc:contributor>"
      "<dc:relation><rdf:Bag><rdf:li>http://example.org/rel</rdf:li></rdf:Bag></dc:relation>"
      "<dc:type><rdf:Bag><rdf:li>Image</rdf:li></rdf:Bag></dc:type><dc:format>MIME</dc:format>"
      "<dc:language><rdf:Bag><rdf:li>en</rdf:li><rdf:li>fr</rdf:li></rdf:Bag></dc:language>"
      "<dc:identifier>ID-42</dc:identifier><dc:source>Scanner</dc:source><dc:coverage>Europe</dc:coverage>"
      "<dc:date><rdf:Seq><rdf:li>2004-05-06</rdf:li></rdf:Seq></dc:date></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:qiv=\"http://ns.qivara.org/qiv/1.0/\">"
      "<qiv:source>http://example.org/origin</qiv:source><qiv:licensetype>freeware</qiv:licensetype>"
      "<qiv:revision>1.5</qiv:revision><qiv:ffid>FFID</qiv:ffid><qiv:comment>A comment</qiv:comment>"
      "<qiv:shortdescription><rdf:Alt><rdf:li xml:lang=\"x-default\">Side short</rdf:li>"
      "<rdf:li xml:lang=\"fr\">Court</rdf:li></rdf:Alt></qiv:shortdescription></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\">"
      "<xmp:CreateDate>2004-05-06T07:08:09</xmp:CreateDate><xmp:ModifyDate>2005-01-02T03:04:05</xmp:ModifyDate>"
      "<xmp:MetadataDate>2006-01-01</xmp:MetadataDate><xmp:CreatorTool>Some Tool 1.0</xmp:CreatorTool>"
      "<xmp:Label>Red</xmp:Label><xmp:Nickname>nick</xmp:Nickname></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\">"
      "<xmpRights:Marked>True</xmpRights:Marked><xmpRights:WebStatement>http://example.org/w</xmpRights:WebStatement>"
      "<xmpRights:UsageTerms><rdf:Alt><rdf:li xml:lang=\"x-default\">Sidecar terms</rdf:li></rdf:Alt>"
      "</xmpRights:UsageTerms></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">"
      "<photoshop:City>Lyon</photoshop:City><photoshop:State>Rhone</photoshop:State>"
      "<photoshop:Country>France</photoshop:Country><photoshop:Headline>Head</photoshop:Headline>"
      "<photoshop:Credit>Credit</photoshop:Credit><photoshop:Source>Src</photoshop:Source>"
      "<photoshop:Instructions>None</photoshop:Instructions><photoshop:AuthorsPosition>Boss</photoshop:AuthorsPosition>"
      "<photoshop:CaptionWriter>Cap</photoshop:CaptionWriter><photoshop:Urgency>5</photoshop:Urgency>"
      "<photoshop:DateCreated>2004-05-06</photoshop:DateCreated></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">"
      "<xmpMM:DocumentID>uuid:1</xmpMM:DocumentID><xmpMM:InstanceID>uuid:2</xmpMM:InstanceID>"
      "<xmpMM:OriginalDocumentID>uuid:3</xmpMM:OriginalDocumentID></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:foo=\"http://example.org/foo/\" foo:attr=\"A &amp; B\">FOREIGN"
      "<foo:struct rdf:parseType=\"Resource\"><foo:a>1</foo:a><foo:b>2</foo:b></foo:struct></rdf:Description>"
      "</rdf:RDF></x:xmpmeta>\n");
  // The placeholders take the MIME type and format id found in the file, so the sidecar agrees
  // with the file it is for.
  return sidecar.replace("MIME", QByteArray::fromStdString(mime))
      .replace("FFID", QByteArray::fromStdString(ffid))
      .replace("FOREIGN", QByteArray::fromStdString(foreign));
}

// A PAD file with descriptions in French and elements no store reads.
QByteArray RichPad(const QString &filename)
{
  QByteArray pad =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO>\n"
      "  <MASTER_PAD_VERSION_INFO>\n    <MASTER_PAD_VERSION>3.11</MASTER_PAD_VERSION>\n"
      "    <MASTER_PAD_EDITOR>Some editor</MASTER_PAD_EDITOR>\n  </MASTER_PAD_VERSION_INFO>\n"
      "  <Company_Info>\n    <Company_Name>Pad Company</Company_Name>\n    <Address_1>1 Road</Address_1>\n"
      "    <Contact_Info>\n      <Author_First_Name>Ann</Author_First_Name>\n    </Contact_Info>\n"
      "  </Company_Info>\n  <Program_Info>\n    <Program_Name>Pad title</Program_Name>\n"
      "    <Program_Version>1.2</Program_Version>\n    <Program_Release_Month>03</Program_Release_Month>\n"
      "    <Program_Release_Day>04</Program_Release_Day>\n    <Program_Release_Year>2005</Program_Release_Year>\n"
      "    <Program_Type>Freeware</Program_Type>\n    <File_Info>\n      <File_Size_Bytes>4555</File_Size_Bytes>\n"
      "      <Filename_Long>FILENAME</Filename_Long>\n    </File_Info>\n"
      "    <Expire_Info>\n      <Has_Expire_Info>N</Has_Expire_Info>\n    </Expire_Info>\n  </Program_Info>\n"
      "  <Program_Descriptions>\n    <English>\n      <Keywords>pad, words</Keywords>\n"
      "      <Char_Desc_45>Short 45</Char_Desc_45>\n      <Char_Desc_250>Pad short</Char_Desc_250>\n"
      "      <Char_Desc_450>Pad description</Char_Desc_450>\n      <Char_Desc_2000>Long one</Char_Desc_2000>\n"
      "    </English>\n    <French>\n      <Keywords>mots, cl\xC3\xA9s</Keywords>\n"
      "      <Char_Desc_250>Description courte</Char_Desc_250>\n"
      "      <Char_Desc_450>Description fran\xC3\xA7\x61ise</Char_Desc_450>\n    </French>\n"
      "  </Program_Descriptions>\n  <Web_Info>\n    <Application_URLs>\n"
      "      <Application_Info_URL>http://example.org/info</Application_Info_URL>\n"
      "      <Application_Order_URL>http://example.org/order</Application_Order_URL>\n"
      "    </Application_URLs>\n  </Web_Info>\n  <Permissions>\n"
      "    <Distribution_Permissions>Free</Distribution_Permissions>\n    <EULA>Use it well</EULA>\n"
      "  </Permissions>\n  <Unknown_Section kind=\"1\">\n    <Thing>kept</Thing>\n  </Unknown_Section>\n"
      "</XML_DIZ_INFO>\n";
  // The file's name goes into Filename_Long.
  return pad.replace("FILENAME", filename.toUtf8());
}

// Runs a Debian tool in a UTF-8 locale of its own.
void RunTool(const QString &program, const QStringList &arguments)
{
  QProcess tool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // C.UTF-8, so the tools take the UTF-8 arguments as such whatever the machine's locale.
  environment.insert("LC_ALL", "C.UTF-8");
  tool.setProcessEnvironment(environment);
  tool.start(program, arguments);
  ASSERT_TRUE(tool.waitForFinished(60000)) << program.toStdString();
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

class EditorSaves : public Editor {
protected:
  // Whether the file system of the test folder keeps user attributes, where
  // the property set lives.
  bool AttributesKept()
  {
    const QString probe = File("probe");
    WriteAll(probe, "x");
    // Writing a user attribute on a probe file shows whether this file system keeps them; the
    // probe is removed again.
    const bool kept = platform::SetExtendedAttribute(Path(probe), "user.qiv.probe", "1") == 0;
    QFile::remove(probe);
    return kept;
  }

  // One of the three files, made by a Debian tool in its own folder, with
  // every store filled: a sidecar of some seventy properties, a PAD file with
  // French descriptions and unknown elements, an entry among others in the
  // description file and a property set with fields the editor does not show.
  QString MakeFileWithStores(const QString &dir, const QString &kind)
  {
    QDir(folder.path()).mkpath(dir);
    QString path;
    if (kind == "photo") {
      // The photo carries its XMP title and creator from MakePhoto.
      path = MakePhoto(dir + "/photo.jpg");
    } else if (kind == "song") {
      path = File(dir + "/song.mp3");
      // One second of a 440 Hz sine, mono at 22050 Hz and 32 kbit/s, with an ID3v2.3 tag that
      // holds a title and an artist.
      QStringList arguments =
          QString("-v error -y -f lavfi -i sine=frequency=440:duration=1 -ac 1 -ar 22050 -b:a 32k -id3v2_version 3")
              .split(' ');
      RunTool("ffmpeg", arguments << "-metadata"
                                  << "title=Song title"
                                  << "-metadata"
                                  << "artist=Sam Singer" << path);
    } else {
      path = File(dir + "/paper.pdf");
      // A one-page PDF whose document info holds a title and an author, set through pdfmark.
      RunTool("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", path, "-c",
                     "[ /Title (Paper title) /Author (Pat Writer) /DOCINFO pdfmark showpage"});
    }
    const QFileInfo info(path);
    TRecords identified;
    // The stores are filled with the MIME type and format id the extractor finds, so they agree
    // with the file.
    EXPECT_GE(extract_getinfo(Path(path), EXTRACT_OPTION_STANDARD, true, identified.metadata, identified.fileinfo),
              FILE_STATUS_OK);
    const std::string mime = identified.fileinfo.data_string[FILE_FILEINFO_STRING_MIME_INDEX];
    const std::string ffid = identified.fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX];
    WriteAll(info.dir().filePath(info.completeBaseName() + ".xmp"), RichSidecar(mime, ffid));
    WriteAll(info.dir().filePath(info.completeBaseName() + "_pad.xml"), RichPad(info.fileName()));
    // The entry stands between two others.
    auto entry = [&](const QString &name, const std::function<void(tdhandle)> &set) {
      tdhandle fdh = qiv_open(Path(info.dir().filePath(name)), FILE_OPEN_FLAGS_WRITE);
      set(fdh);
      EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK) << name.toStdString();
    };
    // The two neighbours exist on disk; their entries are written before and after the file's own.
    WriteAll(info.dir().filePath("aaa other.txt"), "other\n");
    WriteAll(info.dir().filePath("zzz.txt"), "last\n");
    entry("aaa other.txt", [](tdhandle fdh) { (void)qiv_settitle(fdh, std::nullopt, "Another file"); });
    entry(info.fileName(), [&](tdhandle fdh) {
      EXPECT_EQ(qiv_settitle(fdh, std::nullopt, "Caf\xC3\xA9 title"), FILE_STATUS_OK);
      EXPECT_EQ(qiv_settitle(fdh, "fr", std::string("Titre fran\xC3\xA7") + "ais"), FILE_STATUS_OK);
      EXPECT_EQ(qiv_setcreator(fdh, "Desc Creator"), FILE_STATUS_OK);
      EXPECT_EQ(qiv_setpublisher(fdh, "Desc Publisher"), FILE_STATUS_OK);
      EXPECT_EQ(qiv_setversion(fdh, "2.1"), FILE_STATUS_OK);
      EXPECT_EQ(qiv_setlicensetype(fdh, FILE_LICENSE_SHAREWARE), FILE_STATUS_OK);
      EXPECT_EQ(qiv_setshortdescription(fdh, std::nullopt, "Desc short"), FILE_STATUS_OK);
      EXPECT_EQ(qiv_setdescription(fdh, std::nullopt, "Desc description"), FILE_STATUS_OK);
      EXPECT_EQ(qiv_setlanguage(fdh, "en, fr"), FILE_STATUS_OK);
      EXPECT_EQ(qiv_setffid(fdh, ffid), FILE_STATUS_OK);
      EXPECT_EQ(qiv_setformat(fdh, mime), FILE_STATUS_OK);
    });
    entry("zzz.txt", [](tdhandle fdh) { (void)qiv_setcreator(fdh, "Last creator"); });
    // Only where user attributes are kept; elsewhere the property-set store stays empty and the
    // tests leave it out.
    if (AttributesKept()) {
      tdhandle fdh = props_open(Path(path), FILE_OPEN_FLAGS_WRITE);
      EXPECT_EQ(props_settitle(fdh, std::nullopt, "OS title"), FILE_STATUS_OK);
      EXPECT_EQ(props_setcreator(fdh, "OS author"), FILE_STATUS_OK);
      EXPECT_EQ(props_setsubject(fdh, "OS keywords"), FILE_STATUS_OK);
      EXPECT_EQ(props_setdescription(fdh, std::nullopt, "OS comments"), FILE_STATUS_OK);
      EXPECT_EQ(props_close(fdh), FILE_STATUS_OK);
      std::string bytes;
      EXPECT_EQ(platform::GetExtendedAttribute(Path(path), PROPS_XATTR_NAME, bytes), 0);
      // The set is decoded, given three fields the editor has no control for, and encoded back. A
      // save must keep those fields.
      propsntfs::TPropertySetStream stream;
      EXPECT_TRUE(propsntfs::DecodePropertySetStream(bytes, stream));
      propsntfs::TStoredPropertySet *set = propsntfs::FindSummarySet(stream);
      EXPECT_NE(set, nullptr);
      if (set) {
        propsntfs::SetPropertyText(*set, PID_REVNUMBER, "7");
        propsntfs::SetPropertyText(*set, PID_LASTAUTHOR, "Last author");
        propsntfs::SetPropertyText(*set, PID_APPNAME, "Some application");
      }
      EXPECT_EQ(
          platform::SetExtendedAttribute(Path(path), PROPS_XATTR_NAME, propsntfs::EncodePropertySetStream(stream)), 0);
    }
    return path;
  }

  // Every store of path as bytes: the file, its sidecar, the PAD file, the
  // description file and the property set.
  std::vector<std::pair<TStore, QByteArray>> StoreBytes(const QString &path)
  {
    const QFileInfo info(path);
    std::string set;
    (void)platform::GetExtendedAttribute(Path(path), PROPS_XATTR_NAME, set);
    // An absent store file reads as the marker text and an absent attribute as empty, so a store
    // that appears or vanishes changes the snapshot.
    return {{TStore::Embedded, ReadAll(path)},
            {TStore::NTFS, QByteArray::fromStdString(set)},
            {TStore::Qiv, ReadAll(info.dir().filePath("DESCRIPT.ION"))},
            {TStore::Sidecar, ReadAll(info.dir().filePath(info.completeBaseName() + ".xmp"))},
            {TStore::PAD, ReadAll(info.dir().filePath(info.completeBaseName() + "_pad.xml"))}};
  }

  TMetadataTabSheet *PageOf(TQivScribeForm &window, TStore store)
  {
    switch (store) {
    case TStore::Embedded:
      return window.InternalMetaTabSheet;
    case TStore::NTFS:
      return window.OSMetaTabSheet;
    case TStore::Qiv:
      return window.QivTabSheet;
    case TStore::Sidecar:
      return window.SidecarXMPTabSheet;
    case TStore::PAD:
      return window.PADTabSheet;
    }
    return nullptr;
  }
};

// The description file's lines other than the entry of name.
QList<QByteArray> OtherEntries(const QByteArray &descript, const QString &name)
{
  // Every line that starts with the name is dropped; the rest, empty lines included, keep their
  // order.
  QList<QByteArray> lines = descript.split('\n');
  lines.removeIf([&](const QByteArray &line) { return line.startsWith(name.toUtf8()); });
  return lines;
}

TEST_F(EditorSaves, OnePageChangedLeavesEveryOtherStoreAndValueAsItWas)
{
  // Asked once, since AttributesKept writes a probe file.
  const bool attributes = AttributesKept();
  // Three kinds of file, each with each store in turn: fifteen cases, or twelve without
  // attributes, each in its own folder.
  for (const QString kind : {"photo", "song", "paper"}) {
    for (const auto &[store, name] : STORES) {
      if (store == TStore::NTFS && !attributes)
        continue;  // this file system keeps no property sets
      SCOPED_TRACE(kind.toStdString() + ", title changed on the " + name + " page");
      sink.boxes.clear();
      // remove('.') turns DESCRIPT.ION into DESCRIPTION for the folder name.
      const QString dir = kind + "-" + QString(name).remove('.');
      const QString path = MakeFileWithStores(dir, kind);
      const std::vector<std::pair<TStore, QByteArray>> before = StoreBytes(path);
      // The store as read before the open, the base of the expected state.
      const TRecords read = ReadStore(store, Path(path));
      AllStores(true);
      OpenThroughDialog(path, false);
      TMetadataTabSheet *page = PageOf(*form, store);
      // Writable only where the title box can be edited and the page is enabled.
      const bool writable = !ControlReadOnly(page->EditTitle) && page->isEnabled();
      // (a PDF takes nothing back into itself: its page is read-only)
      EXPECT_EQ(writable, !(kind == "paper" && store == TStore::Embedded));
      // The page shows a title exactly when the store holds one.
      ASSERT_EQ(page->EditTitle->text().isEmpty(), read.metadata.data[FILE_METADATA_TITLE_INDEX].empty());
      Type(page->EditTitle, "Changed title");
      if (kind == "song" && store == TStore::Qiv)
        Screenshot("qiv-title-changed");
      form->ActionFileSaveExport->trigger();
      EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();

      const std::vector<std::pair<TStore, QByteArray>> after = StoreBytes(path);
      for (std::size_t i = 0; i < after.size(); ++i) {
        // Every other store's bytes stay the same, and so do the changed store's where its page
        // could not write.
        if (after[i].first != store || !writable) {
          EXPECT_TRUE(after[i].second == before[i].second) << "the " << STORES[i].second << " store changed";
        }
      }
      if (writable) {
        // What the store held before with only the title changed; Describe leaves out the metadata
        // date.
        TRecords expected = read;
        expected.metadata.data[FILE_METADATA_TITLE_INDEX] = "Changed title";
        EXPECT_EQ(Describe(ReadStore(store, Path(path))), Describe(expected));
        if (store == TStore::Qiv) {
          // The description file's other lines, including both neighbours, keep their bytes.
          EXPECT_EQ(OtherEntries(after[2].second, QFileInfo(path).fileName()),
                    OtherEntries(before[2].second, QFileInfo(path).fileName()));
        }
      }
      // A second save has nothing more to write.
      form->ActionFileSaveExport->trigger();
      EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
      // The second save with nothing changed leaves every byte of every store.
      EXPECT_TRUE(StoreBytes(path) == after) << "the second save changed a store";
    }
  }
}

// The second change of the two-window test: a field every page writes (the
// PAD file keeps no creator: its version).
struct TSecondChange {
  QWidget *control;
  int field;
  QString value;
};

// EditVersion and the version index for the PAD page, EditCreator and the creator index for the
// others, so the check reads the field the control writes.
TSecondChange SecondChange(TMetadataTabSheet *page, TStore store)
{
  if (store == TStore::PAD)
    return {page->EditVersion, FILE_METADATA_VERSION_INDEX, "3.0"};
  return {page->EditCreator, FILE_METADATA_CREATOR_INDEX, "Second creator"};
}

TEST_F(EditorSaves, TwoWindowsOnOneFileKeepBothChanges)
{
  const QString path = MakeFileWithStores("two", "photo");
  const bool attributes = AttributesKept();
  // A second window, shown and exposed so that it can be activated for its turn.
  auto other = std::make_unique<TQivScribeForm>();
  other->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
  AllStores(true);  // (each window loads the settings when it is made)
  OpenThroughDialog(path, false);
  // swap makes form the other window, since the fixture's helpers act on form.
  std::swap(form, other);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  OpenThroughDialog(path, false);  // before the first window saves
  std::swap(form, other);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  const QString title = QString::fromUtf8("Titre modifi\xC3\xA9");
  for (const auto &[store, name] : STORES)
    if (store != TStore::NTFS || attributes)
      Type(PageOf(*form, store)->EditTitle, title);
  // The first window saves the same title into every store.
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();

  std::swap(form, other);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  for (const auto &[store, name] : STORES) {
    if (store != TStore::NTFS || attributes) {
      const TSecondChange change = SecondChange(PageOf(*form, store), store);
      Type(change.control, change.value);
    }
  }
  // The second window, which opened the file before that save, writes its own change.
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
  Screenshot("second-window-saved");
  for (const auto &[store, name] : STORES) {
    if (store == TStore::NTFS && !attributes)
      continue;
    const TRecords stored = ReadStore(store, Path(path));
    const TSecondChange change = SecondChange(PageOf(*form, store), store);
    // Both changes hold in every store: the first window's title and the second window's field.
    EXPECT_EQ(stored.metadata.data[FILE_METADATA_TITLE_INDEX], title.toStdString()) << name;
    EXPECT_EQ(stored.metadata.data[change.field], change.value.toStdString()) << name;
  }
}

TEST_F(EditorSaves, AWriteFromAnotherProgramMeanwhileStays)
{
  const QString path = MakeFileWithStores("outside", "song");
  const bool attributes = AttributesKept();
  AllStores(true);
  OpenThroughDialog(path, false);
  // Another program stores new titles while the file is open in the editor.
  std::vector<std::string> outside = {"set-title", Path(path), "Outside title", "qiv", "xmp"};
  if (attributes)
    outside.push_back("props");
  ASSERT_TRUE(fixture::RunHelper(outside));
  for (TMetadataTabSheet *page :
       std::initializer_list<TMetadataTabSheet *>{form->QivTabSheet, form->SidecarXMPTabSheet, form->OSMetaTabSheet})
    if (page->isEnabled())
      Type(page->EditCreator, "Editor creator");
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
  for (TStore store : {TStore::Qiv, TStore::Sidecar, TStore::NTFS}) {
    if (store == TStore::NTFS && !attributes)
      continue;
    const TRecords stored = ReadStore(store, Path(path));
    // The outside title stays and the editor's creator is added.
    EXPECT_EQ(stored.metadata.data[FILE_METADATA_TITLE_INDEX], "Outside title");
    EXPECT_EQ(stored.metadata.data[FILE_METADATA_CREATOR_INDEX], "Editor creator");
  }
}

TEST_F(EditorSaves, AFailedSaveIsSaidAndTriedAgain)
{
  // A folder named like the store's file blocks the write: photo.xmp for the sidecar,
  // photo.jpg.xml for the PAD file.
  const std::pair<TStore, const char *> cases[] = {{TStore::Sidecar, "photo.xmp"}, {TStore::PAD, "photo.jpg.xml"}};
  for (const auto &[store, obstacle] : cases) {
    SCOPED_TRACE(obstacle);
    const QString dir = QString("fail-") + obstacle;
    QDir(folder.path()).mkpath(dir);
    const QString photo = MakePhoto(dir + "/photo.jpg");
    // A folder where the store's file would go.
    ASSERT_TRUE(QDir(File(dir)).mkdir(obstacle));
    AllStores(false);
    Configuration.ExportToSidecarXMP = Configuration.ExportToPAD = true;
    OpenThroughDialog(photo, false);
    Type(PageOf(*form, store)->EditTitle, "Kept for later");
    // Two tries, each of which says it failed; the edit is kept for the next try.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      sink.boxes.clear();
      form->ActionFileSaveExport->trigger();
      ASSERT_EQ(sink.Texts().size(), 1) << attempt;
      EXPECT_TRUE(sink.Texts()[0].contains(photo)) << sink.Texts()[0].toStdString();
    }
    // Once the blocking folder is gone, the next save writes the kept title.
    ASSERT_TRUE(QDir(File(dir)).rmdir(obstacle));
    sink.boxes.clear();
    form->ActionFileSaveExport->trigger();
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
    EXPECT_EQ(ReadStore(store, Path(photo)).metadata.data[FILE_METADATA_TITLE_INDEX], "Kept for later");
  }
}
}  // namespace
}  // namespace qiv
