/*
 * Exercises the file base layer with gtest. It covers handle opening and validation, the metadata
 * and file-info setters and the order of their checks, the record copy, init and free helpers,
 * language-tagged strings, vocabulary lookups, replacing a file through a temporary file
 * (FileCreateTemp, FileCreateBackup, FileRewrite) and the block-wise CRC-32. The helpers at the
 * top make scratch folders under /tmp, write and read whole files byte for byte, and build
 * capability sets; each test makes its own files, and only ExistingFile is shared across the run.
 * The rewrite tests put another program's actions at fixed points through SetFileRewriteStepHook,
 * SetFileRewriteReadHook and ScopedLockWaitHook, and use forked children or fixture::InProcesses
 * for separate processes. Each hook is set back to nullptr right after its FileRewrite call, so
 * later tests run unhooked.
 */
#include "filelib/filebase.h"

#include "common/crc.h"
#include "common/objects.h"
#include "platform/replace.h"
#include "testsupport/processes.h"
#include "testsupport/tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace qiv;
using std::nullopt;
using OptStr = std::optional<std::string>;

// A scratch folder removed with everything in it at the end of the test.
class ScratchDir {
public:
  // Creates a fresh folder with a unique name for the test that owns this object.
  ScratchDir()
  {
    // mkdtemp replaces the six X's in place, so the template must be a writable array, not a
    // string literal.
    char templ[] = "/tmp/qivfilebaseXXXXXX";
    path_ = ::mkdtemp(templ);
  }
  // Removes the folder and everything in it through the shell; the single quotes keep the path one
  // shell word.
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // Joins a name onto the folder with one slash, so dir / "f" gives "<folder>/f"; the name is
  // neither checked nor normalised.
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

// Creates or truncates name, writes text unchanged and then sets the exact mode, whatever mode the
// file had before and whatever the umask gave it.
void WriteText(const std::string &name, const std::string &text, mode_t mode = 0644)
{
  {
    // Binary mode writes the bytes without newline translation; the inner block closes the stream,
    // so the data is flushed before chmod.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ::chmod(name.c_str(), mode);
}

// Returns the whole file byte for byte; a file that cannot be opened yields an empty string.
std::string ReadText(const std::string &name)
{
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat does not follow links, so a dangling symbolic link counts as existing here, while its
// missing target does not.
bool Exists(const std::string &name)
{
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

// A regular file that exists for the whole run.
const std::string &ExistingFile()
{
  // The static folder lives until the program exits, so the file stays for every test; both
  // statics are set up once, on first use.
  static ScratchDir dir;
  // Runs once to write the one-byte file before its name is stored.
  static const std::string name = [] {
    WriteText(dir / "existing", "x");
    return dir / "existing";
  }();
  return name;
}

// Capabilities that let every field take up to 65535 bytes.
tcapabilities AllWritable()
{
  tcapabilities caps;
  // fill covers every slot, index 0 included, so any index a test passes finds a value.
  caps.write_metadata.fill(FILE_CAPABILITIES_SUPPORTED);
  caps.read_metadata.fill(FILE_CAPABILITIES_SUPPORTED);
  return caps;
}

// A handle opened for writing, closed at the end of the test.
struct WriteHandle {
  // Write mode does not check that the file exists, so this opens without touching the disk; the
  // folder named is never created.
  tdhandle h = file_open("/nonexistent/for/writing", FILE_OPEN_FLAGS_WRITE);
  ~WriteHandle() { file_close(h); }
};

// ---- Handles ---------------------------------------------------------------

TEST(FileHandles, OpenChecksExistenceOnlyForReading)
{
  // A reading open needs an existing regular file, while the writing modes accept a missing name
  // and an overlong one.
  ScratchDir dir;
  WriteText(dir / "present", "x");
  // Adding FILE_PARSE_HARDER does not let a read open a missing file.
  EXPECT_EQ(file_open(dir / "missing", FILE_OPEN_FLAGS_READ), nullptr);
  EXPECT_EQ(file_open(dir / "missing", FILE_OPEN_FLAGS_READ | FILE_PARSE_HARDER), nullptr);
  EXPECT_EQ(file_open(dir / "pres*", FILE_OPEN_FLAGS_READ), nullptr);  // no wildcards
  EXPECT_EQ(file_open(dir.path(), FILE_OPEN_FLAGS_READ), nullptr);     // a folder is not a file

  std::string longName = dir.path() + "/" + std::string(300, 'n');  // longer than 255: kept whole
  // Tries every name with each writing mode and, for the file that exists, with read mode too.
  for (const std::string &name : {dir / "present", dir / "missing", longName}) {
    for (int mode : {FILE_OPEN_FLAGS_WRITE, FILE_OPEN_FLAGS_WRITE_BACKUP, FILE_OPEN_FLAGS_READ}) {
      // Reading is tried only on the present file, since the other two names must fail as shown
      // above.
      if (mode == FILE_OPEN_FLAGS_READ && name != dir / "present")
        continue;
      tdhandle h = file_open(name, mode);
      // The name and mode are printed on failure to show which combination broke.
      ASSERT_NE(h, nullptr) << name << " " << mode;
      EXPECT_EQ(h->signature, FILE_MAGIC_SIGNATURE);
      EXPECT_EQ(h->fname, name);
      EXPECT_EQ(h->fmode, mode);
      // A fresh handle has no handler chosen (-1), empty metadata and no data attached; the name
      // and mode are stored exactly as given.
      EXPECT_EQ(h->handleridx, -1);
      EXPECT_TRUE(isemptymetadata(h->metadata));
      EXPECT_EQ(h->data, nullptr);
      EXPECT_EQ(file_close(h), FILE_STATUS_OK);
    }
  }
}

// Every routine that takes a handle, called on h.
std::vector<std::pair<const char *, std::function<int(tdhandle)>>> HandleRoutines()
{
  // Built once and shared by every lambda, since the setters take the capabilities by reference.
  static const tcapabilities caps = AllWritable();
  // Every routine gets one argument that passes its own value checks, so a refusal below can only
  // come from the handle.
  return {
      {"file_close", [](tdhandle h) { return file_close(h); }},
      {"file_getinfo", [](tdhandle h) { tfileinfo i; return file_getinfo(h, i); }},
      {"file_getmetadata", [](tdhandle h) { tmetadata m; return file_getmetadata(h, m); }},
      {"file_readinfo", [](tdhandle h) { return file_readinfo(h, false); }},
      {"FileSetCheckValidity", [](tdhandle h) { return FileSetCheckValidity(h, "x"); }},
      {"file_settitle", [](tdhandle h) { return file_settitle(h, nullopt, "x", caps); }},
      {"file_setdescription", [](tdhandle h) { return file_setdescription(h, "en", "x", caps); }},
      {"file_setmetadatatext", [](tdhandle h) { return file_setmetadatatext(h, 1, "x", caps); }},
      {"file_setfileinfotext", [](tdhandle h) { return file_setfileinfotext(h, 6, "x", caps); }},
      {"file_settype", [](tdhandle h) { return file_settype(h, "x"); }},
      {"file_deletemetadata", [](tdhandle h) { return file_deletemetadata(h); }},
  };
}

TEST(FileHandles, NilForeignAndClosedHandlesAreRefusedWithoutBeingRead)
{
  // A stack object that matches the magic signature but never came from file_open.
  tfilehandle foreign;  // carries the signature but was never opened
  foreign.signature = FILE_MAGIC_SIGNATURE;
  foreign.fmode = FILE_OPEN_FLAGS_WRITE;
  tdhandle closed = file_open("closed", FILE_OPEN_FLAGS_WRITE);
  ASSERT_EQ(file_close(closed), FILE_STATUS_OK);  // freed: reading it would be caught by ASan

  // Each routine must refuse all three handles with FILE_STATUS_INVALIDFD, before reading any of
  // their fields.
  for (const auto &[name, routine] : HandleRoutines()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(routine(nullptr), FILE_STATUS_INVALIDFD);
    EXPECT_EQ(routine(&foreign), FILE_STATUS_INVALIDFD);
    EXPECT_EQ(routine(closed), FILE_STATUS_INVALIDFD);
  }
  // A matching signature alone does not make a handle valid, and the refused calls left the
  // foreign handle's metadata untouched.
  EXPECT_FALSE(FileIsValidHandle(&foreign));
  EXPECT_TRUE(isemptymetadata(foreign.metadata));

  tdhandle live = file_open("live", FILE_OPEN_FLAGS_WRITE);
  live->signature = 0;  // a handle that lost its signature is no longer valid
  EXPECT_EQ(file_deletemetadata(live), FILE_STATUS_INVALIDFD);
  // The signature is put back so that file_close accepts the handle and frees it.
  live->signature = FILE_MAGIC_SIGNATURE;
  EXPECT_EQ(file_close(live), FILE_STATUS_OK);
}

TEST(FileHandles, OpenModePrechecks)
{
  struct Case {
    // fmode is the raw open-mode value; the other three are the statuses expected from
    // file_getinfo, file_getmetadata and file_readinfo.
    int fmode, getinfo, getmetadata, readinfo;
  };
  const int OK = FILE_STATUS_OK, OP = FILE_STATUS_UNSUPPORTED_OP;
  // In every row where getinfo is refused, readinfo is refused too, while getmetadata is refused
  // only for modes 2 and 4.
  const Case cases[] = {
      {1, OK, OK, OK}, {9, OK, OK, OK},  {2, OP, OP, OP},  {4, OP, OP, OP},
      {3, OP, OK, OP}, {5, OP, OK, OP},  {6, OP, OK, OP},  {10, OP, OK, OP},
      {0, OK, OK, OK}, {8, OK, OK, OK},
  };
  // Each mode opens the shared existing file, because a reading mode needs a real file.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fmode);
    tdhandle h = file_open(ExistingFile(), c.fmode);
    ASSERT_NE(h, nullptr);
    // The title and MIME fields are filled in first, so the checks below can tell whether
    // file_readinfo cleared them.
    h->metadata.data[FILE_METADATA_TITLE_INDEX] = "kept";
    h->fileinfo.data_string[FILE_FILEINFO_STRING_MIME_INDEX] = "a/b";
    tfileinfo info;
    tmetadata md;
    EXPECT_EQ(file_getinfo(h, info), c.getinfo);
    EXPECT_EQ(file_getmetadata(h, md), c.getmetadata);
    EXPECT_TRUE(info.data_string[FILE_FILEINFO_STRING_MIME_INDEX].empty());  // nothing copied
    // Whatever the status, the caller's output records come back empty in this base layer.
    EXPECT_TRUE(isemptymetadata(md));
    EXPECT_EQ(file_readinfo(h, true), c.readinfo);
    // A successful readinfo empties both records of the handle, while a refused one keeps the
    // pre-filled values; for example mode 2 is refused, so "kept" stays.
    EXPECT_EQ(h->metadata.data[FILE_METADATA_TITLE_INDEX].empty(), c.readinfo == OK);
    EXPECT_EQ(h->fileinfo.data_string[FILE_FILEINFO_STRING_MIME_INDEX].empty(), c.readinfo == OK);
    file_close(h);
  }
}

// file_getcapabilities on the base marks every read and write slot unsupported and clears the
// FFID, but keeps the caller's length fields (12 and 34 here).
TEST(FileHandles, CapabilitiesOfTheBase)
{
  tcapabilities caps = AllWritable();
  caps.fileinfo_ffid = "000000001-60-0015930";
  caps.read_fileinfo_length_comment = 12;
  caps.read_fileinfo_length_metadatadate = 34;
  EXPECT_EQ(file_getcapabilities("", caps), FILE_STATUS_OK);
  // Metadata slots are numbered from 1 up to FILE_MAX_METADATA_ELEMENTS.
  for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
    EXPECT_EQ(caps.write_metadata[i], FILE_CAPABILITIES_UNSUPPORTED);
    EXPECT_EQ(caps.read_metadata[i], FILE_CAPABILITIES_UNSUPPORTED);
  }
  EXPECT_TRUE(caps.fileinfo_ffid.empty());
  EXPECT_EQ(caps.read_fileinfo_length_comment, 12);
  EXPECT_EQ(caps.read_fileinfo_length_metadatadate, 34);
  // Global init and done of the base succeed with nothing to set up.
  EXPECT_EQ(file_init(), FILE_STATUS_OK);
  EXPECT_EQ(file_done(), FILE_STATUS_OK);
}

// ---- Setters ---------------------------------------------------------------

TEST(FileSetters, CheckValidityKeepsNilAndEmptyApart)
{
  // A reading handle, used to show that the mode check comes after the nil check.
  tdhandle r = file_open(ExistingFile(), FILE_OPEN_FLAGS_READ);
  WriteHandle w;
  // A nil value is refused, while an empty string is a valid value.
  EXPECT_EQ(FileSetCheckValidity(w.h, nullopt), FILE_STATUS_INVALIDPARAM);
  EXPECT_EQ(FileSetCheckValidity(w.h, ""), FILE_STATUS_OK);
  EXPECT_EQ(FileSetCheckValidity(r, "x"), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(FileSetCheckValidity(r, nullopt), FILE_STATUS_INVALIDPARAM);  // nil is checked first
  file_close(r);

  // file_settype follows the same nil rule and writes the genre field.
  EXPECT_EQ(file_settype(w.h, nullopt), FILE_STATUS_INVALIDPARAM);
  EXPECT_EQ(file_settype(w.h, "poem"), FILE_STATUS_OK);
  EXPECT_EQ(w.h->metadata.data[FILE_METADATA_GENRE_INDEX], "poem");
  // An empty type clears the genre and marks it deleted, so that a later save removes it.
  EXPECT_EQ(file_settype(w.h, ""), FILE_STATUS_OK);
  EXPECT_TRUE(w.h->metadata.data[FILE_METADATA_GENRE_INDEX].empty());
  EXPECT_TRUE(w.h->metadata.data_deleted[FILE_METADATA_GENRE_INDEX]);
}

TEST(FileSetters, MetadataTextChecksInOrderAndLeavesTheHandleOnRefusal)
{
  tcapabilities caps = AllWritable();
  // Creator takes at most 5 bytes and subject may not be written, so each row fails on exactly one
  // check.
  caps.write_metadata[FILE_METADATA_CREATOR_INDEX] = 5;
  caps.write_metadata[FILE_METADATA_SUBJECT_INDEX] = FILE_CAPABILITIES_UNSUPPORTED;
  struct Case {
    int fmode, idx;
    OptStr data;
    int status;
  };
  // The checks run in this order: open mode, support of the field, length in bytes, index range
  // and value format. Field 18 takes digits only and field 15 takes a URL with a scheme; only
  // indices 1 to 19 are fields.
  const Case cases[] = {
      {FILE_OPEN_FLAGS_READ | FILE_OPEN_FLAGS_WRITE, 1, "x", FILE_STATUS_UNSUPPORTED_OP},
      {FILE_OPEN_FLAGS_WRITE, 2, "", FILE_STATUS_UNSUPPORTED},    // before the length
      {FILE_OPEN_FLAGS_WRITE, 1, "abcdef", FILE_STATUS_TOOLONG},  // 6 bytes > 5
      {FILE_OPEN_FLAGS_WRITE, 1, "\xc3\xa9\xc3\xa9\xc3\xa9", FILE_STATUS_TOOLONG},  // bytes, not characters
      {FILE_OPEN_FLAGS_WRITE, 18, "12a", FILE_STATUS_INVALIDPARAM},
      {FILE_OPEN_FLAGS_WRITE, 0, "x", FILE_STATUS_INVALIDPARAM},   // not a field
      {FILE_OPEN_FLAGS_WRITE, 20, "x", FILE_STATUS_INVALIDPARAM},
      {FILE_OPEN_FLAGS_WRITE, 1, "abcde", FILE_STATUS_OK},
      {FILE_OPEN_FLAGS_WRITE_BACKUP, 18, "12", FILE_STATUS_OK},
      {FILE_OPEN_FLAGS_WRITE, 15, "http://example.org/", FILE_STATUS_OK},
      {FILE_OPEN_FLAGS_WRITE, 15, "no scheme", FILE_STATUS_INVALIDPARAM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.idx);
    tdhandle h = file_open(ExistingFile(), c.fmode);
    // A snapshot taken before the call, so that a refusal can be shown to change neither the
    // values nor the deleted flags.
    tmetadata before = h->metadata;
    EXPECT_EQ(file_setmetadatatext(h, c.idx, c.data, caps), c.status);
    if (c.status == FILE_STATUS_OK) {
      // A value that is accepted is stored exactly and clears any pending deletion of the field.
      EXPECT_EQ(h->metadata.data[c.idx], *c.data);
      EXPECT_FALSE(h->metadata.data_deleted[c.idx]);
    } else {
      EXPECT_EQ(h->metadata.data, before.data);
      EXPECT_EQ(h->metadata.data_deleted, before.data_deleted);
    }
    file_close(h);
  }
}

TEST(FileSetters, EmptyOrNilValueDeletesTheField)
{
  tcapabilities caps = AllWritable();
  // An empty string and a nil value must both clear the field in the same way.
  for (const OptStr &cleared : {OptStr(""), OptStr(nullopt)}) {
    WriteHandle w;
    ASSERT_EQ(file_setmetadatatext(w.h, FILE_METADATA_CREATOR_INDEX, "Ann", caps), FILE_STATUS_OK);
    ASSERT_EQ(file_setmetadatatext(w.h, FILE_METADATA_CREATOR_INDEX, cleared, caps), FILE_STATUS_OK);
    EXPECT_TRUE(w.h->metadata.data[FILE_METADATA_CREATOR_INDEX].empty());
    EXPECT_TRUE(w.h->metadata.data_deleted[FILE_METADATA_CREATOR_INDEX]);
    EXPECT_TRUE(isemptymetadata(w.h->metadata));  // deleted flags are not looked at
    // A later value cancels the deletion.
    ASSERT_EQ(file_setmetadatatext(w.h, FILE_METADATA_CREATOR_INDEX, "Bob", caps), FILE_STATUS_OK);
    EXPECT_FALSE(w.h->metadata.data_deleted[FILE_METADATA_CREATOR_INDEX]);
  }
}

// File-info strings are checked by a validator for each field; the capabilities passed in do not
// matter here.
TEST(FileSetters, FileInfoTextUsesItsValidatorNotTheCapabilities)
{
  tcapabilities none;
  file_getcapabilities("", none);  // nothing writable: not consulted here
  struct Case {
    int idx;
    OptStr data;
    int status;
  };
  // MIME needs a slash, FFID a fixed pattern, languages a comma list of known two-letter codes,
  // and the comment takes anything; index 11 lies outside the file-info strings.
  const Case cases[] = {
      {FILE_FILEINFO_STRING_MIME_INDEX, "text/plain", FILE_STATUS_OK},
      {FILE_FILEINFO_STRING_MIME_INDEX, "textplain", FILE_STATUS_INVALIDPARAM},
      {FILE_FILEINFO_STRING_FFID_INDEX, "000000001-60-0015930", FILE_STATUS_OK},
      {FILE_FILEINFO_STRING_FFID_INDEX, "000000001-6G-0015930", FILE_STATUS_INVALIDPARAM},
      {FILE_FILEINFO_STRING_LANGUAGES_INDEX, "en,de", FILE_STATUS_OK},
      {FILE_FILEINFO_STRING_LANGUAGES_INDEX, "en,xx", FILE_STATUS_INVALIDPARAM},
      {FILE_FILEINFO_STRING_COMMENT_INDEX, "anything", FILE_STATUS_OK},
      {11, "x", FILE_STATUS_INVALIDPARAM},
  };
  for (const Case &c : cases) {
    // Every row has a value, so dereferencing it here is fine.
    SCOPED_TRACE(*c.data);
    WriteHandle w;
    // Each row gets its own write handle, so the rows cannot affect one another.
    EXPECT_EQ(file_setfileinfotext(w.h, c.idx, c.data, none), c.status);
    if (c.status == FILE_STATUS_OK) {
      EXPECT_EQ(w.h->fileinfo.data_string[c.idx], *c.data);
    }
  }
  WriteHandle w;
  // A nil value clears the field and sets its deleted flag, as for metadata.
  ASSERT_EQ(file_setfileinfotext(w.h, 2, "a/b", none), FILE_STATUS_OK);
  ASSERT_EQ(file_setfileinfotext(w.h, 2, nullopt, none), FILE_STATUS_OK);
  EXPECT_TRUE(w.h->fileinfo.data_string[2].empty());
  EXPECT_TRUE(w.h->fileinfo.data_string_deleted[2]);
  tdhandle r = file_open(ExistingFile(), FILE_OPEN_FLAGS_READ);
  // A read handle is refused by its mode before its value is looked at.
  EXPECT_EQ(file_setfileinfotext(r, 2, "a/b", none), FILE_STATUS_UNSUPPORTED_OP);
  file_close(r);
}

TEST(FileSetters, LanguageVariantsOfTitleAndDescription)
{
  struct Case {
    OptStr lang, value;
    int status;
    // An invalid row expects "", meaning that nothing was stored in slot 0.
    std::string stored;  // slot 0 of the variants, or the plain field without a language
  };
  // Without a language the value goes to the plain field; with one it goes in as "tag=text", with
  // a three-letter primary code reduced to two letters and any regional subtags kept.
  const Case cases[] = {
      {nullopt, "Plain", FILE_STATUS_OK, "Plain"},
      {"en", "Hello", FILE_STATUS_OK, "en=Hello"},
      {"eng", "Hello", FILE_STATUS_OK, "en=Hello"},  // three letters: the same language's two
      {"fre", "Salut", FILE_STATUS_OK, "fr=Salut"},
      {"rum", "Salut", FILE_STATUS_OK, "ro=Salut"},  // Romanian, not Russian
      {"en", "", FILE_STATUS_OK, "en="},
      // A regional tag is kept whole, so that a store finds its own item.
      {"en-GB", "Colour", FILE_STATUS_OK, "en-GB=Colour"},
      {"eng-GB", "Colour", FILE_STATUS_OK, "en-GB=Colour"},
      {"de-CH-1901", "Strasse", FILE_STATUS_OK, "de-CH-1901=Strasse"},
      {"en-GB", "", FILE_STATUS_OK, "en-GB="},
      {"en-", "x", FILE_STATUS_INVALIDPARAM, ""},
      {"en--GB", "x", FILE_STATUS_INVALIDPARAM, ""},
      {"en-G=B", "x", FILE_STATUS_INVALIDPARAM, ""},  // would end the tag early
      {"en-G B", "x", FILE_STATUS_INVALIDPARAM, ""},
      {"EN-GB", "x", FILE_STATUS_INVALIDPARAM, ""},
      {"x-klingon", "x", FILE_STATUS_INVALIDPARAM, ""},
      {"ace", "x", FILE_STATUS_INVALIDPARAM, ""},  // no two-letter code
      {"xx", "x", FILE_STATUS_INVALIDPARAM, ""},
      {"EN", "x", FILE_STATUS_INVALIDPARAM, ""},
      {"", "x", FILE_STATUS_INVALIDPARAM, ""},
      {"en", nullopt, FILE_STATUS_OK, ""},  // nil text: nothing to add
  };
  tcapabilities caps = AllWritable();
  using Setter = int (*)(tdhandle, const OptStr &, const OptStr &, const tcapabilities &);
  const std::pair<Setter, int> setters[] = {{file_settitle, FILE_METADATA_TITLE_INDEX},
                                            {file_setdescription, FILE_METADATA_DESCRIPTION_INDEX}};
  for (const auto &[setter, idx] : setters) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.lang.value_or("(nil)") + " " + std::to_string(idx));
      WriteHandle w;
      EXPECT_EQ(setter(w.h, c.lang, c.value, caps), c.status);
      // Each field keeps its own array of language variants.
      const tlanguagearray &extra = idx == FILE_METADATA_TITLE_INDEX ? w.h->metadata.title_extra
                                                                     : w.h->metadata.description_extra;
      // With a language, slot 0 of the variants is checked; without one, the plain field is.
      EXPECT_EQ(c.lang ? extra[0] : w.h->metadata.data[idx], c.stored);
      if (c.lang) {
        // A value with a language tag never reaches the plain field.
        EXPECT_TRUE(w.h->metadata.data[idx].empty());
      }
    }
  }
}

// Each call takes the first free slot, even for a language already present, until all
// FILE_MAX_LANG slots are in use.
TEST(FileSetters, TitleSlotsFillFirstFreeAndDropWhenFull)
{
  tcapabilities caps = AllWritable();
  WriteHandle w;
  for (int i = 0; i < FILE_MAX_LANG; ++i)
    ASSERT_EQ(file_settitle(w.h, "en", "t" + std::to_string(i), caps), FILE_STATUS_OK);
  EXPECT_EQ(w.h->metadata.title_extra[1], "en=t1");  // a second call adds a second slot
  tmetadata before = w.h->metadata;
  // When every slot is taken, the call still returns OK but the value is dropped.
  EXPECT_EQ(file_settitle(w.h, "de", "dropped", caps), FILE_STATUS_OK);
  EXPECT_EQ(w.h->metadata.title_extra, before.title_extra);

  // Emptying slot 3 frees it, so the next title lands there rather than at the end.
  w.h->metadata.title_extra[3].clear();
  EXPECT_EQ(file_settitle(w.h, "de", "Hallo", caps), FILE_STATUS_OK);
  EXPECT_EQ(w.h->metadata.title_extra[3], "de=Hallo");

  // A limit of 4 bytes makes "12345" (5 bytes) too long.
  caps.write_metadata[FILE_METADATA_TITLE_INDEX] = 4;
  EXPECT_EQ(file_settitle(w.h, "de", "12345", caps), FILE_STATUS_TOOLONG);
  EXPECT_EQ(file_settitle(w.h, "xx", "12345", caps), FILE_STATUS_TOOLONG);  // length before language
  caps.write_metadata[FILE_METADATA_TITLE_INDEX] = FILE_CAPABILITIES_UNSUPPORTED;
  // An unsupported field is refused even for an empty value without a language.
  EXPECT_EQ(file_settitle(w.h, nullopt, "", caps), FILE_STATUS_UNSUPPORTED);
}

TEST(FileSetters, DeleteMetadata)
{
  // A handle that also has the read mode is refused, as with the metadata setters.
  tdhandle r = file_open(ExistingFile(), FILE_OPEN_FLAGS_READ | FILE_OPEN_FLAGS_WRITE);
  EXPECT_EQ(file_deletemetadata(r), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_FALSE(r->metadata.deleted);
  file_close(r);
  WriteHandle w;
  // A write handle only sets the record-wide deleted flag.
  EXPECT_EQ(file_deletemetadata(w.h), FILE_STATUS_OK);
  EXPECT_TRUE(w.h->metadata.deleted);
}

TEST(FileLangCodes, ThreeLetterCodesMapThroughTheLanguageList)
{
  struct Case {
    const char *lang;
    bool ok;
    const char *code;
  };
  // Two-letter codes pass unchanged; three-letter codes are accepted only if the list maps them to
  // two letters ("fre" does, through the setter table above, "fra" does not). Upper case and the
  // lengths 1 and 4 are refused.
  const Case cases[] = {{"en", true, "en"},   {"ger", true, "de"}, {"rum", true, "ro"},
                        {"chi", true, "zh"},  {"ace", false, ""},  {"fra", false, ""},
                        {"ENG", false, ""},   {"e", false, ""},    {"engl", false, ""}};
  for (const Case &c : cases) {
    std::string code;
    // code is checked only on success, since its value after a refusal is not fixed by the test.
    EXPECT_EQ(FileLangCodeToTwoLetters(c.lang, code), c.ok) << c.lang;
    if (c.ok) {
      EXPECT_EQ(code, c.code) << c.lang;
    }
  }
}

// ---- Records ---------------------------------------------------------------

TEST(FileRecords, ClassBlockResets)
{
  // initvideoinfo resets both the image part and the audio part: every number to -1 and the codec
  // string to empty.
  tvideoclass v;
  v.image.codec = "x";
  v.audio.bitrate = 5;
  initvideoinfo(v);
  EXPECT_EQ(v.image.xresolution, -1);
  EXPECT_EQ(v.image.yresolution, -1);
  EXPECT_EQ(v.image.bpp, -1);
  EXPECT_EQ(v.image.XDensity, -1.0);
  EXPECT_EQ(v.image.YDensity, -1.0);
  EXPECT_TRUE(v.image.codec.empty());
  EXPECT_EQ(v.audio.frequency, -1);
  EXPECT_EQ(v.audio.channels, -1);
  EXPECT_EQ(v.audio.bitrate, -1);
  EXPECT_EQ(v.audio.duration, -1);

  tcodeclass c;
  // 65537 does not fit in 16 bits, so the check below shows that the whole os value is reset to 0.
  c.os = 65537;
  c.lineinfo = c.symbolinfo = true;
  initcodeinfo(c);
  EXPECT_EQ(c.os, 0u);
  EXPECT_EQ(c.datasize, -1);
  EXPECT_EQ(c.bsssize, -1);
  EXPECT_EQ(c.codesize, -1);
  EXPECT_FALSE(c.lineinfo);
  EXPECT_FALSE(c.symbolinfo);
}

// Builds a record where every field differs from its default, for the copy, init and complete
// tests.
tmetadata FullMetadata()
{
  tmetadata m;
  m.deleted = true;
  for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
    m.data[i] = "v" + std::to_string(i);
    // The even indices are marked deleted, for example data_deleted[2] is true and data_deleted[1]
    // is false.
    m.data_deleted[i] = i % 2 == 0;
  }
  m.title_extra[0] = "en=a";
  m.shortdescription_extra[6] = "de=b";
  m.eula_extra[2] = "fr=c";
  m.description_extra[1] = "ja=d";
  m.rating = 4;
  return m;
}

TEST(FileRecords, CopyAndFree)
{
  tmetadata src = FullMetadata();
  tmetadata copy;
  // Filled in first to show that newmetadata overwrites the destination instead of merging into
  // it.
  copy.data[3] = "overwritten";
  newmetadata(src, copy);
  EXPECT_EQ(copy.data, src.data);
  EXPECT_EQ(copy.data_deleted, src.data_deleted);
  EXPECT_EQ(copy.eula_extra, src.eula_extra);
  EXPECT_EQ(copy.rating, 4);
  EXPECT_TRUE(copy.deleted);
  src.data[1] = "changed";  // a deep copy
  EXPECT_EQ(copy.data[1], "v1");

  // freemetadata empties every string and clears the per-field deleted flags.
  freemetadata(copy);
  EXPECT_TRUE(isemptymetadata(copy));
  EXPECT_TRUE(copy.deleted);  // the record flag stays
  for (bool d : copy.data_deleted)
    EXPECT_FALSE(d);

  tfileinfo info;
  info.data_string[FILE_FILEINFO_STRING_FFID_INDEX] = "000000001-60-0015930";
  info.data_string_deleted[FILE_FILEINFO_STRING_MIME_INDEX] = true;
  info.compression = FILE_COMPRESSION_LOSSY;
  timageclass img;
  initimginfo(img);
  img.bpp = 24;
  info.data = img;
  // crc_info takes a validity flag and a CRC value, in that order.
  info.crc_info = {true, 0x1234};
  tfileinfo infocopy;
  // newfileinfo copies the strings, their deleted flags and the class variant with its image data.
  newfileinfo(info, infocopy);
  EXPECT_EQ(infocopy.data_string, info.data_string);
  EXPECT_EQ(infocopy.data_string_deleted, info.data_string_deleted);
  EXPECT_EQ(std::get<timageclass>(infocopy.data).bpp, 24);
  // freefileinfo clears only the strings and their flags; compression, the class data and the CRC
  // stay.
  freefileinfo(infocopy);
  for (int i = 1; i <= FILE_MAX_FILEINFO_STRING_ELEMENTS; ++i) {
    EXPECT_TRUE(infocopy.data_string[i].empty());
    EXPECT_FALSE(infocopy.data_string_deleted[i]);
  }
  EXPECT_EQ(infocopy.compression, FILE_COMPRESSION_LOSSY);
  EXPECT_EQ(std::get<timageclass>(infocopy.data).bpp, 24);
  EXPECT_TRUE(infocopy.crc_info.valid);

  // initfileinfo also resets what freefileinfo keeps: compression becomes unknown, the variant
  // holds nothing and the CRC is marked invalid.
  initfileinfo(infocopy);
  EXPECT_EQ(infocopy.compression, FILE_COMPRESSION_UNKNOWN);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(infocopy.data));
  EXPECT_FALSE(infocopy.crc_info.valid);
}

TEST(FileRecords, InitResetsEveryField)
{
  tmetadata m = FullMetadata();
  initmetadata(m);
  // A default-built record is the reference, so init and default construction must agree on every
  // field.
  const tmetadata fresh;
  EXPECT_EQ(m.deleted, fresh.deleted);
  EXPECT_EQ(m.data_deleted, fresh.data_deleted);
  EXPECT_EQ(m.data, fresh.data);
  EXPECT_EQ(m.title_extra, fresh.title_extra);
  EXPECT_EQ(m.shortdescription_extra, fresh.shortdescription_extra);
  EXPECT_EQ(m.eula_extra, fresh.eula_extra);
  EXPECT_EQ(m.description_extra, fresh.description_extra);
  EXPECT_EQ(m.rating, fresh.rating);

  tfileinfo info;
  info.data_string.fill("x");
  info.data_string_deleted.fill(true);
  info.compression = FILE_COMPRESSION_LOSSY;
  info.data = taudioclass{};
  info.crc_info = {true, 7};
  initfileinfo(info);
  // The same comparison for file info, against a default-built record.
  const tfileinfo freshinfo;
  EXPECT_EQ(info.data_string, freshinfo.data_string);
  EXPECT_EQ(info.data_string_deleted, freshinfo.data_string_deleted);
  EXPECT_EQ(info.compression, freshinfo.compression);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(info.data));
  EXPECT_FALSE(info.crc_info.valid);
  EXPECT_EQ(info.crc_info.crc, 0u);
}

TEST(FileRecords, EmptinessIgnoresDeletedFlags)
{
  struct Case {
    std::function<void(tmetadata &)> change;
    bool empty;
  };
  // Only strings, language variants and the rating count toward being non-empty; since a rating of
  // -1 counts, -1 is not the default rating.
  const Case cases[] = {
      {[](tmetadata &) {}, true},
      {[](tmetadata &m) { m.data_deleted.fill(true); m.deleted = true; }, true},
      {[](tmetadata &m) { m.data[19] = "x"; }, false},
      {[](tmetadata &m) { m.description_extra[6] = "en=x"; }, false},
      {[](tmetadata &m) { m.rating = -1; }, false},
  };
  for (const Case &c : cases) {
    tmetadata m;
    c.change(m);
    EXPECT_EQ(isemptymetadata(m), c.empty);
  }
}

TEST(FileRecords, CompleteMetadataFillsOnlyGaps)
{
  tmetadata src;
  // src has en and fr titles, while tofill already has an en title in slot 1.
  src.title_extra = {"en=A", "fr=B"};
  src.data[FILE_METADATA_CREATOR_INDEX] = "Src creator";
  src.data[FILE_METADATA_SUBJECT_INDEX] = "Src subject";
  src.data[FILE_METADATA_DATE_INDEX] = "2001";
  src.rating = 3;
  tmetadata tofill;
  tofill.title_extra[1] = "en=C";
  tofill.data[FILE_METADATA_CREATOR_INDEX] = "Own creator";
  tofill.data_deleted[FILE_METADATA_SUBJECT_INDEX] = true;

  // A language already present in tofill is skipped, so "en=A" is not copied and "fr=B" takes the
  // first free slot, 0. Creator is kept, the deleted subject stays empty, and the date and rating
  // are filled.
  CompleteMetadata(src, tofill);
  EXPECT_EQ(tofill.title_extra[0], "fr=B");  // first free slot
  EXPECT_EQ(tofill.title_extra[1], "en=C");
  EXPECT_TRUE(tofill.title_extra[2].empty());
  EXPECT_EQ(tofill.data[FILE_METADATA_CREATOR_INDEX], "Own creator");
  EXPECT_TRUE(tofill.data[FILE_METADATA_SUBJECT_INDEX].empty());  // deleted: stays empty
  EXPECT_EQ(tofill.data[FILE_METADATA_DATE_INDEX], "2001");
  EXPECT_EQ(tofill.rating, 3);

  tmetadata deletedSrc = src;
  deletedSrc.deleted = true;
  tmetadata untouched;
  // A source whose record is marked deleted adds nothing.
  CompleteMetadata(deletedSrc, untouched);
  EXPECT_TRUE(isemptymetadata(untouched));

  tmetadata deletedTofill = FullMetadata();  // emptied first, then filled from src
  CompleteMetadata(src, deletedTofill);
  // tofill keeps its own record flag, but its strings come only from src: the plain title stays
  // empty because src has none.
  EXPECT_TRUE(deletedTofill.deleted);
  EXPECT_EQ(deletedTofill.data[FILE_METADATA_CREATOR_INDEX], "Src creator");
  EXPECT_EQ(deletedTofill.data[FILE_METADATA_SUBJECT_INDEX], "Src subject");
  EXPECT_TRUE(deletedTofill.data[FILE_METADATA_TITLE_INDEX].empty());
  EXPECT_EQ(deletedTofill.title_extra[0], "en=A");
  EXPECT_TRUE(deletedTofill.eula_extra[2].empty());

  // With every title slot taken, the variants from src have nowhere to go.
  tmetadata full;
  full.title_extra.fill("de=x");
  CompleteMetadata(src, full);  // no free slot: nothing added
  for (const std::string &s : full.title_extra)
    EXPECT_EQ(s, "de=x");
}

TEST(FileRecords, LanguageTaggedStrings)
{
  // createlangstring reduces "en-US" to "en", unlike the setters, and a nil text gives an empty
  // string.
  EXPECT_EQ(createlangstring("en", "Hello"), "en=Hello");
  EXPECT_EQ(createlangstring("en-US", ""), "en=");
  EXPECT_EQ(createlangstring("en", nullopt), "");
  // getlangstring gives the primary language before any subtag or '='; a string without '=' comes
  // back whole ("d").
  EXPECT_EQ(getlangstring("de=Hallo"), "de");
  EXPECT_EQ(getlangstring(""), "");
  EXPECT_EQ(getlangstring("d"), "d");
  EXPECT_EQ(getlangstring("en-GB=Colour"), "en");
  // getlangtag and getlangtext split at the first '=', so the text keeps any later '='; without
  // any '=' both come back empty.
  EXPECT_EQ(getlangtag("en-GB=a=b"), "en-GB");
  EXPECT_EQ(getlangtext("en-GB=a=b"), "a=b");
  EXPECT_EQ(getlangtag("en="), "en");
  EXPECT_EQ(getlangtext("en="), "");
  EXPECT_EQ(getlangtag("en"), "");
  EXPECT_EQ(getlangtext("en"), "");
}

TEST(FileVocabulary, MetadataTermsToIndex)
{
  // Terms are matched case-sensitively; qiv: terms map onto fields that have other names.
  EXPECT_EQ(MetadataTermsToIndex("dc:creator"), 1);
  EXPECT_EQ(MetadataTermsToIndex("qiv:revision"), FILE_METADATA_VERSION_INDEX);
  EXPECT_EQ(MetadataTermsToIndex("qiv:source"), FILE_METADATA_ORIGIN_INDEX);
  EXPECT_EQ(MetadataTermsToIndex("xmpRights:UsageTerms"), 19);
  // An unknown term aborts with a message that contains "filebase"; EXPECT_DEATH runs the call in
  // a child process.
  EXPECT_DEATH(MetadataTermsToIndex("dc:Creator"), "filebase");
}

TEST(FileVocabulary, LicenceTypesForwarded)
{
  // Licence type names are matched case-sensitively, and a type number outside the list gives an
  // empty name.
  EXPECT_TRUE(FileIsValidLicenseType("open source"));
  EXPECT_FALSE(FileIsValidLicenseType("Freeware"));
  EXPECT_EQ(FileGetlicensetypestring(FILE_LICENSE_PUBLIC_DOMAIN), "public domain");
  EXPECT_EQ(FileGetlicensetypestring(8), "");
}

TEST(FileDCInfo, CollectionOwnsItsAlternatives)
{
  // The collection owns what is inserted: Insert takes the item by unique_ptr.
  TDCInfoCollection c(4, 4);
  auto item = std::make_unique<TDCInfo>();
  item->value = "Titel";
  item->lang = "de-DE-1996-extra";  // cut to 10 characters
  c.Insert(std::move(item));
  ASSERT_EQ(c.Count(), 1);
  // lang keeps at most 10 characters, so "de-DE-1996-extra" becomes "de-DE-1996".
  EXPECT_EQ(c.At(0)->lang.str(), "de-DE-1996");
  EXPECT_EQ(c.At(0)->value, "Titel");
}

// ---- Replacing files -------------------------------------------------------

mode_t ModeOf(const std::string &name)
{
  // stat follows links, so for a link this is the target's mode; 07777 keeps the permission,
  // setuid, setgid and sticky bits, and 0 means the stat failed.
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(FileCreateBackup, ReplacesWithOneRenameAndKeepsTheBackupOnRequest)
{
  struct Case {
    const char *name;
    bool finalExists, oldBackup;
    int flags;
    bool backupExpected;
  };
  // Without an existing final file nothing is backed up. Without the backup bit an older ".ba1" is
  // left as it was, and with the bit the old final file replaces it.
  const Case cases[] = {
      {"new file, backup bit", false, false, FILE_OPEN_FLAGS_WRITE_BACKUP, false},
      {"existing file, backup bit", true, false, FILE_OPEN_FLAGS_WRITE_BACKUP, true},
      {"existing file and backup", true, true, FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP, true},
      {"existing file, no backup bit", true, true, FILE_OPEN_FLAGS_WRITE, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The replacement is written as ".bak", and ".ba1" is the backup name FileCreateBackup uses.
    std::string final = dir / "photo.xmp", temp = final + ".bak", backup = final + ".ba1";
    if (c.finalExists)
      WriteText(final, "old");
    if (c.oldBackup)
      WriteText(backup, "older");
    WriteText(temp, "new");
    EXPECT_EQ(FileCreateBackup(temp, final, c.flags), FILE_STATUS_OK);
    EXPECT_EQ(ReadText(final), "new");
    // The temporary file is gone because it was renamed onto the final name.
    EXPECT_FALSE(Exists(temp));
    if (c.backupExpected)
      EXPECT_EQ(ReadText(backup), "old");
    else
      EXPECT_EQ(Exists(backup) ? ReadText(backup) : "", c.oldBackup ? "older" : "");
  }
}

TEST(FileCreateBackup, TheNewFileTakesModeOwnerAndUserAttributes)
{
  ScratchDir dir;
  std::string final = dir / "private", temp = final + ".bak";
  // The target is private (0600) and the temporary file readable by all (0644); the result must
  // take the target's mode.
  WriteText(final, "old", 0600);
  WriteText(temp, "new", 0644);
  // Records whether this file system accepts user attributes, so that only that check is skipped,
  // after mode and owner have been checked.
  bool xattrs = ::setxattr(final.c_str(), "user.qiv.note", "kept", 4, 0) == 0;
  struct stat before;
  ASSERT_EQ(::stat(final.c_str(), &before), 0);
  ASSERT_EQ(FileCreateBackup(temp, final, FILE_OPEN_FLAGS_WRITE), FILE_STATUS_OK);
  EXPECT_EQ(ReadText(final), "new");
  EXPECT_EQ(ModeOf(final), 0600u);
  struct stat after;
  ASSERT_EQ(::stat(final.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (!xattrs)
    GTEST_SKIP() << "this file system refuses user extended attributes";
  char value[16] = {};
  EXPECT_EQ(::getxattr(final.c_str(), "user.qiv.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
}

TEST(FileCreateBackup, ASymlinkedTargetIsRewrittenAndTheLinkStays)
{
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  std::string real = dir / "real/data.txt", link = dir / "link.txt";
  WriteText(real, "old", 0640);
  // A relative link, which resolves from the link's own folder.
  ASSERT_EQ(::symlink("real/data.txt", link.c_str()), 0);

  std::string tempname;
  std::unique_ptr<TBufStream> temp = FileCreateTemp(link, tempname);
  ASSERT_NE(temp, nullptr);
  // The temporary file is a hidden name in the folder of the real file, so the later rename stays
  // in that folder.
  EXPECT_EQ(tempname.rfind(dir / "real/.", 0), 0u) << tempname;  // beside the file the link stands for
  temp->Write("new", 3);
  temp->Close();
  ASSERT_EQ(temp->Status, stOk);

  // The backup bit puts "data.txt.ba1" beside the real file, not beside the link.
  EXPECT_EQ(FileCreateBackup(tempname, link, FILE_OPEN_FLAGS_WRITE_BACKUP), FILE_STATUS_OK);
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  // The link itself is not replaced by a regular file.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadText(link), "new");
  EXPECT_EQ(ReadText(real), "new");
  EXPECT_EQ(ModeOf(real), 0640u);
  EXPECT_EQ(ReadText(real + ".ba1"), "old");

  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  // A link to nothing gives no temporary file, and replacing through it is refused without
  // creating its target.
  EXPECT_EQ(FileCreateTemp(dir / "dangling", tempname), nullptr);
  WriteText(dir / "t", "x");
  EXPECT_EQ(FileCreateBackup(dir / "t", dir / "dangling", FILE_OPEN_FLAGS_WRITE), FILE_STATUS_ACCESS_DENIED);
  EXPECT_FALSE(Exists(dir / "nowhere"));
}

// Read-only means no write permission bit at all, as the read-only attribute
// does: such a target is refused even for root, whom the permission bits do
// not stop.
TEST(FileCreateBackup, RefusalsLeaveTheOriginalUntouched)
{
  // setup changes the folder after both files are written; temp names the file handed in as the
  // replacement.
  struct Case {
    const char *name;
    std::function<void(const ScratchDir &)> setup;
    std::string temp;
  };
  // Each row fails a different check: no write bit on the target, a missing temporary file, a
  // temporary that is a folder, and a target that is a folder.
  const Case cases[] = {
      {"read-only target", [](const ScratchDir &d) { ::chmod((d / "f").c_str(), 0444); }, "f.bak"},
      {"missing temporary file", [](const ScratchDir &) {}, "absent.bak"},
      {"temporary file is a folder", [](const ScratchDir &d) { ::mkdir((d / "dir.bak").c_str(), 0755); },
       "dir.bak"},
      {"target is a folder", [](const ScratchDir &d) {
         ::unlink((d / "f").c_str());
         ::mkdir((d / "f").c_str(), 0755);
       }, "f.bak"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteText(dir / "f", "original");
    WriteText(dir / "f.bak", "new");
    c.setup(dir);
    // Both flag sets must be refused the same way.
    for (int flags : {FILE_OPEN_FLAGS_WRITE, FILE_OPEN_FLAGS_WRITE_BACKUP}) {
      EXPECT_EQ(FileCreateBackup(dir / c.temp, dir / "f", flags), FILE_STATUS_ACCESS_DENIED);
      struct stat st;
      ASSERT_EQ(::lstat((dir / "f").c_str(), &st), 0);
      // The text is compared only where f is still a regular file, which the folder row is not.
      if (S_ISREG(st.st_mode)) {
        EXPECT_EQ(ReadText(dir / "f"), "original");
      }
      // A refused call makes no backup and leaves ".bak" in place; in the missing-temporary row
      // ".bak" is the file written above.
      EXPECT_FALSE(Exists(dir / "f.ba1"));
      EXPECT_TRUE(Exists(dir / "f.bak"));
    }
  }
}

TEST(FileCreateBackup, ReadOnlyFolderIsRefused)
{
  // Root may rename inside a folder whatever its permission bits, so this check would not hold.
  if (::geteuid() == 0)
    GTEST_SKIP() << "permission bits of a folder do not stop root";
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0755), 0);
  WriteText(dir / "ro/f", "original");
  WriteText(dir / "ro/f.bak", "new");
  // Without the write bit the folder refuses the rename that would put the new file in place.
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  EXPECT_EQ(FileCreateBackup(dir / "ro/f.bak", dir / "ro/f", FILE_OPEN_FLAGS_WRITE), FILE_STATUS_ACCESS_DENIED);
  EXPECT_EQ(ReadText(dir / "ro/f"), "original");
  ::chmod((dir / "ro").c_str(), 0755);
}

// A rewrite whose temporary file cannot take all its data (here the file-size
// limit, met when the stream flushes on closing) never replaces the original.
TEST(FileCreateBackup, FailedTemporaryFileNeverReplacesTheOriginal)
{
  ScratchDir dir;
  std::string final = dir / "song.mp3";
  const std::string original(3000, 'o');
  WriteText(final, original);
  // The file-size limit is set only in the child, so it cannot affect the rest of the run.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes lets the 3000-byte original stand but not the 6000 bytes written below.
    struct rlimit lim = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::string tempname;
    std::unique_ptr<TBufStream> temp = FileCreateTemp(final, tempname);
    // Exit code 2 sets apart a failure to create the temporary file at all.
    if (!temp)
      ::_exit(2);
    std::string data(6000, 'n');
    temp->Write(data.data(), data.size());
    temp->Close();
    // A stream that failed skips the replacement and reports UPDATE_DENIED; exit code 0 would mean
    // the original was replaced.
    int status = temp->Status == stOk ? FileCreateBackup(tempname, final, FILE_OPEN_FLAGS_WRITE_BACKUP)
                                      : FILE_STATUS_UPDATE_DENIED;
    ::_exit(status == FILE_STATUS_OK ? 0 : 1);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 1);
  // The original keeps all its bytes and no backup was made.
  EXPECT_EQ(ReadText(final), original);
  EXPECT_FALSE(Exists(final + ".ba1"));
}

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string &folder)
{
  std::vector<std::string> names;
  // directory_iterator lists hidden names and leaves out "." and "..", so any leftover temporary
  // file shows here.
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Sorting makes the result independent of the order the folder lists its entries in.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileCreateTemp, CreatesAFreshFileOfItsOwnAndLeavesTheUsersFilesAlone)
{
  ScratchDir dir;
  std::string final = dir / "doc.pad";
  WriteText(final, "old", 0644);
  WriteText(final + ".bak", "the user's own copy");
  std::string first, second;
  std::unique_ptr<TBufStream> a = FileCreateTemp(final, first);
  std::unique_ptr<TBufStream> b = FileCreateTemp(final, second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Two temporary files for one target, taken at once, get different names.
  EXPECT_NE(first, second);  // two writers never share a temporary file
  EXPECT_EQ(a->FName, first);
  EXPECT_EQ(first.rfind(dir / ".", 0), 0u) << first;  // a hidden name beside the target
  // The temporary file starts empty, even though a ".bak" of the target already exists.
  EXPECT_EQ(a->GetSize(), 0);
  a->Write("fresh", 5);
  // Destroying the streams closes them, and the checks below show the written bytes reached the
  // disk.
  a.reset();
  b.reset();
  EXPECT_EQ(ReadText(first), "fresh");
  // The temporary file is only readable by its owner, while the target is 0644.
  EXPECT_EQ(ModeOf(first), 0600u);  // private until it replaces the original
  EXPECT_EQ(ReadText(final), "old");
  EXPECT_EQ(ReadText(final + ".bak"), "the user's own copy");
}

// A rewrite touches no file but its target: the user's own ".bak" file stays,
// and a failed rewrite leaves no temporary file behind.
TEST(FileRewrite, ReplacesTheTargetOrLeavesTheFolderAsItWas)
{
  struct Case {
    const char *name;
    // The status the writer callback returns; FileRewrite passes any status other than OK back to
    // the caller.
    int written;  // what the writer answers
    int status;
    const char *result;
  };
  const Case cases[] = {
      {"written whole", FILE_STATUS_OK, FILE_STATUS_OK, "new"},
      {"writer failed", FILE_STATUS_UPDATE_DENIED, FILE_STATUS_UPDATE_DENIED, "old"},
      {"old file unreadable", FILE_STATUS_ACCESS_DENIED, FILE_STATUS_ACCESS_DENIED, "old"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string final = dir / "photo.jpg";
    WriteText(final, "old", 0640);
    WriteText(final + ".bak", "the user's own copy");
    // The callback writes into the temporary file, and its status decides whether that file
    // replaces the target.
    const int status = FileRewrite(final, FILE_OPEN_FLAGS_WRITE, [&](TBufStream &out) {
      out.Write("new", 3);
      return c.written;
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ReadText(final), c.result);
    // Every row keeps the 0640 mode, whether the file was replaced or left alone.
    EXPECT_EQ(ModeOf(final), 0640u);
    EXPECT_EQ(ReadText(final + ".bak"), "the user's own copy");
    // Exactly the two starting files remain, so a failed rewrite leaves no temporary file.
    EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"photo.jpg", "photo.jpg.bak"}));
  }
}

// Four threads rewrite one file, each adding a line to what it reads: every
// rewrite starts from the one before, so no line is lost, the file is never
// seen empty and it keeps its mode.
TEST(FileRewrite, WritersOfOneFileFollowOneAnother)
{
  ScratchDir dir;
  const std::string final = dir / "photo.xmp";
  WriteText(final, "start\n", 0644);
  constexpr int THREADS = 4, ROUNDS = 25;
  std::atomic<bool> sawEmpty{false}, failed{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < THREADS; ++t) {
    // t is captured by value because each thread needs its own number after the loop moves on.
    writers.emplace_back([&, t] {
      for (int i = 0; i < ROUNDS; ++i) {
        const int status = FileRewrite(final, FILE_OPEN_FLAGS_WRITE, [&](TBufStream &out) {
          // The callback reads the current file, so a line is lost if two rewrites ever start from
          // the same contents.
          std::string text = ReadText(final) + std::to_string(t) + "-" + std::to_string(i) + "\n";
          out.Write(text.data(), text.size());
          return FILE_STATUS_OK;
        });
        if (status != FILE_STATUS_OK)
          failed = true;
        // A reader never finds the file empty, since the new file takes the name in a single step.
        if (ReadText(final).empty())
          sawEmpty = true;
      }
    });
  }
  for (std::thread &w : writers)
    w.join();
  EXPECT_FALSE(failed);
  EXPECT_FALSE(sawEmpty);
  std::istringstream lines(ReadText(final));
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);)
    seen.insert(line);
  // Each line is distinct, so 4 × 25 + 1 = 101 lines, counting "start", means no rewrite was lost.
  EXPECT_EQ(seen.size(), std::size_t{THREADS * ROUNDS + 1});
  EXPECT_EQ(ModeOf(final), 0644u);
  // No temporary or backup file is left after 100 rewrites.
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"photo.xmp"});
}

// Programs rewriting one file at once (a sidecar, a PAD file, a JPEG), each
// adding a line to what it reads: no line is lost.
TEST(FileRewrite, WritersInSeveralProcessesFollowOneAnother)
{
  ScratchDir dir;
  const std::string final = dir / "photo.xmp";
  WriteText(final, "start\n", 0644);
  constexpr int WRITERS = 3, ROUNDS = 25;
  // Runs the lambda in WRITERS processes and gives back their exit codes; returning true is
  // expected to give 0.
  const std::vector<int> codes = fixture::InProcesses(WRITERS, [&](int w) {
    bool saved = true;
    for (int i = 0; i < ROUNDS; ++i) {
      const std::string line = std::to_string(w) + "-" + std::to_string(i) + "\n";
      const int status = FileRewrite(final, FILE_OPEN_FLAGS_WRITE, [&](TBufStream &out) {
        const std::string text = ReadText(final) + line;
        out.Write(text.data(), text.size());
        return FILE_STATUS_OK;
      });
      // Keeps false once any one rewrite has failed.
      saved = saved && status == FILE_STATUS_OK;
    }
    return saved;
  });
  EXPECT_EQ(codes, std::vector<int>(WRITERS, 0));
  std::istringstream lines(ReadText(final));
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);)
    seen.insert(line);
  // 3 × 25 + 1 = 76 distinct lines with "start" means that every process's rewrite went through.
  EXPECT_EQ(seen.size(), std::size_t{WRITERS * ROUNDS + 1});
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"photo.xmp"});
}

// Another program moves the file, or puts another in its place, without a
// lock that shuts this rewrite out (a file system that refuses locks, or a
// program that takes none), at the last moment: once the new file is
// flushed and has the old one's attributes, just before it would take its
// place. The rewrite fails, creates nothing and leaves the other's file as
// it is, byte for byte.
TEST(FileRewrite, AFileThatLeftItsNameMeanwhileIsNeitherBroughtBackNorReplaced)
{
  using Folder = std::vector<std::pair<std::string, std::string>>;  // each file's name and contents
  struct Case {
    const char *name;
    std::function<void(const std::string &final)> other;  // what the other program does
    // The folder's expected files afterwards as sorted (name, contents) pairs; the backup bit must
    // leave no backup behind.
    Folder after;
  };
  const Case cases[] = {
      {"moved", [](const std::string &f) { std::filesystem::rename(f, f + ".moved"); }, {{"photo.jpg.moved", "old"}}},
      {"erased", [](const std::string &f) { std::filesystem::remove(f); }, {}},
      {"replaced",
       [](const std::string &f) {
         WriteText(f + ".copy", "copied over");
         std::filesystem::rename(f + ".copy", f);
       },
       {{"photo.jpg", "copied over"}}},
      {"moved onto by mv -f",
       [](const std::string &f) {
         WriteText(f + ".other", "another photo");
         ASSERT_TRUE(fixture::RunTool("mv", {"-f", f + ".other", f}));
       },
       {{"photo.jpg", "another photo"}}},
      {"copied onto by cp",
       [](const std::string &f) {
         WriteText(f + ".other", "a copied photo");
         ASSERT_TRUE(fixture::RunTool("cp", {f + ".other", f}));
         std::filesystem::remove(f + ".other");
       },
       {{"photo.jpg", "a copied photo"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string final = dir / "photo.jpg";
    WriteText(final, "old");
    // The hook must be called only at the "placing" step, and it runs the other program's action
    // there.
    SetFileRewriteStepHook([&](const std::string &step) {
      EXPECT_EQ(step, "placing");
      c.other(final);
    });
    const int status = FileRewrite(final, FILE_OPEN_FLAGS_WRITE_BACKUP, [&](TBufStream &out) {
      out.Write("new", 3);
      return FILE_STATUS_OK;
    });
    // The hook is cleared before the next row or test, so no later FileRewrite runs it.
    SetFileRewriteStepHook(nullptr);
    // The rewrite sees the change at its last check and fails with UPDATE_DENIED.
    EXPECT_EQ(status, FILE_STATUS_UPDATE_DENIED);
    Folder after;
    for (const std::string &name : FolderNames(dir.path()))
      after.emplace_back(name, ReadText(dir / name));
    // Neither the new bytes nor a backup nor a temporary file are left; only the other program's
    // result remains.
    EXPECT_EQ(after, c.after);
  }
}

// The folder of a file is moved while the file is saved, just before the
// new file would take its place: renamed, or moved to another file system
// (which copies what it holds, then removes it). The save fails, and its
// temporary file is nowhere under the folder's old name. At that moment the
// new file has its name (only the rename follows the last check), so a copy
// of the folder carries it, as the one file of that shape, which no copy or
// move of ours takes for a user's; a rename of the folder keeps nothing.
TEST(FileRewrite, AFolderMovedDuringTheSaveKeepsNoTemporaryFile)
{
  ScratchDir dir;
  // A folder on /dev/shm, so that mv to it has to copy across file systems instead of renaming.
  char elsewhere[] = "/dev/shm/qivrewriteXXXXXX";
  ASSERT_NE(::mkdtemp(elsewhere), nullptr);
  for (const bool otherFileSystem : {false, true}) {
    SCOPED_TRACE(otherFileSystem ? "moved to another file system" : "renamed");
    // Made anew each round, since the round before moved it away.
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    const std::string photo = dir / "folder/photo.jpg";
    const std::string moved = otherFileSystem ? std::string(elsewhere) + "/moved" : dir / "moved";
    WriteText(photo, "old");
    // The hook moves the whole folder at the last step, so the file's path no longer leads to it.
    SetFileRewriteStepHook([&](const std::string &) {
      if (otherFileSystem) {
        ASSERT_TRUE(fixture::RunTool("mv", {dir / "folder", moved}));
      } else {
        std::filesystem::rename(dir / "folder", moved);
      }
    });
    const int status = FileRewrite(photo, FILE_OPEN_FLAGS_WRITE_BACKUP, [&](TBufStream &out) {
      out.Write("new", 3);
      return FILE_STATUS_OK;
    });
    SetFileRewriteStepHook(nullptr);
    EXPECT_EQ(status, FILE_STATUS_UPDATE_DENIED);
    EXPECT_FALSE(Exists(dir / "folder"));
    std::vector<std::string> names = FolderNames(moved);
    // Moves the temporary names to the end: there is one when the folder was copied and none when
    // it was renamed.
    const auto carried = std::remove_if(names.begin(), names.end(),
                                        [](const std::string &n) { return platform::IsTempFileName(n); });
    EXPECT_EQ(names.end() - carried, otherFileSystem ? 1 : 0);
    names.erase(carried, names.end());
    EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"});
    // The photo in the moved folder keeps its old contents.
    EXPECT_EQ(ReadText(moved + "/photo.jpg"), "old");
    // Cleans up after each round, since the folders are not under the scratch folder.
    std::filesystem::remove_all(moved);
  }
  std::filesystem::remove_all(elsewhere);
}

// Makes name's modification time long past, as a photo's is: a write into
// it now shows in its modification time whatever the clock's grain.
void AgeFile(const std::string &name)
{
  // Sets the access and modification times to the same fixed past instant, following links.
  const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// Another program writes into the file right after the rewrite read it (one
// that takes no lock, or where the lock shuts none out): the rewrite
// compares the file with the file as read, so it fails (ESTALE) and what
// that program wrote stays, byte for byte, with nothing else left in the
// folder.
TEST(FileRewrite, AWriteIntoTheFileAfterItWasReadIsNeverLost)
{
  struct Case {
    const char *what;
    std::function<void(const std::string &final)> other;
    const char *kept;
  };
  // The overwrite keeps the size, so only the modification time shows it; the append changes the
  // size; cp rewrites the whole contents.
  const Case cases[] = {
      {"written into, as long as it was",
       [](const std::string &f) {
         const int fd = ::open(f.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, "OLD", 3, 0), 3);
         ::close(fd);
       },
       "OLD photo"},
      {"appended to", [](const std::string &f) { std::ofstream(f, std::ios::binary | std::ios::app) << " and more"; },
       "old photo and more"},
      {"copied onto by cp",
       [](const std::string &f) {
         WriteText(f + ".other", "a copied photo");
         ASSERT_TRUE(fixture::RunTool("cp", {f + ".other", f}));
         std::filesystem::remove(f + ".other");
       },
       "a copied photo"},
  };
  for (const Case &c : cases) {
    for (const int flags : {FILE_OPEN_FLAGS_WRITE, FILE_OPEN_FLAGS_WRITE_BACKUP}) {
      SCOPED_TRACE(std::string(c.what) + (flags == FILE_OPEN_FLAGS_WRITE ? "" : ", with a backup"));
      ScratchDir dir;
      const std::string final = dir / "photo.jpg";
      WriteText(final, "old photo", 0640);
      // Without the old time, a write in the same clock tick could leave the modification time
      // unchanged.
      AgeFile(final);
      // Starts at -1 so the check below proves FileRewrite set err.
      int err = -1;
      const int status = FileRewrite(
          final, flags,
          [&](TBufStream &out) {
            // The file is read before the other program writes, so the text written is based on
            // stale contents.
            const std::string text = "new: " + ReadText(final);
            c.other(final);
            out.Write(text.data(), text.size());
            return FILE_STATUS_OK;
          },
          err);
      EXPECT_EQ(status, FILE_STATUS_UPDATE_DENIED);
      // err gives ESTALE as the reason for the refusal.
      EXPECT_EQ(err, ESTALE);
      EXPECT_EQ(ReadText(final), c.kept);
      // The file keeps its 0640 mode after the other program's write and the refused rewrite.
      EXPECT_EQ(ModeOf(final), 0640u);
      // Neither a backup nor a temporary file is left, with either flag set.
      EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
  }
}

// The folder of a file is moved away once the save has read the file: the
// save fails saying the file is gone (ENOENT), the true reason, and leaves
// the file as it was, with no temporary file anywhere.
TEST(FileRewrite, AFolderMovedAfterTheReadIsToldAsGone)
{
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  WriteText(dir / "folder/photo.jpg", "old");
  // Runs once the rewrite has read the file, and moves its folder away.
  SetFileRewriteReadHook([&] { std::filesystem::rename(dir / "folder", dir / "moved"); });
  int err = 0;
  const int status = FileRewrite(
      dir / "folder/photo.jpg", FILE_OPEN_FLAGS_WRITE_BACKUP,
      [&](TBufStream &out) {
        out.Write("new", 3);
        return FILE_STATUS_OK;
      },
      err);
  SetFileRewriteReadHook(nullptr);
  EXPECT_EQ(status, FILE_STATUS_UPDATE_DENIED);
  // err gives ENOENT, since the path no longer leads to a file.
  EXPECT_EQ(err, ENOENT);
  // The old folder name stays gone: nothing was created under it.
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"moved"});
  EXPECT_EQ(FolderNames(dir / "moved"), std::vector<std::string>{"photo.jpg"});
  EXPECT_EQ(ReadText(dir / "moved/photo.jpg"), "old");
}

// Without /proc (a container may lack it) a save still works: its temporary
// file has a name from the start and is written through its descriptor, so
// the file gets the right bytes and keeps its mode, and a failed save leaves
// the folder as it was. The same holds for a temporary of FileCreateTemp.
TEST(FileRewrite, ASaveWorksWithoutProc)
{
  ScratchDir dir;
  const std::string final = dir / "photo.jpg";
  WriteText(final, "old", 0640);
  // Descriptor paths are looked up under "no-proc", which is never created, until an empty string
  // restores the default below.
  platform::UseDescriptorPathsForTests(dir / "no-proc");
  const int status = FileRewrite(final, FILE_OPEN_FLAGS_WRITE_BACKUP, [&](TBufStream &out) {
    const std::string text = ReadText(final) + " and new";
    out.Write(text.data(), text.size());
    return FILE_STATUS_OK;
  });
  // A save that fails after writing part of its data leaves the file and the folder as they were.
  const int failed = FileRewrite(final, FILE_OPEN_FLAGS_WRITE, [&](TBufStream &out) {
    out.Write("half", 4);
    return FILE_STATUS_UPDATE_DENIED;
  });
  std::string tempname;
  std::unique_ptr<TBufStream> temp = FileCreateTemp(dir / "notes.txt", tempname);
  if (temp) {
    temp->Write("notes", 5);
    temp->Close();
  }
  // Flags 0 ask for no backup; -1 marks a temporary file that could not be made or written.
  const int created = temp && temp->Status == stOk ? FileCreateBackup(tempname, dir / "notes.txt", 0) : -1;
  // Restored before the checks, so later tests use the normal descriptor paths.
  platform::UseDescriptorPathsForTests("");
  EXPECT_EQ(status, FILE_STATUS_OK);
  EXPECT_EQ(failed, FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(created, FILE_STATUS_OK);
  EXPECT_EQ(ReadText(final), "old and new");
  EXPECT_EQ(ModeOf(final), 0640u);
  EXPECT_EQ(ReadText(final + ".ba1"), "old");
  EXPECT_EQ(ReadText(dir / "notes.txt"), "notes");
  // Only the saved files and the one backup remain: no temporary file, and no backup of notes.txt.
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"notes.txt", "photo.jpg", "photo.jpg.ba1"}));
}

// Another program holds the file's lock and moves the file away while a
// rewrite waits for that lock: the rewrite gets its folder's lock, as for a
// new file, but the file it was to rewrite is gone, and nothing takes its
// name.
TEST(FileRewrite, AFileMovedAwayWhileTheRewriteWaitedIsNotMadeAgain)
{
  ScratchDir dir;
  const std::string final = dir / "photo.xmp";
  WriteText(final, "old");
  // Another process holds the lock on the file, so the rewrite has to wait for it.
  fixture::LockHolder holder(final, true);
  ASSERT_TRUE(holder.Held());
  // A pipe lets the child tell the parent that it has started waiting.
  int waiting[2];
  ASSERT_EQ(::pipe(waiting), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(waiting[0]);
    bool told = false;
    // The hook runs while the rewrite waits for the lock; std::exchange makes it write only the
    // first time.
    platform::ScopedLockWaitHook hook([&] {
      if (!std::exchange(told, true))
        (void)!::write(waiting[1], "w", 1);
    });
    const int status = FileRewrite(final, FILE_OPEN_FLAGS_WRITE, [&](TBufStream &out) {
      out.Write("made anew", 9);  // as a sidecar is made when there is none
      return FILE_STATUS_OK;
    });
    ::_exit(status == FILE_STATUS_UPDATE_DENIED ? 0 : 1);
  }
  ::close(waiting[1]);
  char c = 0;
  // The parent blocks until the child waits, so the move below happens while the child is waiting
  // for the lock.
  ASSERT_EQ(::read(waiting[0], &c, 1), 1);
  ::close(waiting[0]);
  std::filesystem::rename(final, dir / "moved.xmp");
  // Releasing the lock lets the child go on and find the file gone.
  holder.Let();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The child exits with 0 only if the rewrite returned UPDATE_DENIED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Nothing took the old name: there is no new photo.xmp and no temporary file.
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"moved.xmp"});
  EXPECT_EQ(ReadText(dir / "moved.xmp"), "old");
}

// ---- CRC-32 ------------------------------------------------------------------

TEST(FileCalculateCrc32, WholeFileInBlocks)
{
  ScratchDir dir;
  // Three full blocks and a 17-byte remainder; the callback is called 3 times for it, and not at
  // all for files shorter than one block.
  std::string big(3 * CRC32_BUFFER_SIZE + 17, '\0');
  // i * 7 gives bytes that vary, so a block read twice or skipped would change the CRC.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  struct Case {
    std::string data;
    uint32_t crc;
    int calls;
  };
  // The reference values are the standard CRC-32 check values.
  const Case cases[] = {
      {"", 0, 0},
      {"123456789", 0xCBF43926, 0},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339, 0},
      {big, 0, 3},
  };
  for (const Case &c : cases) {
    WriteText(dir / "f", c.data);
    // A non-zero start value, so the empty file's expected 0 shows that the result is written and
    // not just left.
    uint32_t crc = 0xDEADBEEF;
    int calls = 0;
    ASSERT_TRUE(FileCalculateCrc32(dir / "f", [&] { ++calls; }, crc));
    if (c.data.size() < 100) {
      EXPECT_EQ(crc, c.crc);
    } else {
      // The reference starts from all ones and inverts the result, so FileCalculateCrc32 must
      // agree with UpdateCrc32 used that way.
      uint32_t ref = ~UpdateCrc32(0xFFFFFFFFu, big.data(), big.size());
      EXPECT_EQ(crc, ref);
    }
    EXPECT_EQ(calls, c.calls);
  }
  uint32_t crc = 0x12345678;
  // A missing file, an empty name and a folder all return false, with a null callback allowed, and
  // leave crc as it was.
  EXPECT_FALSE(FileCalculateCrc32(dir / "missing", nullptr, crc));
  EXPECT_FALSE(FileCalculateCrc32("", nullptr, crc));
  EXPECT_FALSE(FileCalculateCrc32(dir.path(), nullptr, crc));  // a folder is not read
  EXPECT_EQ(crc, 0x12345678u);
}

}  // namespace
