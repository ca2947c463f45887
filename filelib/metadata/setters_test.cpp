// The status of every field setter of the four stores the editor writes,
// and what a setter leaves in the handle.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "filelib/metadata/pad.h"
#include "filelib/metadata/propsntfs.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/xmp.h"

namespace qiv {
namespace {

using Opt = std::optional<std::string>;
// NIL is used both as an omitted language argument and as an absent value. The table expects an
// absent value to be refused by the short description, usage terms and type setters, but accepted
// by qiv_setversion.
const Opt NIL = std::nullopt;
// S has two overloads: S(n, c) builds a string of n copies of c, so S(256) gives 256 'x'
// characters for the length limits, and S(text) copies a literal.
Opt S(std::size_t n, char c = 'x') { return std::string(n, c); }
Opt S(const char *text) { return std::string(text); }

using Opener = tdhandle (*)(const std::string &, int);
using Closer = int (*)(tdhandle);

// Pairs the opener of one store with the function that releases its handles; every store shown
// here closes through file_close.
struct Store {
  Opener open;
  Closer close;
};
// One Store per backend: the description file, the XMP sidecar, PAD and NTFS property sets. A case
// names its store so the loop can open the handle its setter expects.
const Store QIV{qiv_open, file_close}, XMP{xmp_open, file_close}, PAD{pad_open, file_close},
    PROPS{props_open, file_close};

// One row of the status table: a setter call bound to its arguments, the status it must return,
// and optionally one field whose stored value is checked afterwards.
struct SetterCase {
  // Label passed to SCOPED_TRACE, so a failing expectation names its row.
  const char *what;
  Store store;
  // Receives a freshly opened write handle and returns the setter's status code.
  std::function<int(tdhandle)> set;
  // Compared exactly with the setter's return value; refusal statuses also trigger the
  // unchanged-handle checks.
  int status;
  int field = 0;       // metadata field to check after success (0: none)
  const char *value = nullptr;  // its expected value
};

// A write handle of a file that need not exist: setters never touch the file.
const char *const FNAME = "/nonexistent-folder/file.exe";

// Rows come in pairs around each limit where one exists: "qiv title 255" is accepted and "qiv
// title 256" is refused as too long. That pins the boundary to one byte on each side. Rows with a
// field and value also check what was stored, such as licence type 5 being stored as the text
// "open source".
const SetterCase CASES[] = {
    // Description file: lengths of its entry.
    {"qiv title 255", QIV, [](tdhandle h) { return qiv_settitle(h, NIL, S(255)); }, FILE_STATUS_OK},
    {"qiv title 256", QIV, [](tdhandle h) { return qiv_settitle(h, NIL, S(256)); }, FILE_STATUS_TOOLONG},
    {"qiv creator 256", QIV, [](tdhandle h) { return qiv_setcreator(h, S(256)); }, FILE_STATUS_TOOLONG},
    {"qiv source", QIV, [](tdhandle h) { return qiv_setsource(h, S("src")); }, FILE_STATUS_OK,
     FILE_METADATA_SOURCE_INDEX, "src"},
    {"qiv source 65", QIV, [](tdhandle h) { return qiv_setsource(h, S(65)); }, FILE_STATUS_TOOLONG},
    {"qiv rights", QIV, [](tdhandle h) { return qiv_setrights(h, S("(c) me")); }, FILE_STATUS_OK,
     FILE_METADATA_RIGHTS_INDEX, "(c) me"},
    {"qiv contributor", QIV, [](tdhandle h) { return qiv_setcontributor(h, S("Ann")); }, FILE_STATUS_OK,
     FILE_METADATA_CONTRIBUTOR_INDEX, "Ann"},
    {"qiv publisher 64", QIV, [](tdhandle h) { return qiv_setpublisher(h, S(64)); }, FILE_STATUS_OK},
    {"qiv publisher 65", QIV, [](tdhandle h) { return qiv_setpublisher(h, S(65)); }, FILE_STATUS_TOOLONG},
    {"qiv relation", QIV, [](tdhandle h) { return qiv_setrelation(h, S("rel")); }, FILE_STATUS_OK,
     FILE_METADATA_RELATION_INDEX, "rel"},
    {"qiv coverage", QIV, [](tdhandle h) { return qiv_setcoverage(h, S("Europe")); }, FILE_STATUS_OK,
     FILE_METADATA_COVERAGE_INDEX, "Europe"},
    {"qiv version", QIV, [](tdhandle h) { return qiv_setversion(h, S("1.2")); }, FILE_STATUS_OK,
     FILE_METADATA_VERSION_INDEX, "1.2"},
    {"qiv version nil", QIV, [](tdhandle h) { return qiv_setversion(h, NIL); }, FILE_STATUS_OK},
    {"qiv short description 64", QIV, [](tdhandle h) { return qiv_setshortdescription(h, NIL, S(64)); },
     FILE_STATUS_OK},
    {"qiv short description 100", QIV, [](tdhandle h) { return qiv_setshortdescription(h, NIL, S(100)); },
     FILE_STATUS_TOOLONG},
    {"qiv short description nil", QIV, [](tdhandle h) { return qiv_setshortdescription(h, NIL, NIL); },
     FILE_STATUS_INVALIDPARAM},
    {"qiv short description fr", QIV, [](tdhandle h) { return qiv_setshortdescription(h, S("fr"), S("Court")); },
     FILE_STATUS_OK},
    {"qiv short description bad language", QIV,
     [](tdhandle h) { return qiv_setshortdescription(h, S("qq"), S("x")); }, FILE_STATUS_INVALIDPARAM},
    {"qiv usage terms", QIV, [](tdhandle h) { return qiv_setusageterms(h, NIL, S("Free")); },
     FILE_STATUS_UNSUPPORTED},
    {"qiv usage terms nil", QIV, [](tdhandle h) { return qiv_setusageterms(h, NIL, NIL); },
     FILE_STATUS_INVALIDPARAM},
    {"qiv licence 5", QIV, [](tdhandle h) { return qiv_setlicensetype(h, 5); }, FILE_STATUS_OK,
     FILE_METADATA_LICENSETYPE_INDEX, "open source"},
    {"qiv licence 0", QIV, [](tdhandle h) { return qiv_setlicensetype(h, 0); }, FILE_STATUS_OK,
     FILE_METADATA_LICENSETYPE_INDEX, "unknown"},
    {"qiv licence 8", QIV, [](tdhandle h) { return qiv_setlicensetype(h, 8); }, FILE_STATUS_INVALIDPARAM},
    {"qiv licence -1", QIV, [](tdhandle h) { return qiv_setlicensetype(h, -1); }, FILE_STATUS_INVALIDPARAM},
    {"qiv language", QIV, [](tdhandle h) { return qiv_setlanguage(h, S("en, fr")); }, FILE_STATUS_OK},
    {"qiv language unknown code", QIV, [](tdhandle h) { return qiv_setlanguage(h, S("en, qq")); },
     FILE_STATUS_INVALIDPARAM},
    {"qiv type nil", QIV, [](tdhandle h) { return qiv_settype(h, NIL); }, FILE_STATUS_INVALIDPARAM},
    {"qiv date", QIV, [](tdhandle h) { return qiv_setdate(h, S("2005-03-01")); }, FILE_STATUS_OK,
     FILE_METADATA_DATE_INDEX, "2005-03-01"},
    {"qiv date invalid", QIV, [](tdhandle h) { return qiv_setdate(h, S("yesterday")); }, FILE_STATUS_INVALIDPARAM},
    {"qiv ffid", QIV, [](tdhandle h) { return qiv_setffid(h, S("000000001-60-0015930")); }, FILE_STATUS_OK},
    {"qiv format invalid", QIV, [](tdhandle h) { return qiv_setformat(h, S("not a type")); },
     FILE_STATUS_INVALIDPARAM},

    // XMP sidecar: every field up to 65535 bytes, usage terms never.
    {"xmp title 65535", XMP, [](tdhandle h) { return xmp_settitle(h, NIL, S(65535)); }, FILE_STATUS_OK},
    {"xmp title 65536", XMP, [](tdhandle h) { return xmp_settitle(h, NIL, S(65536)); }, FILE_STATUS_TOOLONG},
    {"xmp source", XMP, [](tdhandle h) { return xmp_setsource(h, S("s")); }, FILE_STATUS_OK,
     FILE_METADATA_SOURCE_INDEX, "s"},
    {"xmp rights", XMP, [](tdhandle h) { return xmp_setrights(h, S("r")); }, FILE_STATUS_OK,
     FILE_METADATA_RIGHTS_INDEX, "r"},
    {"xmp identifier", XMP, [](tdhandle h) { return xmp_setidentifier(h, S("id")); }, FILE_STATUS_OK,
     FILE_METADATA_IDENTIFIER_INDEX, "id"},
    {"xmp type", XMP, [](tdhandle h) { return xmp_settype(h, S("Text")); }, FILE_STATUS_OK,
     FILE_METADATA_GENRE_INDEX, "Text"},
    {"xmp contributor", XMP, [](tdhandle h) { return xmp_setcontributor(h, S("c")); }, FILE_STATUS_OK,
     FILE_METADATA_CONTRIBUTOR_INDEX, "c"},
    {"xmp relation", XMP, [](tdhandle h) { return xmp_setrelation(h, S("r")); }, FILE_STATUS_OK,
     FILE_METADATA_RELATION_INDEX, "r"},
    {"xmp coverage", XMP, [](tdhandle h) { return xmp_setcoverage(h, S("c")); }, FILE_STATUS_OK,
     FILE_METADATA_COVERAGE_INDEX, "c"},
    {"xmp version", XMP, [](tdhandle h) { return xmp_setversion(h, S("2")); }, FILE_STATUS_OK,
     FILE_METADATA_VERSION_INDEX, "2"},
    {"xmp short description 300", XMP, [](tdhandle h) { return xmp_setshortdescription(h, NIL, S(300)); },
     FILE_STATUS_INVALIDPARAM},
    {"xmp short description 250", XMP, [](tdhandle h) { return xmp_setshortdescription(h, NIL, S(250)); },
     FILE_STATUS_OK},
    {"xmp usage terms", XMP, [](tdhandle h) { return xmp_setusageterms(h, NIL, S("u")); }, FILE_STATUS_UNSUPPORTED},
    {"xmp licence 7", XMP, [](tdhandle h) { return xmp_setlicensetype(h, 7); }, FILE_STATUS_OK,
     FILE_METADATA_LICENSETYPE_INDEX, "shareware"},

    // PAD: the lengths of the PAD format.
    {"pad title 40", PAD, [](tdhandle h) { return pad_settitle(h, NIL, S(40)); }, FILE_STATUS_OK},
    {"pad title 41", PAD, [](tdhandle h) { return pad_settitle(h, NIL, S(41)); }, FILE_STATUS_TOOLONG},
    {"pad creator", PAD, [](tdhandle h) { return pad_setcreator(h, S("me")); }, FILE_STATUS_UNSUPPORTED},
    {"pad creator empty", PAD, [](tdhandle h) { return pad_setcreator(h, S("")); }, FILE_STATUS_UNSUPPORTED},
    {"pad publisher 41", PAD, [](tdhandle h) { return pad_setpublisher(h, S(41)); }, FILE_STATUS_TOOLONG},
    {"pad version 15", PAD, [](tdhandle h) { return pad_setversion(h, S("1.2.3.4567890123")); },
     FILE_STATUS_TOOLONG},
    {"pad origin 129", PAD, [](tdhandle h) { return pad_setorigin(h, S(("http://e.org/" + std::string(116, 'p')).c_str())); },
     FILE_STATUS_TOOLONG},
    {"pad subject 250", PAD, [](tdhandle h) { return pad_setsubject(h, S(250)); }, FILE_STATUS_OK},
    {"pad subject 251", PAD, [](tdhandle h) { return pad_setsubject(h, S(251)); }, FILE_STATUS_TOOLONG},
    {"pad description 451", PAD, [](tdhandle h) { return pad_setdescription(h, NIL, S(451)); }, FILE_STATUS_TOOLONG},
    {"pad short description 251", PAD, [](tdhandle h) { return pad_setshortdescription(h, NIL, S(251)); },
     FILE_STATUS_TOOLONG},
    {"pad usage terms 20001", PAD, [](tdhandle h) { return pad_setusageterms(h, NIL, S(20001)); },
     FILE_STATUS_TOOLONG},
    {"pad date", PAD, [](tdhandle h) { return pad_setdate(h, S("2005")); }, FILE_STATUS_OK,
     FILE_METADATA_DATE_INDEX, "2005"},

    // NTFS: four fields of any length the set holds.
    {"props title", PROPS, [](tdhandle h) { return props_settitle(h, NIL, S("T")); }, FILE_STATUS_OK,
     FILE_METADATA_TITLE_INDEX, "T"},
    {"props title 65536", PROPS, [](tdhandle h) { return props_settitle(h, NIL, S(65536)); }, FILE_STATUS_TOOLONG},
    {"props creator", PROPS, [](tdhandle h) { return props_setcreator(h, S("C")); }, FILE_STATUS_OK,
     FILE_METADATA_CREATOR_INDEX, "C"},
    {"props subject", PROPS, [](tdhandle h) { return props_setsubject(h, S("S")); }, FILE_STATUS_OK,
     FILE_METADATA_SUBJECT_INDEX, "S"},
    {"props description", PROPS, [](tdhandle h) { return props_setdescription(h, NIL, S("D")); }, FILE_STATUS_OK,
     FILE_METADATA_DESCRIPTION_INDEX, "D"},
};

// Each row gets its own handle, so no row sees the values set by an earlier one.
TEST(StoreSetters, StatusTable)
{
  // Rows run in table order inside one test, so a fatal ASSERT failure on one row also skips all
  // later rows.
  for (const SetterCase &c : CASES) {
    SCOPED_TRACE(c.what);
    // The handle is opened for writing, because setters on a read handle return
    // FILE_STATUS_UNSUPPORTED_OP instead of the status under test.
    tdhandle fdh = c.store.open(FNAME, FILE_OPEN_FLAGS_WRITE);
    ASSERT_NE(fdh, nullptr);
    // Snapshots of the metadata and file info are taken before the call, so a refused value can be
    // compared with the prior state.
    const tmetadata before = fdh->metadata;
    const tfileinfo beforeInfo = fdh->fileinfo;
    EXPECT_EQ(c.set(fdh), c.status);
    // Any non-OK status, including UNSUPPORTED and INVALIDPARAM, must leave the values, deletion
    // marks, language slots and file info string exactly as they were.
    if (c.status != FILE_STATUS_OK) {
      // A refused value leaves the handle as it was.
      EXPECT_EQ(fdh->metadata.data, before.data);
      EXPECT_EQ(fdh->metadata.data_deleted, before.data_deleted);
      EXPECT_EQ(fdh->metadata.shortdescription_extra, before.shortdescription_extra);
      EXPECT_EQ(fdh->fileinfo.data_string, beforeInfo.data_string);
    } else if (c.field != 0) {
      // Only rows that name a field are checked here; an OK row with field 0 checks the status
      // alone.
      EXPECT_EQ(fdh->metadata.data[c.field], c.value);
    }
    // Each handle is closed inside the loop, and the close must succeed even after a refused call.
    EXPECT_EQ(c.store.close(fdh), FILE_STATUS_OK);
  }
}

// The setters of each store, each called with an acceptable value.
const std::function<int(tdhandle)> EVERY_SETTER[] = {
    [](tdhandle h) { return qiv_settitle(h, NIL, S("t")); },
    [](tdhandle h) { return qiv_setsource(h, S("s")); },
    [](tdhandle h) { return qiv_setrights(h, S("r")); },
    [](tdhandle h) { return qiv_setcontributor(h, S("c")); },
    [](tdhandle h) { return qiv_setpublisher(h, S("p")); },
    [](tdhandle h) { return qiv_setrelation(h, S("r")); },
    [](tdhandle h) { return qiv_setcoverage(h, S("c")); },
    [](tdhandle h) { return qiv_setversion(h, S("1")); },
    [](tdhandle h) { return qiv_setshortdescription(h, NIL, S("s")); },
    [](tdhandle h) { return qiv_setlicensetype(h, 1); },
    [](tdhandle h) { return qiv_setlanguage(h, S("en")); },
    [](tdhandle h) { return xmp_setcoverage(h, S("c")); },
    [](tdhandle h) { return xmp_setlicensetype(h, 1); },
    [](tdhandle h) { return pad_setpublisher(h, S("p")); },
    [](tdhandle h) { return pad_setshortdescription(h, NIL, S("s")); },
    [](tdhandle h) { return props_setsubject(h, S("s")); },
};

// Every setter is called on three handles: a valid one in read mode, a handle that no store
// opened, and null. The mode check and the handle check each have their own status.
TEST(StoreSetters, ReadHandlesAndForeignHandlesAreRefused)
{
  // The handle is opened for writing and then switched to read mode by hand. This gives a live
  // handle in read mode without needing an existing file on disk.
  tdhandle reader = file_open("/", FILE_OPEN_FLAGS_WRITE);  // a live handle...
  reader->fmode = FILE_OPEN_FLAGS_READ;                     // ...opened for reading
  // A default-constructed handle object that never passed through any open call. Setters must
  // reject it as an unknown descriptor rather than use its fields.
  tfilehandle foreign;
  for (const auto &set : EVERY_SETTER) {
    EXPECT_EQ(set(reader), FILE_STATUS_UNSUPPORTED_OP);
    // Only a handle that came from an open is accepted, even though this object has the right
    // type.
    EXPECT_EQ(set(&foreign), FILE_STATUS_INVALIDFD);
    EXPECT_EQ(set(nullptr), FILE_STATUS_INVALIDFD);
  }
  // Since every call on the read handle was refused, its metadata must still be empty after all
  // the setters have run.
  EXPECT_TRUE(isemptymetadata(reader->metadata));
  EXPECT_EQ(file_close(reader), FILE_STATUS_OK);
}

// An empty string is a value, not an absent one, so it takes a different path from NIL. It is
// accepted, it empties the field, and it sets the field's deletion flag.
TEST(StoreSetters, EmptyValuesClearFieldsWithoutComplaint)
{
  // What an emptied control gives on every save: accepted, the field marked
  // for removal.
  struct Case {
    // Trace label, the store to open, the clearing call, and the field that call must empty.
    const char *what;
    Store store;
    std::function<int(tdhandle)> set;
    int field;
  } cases[] = {
      {"qiv short description", QIV, [](tdhandle h) { return qiv_setshortdescription(h, NIL, S("")); },
       FILE_METADATA_SHORTDESCRIPTION_INDEX},
      {"xmp short description", XMP, [](tdhandle h) { return xmp_setshortdescription(h, NIL, S("")); },
       FILE_METADATA_SHORTDESCRIPTION_INDEX},
      {"pad short description", PAD, [](tdhandle h) { return pad_setshortdescription(h, NIL, S("")); },
       FILE_METADATA_SHORTDESCRIPTION_INDEX},
      {"pad usage terms", PAD, [](tdhandle h) { return pad_setusageterms(h, NIL, S("")); }, FILE_METADATA_EULA_INDEX},
      {"qiv version", QIV, [](tdhandle h) { return qiv_setversion(h, S("")); }, FILE_METADATA_VERSION_INDEX},
      {"pad date", PAD, [](tdhandle h) { return pad_setdate(h, S("")); }, FILE_METADATA_DATE_INDEX},
      {"props title", PROPS, [](tdhandle h) { return props_settitle(h, NIL, S("")); }, FILE_METADATA_TITLE_INDEX},
  };
  // Each row opens its own write handle, so the deletion flags of one row cannot leak into the
  // next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tdhandle fdh = c.store.open(FNAME, FILE_OPEN_FLAGS_WRITE);
    // The field is first set to "old", so the check below proves the setter cleared it rather than
    // merely finding it empty.
    fdh->metadata.data[c.field] = "old";
    EXPECT_EQ(c.set(fdh), FILE_STATUS_OK);
    EXPECT_EQ(fdh->metadata.data[c.field], "");
    // The deletion flag is what distinguishes a field to remove from a field never set.
    EXPECT_TRUE(fdh->metadata.data_deleted[c.field]);
    EXPECT_EQ(c.store.close(fdh), FILE_STATUS_OK);
  }
}

// Short descriptions given with a language fill the language slots in call order: en goes to slot
// 0, es to 1, de to 2, and so on up to zh in slot 6.
TEST(StoreSetters, LanguageVariantsFillTheFreeSlots)
{
  tdhandle fdh = qiv_open(FNAME, FILE_OPEN_FLAGS_WRITE);
  // Each call must return OK, including the last, even though the expectation on slot 6 shows that
  // "it" found no free slot.
  for (const char *lang : {"en", "es", "de", "fr", "ja", "ru", "zh", "it"})
    EXPECT_EQ(qiv_setshortdescription(fdh, S(lang), S("v")), FILE_STATUS_OK);
  // Each slot stores its entry as the language code, "=", then the text.
  EXPECT_EQ(fdh->metadata.shortdescription_extra[0], "en=v");
  EXPECT_EQ(fdh->metadata.shortdescription_extra[6], "zh=v");  // "it" found no free slot
  // getlangindex reads the language back out of the "de=v" entry in slot 2 and must give the
  // German index.
  EXPECT_EQ(getlangindex(fdh->metadata.shortdescription_extra[2]), FILE_LAMG_INDEX_DE);
  EXPECT_EQ(file_close(fdh), FILE_STATUS_OK);
}

// Checks the capability tables reported for PAD and NTFS property sets, field by field, across the
// whole metadata index range.
TEST(StoreCapabilities, PadAndPropertySets)
{
  tcapabilities pad, props;
  ASSERT_EQ(pad_getcapabilities("", pad), FILE_STATUS_OK);
  ASSERT_EQ(props_getcapabilities("", props), FILE_STATUS_OK);
  // Each PAD field it writes, paired with its maximum length. These are the same limits the status
  // table tests, for example a 40-byte title being accepted and 41 refused.
  const std::pair<int, int> padWrites[] = {
      {FILE_METADATA_TITLE_INDEX, 40},        {FILE_METADATA_PUBLISHER_INDEX, 40},
      {FILE_METADATA_VERSION_INDEX, 15},      {FILE_METADATA_ORIGIN_INDEX, 128},
      {FILE_METADATA_SUBJECT_INDEX, 250},     {FILE_METADATA_SHORTDESCRIPTION_INDEX, 250},
      {FILE_METADATA_DESCRIPTION_INDEX, 450}, {FILE_METADATA_EULA_INDEX, 20000},
      {FILE_METADATA_DATE_INDEX, 65535}};
  // Indices run from 1 to FILE_MAX_METADATA_ELEMENTS inclusive; index 0 is not checked.
  for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
    int expected = FILE_CAPABILITIES_UNSUPPORTED;
    // A field listed in padWrites takes its length, and every other field stays UNSUPPORTED. For i
    // equal to the title index, for example, the expected value becomes 40.
    for (const auto &[field, length] : padWrites)
      expected = field == i ? length : expected;
    EXPECT_EQ(pad.write_metadata[i], expected) << i;
    // PAD declares every metadata field unreadable, while some of them are writable.
    EXPECT_EQ(pad.read_metadata[i], FILE_CAPABILITIES_UNSUPPORTED) << i;
    bool mapped = i == FILE_METADATA_CREATOR_INDEX || i == FILE_METADATA_SUBJECT_INDEX ||
                  i == FILE_METADATA_DESCRIPTION_INDEX || i == FILE_METADATA_TITLE_INDEX;
    EXPECT_EQ(props.write_metadata[i], mapped ? FILE_CAPABILITIES_SUPPORTED : FILE_CAPABILITIES_UNSUPPORTED) << i;
    // Property sets can read the date but not write it, so the read set is the four mapped fields
    // plus the date.
    bool readable = mapped || i == FILE_METADATA_DATE_INDEX;
    EXPECT_EQ(props.read_metadata[i], readable ? FILE_CAPABILITIES_SUPPORTED : FILE_CAPABILITIES_UNSUPPORTED) << i;
  }
  // PAD still reports that it can read the metadata date and comment lengths from file info.
  EXPECT_EQ(pad.read_fileinfo_length_metadatadate, FILE_CAPABILITIES_SUPPORTED);
  EXPECT_EQ(pad.read_fileinfo_length_comment, FILE_CAPABILITIES_SUPPORTED);
  EXPECT_EQ(props.read_fileinfo_length_comment, FILE_CAPABILITIES_SUPPORTED);
  // Property sets supply no file format identifier, so the ffid capability string is empty.
  EXPECT_TRUE(props.fileinfo_ffid.empty());
}

}  // namespace
}  // namespace qiv
