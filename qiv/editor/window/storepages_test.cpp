// The store pages as a user drives them: language slots emptied, changed and
// left on the pages of the stores that keep languages, and an MP3 file whose
// version 1 tag the embedded page's save replaces.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

#include "filelib/metadata/pad.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/xmp.h"
#include "qiv/common/extract.h"
#include "qiv/editor/config.h"
#include "qiv/editor/window/mainform.h"
#include "qiv/editor/window/opendialog.h"
#include "qiv/editor/window/tabclasses.h"
#include "qiv/editor/window/editorfixture_test.h"
#include "qiv/qtcommon/qtfixtures_test.h"
#include "testsupport/exiftool.h"
#include "testsupport/xmptest.h"

namespace qiv {
namespace {

using editor::Configuration;
using qtfixtures::TRecordingSink;

std::string Path(const QString &path) { return QFile::encodeName(path).toStdString(); }

QByteArray ReadAll(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

class StorePages : public EditorWindowTest {
protected:
  void SetUp() override
  {
    EditorWindowTest::SetUp();
    sink.boxes.clear();  // (a missing signature database is said at start)
  }

  // Opens path through File > Open as a user would, for writing.
  void Open(const QString &path)
  {
    sink.answer = [&](QDialog &dialog) {
      auto &open = dynamic_cast<TOpenDialog &>(dialog);
      open.selectFile(path);
      open.ReadOnlyBox->setChecked(false);
      return int(QDialog::Accepted);
    };
    form->ActionFileOpen->trigger();
    sink.answer = nullptr;
  }

  // Only the given store is written on Save/Export.
  void OnlyStore(bool &store)
  {
    Configuration.ExportToQiv = Configuration.ExportToSidecarXMP = Configuration.ExportToPAD =
        Configuration.ExportToNTFS = Configuration.ExportToFile = false;
    store = true;
  }

  // Empties a control and types text into it as a user would, then leaves it.
  void Type(TMetadataTabSheet *page, QWidget *control, const QString &text)
  {
    form->PageControlMain->setCurrentWidget(page);
    control->setFocus();
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(control, Qt::Key_Delete);
    for (QChar c : text)  // keyClicks knows only ASCII keys
      QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(c), Qt::NoModifier);
    form->PageControlMain->tabBar()->setFocus();
  }

  // Chooses the language slot with the keyboard, as a user would.
  void Choose(TMetadataTabSheet *page, QComboBox *languages, int slot)
  {
    form->PageControlMain->setCurrentWidget(page);
    languages->setFocus();
    QTest::keyClick(languages, Qt::Key_Home);
    for (int i = 0; i < slot; ++i)
      QTest::keyClick(languages, Qt::Key_Down);
    ASSERT_EQ(languages->currentIndex(), slot);
  }

};

using TLangSetter = int (*)(tdhandle, const std::optional<std::string> &, const std::optional<std::string> &);

// A store that keeps language versions, with its page.
struct TLanguageStore {
  const char *name;
  bool *exported;
  std::function<TMetadataTabSheet *(TQivScribeForm &)> page;
  xxx_open open;
  int (*readinfo)(tdhandle);
  xxx_getmetadata getmetadata;
  xxx_close close;
  TLangSetter settitle, setdescription, setshortdescription;
  const char *file;  // where its bytes are
};

// On the description-file and sidecar pages: the German title and
// description emptied, the French title changed, the Spanish title left, the
// default short description changed. Emptied languages go, the changed one
// takes its new text, what the user left stays, and so do the items in
// languages the page has no slot for (Italian).
TEST_F(StorePages, LanguageSlotsEmptiedChangedAndLeft)
{
  const TLanguageStore stores[] = {
      {"description file", &Configuration.ExportToQiv, [](TQivScribeForm &f) { return f.QivTabSheet; }, qiv_open,
       qiv_readinfo, qiv_getmetadata, qiv_close, qiv_settitle, qiv_setdescription, qiv_setshortdescription,
       "DESCRIPT.ION"},
      {"sidecar", &Configuration.ExportToSidecarXMP, [](TQivScribeForm &f) { return f.SidecarXMPTabSheet; },
       xmp_open, xmp_readinfo, xmp_getmetadata, xmp_close, xmp_settitle, xmp_setdescription,
       xmp_setshortdescription, "notes.xmp"},
  };
  for (const TLanguageStore &store : stores) {
    SCOPED_TRACE(store.name);
    QDir(folder.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    const QString notes = File("notes.txt");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes\n");
    file.close();
    tdhandle fdh = store.open(Path(notes), FILE_OPEN_FLAGS_WRITE);
    const std::pair<TLangSetter, std::vector<std::pair<const char *, const char *>>> values[] = {
        {store.settitle, {{"de", "Titel"}, {"fr", "Titre"}, {"es", "T\xC3\xADtulo"}, {"it", "Titolo"}}},
        {store.setdescription, {{"de", "Beschreibung"}, {"it", "Descrizione"}}},
        {store.setshortdescription, {{"de", "Kurz"}, {"fr", "Court"}, {"it", "Breve"}}}};
    const char *const defaults[] = {"Title", "Text", "Short"};
    for (std::size_t i = 0; i < std::size(values); ++i) {
      EXPECT_EQ(values[i].first(fdh, std::nullopt, std::string(defaults[i])), FILE_STATUS_OK);
      for (const auto &[lang, text] : values[i].second)
        EXPECT_EQ(values[i].first(fdh, std::string(lang), std::string(text)), FILE_STATUS_OK) << lang;
    }
    ASSERT_EQ(store.close(fdh), FILE_STATUS_OK);

    OnlyStore(*store.exported);
    Open(notes);
    TMetadataTabSheet *page = store.page(*form);
    ASSERT_EQ(page->TitleStrings[FILE_LAMG_INDEX_DE], "Titel");
    Choose(page, page->ComboBoxTitleLang, FILE_LAMG_INDEX_DE);
    Type(page, page->EditTitle, "");
    Choose(page, page->ComboBoxTitleLang, FILE_LANG_INDEX_FR);
    Type(page, page->EditTitle, "Nouveau");
    Choose(page, page->ComboBoxDescriptionLang, FILE_LAMG_INDEX_DE);
    Type(page, page->MemoDescription, "");
    Type(page, page->EditShortDescription, "New short");
    form->ActionFileSaveExport->trigger();
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();

    tmetadata stored;
    fdh = store.open(Path(notes), FILE_OPEN_FLAGS_READ);
    ASSERT_EQ(store.readinfo(fdh), FILE_STATUS_OK);
    store.getmetadata(fdh, stored);
    store.close(fdh);
    EXPECT_EQ(stored.data[FILE_METADATA_TITLE_INDEX], "Title");
    // The changed French item keeps its place before the Spanish one.
    EXPECT_EQ(stored.title_extra, (tlanguagearray{"fr=Nouveau", "es=T\xC3\xADtulo"}));
    EXPECT_EQ(stored.data[FILE_METADATA_DESCRIPTION_INDEX], "Text");
    EXPECT_EQ(stored.description_extra, tlanguagearray{});
    EXPECT_EQ(stored.data[FILE_METADATA_SHORTDESCRIPTION_INDEX], "New short");
    EXPECT_EQ(stored.shortdescription_extra, (tlanguagearray{"de=Kurz", "fr=Court"}));
    const QByteArray bytes = ReadAll(File(store.file));
    for (const char *kept : {"Titolo", "Descrizione", "Breve"})
      EXPECT_TRUE(bytes.contains(kept)) << kept << "\n" << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("Titel")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("Beschreibung")) << bytes.toStdString();
  }
}

// A title and a description in a language with two regional versions, as
// photo tools write them, the title's default to change in the editor.
const char REGIONAL_PACKET[] =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
    "<rdf:li xml:lang=\"x-default\">Sunset</rdf:li><rdf:li xml:lang=\"en-US\">Sunset (US)</rdf:li>"
    "<rdf:li xml:lang=\"en-GB\">Sunset (UK)</rdf:li></rdf:Alt></dc:title><dc:description><rdf:Alt>"
    "<rdf:li xml:lang=\"x-default\">Evening</rdf:li><rdf:li xml:lang=\"en-US\">Evening (US)</rdf:li>"
    "<rdf:li xml:lang=\"en-GB\">Evening (UK)</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF>";

// On the description-file and sidecar pages, each saved in turn: the
// default title changed, then the English title (which shows the last
// English item, the British one) changed, then emptied. Each save changes
// only what the user changed: the other regional item keeps its text and
// tag until the English slot is emptied, and the description stays whole.
TEST_F(StorePages, RegionalVersionsOfOneLanguageKeepTheirTags)
{
  using xmptest::TaggedItems;
  struct Store {
    const char *name;
    bool *exported;
    std::function<TMetadataTabSheet *(TQivScribeForm &)> page;
    const char *file;                                       // where its packet is
    std::function<QByteArray(const QByteArray &)> in;       // that file's bytes for a packet
    std::function<std::string(const QByteArray &)> packet;  // and the packet of its bytes
  };
  const Store stores[] = {
      {"description file", &Configuration.ExportToQiv, [](TQivScribeForm &f) { return f.QivTabSheet; }, "DESCRIPT.ION",
       [](const QByteArray &packet) { return "notes.txt Sunset\x04\x10" + packet + "\r\n"; },
       [](const QByteArray &bytes) {
         const qsizetype start = bytes.indexOf("\x04\x10") + 2;
         return bytes.mid(start, bytes.indexOf("\r\n") - start).toStdString();
       }},
      {"sidecar", &Configuration.ExportToSidecarXMP, [](TQivScribeForm &f) { return f.SidecarXMPTabSheet; },
       "notes.xmp", [](const QByteArray &packet) { return packet; },
       [](const QByteArray &bytes) { return bytes.toStdString(); }},
  };
  const TaggedItems description = {{"x-default", "Evening"}, {"en-US", "Evening (US)"}, {"en-GB", "Evening (UK)"}};
  struct Step {
    int slot;
    const char *text;
    TaggedItems title;
  };
  const Step steps[] = {
      {0, "Dusk", {{"x-default", "Dusk"}, {"en-US", "Sunset (US)"}, {"en-GB", "Sunset (UK)"}}},
      {FILE_LANG_INDEX_EN, "Dusk (UK)", {{"x-default", "Dusk"}, {"en-US", "Sunset (US)"}, {"en-GB", "Dusk (UK)"}}},
      {FILE_LANG_INDEX_EN, "", {{"x-default", "Dusk"}}},
  };
  for (const Store &store : stores) {
    SCOPED_TRACE(store.name);
    QDir(folder.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    for (const auto &[name, bytes] :
         {std::pair<const char *, QByteArray>{"notes.txt", "notes\n"}, {store.file, store.in(REGIONAL_PACKET)}}) {
      QFile file(File(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
    OnlyStore(*store.exported);
    Open(File("notes.txt"));
    TMetadataTabSheet *page = store.page(*form);
    EXPECT_EQ(page->EditTitle->text(), "Sunset");
    EXPECT_EQ(page->TitleStrings[FILE_LANG_INDEX_EN], "Sunset (UK)");
    for (const Step &step : steps) {
      SCOPED_TRACE(step.text);
      Choose(page, page->ComboBoxTitleLang, step.slot);
      Type(page, page->EditTitle, step.text);
      form->ActionFileSaveExport->trigger();
      EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();
      const std::string packet = store.packet(ReadAll(File(store.file)));
      EXPECT_EQ(xmptest::Items(packet, &TXMPReader::DCTitleCollection), step.title) << packet;
      EXPECT_EQ(xmptest::Items(packet, &TXMPReader::DCDescriptionCollection), description) << packet;
    }
  }
}

// A sidecar ExifTool wrote with British and American versions of the title
// and the description: the default and the English title changed on the
// sidecar page (the English slot shows the last English item, the American
// one). ExifTool still reads every other version as it was.
TEST_F(StorePages, AnExifToolSidecarKeepsItsOtherRegionalVersions)
{
  if (!fixture::OnPath("exiftool"))
    GTEST_SKIP() << "ExifTool is not installed";
  const QString notes = File("notes.txt");
  QFile file(notes);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("notes\n");
  file.close();
  const std::string sidecar = Path(File("notes.xmp"));
  ASSERT_TRUE(fixture::RunUtf8Tool("exiftool", {"-q", "-o", sidecar, "-XMP-dc:Title=Sunset",
                                                "-XMP-dc:Title-en-GB=Sunset (UK)", "-XMP-dc:Title-en-US=Sunset (US)",
                                                "-XMP-dc:Description=Evening", "-XMP-dc:Description-en-GB=Evening (UK)",
                                                "-XMP-dc:Description-en-US=Evening (US)"}));
  auto dublincore = [&] {
    std::map<std::string, std::string> tags = fixture::ExifToolTags(sidecar);
    std::erase_if(tags, [](const auto &tag) { return !tag.first.starts_with("XMP-dc:"); });
    return tags;
  };
  std::map<std::string, std::string> expected = dublincore();
  ASSERT_EQ(expected["XMP-dc:Title-en-GB"], "\"Sunset (UK)\"");

  OnlyStore(Configuration.ExportToSidecarXMP);
  Open(notes);
  TMetadataTabSheet *page = form->SidecarXMPTabSheet;
  Type(page, page->EditTitle, "Dusk");
  Choose(page, page->ComboBoxTitleLang, FILE_LANG_INDEX_EN);
  EXPECT_EQ(page->EditTitle->text(), "Sunset (US)");
  Type(page, page->EditTitle, "Dusk (US)");
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();

  expected["XMP-dc:Title"] = "\"Dusk\"";
  expected["XMP-dc:Title-en-US"] = "\"Dusk (US)\"";
  EXPECT_EQ(dublincore(), expected);
}

// An MP3 file lame gave only a version 1 tag: a title changed on the
// embedded page replaces that tag by a version 2 tag holding every value it
// held, its comment as a comment frame.
TEST_F(StorePages, AnMP3Version1CommentSurvivesATitleSave)
{
  const QString wav = File("tone.wav");
  const QString song = File("song.mp3");
  for (const QStringList &command :
       {QStringList{"sox", "-n", "-r", "44100", "-c", "1", wav, "synth", "1", "sine", "440"},
        QStringList{"lame", "--quiet", "--id3v1-only", "--tt", "Old title", "--ta", "V1 artist", "--tl", "V1 album",
                    "--ty", "1999", "--tc", "V1 comment", "--tn", "7", "--tg", "Rock", wav, song}}) {
    QProcess tool;
    tool.start(command.first(), command.mid(1));
    ASSERT_TRUE(tool.waitForFinished(60000)) << command.first().toStdString();
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  }
  const QByteArray before = ReadAll(song);
  ASSERT_TRUE(before.right(128).startsWith("TAG"));

  OnlyStore(Configuration.ExportToFile);
  Open(song);
  TMetadataTabSheet *page = form->InternalMetaTabSheet;
  EXPECT_EQ(page->MemoDescription->toPlainText(), "V1 comment");
  Type(page, page->EditTitle, "New title");
  form->ActionFileSaveExport->trigger();
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().value(0).toStdString();

  const QByteArray after = ReadAll(song);
  EXPECT_FALSE(after.right(128).startsWith("TAG"));
  // The audio of the old file, less its version 1 tag, ends the new one.
  EXPECT_TRUE(after.endsWith(before.left(before.size() - 128)));
  // flags, ISO-8859-1, no language, no content description, the comment
  EXPECT_TRUE(after.contains(QByteArray("COMM\0\0\0\x0F\0\0\0XXX\0V1 comment", 25))) << after.left(200).toHex().toStdString();
  tmetadata metadata;
  tfileinfo fileinfo;
  ASSERT_GE(extract_getinfo(Path(song), EXTRACT_OPTION_STANDARD, true, metadata, fileinfo), FILE_STATUS_OK);
  const std::pair<int, const char *> expected[] = {
      {FILE_METADATA_TITLE_INDEX, "New title"}, {FILE_METADATA_CREATOR_INDEX, "V1 artist"},
      {FILE_METADATA_SOURCE_INDEX, "V1 album"}, {FILE_METADATA_DATE_INDEX, "1999"},
      {FILE_METADATA_TRACKNUMBER_INDEX, "7"},   {FILE_METADATA_GENRE_INDEX, "Rock"},
      {FILE_METADATA_DESCRIPTION_INDEX, "V1 comment"}};
  for (const auto &[field, value] : expected)
    EXPECT_EQ(metadata.data[field], value) << field;
}

}  // namespace
}  // namespace qiv
