/*
 * Tests the description-file store against scratch folders: how an entry's plain text reads back
 * as a title, which items and handles each call accepts, the write limits of the setters,
 * deletion, names in quotes, refused writes that leave the file as it was, and a window's save for
 * an item that went. The tests of QivStorePackets go through the XMP reader and writer and are
 * skipped when the writer is absent. They cover titles carried in the packet, packets too long for
 * an entry, TQivFolderUpdate against single closes, and writers on several threads or processes
 * that must not lose entries. The helpers Read, Title and Raw each open and dispose their own
 * handle or description object, so each sees the file as the last close left it.
 */
#include "filelib/metadata/qiv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "filelib/metadata/descfixtures_test.h"
#include "filelib/metadata/xmp.h"
#include "testsupport/processes.h"

namespace qiv {
namespace {

using namespace descfixture;

// The same word whose last letter is a single byte in latin.txt below; every 8-bit or UTF-8
// spelling of it must read back as this string.
const std::string CAFE_UTF8 = "Caf\xC3\xA9";
// An identifier that qiv_setffid accepts, unlike the free text it refuses.
const std::string FFID = "000000001-60-0015930";

// Each test gets a fresh scratch folder holding the file photo.jpg and the folder photos, and no
// description file until a test writes one.
class QivStore : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Stops the test when no scratch folder could be made, before any path is built on it.
    ASSERT_FALSE(dir.path().empty());
    WriteBytes(dir / "photo.jpg", "jpg");
    ASSERT_EQ(::mkdir((dir / "photos").c_str(), 0755), 0);
  }

  // Both photo.jpg and photos have their entries in this one file.
  std::string File() const { return dir / DESCRIPTION_FILE_NAME; }

  // Reads the item's entry: the status, and the record on success.
  int Read(const std::string &item, tmetadata *metadata = nullptr)
  {
    // A read handle is nil for an item that does not exist; Read then answers 0 and leaves
    // metadata as it was passed.
    tdhandle fdh = qiv_open(item, FILE_OPEN_FLAGS_READ);
    if (!fdh)
      return 0;
    // The readinfo status is what Read returns; the record is fetched only after readinfo filled
    // the handle, and it stays empty when there was no entry.
    int result = qiv_readinfo(fdh);
    if (metadata) {
      EXPECT_EQ(qiv_getmetadata(fdh, *metadata), FILE_STATUS_OK);
    }
    // Closing a read handle writes nothing, so any other answer is a failure in its own right.
    EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
    return result;
  }

  // Expects the entry to exist; a missing entry fails the read check and yields an empty title.
  std::string Title(const std::string &item)
  {
    tmetadata metadata;
    EXPECT_EQ(Read(item, &metadata), FILE_STATUS_OK);
    return metadata.data[FILE_METADATA_TITLE_INDEX];
  }

  // The entry's whole description, as the description file holds it.
  std::string Raw(const std::string &name)
  {
    // A description object of its own, independent of the handles, so Raw shows the bytes a close
    // actually stored; GetRawDescription gives the plain text followed by any extra fields, and an
    // empty string when there is no entry.
    TExtDescription desc(dir.path(), false, true);
    std::string raw;
    desc.GetRawDescription(name, raw);
    return raw;
  }

  ScratchFolder dir;
};

TEST_F(QivStore, OpenNeedsAnExistingItemOnlyForReading)
{
  // Reading needs the item to exist; writing does not.
  EXPECT_EQ(qiv_open(dir / "missing.jpg", FILE_OPEN_FLAGS_READ), nullptr);
  for (const auto &[item, mode] : {std::pair{dir / "photos", FILE_OPEN_FLAGS_READ},
                                   std::pair{dir / "photo.jpg", FILE_OPEN_FLAGS_READ},
                                   std::pair{dir / "missing.jpg", FILE_OPEN_FLAGS_WRITE}}) {
    tdhandle fdh = qiv_open(item, mode);
    ASSERT_NE(fdh, nullptr) << item;
    EXPECT_EQ(fdh->fmode, mode);
    // Every handle of this store carries handler index 0.
    EXPECT_EQ(fdh->handleridx, 0);
    EXPECT_EQ(fdh->fname, item);
    EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  }
}

TEST_F(QivStore, ReadsThePlainDescriptionAsTheTitle)
{
  // Lines end in CRLF; empty.txt has an entry with an empty description, and none.txt gets a file
  // but no entry.
  WriteBytes(File(), "photo.jpg Holiday\r\nphotos Album\r\nlatin.txt Caf\xE9\r\n"
                     "utf8.txt " + CAFE_UTF8 + "\r\nempty.txt \r\n");
  for (const char *name : {"latin.txt", "utf8.txt", "empty.txt", "none.txt"})
    WriteBytes(dir / name, "x");
  struct Case {
    std::string item;
    int status;
    std::string title;
  } cases[] = {
      {"photo.jpg", FILE_STATUS_OK, "Holiday"},
      {"PHOTOS", FILE_STATUS_OK, "Album"},              // a folder's entry is in its parent's file
      {"latin.txt", FILE_STATUS_OK, CAFE_UTF8},       // not UTF-8: read as ISO-8859-1
      {"utf8.txt", FILE_STATUS_OK, CAFE_UTF8},
      {"empty.txt", FILE_STATUS_NOTTYPE, ""},
      {"none.txt", FILE_STATUS_NOTTYPE, ""},
  };
  // The folder now has a different case from its entry "photos", yet the case expects the title
  // Album, so the lookup of an entry ignores case.
  ASSERT_EQ(::rename((dir / "photos").c_str(), (dir / "PHOTOS").c_str()), 0);
  for (const Case &c : cases) {
    tmetadata metadata;
    // For NOTTYPE cases the record stays empty, so the expected title is "".
    EXPECT_EQ(Read(dir / c.item, &metadata), c.status) << c.item;
    EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], c.title) << c.item;
  }
}

TEST_F(QivStore, ReadinfoAnswersForMissingItemsAndWriteHandles)
{
  tdhandle fdh = qiv_open(dir / "photo.jpg", FILE_OPEN_FLAGS_READ);
  ASSERT_NE(fdh, nullptr);
  // The item is removed after the open: readinfo checks for it when it runs, not when the handle
  // is made.
  ASSERT_EQ(::unlink((dir / "photo.jpg").c_str()), 0);
  EXPECT_EQ(qiv_readinfo(fdh), FILE_STATUS_NORESOURCE);
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  fdh = qiv_open(dir / "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  // A write handle cannot be read from; its record only goes out through the close.
  EXPECT_EQ(qiv_readinfo(fdh), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  // A nil handle is answered, not dereferenced, by both readinfo and close.
  EXPECT_EQ(qiv_readinfo(nullptr), FILE_STATUS_INVALIDFD);
  EXPECT_EQ(qiv_close(nullptr), FILE_STATUS_INVALIDFD);
}

TEST(QivDescription, PopulatingFromNothingAnswersFalse)
{
  tfileinfo fileinfo;
  tmetadata metadata;
  // Two empty texts mean no entry; plain text alone is enough to give a title.
  EXPECT_FALSE(PopulateMetadataFromDescription("", "", fileinfo, metadata));
  EXPECT_TRUE(PopulateMetadataFromDescription("", "Holiday", fileinfo, metadata));
  EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], "Holiday");
}

TEST(QivCapabilities, LimitTheFieldsTheStoreWrites)
{
  tcapabilities caps;
  ASSERT_EQ(qiv_getcapabilities("", caps), FILE_STATUS_OK);
  // Indices run from 1 through FILE_MAX_METADATA_ELEMENTS: the usage terms cannot be written,
  // creator, description and title take up to 255 bytes, and every other field takes 64.
  for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
    int expected = i == FILE_METADATA_EULA_INDEX ? FILE_CAPABILITIES_UNSUPPORTED
                   : (i == FILE_METADATA_CREATOR_INDEX || i == FILE_METADATA_DESCRIPTION_INDEX ||
                      i == FILE_METADATA_TITLE_INDEX)
                       ? 255
                       : 64;
    EXPECT_EQ(caps.write_metadata[i], expected) << i;
    EXPECT_EQ(caps.read_metadata[i], FILE_CAPABILITIES_SUPPORTED) << i;
  }
  EXPECT_EQ(caps.read_fileinfo_length_metadatadate, FILE_CAPABILITIES_SUPPORTED);
  EXPECT_EQ(caps.read_fileinfo_length_comment, FILE_CAPABILITIES_SUPPORTED);
  // The store announces no identifier of a file format of its own.
  EXPECT_EQ(caps.fileinfo_ffid, "");
}

TEST_F(QivStore, SettersApplyTheStoresLimits)
{
  tdhandle fdh = qiv_open(dir / "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  // 300 bytes is over the creator's 255.
  EXPECT_EQ(qiv_setcreator(fdh, std::string(300, 'c')), FILE_STATUS_TOOLONG);
  // Title at exactly 255 bytes is accepted, 256 is refused.
  EXPECT_EQ(qiv_settitle(fdh, std::nullopt, std::string(255, 't')), FILE_STATUS_OK);
  EXPECT_EQ(qiv_settitle(fdh, std::nullopt, std::string(256, 't')), FILE_STATUS_TOOLONG);
  // 65 bytes is one over the 64 that every other field takes.
  EXPECT_EQ(qiv_setorigin(fdh, std::string(65, 'o')), FILE_STATUS_TOOLONG);
  // The identifier is checked for its form, not only for its length.
  EXPECT_EQ(qiv_setffid(fdh, std::string("not an identifier")), FILE_STATUS_INVALIDPARAM);
  EXPECT_EQ(qiv_setffid(fdh, FFID), FILE_STATUS_OK);
  // Set through the generic setter with this store's own capabilities, the usage terms are refused
  // as unsupported.
  EXPECT_EQ(file_setmetadatatext(fdh, FILE_METADATA_EULA_INDEX, std::string("terms"), [] {
              tcapabilities caps;
              qiv_getcapabilities("", caps);
              return caps;
            }()),
            FILE_STATUS_UNSUPPORTED);
  // A refused setter leaves the earlier value: the 255-byte title survives the refused 256-byte
  // one.
  EXPECT_EQ(fdh->metadata.data[FILE_METADATA_TITLE_INDEX], std::string(255, 't'));
  EXPECT_EQ(fdh->fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX], FFID);
  qiv_deletemetadata(fdh);  // so the close writes no packet
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  fdh = qiv_open(dir / "photo.jpg", FILE_OPEN_FLAGS_READ);
  // A read handle refuses every change, a deletion included.
  EXPECT_EQ(qiv_settitle(fdh, std::nullopt, std::string("t")), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(qiv_deletemetadata(fdh), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
}

TEST_F(QivStore, TheEditorsFieldsReadBack)
{
  const std::string item = dir / "photo.jpg";
  tdhandle fdh = qiv_open(item, FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(fdh, nullptr);
  EXPECT_EQ(qiv_setsource(fdh, std::string("scan")), FILE_STATUS_OK);
  EXPECT_EQ(qiv_setrights(fdh, std::string("(c) Ann")), FILE_STATUS_OK);
  EXPECT_EQ(qiv_setcontributor(fdh, std::string("Bob")), FILE_STATUS_OK);
  EXPECT_EQ(qiv_setpublisher(fdh, std::string("Acme")), FILE_STATUS_OK);
  EXPECT_EQ(qiv_setrelation(fdh, std::string("album")), FILE_STATUS_OK);
  EXPECT_EQ(qiv_setcoverage(fdh, std::string("Paris")), FILE_STATUS_OK);
  EXPECT_EQ(qiv_setversion(fdh, std::string("2")), FILE_STATUS_OK);
  EXPECT_EQ(qiv_setshortdescription(fdh, std::nullopt, std::string("Short")), FILE_STATUS_OK);
  // A short description in another language goes into shortdescription_extra as "lang=text", while
  // the one without a language takes the main field.
  EXPECT_EQ(qiv_setshortdescription(fdh, std::string("fr"), std::string("Court")), FILE_STATUS_OK);
  // The license type is read back as its word, "freeware", not as the number set.
  EXPECT_EQ(qiv_setlicensetype(fdh, FILE_LICENSE_FREEWARE), FILE_STATUS_OK);
  EXPECT_EQ(qiv_setlanguage(fdh, std::string("en, fr")), FILE_STATUS_OK);
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);

  fdh = qiv_open(item, FILE_OPEN_FLAGS_READ);
  ASSERT_EQ(qiv_readinfo(fdh), FILE_STATUS_OK);
  tmetadata m;
  tfileinfo fi;
  EXPECT_EQ(qiv_getmetadata(fdh, m), FILE_STATUS_OK);
  EXPECT_EQ(qiv_getinfo(fdh, fi), FILE_STATUS_OK);
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  EXPECT_EQ(m.data[FILE_METADATA_SOURCE_INDEX], "scan");
  EXPECT_EQ(m.data[FILE_METADATA_RIGHTS_INDEX], "(c) Ann");
  EXPECT_EQ(m.data[FILE_METADATA_CONTRIBUTOR_INDEX], "Bob");
  EXPECT_EQ(m.data[FILE_METADATA_PUBLISHER_INDEX], "Acme");
  EXPECT_EQ(m.data[FILE_METADATA_RELATION_INDEX], "album");
  EXPECT_EQ(m.data[FILE_METADATA_COVERAGE_INDEX], "Paris");
  EXPECT_EQ(m.data[FILE_METADATA_VERSION_INDEX], "2");
  EXPECT_EQ(m.data[FILE_METADATA_SHORTDESCRIPTION_INDEX], "Short");
  EXPECT_EQ(m.shortdescription_extra[0], "fr=Court");
  EXPECT_EQ(m.data[FILE_METADATA_LICENSETYPE_INDEX], "freeware");
  // The language list is part of the file info, not of the metadata record.
  EXPECT_EQ(fi.data_string[FILE_FILEINFO_STRING_LANGUAGES_INDEX], "en, fr");
}

TEST_F(QivStore, ALanguageListAloneIsStoredAndCleared)
{
  const std::string item = dir / "photo.jpg";
  auto language = [&]() {
    tdhandle fdh = qiv_open(item, FILE_OPEN_FLAGS_READ);
    EXPECT_EQ(qiv_readinfo(fdh), FILE_STATUS_OK);
    tfileinfo fi;
    EXPECT_EQ(qiv_getinfo(fdh, fi), FILE_STATUS_OK);
    EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
    return fi.data_string[FILE_FILEINFO_STRING_LANGUAGES_INDEX];
  };
  tdhandle fdh = qiv_open(item, FILE_OPEN_FLAGS_WRITE);
  // A title is stored first, so the later closes merge into an existing entry.
  EXPECT_EQ(qiv_settitle(fdh, std::nullopt, std::string("T")), FILE_STATUS_OK);
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  fdh = qiv_open(item, FILE_OPEN_FLAGS_WRITE);
  // A close that sets only the languages must leave the stored title in place.
  EXPECT_EQ(qiv_setlanguage(fdh, std::string("de")), FILE_STATUS_OK);
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  EXPECT_EQ(language(), "de");
  fdh = qiv_open(item, FILE_OPEN_FLAGS_WRITE);
  // An empty list clears the stored languages, and the title still reads back as T.
  EXPECT_EQ(qiv_setlanguage(fdh, std::string()), FILE_STATUS_OK);
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  EXPECT_EQ(language(), "");
  EXPECT_EQ(Title(item), "T");
}

TEST_F(QivStore, AnEmptyRecordLeavesTheFileUntouched)
{
  tdhandle fdh = qiv_open(dir / "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  // A handle with nothing set creates no description file.
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  EXPECT_FALSE(Exists(File()));
  // Two blanks between name and text: since any rewrite makes the spacing regular, an unchanged
  // byte count shows that the empty close did not rewrite the file.
  WriteBytes(File(), "photo.jpg  Holiday\r\n");
  fdh = qiv_open(dir / "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  EXPECT_EQ(ReadBytes(File()), "photo.jpg  Holiday\r\n");
}

TEST_F(QivStore, DeletingRemovesTheEntry)
{
  WriteBytes(File(), "photo.jpg Holiday\r\nphotos Album\r\n");
  // photo.jpg is deleted twice, and removing an entry that no longer exists still answers OK.
  for (const char *item : {"photo.jpg", "photos", "photo.jpg"}) {
    tdhandle fdh = qiv_open(dir / item, FILE_OPEN_FLAGS_WRITE);
    EXPECT_EQ(qiv_deletemetadata(fdh), FILE_STATUS_OK);
    EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK) << item;
  }
  // Once every entry is removed, the file is still there but empty.
  EXPECT_TRUE(Exists(File()));
  EXPECT_EQ(ReadBytes(File()), "");
}

// Files whose names differ only by the quotes around them each have their
// own entry, whoever writes or reads it: a handle's close, a removal, a
// folder update, a reader. A name that no line of the file can give back
// (a blank inside quotes) is refused, and the refusal is told.
TEST_F(QivStore, NamesInQuotesAreFilesOfTheirOwn)
{
  // Each name is a file of its own; only the quoted name with a blank is refused.
  struct Case {
    const char *name;
    int stored;  // the close's answer
  };
  const Case cases[] = {
      {"r", FILE_STATUS_OK},
      {"\"r\"", FILE_STATUS_OK},
      {"q q", FILE_STATUS_OK},
      {"\"q q\"", FILE_STATUS_UPDATE_DENIED},
  };
  // Creates the item's file first in the loop below, so the items exist when the closes run.
  auto store = [&](const std::string &name, const std::string &title) {
    tdhandle fdh = qiv_open(dir / name, FILE_OPEN_FLAGS_WRITE);
    EXPECT_EQ(qiv_settitle(fdh, std::nullopt, title), FILE_STATUS_OK);
    return qiv_close(fdh);
  };
  for (const Case &c : cases) {
    WriteBytes(dir / c.name, "x");
    EXPECT_EQ(store(c.name, std::string("Title of ") + c.name), c.stored) << c.name;
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored != FILE_STATUS_OK) {
      // The refused name got no entry, so reading it finds none.
      EXPECT_EQ(Read(dir / c.name), FILE_STATUS_NOTTYPE);
      continue;
    }
    EXPECT_EQ(Title(dir / c.name), std::string("Title of ") + c.name);
    std::string xmpdata, plain;
    // A folder update used only to read; it is destroyed without Commit, so it writes nothing.
    TQivFolderUpdate update(dir.path());
    update.ReadEntry(c.name, xmpdata, plain);
    EXPECT_EQ(plain, std::string("Title of ") + c.name);
    // DescriptionEntryName gives the name as the file spells it, quotes included; the raw entry
    // starts with the plain text that ReadEntry returned.
    EXPECT_EQ(Raw(DescriptionEntryName(c.name)).substr(0, plain.size()), plain);
  }
  // The refused name is not in the file in any doubled-quote form.
  EXPECT_EQ(ReadBytes(File()).find("\"\"q q\"\""), std::string::npos);

  // Removing the entry of "r" leaves that of r, and the other way round.
  tdhandle fdh = qiv_open(dir / "\"r\"", FILE_OPEN_FLAGS_WRITE);
  // The deletion targets the quoted name only; the unquoted one keeps its title.
  EXPECT_EQ(qiv_deletemetadata(fdh), FILE_STATUS_OK);
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  EXPECT_EQ(Read(dir / "\"r\""), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(Title(dir / "r"), "Title of r");
  {
    // Both edits below reach the file in the single write of Commit: one sets a title, one deletes
    // an entry.
    TQivFolderUpdate update(dir.path());
    fdh = qiv_open(dir / "\"r\"", FILE_OPEN_FLAGS_WRITE);
    EXPECT_EQ(qiv_settitle(fdh, std::nullopt, std::string("Again")), FILE_STATUS_OK);
    EXPECT_EQ(update.Close(fdh), FILE_STATUS_OK);
    fdh = qiv_open(dir / "r", FILE_OPEN_FLAGS_WRITE);
    EXPECT_EQ(qiv_deletemetadata(fdh), FILE_STATUS_OK);
    EXPECT_EQ(update.Close(fdh), FILE_STATUS_OK);
    // Commit is called while the update is still in scope; the destructor alone would store
    // nothing.
    EXPECT_EQ(update.Commit(), FILE_STATUS_OK);
  }
  EXPECT_EQ(Title(dir / "\"r\""), "Again");
  EXPECT_EQ(Read(dir / "r"), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(Title(dir / "q q"), "Title of q q");
}

TEST_F(QivStore, ARefusedDeleteLeavesTheFileAsItWas)
{
  ScratchFolder elsewhere;
  std::string target = elsewhere / "target";
  WriteBytes(target, "photo.jpg Holiday\r\n");
  // The description file is a symbolic link to a file in another folder.
  ASSERT_EQ(::symlink(target.c_str(), File().c_str()), 0);
  tdhandle fdh = qiv_open(dir / "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  qiv_deletemetadata(fdh);
  // The close refuses to store through the link, and the target's bytes stay as they were.
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(ReadBytes(target), "photo.jpg Holiday\r\n");
}

// A packet the XMP writer cannot update is never replaced by a partial one.
TEST_F(QivStore, AnEntryWhosePacketCannotBeRewrittenIsKept)
{
  // The entry carries an extra field whose packet is not well-formed XML.
  const std::string original = "photo.jpg Holiday\x04\x10<rdf:RDF><unclosed\r\n";
  WriteBytes(File(), original);
  tdhandle fdh = qiv_open(dir / "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  ASSERT_EQ(qiv_settitle(fdh, std::nullopt, std::string("New")), FILE_STATUS_OK);
  // The packet cannot be updated, so the new title is refused rather than replacing the packet.
  EXPECT_EQ(qiv_close(fdh), FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(ReadBytes(File()), original);
  // No temporary or backup file is left beside the description file.
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{DESCRIPTION_FILE_NAME, "photo.jpg", "photos"}));
}

// An entry that could not be stored tells why where the status does not: a
// folder another program holds past the wait, or one that cannot be listed
// (write and search permission only, so no other casing of the file can be
// found). A reason the status gives says nothing more.
TEST_F(QivStore, AnEntryThatCannotBeStoredTellsWhy)
{
  // why is the text QivCloseTelling must report; an empty text means the status already tells the
  // reason.
  const struct {
    const char *what;
    bool held;
    mode_t mode;
    bool asNobody;
    std::string_view why;
  } cases[] = {
      {"held by another program", true, 0755, false, TDescription::FOLDER_HELD_TEXT},
      {"cannot be listed", false, 0333, true, TDescription::FOLDER_NOT_LISTED_TEXT},
      {"a folder in the file's place", false, 0755, false, ""},
  };
  for (const auto &c : cases) {
    ScratchFolder folder;
    // The item is writable by everyone, so the case run as another user can still reach it.
    WriteBytes(folder / "photo.jpg", "jpg", 0666);
    if (c.why.empty()) {
      // Only the case with an empty reason puts a folder where the description file would go.
      ASSERT_EQ(::mkdir((folder / DESCRIPTION_FILE_NAME).c_str(), 0755), 0);
    }
    const std::vector<std::string> names = NamesIn(folder.path());
    // A short wait for the lock, so that the held case fails after 300 ms rather than after the
    // normal wait.
    const platform::ScopedLockWaitForTests shortWait(std::chrono::milliseconds(300));
    std::optional<fixture::LockHolder> holder;
    if (c.held) {
      // Holds the folder's lock in this process for the child to run into.
      ASSERT_TRUE(holder.emplace(folder.path()).Held());
    }
    // 0333 gives write and search permission but no read permission, so the folder cannot be
    // listed.
    ASSERT_EQ(::chmod(folder.path().c_str(), c.mode), 0);
    // InChild runs the lambda in a separate process; the lock is per system, so the child sees the
    // parent's hold.
    const int rc = InChild(
        [&] {
          tdhandle fdh = qiv_open(folder / "photo.jpg", FILE_OPEN_FLAGS_WRITE);
          // A preset that no answer matches, so a close that leaves why untouched fails the
          // comparison.
          std::string_view why = "(not told)";
          return qiv_settitle(fdh, std::nullopt, std::string("Mine")) == FILE_STATUS_OK &&
                 QivCloseTelling(fdh, why) == FILE_STATUS_UPDATE_DENIED && why == c.why;
        },
        c.asNobody);
    ::chmod(folder.path().c_str(), 0755);
    // 0 is the exit code of a child whose lambda answered true, that is, whose title was set,
    // whose close was denied and whose reason was the expected one.
    EXPECT_EQ(rc, 0) << c.what;
    // A refused store makes no file: not the description file and no temporary one.
    EXPECT_EQ(NamesIn(folder.path()), names) << c.what;  // nothing made
  }
}

// A window's save (TItemCheck::MustExist) stores nothing for an item that
// another program renamed or erased since the window opened, and says why;
// a file put in the item's place under its name (a save that replaces the
// file by a rename) still takes the save, and so does a folder.
TEST_F(QivStore, AWindowsSaveStoresNothingForAnItemThatWent)
{
  // The other entry must come through every case byte for byte.
  const std::string others = "other.txt Other\r\n";
  const struct {
    const char *what;
    const char *item;
    std::function<void(const ScratchFolder &)> meanwhile;
    bool stored;
  } cases[] = {
      {"renamed", "photo.jpg",
       [](const ScratchFolder &d) { ASSERT_EQ(::rename((d / "photo.jpg").c_str(), (d / "moved.jpg").c_str()), 0); },
       false},
      {"erased", "photo.jpg", [](const ScratchFolder &d) { ASSERT_EQ(::unlink((d / "photo.jpg").c_str()), 0); }, false},
      {"a folder removed", "photos", [](const ScratchFolder &d) { ASSERT_EQ(::rmdir((d / "photos").c_str()), 0); },
       false},
      {"replaced by a rename", "photo.jpg",
       [](const ScratchFolder &d) {
         // A new file renamed into the item's name counts as the item still being there.
         WriteBytes(d / "new.jpg", "new");
         ASSERT_EQ(::rename((d / "new.jpg").c_str(), (d / "photo.jpg").c_str()), 0);
       },
       true},
      {"a folder left", "photos", [](const ScratchFolder &) {}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    WriteBytes(folder / "photo.jpg", "jpg");
    ASSERT_EQ(::mkdir((folder / "photos").c_str(), 0755), 0);
    WriteBytes(folder / DESCRIPTION_FILE_NAME, others);
    tdhandle fdh = qiv_open(folder / c.item, FILE_OPEN_FLAGS_WRITE);
    ASSERT_EQ(qiv_settitle(fdh, std::nullopt, std::string("New title")), FILE_STATUS_OK);
    // The change happens after the handle was filled and before the close takes the folder's lock.
    c.meanwhile(folder);
    std::string_view why = "(not told)";
    const int status = QivCloseTelling(fdh, why, TItemCheck::MustExist);
    if (c.stored) {
      EXPECT_EQ(status, FILE_STATUS_OK);
      EXPECT_EQ(why, "");
      // The stored line is the name, one blank and the new title as plain text.
      EXPECT_NE(ReadBytes(folder / DESCRIPTION_FILE_NAME).find(std::string(c.item) + " New title"), std::string::npos);
    } else {
      EXPECT_EQ(status, FILE_STATUS_UPDATE_DENIED);
      EXPECT_EQ(why, ITEM_GONE_TEXT);
      // The whole file is unchanged, so the gone item got no entry and the other entry was not
      // rewritten.
      EXPECT_EQ(ReadBytes(folder / DESCRIPTION_FILE_NAME), others);
    }
  }
}

// ---- Through the XMP reader and writer ----------------------------------------

bool XmpWriterAvailable()
{
  // Writes an empty record to a memory stream; false means that no XMP writer is built, and the
  // packet tests are skipped.
  TMemoryStream out(0, 0);
  tmetadata metadata;
  tfileinfo fileinfo;
  return WriteXMPMetadata(nullptr, &out, metadata, fileinfo, sig_xmp_none, false, 0);
}

class QivStorePackets : public QivStore {
protected:
  void SetUp() override
  {
    if (!XmpWriterAvailable())
      GTEST_SKIP() << "the XMP writer is not built yet";
    QivStore::SetUp();
  }

  int Write(const std::string &item, const std::function<void(tdhandle)> &fill)
  {
    tdhandle fdh = qiv_open(item, FILE_OPEN_FLAGS_WRITE);
    fill(fdh);
    return qiv_close(fdh);
  }

  // After writers each stored entries of their own files beside the
  // photograph's: every entry is in the folder's file, the photograph's too.
  void ExpectEveryEntry(int writers, int entries, const std::function<std::string(int, int)> &name)
  {
    // The entries of all writers plus the one of photo.jpg that the file held before they ran.
    TExtDescription desc(dir.path(), false, true);
    EXPECT_EQ(desc.NameTable.Count(), writers * entries + 1);
    for (int w = 0; w < writers; ++w) {
      for (int i = 0; i < entries; ++i) {
        std::string plain;
        desc.GetDescription(name(w, i), plain);
        EXPECT_EQ(plain, "T" + name(w, i));
      }
    }
    // The entry that already stood is kept unchanged by all the merges.
    EXPECT_EQ(Raw("photo.jpg"), "Holiday");
  }
};

TEST_F(QivStorePackets, ATitleBeyondAsciiTravelsInThePacket)
{
  // A title beyond ASCII: the plain text gets an ASCII form of it, while the packet keeps the
  // UTF-8 title.
  ASSERT_EQ(Write(dir / "photo.jpg", [](tdhandle fdh) { qiv_settitle(fdh, std::nullopt, CAFE_UTF8 + " au lait"); }),
            FILE_STATUS_OK);
  std::string raw = Raw("photo.jpg");
  // The part before CHR_SEP is the plain text; everything after it is the extra fields.
  EXPECT_EQ(raw.substr(0, raw.find(CHR_SEP)), "Cafe au lait");
  EXPECT_EQ(Title(dir / "photo.jpg"), CAFE_UTF8 + " au lait");
  // Another program changed the plain text of an ASCII title: the plain text wins.
  ASSERT_EQ(Write(dir / "photo.jpg", [](tdhandle fdh) { qiv_settitle(fdh, std::nullopt, std::string("Tea")); }),
            FILE_STATUS_OK);
  {
    // Writes only the plain text, as a program that knows nothing of packets would do.
    TExtDescription desc(dir.path(), false, false);
    desc.Describe(std::string("photo.jpg"), std::string("Coffee"));
    desc.Done();
  }
  // With an ASCII title in the packet, a differing plain text takes precedence on reading.
  EXPECT_EQ(Title(dir / "photo.jpg"), "Coffee");
}

TEST_F(QivStorePackets, AClearedTitleDoesNotComeBackFromThePlainText)
{
  WriteBytes(File(), "photo.jpg Old title\r\n");
  // Clearing the title clears the plain text, so the old text cannot come back as the title.
  ASSERT_EQ(Write(dir / "photo.jpg", [](tdhandle fdh) { qiv_settitle(fdh, std::nullopt, std::string()); }),
            FILE_STATUS_OK);
  EXPECT_EQ(Raw("photo.jpg").find("Old title"), std::string::npos);
  EXPECT_EQ(Title(dir / "photo.jpg"), "");
}

TEST_F(QivStorePackets, EightBitPlainTextStaysAndReadsAsUtf8)
{
  WriteBytes(File(), "photo.jpg Caf\xE9\r\n");
  // Only the identifier changes, so the 8-bit plain text is left as it stood and no title goes
  // into the packet.
  ASSERT_EQ(Write(dir / "photo.jpg", [](tdhandle fdh) { qiv_setffid(fdh, FFID); }), FILE_STATUS_OK);
  std::string raw = Raw("photo.jpg");
  EXPECT_EQ(raw.substr(0, raw.find(CHR_SEP)), "Caf\xE9");
  EXPECT_EQ(raw.find(CAFE_UTF8), std::string::npos) << "no title was written";
  EXPECT_NE(raw.find(FFID), std::string::npos);
  // With the packet holding no title, the ISO-8859-1 plain text reads as UTF-8.
  EXPECT_EQ(Title(dir / "photo.jpg"), CAFE_UTF8);
}

TEST_F(QivStorePackets, AnotherFieldLeavesTheTitleAsTheEntryHoldsIt)
{
  ASSERT_EQ(Write(dir / "photo.jpg", [](tdhandle fdh) { qiv_settitle(fdh, std::nullopt, CAFE_UTF8 + " au lait"); }),
            FILE_STATUS_OK);
  // A close that sets only the creator keeps both the ASCII plain text and the UTF-8 title in the
  // packet from before.
  ASSERT_EQ(Write(dir / "photo.jpg", [](tdhandle fdh) { qiv_setcreator(fdh, std::string("Ann")); }), FILE_STATUS_OK);
  std::string raw = Raw("photo.jpg");
  EXPECT_EQ(raw.substr(0, raw.find(CHR_SEP)), "Cafe au lait");
  tmetadata metadata;
  ASSERT_EQ(Read(dir / "photo.jpg", &metadata), FILE_STATUS_OK);
  EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], CAFE_UTF8 + " au lait");
  EXPECT_EQ(metadata.data[FILE_METADATA_CREATOR_INDEX], "Ann");
}

TEST_F(QivStorePackets, APacketTooLongForTheEntryIsRefused)
{
  auto describe = [](std::size_t length) {
    // Set directly on the handle, bypassing the setter's 255-byte limit, so the packet can be made
    // as large as needed.
    return [length](tdhandle fdh) { fdh->metadata.data[FILE_METADATA_DESCRIPTION_INDEX] = std::string(length, 'd'); };
  };
  WriteBytes(File(), "photo.jpg Holiday\r\n");
  ASSERT_EQ(Write(dir / "photo.jpg", describe(1)), FILE_STATUS_OK);
  const std::string original = ReadBytes(File());
  // The packet's size for a one-byte description: the raw entry minus "Holiday", the two bytes
  // that open the extra field, and the one description byte; with an overhead of 900, a 3190-byte
  // description would make a 4090-byte packet.
  std::size_t overhead = Raw("photo.jpg").size() - std::string("Holiday\x04\x10").size() - 1;
  // A description of 5000 bytes already makes the packet too long on its own.
  EXPECT_EQ(Write(dir / "photo.jpg", describe(5000)), FILE_STATUS_TOOLONG);
  EXPECT_EQ(ReadBytes(File()), original);
  // A packet that fits alone but not in one line with the name and the plain text.
  ASSERT_LT(overhead, 4090u);
  // A packet of 4090 bytes, with the name and plain text added, makes the line longer than an
  // entry may be.
  EXPECT_EQ(Write(dir / "photo.jpg", describe(4090 - overhead)), FILE_STATUS_TOOLONG);
  EXPECT_EQ(ReadBytes(File()), original);
}

// ---- Many entries of one folder at once ------------------------------------------

using TFill = std::function<void(tdhandle)>;

// What the explorer and the editor store: new entries, a format added to an
// entry, a name that needs quotes, a removed entry.
std::vector<std::pair<std::string, TFill>> FolderEdits()
{
  // The edits are applied in this order both by single closes and by a folder update.
  return {
      {"new.png",
       [](tdhandle fdh) {
         qiv_setffid(fdh, FFID);
         qiv_setformat(fdh, std::string("image/png"));
         qiv_setcreator(fdh, std::string("Ann"));
         qiv_settitle(fdh, std::nullopt, std::string("A new picture"));
         // An empty date clears the field.
         qiv_setdate(fdh, std::string(""));
       }},
      {"photo.jpg",
       [](tdhandle fdh) {
         qiv_setffid(fdh, FFID);
         qiv_setformat(fdh, std::string("image/jpeg"));
       }},
      {"with space.txt", [](tdhandle fdh) { qiv_settitle(fdh, std::nullopt, CAFE_UTF8); }},
      {"gone.txt", [](tdhandle fdh) { qiv_deletemetadata(fdh); }},
  };
}

TEST_F(QivStorePackets, AFolderUpdateWritesWhatClosingEachHandleWrites)
{
  const std::string original = "photo.jpg Holiday\r\ngone.txt Old\r\nkeep.txt Kept\x04\x01other\r\n";
  ScratchFolder one;
  WriteBytes(File(), original);
  // The same starting file in a second folder, where each edit is stored by a close of its own.
  WriteBytes(one / DESCRIPTION_FILE_NAME, original);
  for (const auto &[name, fill] : FolderEdits()) {
    tdhandle fdh = qiv_open(one / name, FILE_OPEN_FLAGS_WRITE);
    fill(fdh);
    ASSERT_EQ(qiv_close(fdh), FILE_STATUS_OK) << name;
  }
  {
    // A trailing slash on the folder is accepted.
    TQivFolderUpdate update(dir.path() + "/");
    for (const auto &[name, fill] : FolderEdits()) {
      tdhandle fdh = qiv_open(dir / name, FILE_OPEN_FLAGS_WRITE);
      fill(fdh);
      ASSERT_EQ(update.Close(fdh), FILE_STATUS_OK) << name;
    }
    // Nothing reaches the file before the commit.
    EXPECT_EQ(ReadBytes(File()), original);
    ASSERT_EQ(update.Commit(), FILE_STATUS_OK);
  }
  // Byte-identical: one folder update gives the same file as four separate closes.
  EXPECT_EQ(ReadBytes(File()), ReadBytes(one / DESCRIPTION_FILE_NAME));
  // The extra field of another tag is carried over untouched.
  EXPECT_EQ(Raw("keep.txt"), "Kept\x04\x01other");
  EXPECT_EQ(Raw("gone.txt"), "");
  // Title reads through a read handle, which needs the item to exist.
  WriteBytes(dir / "with space.txt", "x");
  EXPECT_EQ(Title(dir / "with space.txt"), CAFE_UTF8);
}

TEST_F(QivStorePackets, ARefusedEntryOfAFolderUpdateLeavesTheOthersStored)
{
  // Irregular spacing and line ends, which any rewrite makes regular.
  const std::string original = "photo.jpg   Holiday\x04\x10<rdf:RDF><unclosed\nother.txt Other";
  WriteBytes(File(), original);
  ScratchFolder elsewhere;
  auto close = [&](TQivFolderUpdate &update, const std::string &item, const std::string &title) {
    tdhandle fdh = qiv_open(item, FILE_OPEN_FLAGS_WRITE);
    qiv_settitle(fdh, std::nullopt, title);
    return update.Close(fdh);
  };
  {
    TQivFolderUpdate update(dir.path());
    // The unparsable packet refuses the new title, as a single close would.
    EXPECT_EQ(close(update, dir / "photo.jpg", "New"), FILE_STATUS_UPDATE_DENIED);
    // An item of another folder is refused, and no file is made there.
    EXPECT_EQ(close(update, elsewhere / "a.txt", "Elsewhere"), FILE_STATUS_INVALIDPARAM);
    // Only refusals: the file is not rewritten at all.
    EXPECT_EQ(update.Commit(), FILE_STATUS_OK);
  }
  // Nothing changed, so Commit left even the irregular spacing and line ends as they were.
  EXPECT_EQ(ReadBytes(File()), original);
  EXPECT_FALSE(Exists(elsewhere / DESCRIPTION_FILE_NAME));
  {
    TQivFolderUpdate update(dir.path());
    EXPECT_EQ(close(update, dir / "photo.jpg", "New"), FILE_STATUS_UPDATE_DENIED);
    EXPECT_EQ(close(update, dir / "a.txt", "A"), FILE_STATUS_OK);
    EXPECT_EQ(update.Commit(), FILE_STATUS_OK);
    // The update has ended: a late handle is refused, not written unguarded.
    EXPECT_EQ(close(update, dir / "b.txt", "B"), FILE_STATUS_UPDATE_DENIED);
    // A second Commit after the update has ended writes nothing and still answers OK.
    EXPECT_EQ(update.Commit(), FILE_STATUS_OK);
  }
  EXPECT_EQ(Raw("b.txt"), "");
  // The refused entry is kept in its raw form, even though the rest of the file was rewritten
  // around it.
  EXPECT_EQ(Raw("photo.jpg"), "Holiday\x04\x10<rdf:RDF><unclosed");
  EXPECT_EQ(Raw("other.txt"), "Other");
  WriteBytes(dir / "a.txt", "x");
  EXPECT_EQ(Title(dir / "a.txt"), "A");
}

TEST_F(QivStorePackets, AnUncommittedFolderUpdateWritesNothing)
{
  WriteBytes(File(), "photo.jpg Holiday\r\n");
  {
    TQivFolderUpdate update(dir.path());
    tdhandle fdh = qiv_open(dir / "a.txt", FILE_OPEN_FLAGS_WRITE);
    qiv_settitle(fdh, std::nullopt, std::string("A"));
    // The close succeeds, but the entry only lives in the update until Commit.
    EXPECT_EQ(update.Close(fdh), FILE_STATUS_OK);
  }
  EXPECT_EQ(ReadBytes(File()), "photo.jpg Holiday\r\n");
}

// Folder updates and single closes on several threads at once: each merges
// into the file as the one before it left it.
TEST_F(QivStorePackets, ConcurrentWritersLoseNoEntry)
{
  WriteBytes(File(), "photo.jpg Holiday\r\n");
  // 6 writers times 20 entries, plus the photograph's entry already there, is 121 entries at the
  // end.
  constexpr int WRITERS = 6, ENTRIES = 20;
  auto name = [](int writer, int i) { return "w" + std::to_string(writer) + "-" + std::to_string(i) + ".txt"; };
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; ++w) {
    writers.emplace_back([&, w] {
      std::unique_ptr<TQivFolderUpdate> update;
      for (int i = 0; i < ENTRIES; ++i) {
        // Even writers gather their entries in folder updates of five.
        if (w % 2 == 0 && !update)
          update = std::make_unique<TQivFolderUpdate>(dir.path());
        tdhandle fdh = qiv_open(dir / name(w, i), FILE_OPEN_FLAGS_WRITE);
        qiv_settitle(fdh, std::nullopt, "T" + name(w, i));
        // Odd writers, and even writers between batches, close each handle on its own.
        EXPECT_EQ(update ? update->Close(fdh) : qiv_close(fdh), FILE_STATUS_OK);
        if (update && i % 5 == 4) {
          // Every fifth entry ends a batch: the commit writes it, and the reset releases the
          // object before the next batch starts a new one.
          EXPECT_EQ(update->Commit(), FILE_STATUS_OK);
          update.reset();
        }
      }
    });
  }
  for (std::thread &t : writers)
    t.join();
  ExpectEveryEntry(WRITERS, ENTRIES, name);
}

// Three programs storing entries of different files of one folder at once:
// each save merges into the file as the save before it left it.
TEST_F(QivStorePackets, WritersInSeveralProcessesLoseNoEntry)
{
  WriteBytes(File(), "photo.jpg Holiday\r\n");
  constexpr int WRITERS = 3, ENTRIES = 60;
  auto name = [](int writer, int i) { return "p" + std::to_string(writer) + "-" + std::to_string(i) + ".txt"; };
  // Each process returns whether all 60 of its writes succeeded; true becomes exit code 0.
  const std::vector<int> codes = fixture::InProcesses(WRITERS, [&](int w) {
    bool saved = true;
    for (int i = 0; i < ENTRIES; ++i) {
      const std::string title = "T" + name(w, i);
      const int status = Write(dir / name(w, i), [&](tdhandle fdh) { qiv_settitle(fdh, std::nullopt, title); });
      saved = saved && status == FILE_STATUS_OK;
    }
    return saved;
  });
  EXPECT_EQ(codes, std::vector<int>(WRITERS, 0));
  ExpectEveryEntry(WRITERS, ENTRIES, name);
}

// One thread holding the description files of two folders (an entry carried
// from one to the other) and rewriting a sidecar of one of them meanwhile
// never waits for itself.
TEST_F(QivStorePackets, OneThreadMayHoldSeveralStoresOfItsFolders)
{
  // Two updates are held at once by one thread, on a folder and on its subfolder.
  TQivFolderUpdate outer(dir.path());
  TQivFolderUpdate inner(dir / "photos");
  // A sidecar of an item of the locked folder is rewritten while both updates are held; the test
  // expects this thread not to block on its own locks.
  tdhandle sidecar = xmp_open(dir / "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(sidecar, nullptr);
  EXPECT_EQ(xmp_settitle(sidecar, std::nullopt, std::string("Sidecar")), FILE_STATUS_OK);
  EXPECT_EQ(xmp_close(sidecar), FILE_STATUS_OK);
  tdhandle entry = qiv_open(dir / "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  qiv_settitle(entry, std::nullopt, "Entry");
  EXPECT_EQ(outer.Close(entry), FILE_STATUS_OK);
  // The inner update changed nothing, and its commit is made first, out of order of construction.
  EXPECT_EQ(inner.Commit(), FILE_STATUS_OK);
  EXPECT_EQ(outer.Commit(), FILE_STATUS_OK);
  EXPECT_EQ(Title(dir / "photo.jpg"), "Entry");
  // The sidecar was written as a file beside the photograph, while the entry took the title given
  // to the update.
  EXPECT_TRUE(Exists(dir / "photo.xmp"));
}

}  // namespace
}  // namespace qiv
