#include "qiv/qivscope/window/listfileinfo.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "platform/replace.h"
#include "qiv/common/extract.h"
#include "qiv/common/fileops.h"
#include "qiv/qivscope/window/deeptree_test.h"
#include "qiv/qivscope/window/qivform.h"

namespace qiv {
namespace {

// Keeps what the listing hands over.
class TRecordingView : public TListingView {
public:
  std::map<std::string, std::unique_ptr<TResourceItem>> items;  // by name
  std::vector<std::vector<std::string>> batches;                 // names, as handed over
  int added = 0;                                                 // items of the file-operation worker
  bool ended = false;
  std::string leftOut;  // as the status bar would say it

  void ExecuteStart() override {}
  void UpdateStatusBar(int, int) override {}
  void ExecuteEnd(int, int) override { ended = true; }
  void ReportLeftOut(const TLeftOut &what) override { leftOut = LeftOutText(what); }
  void AddItems(TItemBatch &batch) override
  {
    batches.emplace_back();
    for (auto &item : batch) {
      batches.back().push_back(item->FileName);
      items[item->FileName] = std::move(item);
    }
    batch.clear();
  }
  void AddFileItem(std::unique_ptr<TResourceItem>, bool) override { ++added; }
  void DeleteItems(const std::string &) override {}
  void UpdateItems(TItemBatch &, TRefresh) override {}
};

void WriteFile(const std::string &path, const std::string &bytes)
{
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Image(const char *format)
{
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// A stored entry as the store reads it back: status, title and format.
struct TReadBack {
  int status = 0;
  std::string title, ffid, mime;
};

TReadBack ReadEntry(const std::string &path)
{
  TReadBack entry;
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_READ);
  if (fdh == nullptr)
    return entry;
  entry.status = qiv_readinfo(fdh);
  tmetadata metadata;
  tfileinfo info;
  if (entry.status == FILE_STATUS_OK && qiv_getmetadata(fdh, metadata) == FILE_STATUS_OK &&
      qiv_getinfo(fdh, info) == FILE_STATUS_OK) {
    entry.title = metadata.data[FILE_METADATA_TITLE_INDEX];
    entry.ffid = info.data_string[FILE_FILEINFO_STRING_FFID_INDEX];
    entry.mime = info.data_string[FILE_FILEINFO_STRING_MIME_INDEX];
  }
  (void)qiv_close(fdh);
  return entry;
}

class ListingExtract : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    folder = dir.path().toStdString() + "/";
    extract_init(ResolveDataFile("magic.db"));
  }
  void TearDown() override { extract_done(); }

  // Lists the folder with "extract" on until the listing has finished.
  void List(TRecordingView &view, int threads, bool debug = false, bool extract = true)
  {
    TConfiguration config;
    config.ExtractInfo = extract;
    config.Debug = debug;
    List(view, threads, config);
  }
  void List(TRecordingView &view, int threads, const TConfiguration &config)
  {
    TListFileInfoThread listing(folder + "*.*", config, view, threads);
    QElapsedTimer timer;
    timer.start();
    while (!listing.Finished() && timer.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(listing.Finished());
    QCoreApplication::processEvents();
  }

  QTemporaryDir dir;
  std::string folder;
};

// Whatever the number of identifying threads, the items come in batches of
// twenty-five in folder order, the description file last.
TEST_F(ListingExtract, BatchesOfTwentyFiveInFolderOrderWithTheDescriptionFileLast)
{
  std::vector<std::string> names;
  for (int i = 0; i < 59; ++i) {
    names.push_back("file" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
    WriteFile(folder + names.back(), "text\n");
  }
  WriteFile(folder + DESCRIPTION_FILE_NAME, "file00.txt First file\r\n");
  names.push_back(DESCRIPTION_FILE_NAME);
  for (int threads : {1, 4}) {
    TRecordingView view;
    List(view, threads, false, false);
    std::vector<std::size_t> sizes;
    std::vector<std::string> order;
    for (const std::vector<std::string> &batch : view.batches) {
      if (!batch.empty())
        sizes.push_back(batch.size());
      order.insert(order.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{25, 25, 10})) << threads;
    EXPECT_EQ(order, names) << threads;
  }
}

// Two windows list at once, each with helpers: neither waits for the
// other's, and each gets its own files in its own order.
TEST_F(ListingExtract, ListingsAtOnceEachGetTheirOwnFiles)
{
  QTemporaryDir otherDir;
  ASSERT_TRUE(otherDir.isValid());
  const std::string other = otherDir.path().toStdString() + "/";
  std::vector<std::string> names, otherNames;
  for (int i = 0; i < 80; ++i) {
    names.push_back("a" + std::to_string(100 + i) + ".png");
    WriteFile(folder + names.back(), Image("PNG"));
    otherNames.push_back("b" + std::to_string(100 + i) + ".png");
    WriteFile(other + otherNames.back(), Image("PNG"));
  }
  for (int round = 0; round < 3; ++round) {
    TRecordingView view, otherView;
    TConfiguration config;
    TListFileInfoThread listing(folder + "*.*", config, view, 4);
    TListFileInfoThread otherListing(other + "*.*", config, otherView, 3);
    QElapsedTimer timer;
    timer.start();
    while (!(listing.Finished() && otherListing.Finished()) && timer.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(listing.Finished() && otherListing.Finished());
    for (auto [recorded, expected] : {std::pair{&view, &names}, std::pair{&otherView, &otherNames}}) {
      std::vector<std::string> order;
      for (const std::vector<std::string> &batch : recorded->batches)
        order.insert(order.end(), batch.begin(), batch.end());
      EXPECT_EQ(order, *expected) << round;
      for (const auto &[name, item] : recorded->items)
        EXPECT_EQ(item->Mime.str(), "image/png") << name;
    }
  }
}

// Listing reads every file (to identify it, to check the format a stored
// entry names, to checksum it) and leaves each its access time.
TEST_F(ListingExtract, ListingKeepsAccessTimes)
{
  const std::vector<std::string> names = {"a.png", "b.bmp", "c.txt"};
  WriteFile(folder + names[0], Image("PNG"));
  WriteFile(folder + names[1], Image("BMP"));
  WriteFile(folder + names[2], "some words\n");
  TDatetime old = 0;
  ASSERT_TRUE(TryEncodeDateTime(2001, 2, 3, 4, 5, 6, 0, old));
  struct Case {
    bool extract, crc;
  };
  // The first listing stores entries; the later ones find them stored.
  for (const Case &c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
    for (const std::string &name : names)
      ASSERT_EQ(SetFileATime(folder + name, old), 0);
    TConfiguration config;
    config.ExtractInfo = c.extract;
    config.CalculateCrc = c.crc;
    TRecordingView view;
    List(view, 2, config);
    ASSERT_EQ(view.items.size(), names.size() + 1);  // and the description file
    for (const std::string &name : names) {
      TDatetime atime = 0;
      ASSERT_EQ(GetFileATime(folder + name, atime), 0);
      EXPECT_EQ(atime, old) << name << " extract " << c.extract << " crc " << c.crc;
    }
  }
}

// Several hundred files identified on six threads, while another writer of
// the process adds entries of its own: every file gets its entry, no entry
// of anybody else is lost, and the file reads back whole.
TEST_F(ListingExtract, EveryFileGetsItsEntryAndNoOtherEntryIsLost)
{
  const std::string png = Image("PNG"), bmp = Image("BMP");
  constexpr int FILES = 300, TITLED = 20, OTHERS = 40;
  std::string description = "elsewhere.txt Kept\x04\x01other\r\n";
  for (int i = 0; i < FILES; ++i) {
    const std::string name = "f" + std::to_string(i) + (i % 2 ? ".png" : ".bmp");
    WriteFile(folder + name, i % 2 ? png : bmp);
    // Entries without a format: they keep their title and gain the format.
    if (i < TITLED)
      description += name + " Title " + std::to_string(i) + "\r\n";
  }
  WriteFile(folder + DESCRIPTION_FILE_NAME, description);

  std::atomic<bool> listed{false};
  std::thread other([&] {
    for (int i = 0; i < OTHERS; ++i) {
      tdhandle fdh = qiv_open(folder + "other" + std::to_string(i) + ".txt", FILE_OPEN_FLAGS_WRITE);
      (void)qiv_settitle(fdh, std::nullopt, "Other " + std::to_string(i));
      EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
      if (!listed)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  TRecordingView view;
  List(view, 6);
  listed = true;
  other.join();

  // Besides the files and the description file, the list may hold the
  // other writer's temporary file when the folder was read while it
  // existed; it is gone by now.
  for (const auto &[name, item] : view.items) {
    if (name != DESCRIPTION_FILE_NAME && !name.starts_with("f")) {
      EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder + name))) << name;
    }
  }
  EXPECT_EQ(view.items.count(DESCRIPTION_FILE_NAME), 1u);
  for (int i = 0; i < FILES; ++i) {
    const std::string name = "f" + std::to_string(i) + (i % 2 ? ".png" : ".bmp");
    ASSERT_EQ(view.items.count(name), 1u) << name;
    const TReadBack entry = ReadEntry(folder + name);
    ASSERT_EQ(entry.status, FILE_STATUS_OK) << name;
    EXPECT_EQ(entry.ffid, view.items[name]->ffid.str()) << name;
    EXPECT_FALSE(entry.ffid.empty()) << name;
    if (i < TITLED) {
      EXPECT_EQ(entry.title, "Title " + std::to_string(i));
    }
  }
  for (int i = 0; i < OTHERS; ++i) {
    TExtDescription stored(folder, false, true);
    std::string plain;
    stored.GetDescription("other" + std::to_string(i) + ".txt", plain);
    EXPECT_EQ(plain, "Other " + std::to_string(i));
  }
  // The file reads whole: every line is an entry, each packet parses.
  TBufStream in(folder + DESCRIPTION_FILE_NAME, stOpenRead, 8192);
  TNameTable table;
  int skipped = 0;
  EXPECT_EQ(ReadNameTable(in, table, [&] { ++skipped; }), TTableRead::Whole);
  EXPECT_EQ(skipped, 0);
  EXPECT_GE(table.Count(), FILES + OTHERS + 1);
  std::string raw;
  TExtDescription stored(folder, false, true);
  stored.GetRawDescription("elsewhere.txt", raw);
  EXPECT_EQ(raw, "Kept\x04\x01other");
}

// The description file written by one many-entry write is the one that
// writing each entry on its own gives.
TEST_F(ListingExtract, OneWriteStoresWhatAWritePerFileStores)
{
  WriteFile(folder + "a picture.png", Image("PNG"));
  WriteFile(folder + "b.bmp", Image("BMP"));
  WriteFile(folder + "c.html", "<html><head><title>A page</title></head><body>x</body></html>\n");
  WriteFile(folder + "d.jpg", Image("JPEG"));
  WriteFile(folder + DESCRIPTION_FILE_NAME, "d.jpg A photo\r\n");
  const QTemporaryDir single;
  ASSERT_TRUE(single.isValid());
  const std::string singleFolder = single.path().toStdString() + "/";
  for (const char *name : {"a picture.png", "b.bmp", "c.html", "d.jpg", "DESCRIPT.ION"})
    WriteFile(singleFolder + name, ReadFile(folder + name));

  TRecordingView view;
  List(view, 4);
  // A file at a time, each stored at once, in the folder's order.
  TSearchRecExt rec;
  for (int status = FindFirstEx(singleFolder + "*", {attr_any}, rec); status == 0; status = FindNextEx(rec)) {
    if (rec.Stats.name == "DESCRIPT.ION")
      continue;
    TExtDescription description(singleFolder, true, true);
    const TStoredEntry stored = LookUpStoredEntry(description, rec.Stats.name);
    TResourceItem item;
    CreateSingleFileEntry(item, rec.Stats, true, false, true, &stored);
  }
  FindCloseEx(rec);

  const std::string written = ReadFile(folder + DESCRIPTION_FILE_NAME);
  EXPECT_EQ(written, ReadFile(singleFolder + DESCRIPTION_FILE_NAME));
  EXPECT_EQ(written.find("\"a picture.png\" \x04\x10<rdf:RDF"), 0u) << written;
  EXPECT_EQ(ReadEntry(folder + "d.jpg").title, "A photo");
  EXPECT_EQ(ReadEntry(folder + "c.html").title, "A page");
}

// The start of an OpenDocument spreadsheet: a ZIP archive whose first
// member, stored, is "mimetype".
std::string Spreadsheet()
{
  return std::string("PK\x03\x04") + std::string(26, '\0') + "mimetypeapplication/vnd.oasis.opendocument.spreadsheet";
}

// The entries the listing stores, new ones and ones the format joins, hold
// the identified MIME type whole, not the start of it the list item keeps.
TEST_F(ListingExtract, EntriesTakeTheMimeTypeWhole)
{
  WriteFile(folder + "new.ods", Spreadsheet());
  WriteFile(folder + "titled.ods", Spreadsheet());
  WriteFile(folder + DESCRIPTION_FILE_NAME, "titled.ods Accounts\r\n");
  TRecordingView view;
  List(view, 2);
  for (const char *name : {"new.ods", "titled.ods"})
    EXPECT_EQ(ReadEntry(folder + name).mime, "application/vnd.oasis.opendocument.spreadsheet") << name;
  EXPECT_EQ(ReadEntry(folder + "titled.ods").title, "Accounts");
}

// Files whose names differ only by quotes each show their own entry, and
// the entries the listing stores beside them leave the others as they were.
TEST_F(ListingExtract, NamesInQuotesShowTheirOwnEntries)
{
  for (const char *name : {"r", "\"r\"", "q q", "\"q q\""})
    WriteFile(folder + name, "plain text\n");
  WriteFile(folder + DESCRIPTION_FILE_NAME, "r R\r\n\"\"r\"\" Quoted\r\n\"q q\" Q\r\n");
  TRecordingView view;
  List(view, 2);
  const std::map<std::string, std::string> titles = {{"r", "R"}, {"\"r\"", "Quoted"}, {"q q", "Q"}, {"\"q q\"", ""}};
  for (const auto &[name, title] : titles) {
    ASSERT_EQ(view.items.count(name), 1u) << name;
    EXPECT_EQ(view.items[name]->metadata.Field(FILE_METADATA_TITLE_INDEX), title) << name;
  }
  for (const char *name : {"r", "\"r\"", "q q"})
    EXPECT_EQ(ReadEntry(folder + name).title, titles.at(name)) << name;
}

// With "extract" on, the files the file-operation worker is told of (a
// copy of many files) each get their entry, also when the worker stops
// right after the last one.
TEST_F(ListingExtract, CreatedFilesGetTheirEntries)
{
  constexpr int FILES = 20;
  TConfiguration config;
  config.ExtractInfo = true;
  TRecordingView view;
  auto worker = std::make_unique<TListFileOperation>(config, view, nullptr);
  for (int i = 0; i < FILES; ++i) {
    const std::string path = folder + "c" + std::to_string(i) + ".png";
    WriteFile(path, Image("PNG"));
    worker->AddOperation(opCreate, path);
  }
  QElapsedTimer timer;
  timer.start();
  while (view.added < FILES && timer.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_EQ(view.added, FILES);
  worker.reset();
  tmetadata metadata;
  tfileinfo png;
  ASSERT_EQ(extract_getinfo(folder + "c0.png", DEFAULT_EXTRACT_OPTIONS, true, metadata, png), FILE_STATUS_OK);
  ASSERT_FALSE(png.data_string[FILE_FILEINFO_STRING_FFID_INDEX].empty());
  for (int i = 0; i < FILES; ++i)
    EXPECT_EQ(ReadEntry(folder + "c" + std::to_string(i) + ".png").ffid, png.data_string[FILE_FILEINFO_STRING_FFID_INDEX])
        << i;
}

// Entries left to store are checked against the description file as it is
// when they are written: what others stored meanwhile stays.
TEST_F(ListingExtract, StoringKeepsWhatOthersStoredMeanwhile)
{
  for (const char *name : {"new.png", "taken.png", "format.png", "formatted.png", "gone.png"})
    WriteFile(folder + name, Image("PNG"));
  WriteFile(folder + DESCRIPTION_FILE_NAME, "format.png Mine\r\nformatted.png Theirs\r\n");
  const std::string ffid = "000000001-10-0000001";
  auto entry = [&](const char *name, bool newEntry) {
    TEntryToStore e;
    e.name = name;
    e.newEntry = newEntry;
    e.ffid = ffid;
    e.mime = "image/png";
    e.title = "Identified";
    return e;
  };
  const std::vector<TEntryToStore> entries = {entry("new.png", true), entry("taken.png", true),
                                              entry("format.png", false), entry("formatted.png", false),
                                              entry("gone.png", true)};
  // Meanwhile: a user gives taken.png an entry and formatted.png a format,
  // and removes gone.png.
  {
    tdhandle fdh = qiv_open(folder + "taken.png", FILE_OPEN_FLAGS_WRITE);
    (void)qiv_settitle(fdh, std::nullopt, std::string("The user's"));
    ASSERT_EQ(qiv_close(fdh), FILE_STATUS_OK);
    fdh = qiv_open(folder + "formatted.png", FILE_OPEN_FLAGS_WRITE);
    (void)qiv_setffid(fdh, std::string("000000001-60-0015930"));
    ASSERT_EQ(qiv_close(fdh), FILE_STATUS_OK);
    ASSERT_EQ(std::remove((folder + "gone.png").c_str()), 0);
  }
  StoreEntries(folder, entries);

  struct Case {
    const char *name;
    int status;
    std::string title, ffid;
  } cases[] = {
      {"new.png", FILE_STATUS_OK, "Identified", ffid},
      {"taken.png", FILE_STATUS_OK, "The user's", ""},
      {"format.png", FILE_STATUS_OK, "Mine", ffid},
      {"formatted.png", FILE_STATUS_OK, "Theirs", "000000001-60-0015930"},
  };
  for (const Case &c : cases) {
    const TReadBack read = ReadEntry(folder + c.name);
    EXPECT_EQ(read.status, c.status) << c.name;
    EXPECT_EQ(read.title, c.title) << c.name;
    EXPECT_EQ(read.ffid, c.ffid) << c.name;
  }
  EXPECT_EQ(ReadFile(folder + DESCRIPTION_FILE_NAME).find("gone.png"), std::string::npos);
}

// The temporary file of a copy that replaces a file, held once it is
// written whole, gets no entry from the listing nor from the file-operation
// worker told of it; the user's hidden files get theirs, as every file does.
// Temporaries have names here, as where the file system makes no nameless
// files (FUSE): elsewhere the copy has no name to be listed by until placed.
TEST_F(ListingExtract, ACopysTemporaryFileGetsNoEntry)
{
  struct NamedTemporaries {
    NamedTemporaries() { platform::UseNamedTempFilesForTests(true); }
    ~NamedTemporaries() { platform::UseNamedTempFilesForTests(false); }
  } named;
  const std::string png = Image("PNG");
  for (const char *name : {"photo.png", ".hidden", ".qivnotes"})
    WriteFile(folder + name, png);
  const QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const std::string source = elsewhere.path().toStdString() + "/photo.png";
  WriteFile(source, Image("BMP"));
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, go = false;
  SetFileOpStepHook([&](const std::string &step) {
    if (step != "copy written")
      return;
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return go; });
  });
  std::vector<int> errors;
  std::thread copy([&] {
    ResourceCopy(
        source, folder, [](const std::string &, bool, void *) { return OVERWRITE_YES; },
        [&](const std::string &, int code, void *) {
          errors.push_back(code);
          return true;
        },
        nullptr, nullptr, false);
  });
  const auto let = [&] {
    {
      std::lock_guard lock(mutex);
      go = true;
    }
    changed.notify_all();
  };
  bool reached = false;
  {
    std::unique_lock lock(mutex);
    reached = changed.wait_for(lock, std::chrono::minutes(1), [&] { return held; });
  }
  if (!reached) {
    let();
    copy.join();
    SetFileOpStepHook(nullptr);
    FAIL() << "the copy did not reach the step where its file is written whole within a minute";
  }
  std::string temp;
  for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
    if (platform::IsTempFileName(name.toStdString()))
      temp = name.toStdString();
  EXPECT_FALSE(temp.empty());

  TRecordingView view;
  List(view, 2);
  {
    TConfiguration config;
    config.ExtractInfo = true;
    TRecordingView told;
    TListFileOperation worker(config, told, nullptr);
    worker.AddOperation(opCreate, folder + temp);
    QElapsedTimer timer;
    timer.start();
    while (told.added < 1 && timer.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(told.added, 1);
  }
  let();
  copy.join();
  SetFileOpStepHook(nullptr);
  EXPECT_EQ(errors, std::vector<int>());

  TExtDescription stored(folder, false, true);
  for (int32_t i = 0; i < stored.NameTable.Count(); ++i)
    EXPECT_FALSE(platform::IsTempFileName(stored.NameTable.At(i)->FileName)) << stored.NameTable.At(i)->FileName;
  for (const char *name : {"photo.png", ".hidden", ".qivnotes"}) {
    const TReadBack entry = ReadEntry(folder + name);
    EXPECT_EQ(entry.status, FILE_STATUS_OK) << name;
    EXPECT_FALSE(entry.ffid.empty()) << name;
  }
}

TEST(LeftOut, WordsByCause)
{
  const struct {
    TLeftOut leftOut;
    const char *text;
  } cases[] = {
      {{}, ""},
      {{1, 0, 0}, "Left out: 1 entry whose path is too long."},
      {{2, 0, 0}, "Left out: 2 entries whose paths are too long."},
      {{0, 1, 0}, "Left out: 1 entry that may not be read."},
      {{0, 0, 3}, "Left out: 3 entries that could not be read."},
      {{1, 2, 1}, "Left out: 1 entry whose path is too long, 2 entries that may not be read, 1 entry that could "
                  "not be read."},
  };
  for (const auto &c : cases)
    EXPECT_EQ(LeftOutText(c.leftOut), c.text);
  TLeftOut counted;
  for (const int err : {ENAMETOOLONG, EACCES, EPERM, EIO, ELOOP})
    counted.Add(err);
  EXPECT_EQ(LeftOutText(counted), "Left out: 1 entry whose path is too long, 2 entries that may not be read, 2 "
                                  "entries that could not be read.");
}

class FlatListing : public ListingExtract {
protected:
  void ListFlat(TRecordingView &view)
  {
    TConfiguration config;
    config.FlatMode = true;
    List(view, 2, config);
  }
};

// A folder deeper than the longest path the system takes cannot be entered
// (and a file there could not be opened by its path): the walk lists what
// lies above it and says that it left one out.
TEST_F(FlatListing, AFolderBeyondThePathLimitIsSaidLeftOut)
{
  const deeptree::TDeepTree tree(folder, std::string(250, 'd'), 24, {{0, "top.txt"}, {10, "middle.txt"}, {24, "leaf.txt"}});
  ASSERT_TRUE(tree.Made());
  TRecordingView view;
  ListFlat(view);
  EXPECT_TRUE(view.ended);
  EXPECT_EQ(view.items.count("top.txt"), 1u);
  EXPECT_EQ(view.items.count("middle.txt"), 1u);
  EXPECT_EQ(view.items.count("leaf.txt"), 0u);
  EXPECT_EQ(view.leftOut, "Left out: 1 entry whose path is too long.");
}

// A folder the user may not read, and one whose names may be read but not
// looked at, are said left out; what else is there is listed.
TEST_F(FlatListing, FoldersThatMayNotBeReadAreSaidLeftOut)
{
  if (geteuid() == 0)
    GTEST_SKIP() << "permission bits do not stop root";
  QDir top(dir.path());
  ASSERT_TRUE(top.mkpath("closed"));
  ASSERT_TRUE(top.mkpath("blind"));
  WriteFile(folder + "open.txt", "x\n");
  WriteFile(folder + "closed/inside.txt", "x\n");
  WriteFile(folder + "blind/unseen.txt", "x\n");
  ASSERT_EQ(chmod((folder + "closed").c_str(), 0), 0);
  ASSERT_EQ(chmod((folder + "blind").c_str(), 0444), 0);
  TRecordingView view;
  ListFlat(view);
  ASSERT_EQ(chmod((folder + "closed").c_str(), 0755), 0);
  ASSERT_EQ(chmod((folder + "blind").c_str(), 0755), 0);
  EXPECT_EQ(view.items.count("open.txt"), 1u);
  EXPECT_EQ(view.items.count("inside.txt"), 0u);
  EXPECT_EQ(view.leftOut, "Left out: 2 entries that may not be read.");
}

// Nothing left out, nothing said.
TEST_F(FlatListing, AWholeListingSaysNothingLeftOut)
{
  QDir top(dir.path());
  ASSERT_TRUE(top.mkpath("a/b"));
  WriteFile(folder + "a/b/bottom.txt", "x\n");
  TRecordingView view;
  ListFlat(view);
  EXPECT_EQ(view.items.count("bottom.txt"), 1u);
  EXPECT_EQ(view.leftOut, "");
}

}  // namespace
}  // namespace qiv
