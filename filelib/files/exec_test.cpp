/*
 * Tests the executable identification family (the NE, DOS, DJGPP and PE drivers and the code_
 * front end) on synthetic programs built by the fixture library, and also tests the
 * version-resource parsers and key searches they use. Each input is written to one file in a
 * per-test temporary directory. It is then opened either through code_open, which picks a member
 * driver and records its index in the handle, or directly through one driver's table. Identify and
 * Run copy status, file info and metadata into a TRun so cases can compare descriptions, sizes,
 * system and processor words and metadata fields. Damaged and truncated inputs must be refused or
 * marked malformed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "filelib/files/code.h"
#include "filelib/files/exedjgpp.h"
#include "filelib/files/exedos.h"
#include "testsupport/exefixtures.h"
#include "filelib/files/exene.h"
#include "filelib/files/exepe.h"
#include "filelib/files/msres.h"

namespace qiv {
namespace {

using namespace exefixtures;

// Tables in the member order of tfilehandlers: init, done, open, close, getinfo, getmetadata,
// readinfo. Run uses open, readinfo and close, and the quick-read test also calls getmetadata.
const tfilehandlers NE_DRIVER{exene_init,    exene_done,        exene_open,   exene_close,
                              exene_getinfo, exene_getmetadata, exene_readinfo};
const tfilehandlers DOS_DRIVER{exedos_init,    exedos_done,        exedos_open,   exedos_close,
                               exedos_getinfo, exedos_getmetadata, exedos_readinfo};
const tfilehandlers DJGPP_DRIVER{exedjgpp_init,    exedjgpp_done,        exedjgpp_open,
                                 exedjgpp_close,   exedjgpp_getinfo,     exedjgpp_getmetadata,
                                 exedjgpp_readinfo};
const tfilehandlers PE_DRIVER{exepe_init,    exepe_done,        exepe_open,   exepe_close,
                              exepe_getinfo, exepe_getmetadata, exepe_readinfo};

// Suffix a reader appends to the description when it identified the file but met a damaged field;
// malformed() looks for it only at the very end.
constexpr std::string_view MALFORMED = " (MALFORMED)";

// What one identification left in the handle.
struct TRun {
  // Stays NOTTYPE when code_open gives no handle, so an unopened file counts as refused in
  // refusedOrMarked.
  int status = FILE_STATUS_NOTTYPE;
  // Index of the family member that took the file; the tables expect 0 for NE, 1 for DOS, 2 for
  // DJGPP and 3 for PE, and -1 is left when code_open returned null.
  int member = -1;
  tfileinfo info;
  tmetadata metadata;

  std::string description() const { return info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX]; }
  bool malformed() const
  {
    const std::string d = description();
    // The size test comes first so that d.size() - MALFORMED.size() cannot wrap around for a
    // description shorter than the suffix.
    return d.size() >= MALFORMED.size() && d.compare(d.size() - MALFORMED.size(), MALFORMED.size(), MALFORMED) == 0;
  }
  // Refused, or identified with the mark of a damaged file.
  bool refusedOrMarked() const
  {
    // An OK status without the suffix fails here, so a cut file that still reads as a clean
    // identification is caught.
    return status == FILE_STATUS_NOTTYPE || (status == FILE_STATUS_OK && malformed());
  }
  tcodeclass code() const
  {
    // info.data is a variant; when it holds no tcodeclass (a quick read leaves monostate), a
    // default-constructed one is returned and the size fields compare against its defaults.
    const tcodeclass *c = std::get_if<tcodeclass>(&info.data);
    return c ? *c : tcodeclass{};
  }
};

class ExecTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable array,
    // not a string literal.
    char templ[] = "/tmp/qivexecXXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  // Removes the per-test directory together with the single program file written into it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string &bytes)
  {
    // Every call reuses the same name, so each Write replaces the previous input.
    const std::string path = dir_ + "/program.exe";
    // The temporary stream is flushed and closed at the end of this statement, so the whole file
    // is on disk before any driver opens it; binary mode keeps every byte as given.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // Through the executables' family, as the identification chain does.
  TRun Identify(const std::string &bytes)
  {
    TRun run;
    // code_open chooses the member; readinfo then runs through the family with no quick flag, and
    // getinfo and getmetadata copy the results out, each expected to succeed even after a refusal.
    tdhandle h = code_open(Write(bytes), FILE_OPEN_FLAGS_READ);
    if (h == nullptr)
      return run;
    // handleridx is read while the handle is still open, before code_close gives it up.
    run.member = h->handleridx;
    run.status = code_readinfo(h);
    EXPECT_EQ(code_getinfo(h, run.info), FILE_STATUS_OK);
    EXPECT_EQ(code_getmetadata(h, run.metadata), FILE_STATUS_OK);
    code_close(h);
    return run;
  }

  // Through one driver, full read.
  TRun Run(const tfilehandlers &driver, const std::string &bytes)
  {
    TRun run;
    // Unlike Identify, a null handle is a failure here: a driver's open is expected to accept any
    // file, even text or an empty one, and leave the refusal to readinfo.
    tdhandle h = driver.open(Write(bytes), FILE_OPEN_FLAGS_READ);
    EXPECT_NE(h, nullptr);
    if (h == nullptr)
      return run;
    // false asks for the full read; the fields are then copied straight from the handle rather
    // than through getinfo and getmetadata.
    run.status = driver.readinfo(h, false);
    run.info = h->fileinfo;
    run.metadata = h->metadata;
    driver.close(h);
    return run;
  }

  std::string dir_;
};

// 2005-03-15T00:00:00Z as a file time.
constexpr std::uint32_t DATE_MS = 0x01C528F1;
// Upper and lower 32-bit halves of the file time in the fixed version part; the version readers
// turn it into the date metadata and the creation time.
constexpr std::uint32_t DATE_LS = 0xEE4A4000;

TVersionLayout NarrowVersion()
{
  TVersionLayout v;
  v.fixed = {Version(3, 10), Version(0, 7), Version(1, 2), Version(3, 4), DATE_MS, DATE_LS};
  v.strings = {{"CompanyName", "Soci\xE9t\xE9 Anonyme"},
               {"FileDescription", "Tool"},
               {"LegalCopyright", "(c) 1992"},
               {"OriginalFilename", "SAMPLE.EXE"},
               {"ProductName", "P"}};
  return v;
}

TVersionLayout WideVersion()
{
  TVersionLayout v;
  v.fixed = {Version(9, 9), Version(9, 9), Version(1, 2), Version(3, 4), DATE_MS, DATE_LS};
  v.widestrings = {{"CompanyName", u"\u03A9mega Corp"},
                   {"FileDescription", u"Tool"},
                   {"FileVersion", u"5.6"},
                   {"LegalCopyright", u"\u00A9 2005"},
                   {"OriginalFilename", u"tool.exe"},
                   {"ProductName", u"P"}};
  return v;
}

// NE program for the given target system byte, with program and application flag bytes, carrying
// the narrow version resource.
TNELayout NE(std::uint8_t target, std::uint8_t prg = 0, std::uint8_t app = 0)
{
  TNELayout s;
  s.target = target;
  s.prgFlags = prg;
  s.appFlags = app;
  s.version = NarrowVersion();
  return s;
}

// Takes the layout by value, so callers may pass a temporary or a modified copy.
std::string NEBytes(TNELayout s) { return NEProgram(s).bytes; }

// Packs a system into the high 16 bits and a processor into the low 16, the form tcodeclass::os is
// compared in; Os(1, 2) is 0x00010002.
constexpr std::uint32_t Os(int os, int cpu) { return (static_cast<std::uint32_t>(os) << 16) | static_cast<std::uint32_t>(cpu); }

// Each case names the member that must claim the file through the family and every field it must
// fill; metadata fields not listed must be empty, checked over indices 1 to
// FILE_MAX_METADATA_ELEMENTS.
TEST_F(ExecTest, IdentifiesEachLayoutWithItsValues)
{
  using Fields = std::vector<std::pair<int, std::string>>;
  struct Case {
    const char *name;
    std::string bytes;
    int member;
    const char *ffid, *description, *extensions;
    std::uint32_t os;
    std::int32_t datasize, codesize, bsssize;
    bool lineinfo, symbolinfo;
    Fields metadata;  // every other field stays empty
    const char *filename, *ctime;
  };

  // The title is the NE description text; creator, rights and description come from the version
  // texts. The source is the product name followed by the fixed product version, the version is
  // the fixed file version and the date is the fixed file time.
  const Fields neVersion{{FILE_METADATA_TITLE_INDEX, "Sample Program"},
                         {FILE_METADATA_DESCRIPTION_INDEX, "Tool"},
                         {FILE_METADATA_CREATOR_INDEX, "Soci\xC3\xA9t\xC3\xA9 Anonyme"},
                         {FILE_METADATA_RIGHTS_INDEX, "(c) 1992"},
                         {FILE_METADATA_SOURCE_INDEX, "P 1.2.3.4"},
                         {FILE_METADATA_VERSION_INDEX, "3.10.0.7"},
                         {FILE_METADATA_DATE_INDEX, "2005-03-15T00:00:00Z"}};
  const Fields neTitle{{FILE_METADATA_TITLE_INDEX, "Sample Program"}};
  // For PE the expected title is the FileDescription text and no separate description field is
  // filled.
  const Fields peVersion{{FILE_METADATA_TITLE_INDEX, "Tool"},
                         {FILE_METADATA_CREATOR_INDEX, "\xCE\xA9mega Corp"},
                         {FILE_METADATA_RIGHTS_INDEX, "\xC2\xA9 2005"},
                         {FILE_METADATA_SOURCE_INDEX, "P 1.2.3.4"},
                         {FILE_METADATA_VERSION_INDEX, "5.6"},
                         {FILE_METADATA_DATE_INDEX, "2005-03-15T00:00:00Z"}};

  // Windows target with a debug trailer and three segments. The expected sizes treat flag 1 as
  // data (0x300) and count the zero-length code segment as 65536, so the code size is 0x1200 +
  // 65536.
  TNELayout neDebug = NE(2);
  neDebug.debugTailer = true;
  neDebug.segments = {{0, 0x1200}, {1, 0x0300}, {0, 0}};
  // Target 4 with flag bytes that the table expects to make a DPMI shared library with extensions
  // dll,drv.
  TNELayout neLibrary = NE(4, 0x08, 0x80);
  // Replacing the texts drops creator, rights and description. The ProductVersion and FileVersion
  // texts win over the fixed numbers, giving source "P 2.0" and version "1.0".
  neLibrary.version.strings = {{"ProductName", "P"}, {"ProductVersion", "2.0"}, {"FileVersion", "1.0"}};
  const Fields neLibraryFields{{FILE_METADATA_TITLE_INDEX, "Sample Program"},
                               {FILE_METADATA_SOURCE_INDEX, "P 2.0"},
                               {FILE_METADATA_VERSION_INDEX, "1.0"},
                               {FILE_METADATA_DATE_INDEX, "2005-03-15T00:00:00Z"}};

  TPELayout pe;
  pe.version = WideVersion();
  TPELayout peLibrary;
  // PE32+ for machine 0x8664, with file-header flags the table expects to mark a shared library;
  // that machine maps to FILE_CPU_UNKNOWN.
  peLibrary.plus = true;
  peLibrary.machine = 0x8664;
  peLibrary.flags = 0x2000 | 0x0002 | 0x0004 | 0x0200;
  peLibrary.version.language = "000004B0";
  peLibrary.version.fixed = {Version(2, 0), Version(0, 1), 0, 0, 0, 0};
  peLibrary.version.widestrings = {{"ProductName", u"Q"}, {"ProductVersion", u"7.0"}, {"CompanyName", u"\u0100b"}};
  const Fields peLibraryFields{{FILE_METADATA_SOURCE_INDEX, "Q 7.0"},
                               {FILE_METADATA_CREATOR_INDEX, "\xC4\x80" "b"},
                               {FILE_METADATA_VERSION_INDEX, "2.0.0.1"}};
  // With no flags the image is neither library nor program. The table expects empty ffid,
  // description and extensions while sizes and metadata are still read.
  TPELayout peNoKind = pe;
  peNoKind.flags = 0;
  // Section headers that start where the file header's optional-header size
  // says, here after a PE32 header padded to 240 bytes.
  TPELayout pePadded = pe;
  pePadded.optionalSize = 240;

  // A link time of 0x80000000 has to be read as an unsigned count for the expected 2038 date;
  // these flags also swap the expected line and symbol information flags.
  TDJGPPLayout djgppLate;
  djgppLate.timdat = 0x80000000;
  djgppLate.flags = 0x0002 | 0x0008;
  // A zero link time leaves the creation time empty.
  TDJGPPLayout djgppUndated;
  djgppUndated.timdat = 0;

  // Columns: name, bytes, member, ffid, description, extensions, os, data, code and bss sizes,
  // line and symbol flags, metadata, file name and creation time. The DOS rows expect -1 for data
  // and code size, and trailing debug bytes set both flags.
  const Case cases[] = {
      {"DOS program ending with its image", DosProgram({0x80, 0x40, 0}), 1, "000001001-12-0000000",
       "MS-DOS Executable file", "exe", Os(FILE_OS_DOS, FILE_CPU_80X86), -1, -1, 0, false, false, {}, "", ""},
      {"DOS program with one byte more", DosProgram({0x80, 0x1C, 0}, "A"), 1, "000001001-12-0000000",
       "MS-DOS Executable file", "exe", Os(FILE_OS_DOS, FILE_CPU_80X86), -1, -1, 0, false, false, {}, "", ""},
      {"DOS program with Borland debug information", DosProgram({0x90, 0x40, 0}, "\xFB\x52" "debug"), 1,
       "000001001-12-0000000", "MS-DOS Executable file", "exe", Os(FILE_OS_DOS, FILE_CPU_80X86), -1, -1, 0,
       true, true, {}, "", ""},
      {"ZM DOS program", DosProgram({0x200, 0x40, 0, "ZM"}), 1, "000001001-12-0000000",
       "MS-DOS Executable file", "exe", Os(FILE_OS_DOS, FILE_CPU_80X86), -1, -1, 0, false, false, {}, "", ""},
      {"Windows 3.x program", NEBytes(neDebug), 0, "000001001-12-0000000",
       "Microsoft Windows 3.x executable file", "exe", Os(FILE_OS_WIN16, FILE_CPU_80X86), 0x300,
       0x1200 + 65536, 0x400, false, true, neVersion, "SAMPLE.EXE", "2005-03-15T00:00:00Z"},
      {"Windows 386 DPMI library", NEBytes(neLibrary), 0, "000001001-13-0000000",
       "Microsoft Windows 386 DPMI shared library", "dll,drv", Os(FILE_OS_WIN16, FILE_CPU_80X86), 0x300,
       0x1200, 0x400, false, false, neLibraryFields, "", "2005-03-15T00:00:00Z"},
      {"Pharlap 286 program", NEBytes(NE(81)), 0, "000001001-12-0000000", "Pharlap 286 DOS executable file",
       "exe", Os(FILE_OS_DOS, FILE_CPU_80X86), 0x300, 0x1200, 0x400, false, false, neTitle, "", ""},
      {"Pharlap 386 program", NEBytes(NE(82)), 0, "000001001-12-0000000", "Pharlap 386 DOS executable file",
       "exe", Os(FILE_OS_DOS, FILE_CPU_80X86), 0x300, 0x1200, 0x400, false, false, neTitle, "", ""},
      {"OS/2 program", NEBytes(NE(1)), 0, "000001001-12-0000000", "IBM OS/2 1.x executable file", "exe",
       Os(FILE_OS_OS2, FILE_CPU_80X86), 0x300, 0x1200, 0x400, false, false, neTitle, "", ""},
      {"European DOS program", NEBytes(NE(3)), 0, "000001001-12-0000000",
       "European MS-DOS 4.x executable file", "exe", Os(FILE_OS_DOS, FILE_CPU_80X86), 0x300, 0x1200, 0x400,
       false, false, neVersion, "SAMPLE.EXE", "2005-03-15T00:00:00Z"},
      {"Borland DOS program", NEBytes(NE(5)), 0, "000001001-12-0000000", "Borland DOS executable file",
       "exe", Os(FILE_OS_DOS, FILE_CPU_80X86), 0x300, 0x1200, 0x400, false, false, neVersion, "SAMPLE.EXE",
       "2005-03-15T00:00:00Z"},
      {"NE for an unknown system", NEBytes(NE(0)), 0, "000001001-12-0000000", "Unknown executable file",
       "exe", 0, 0x300, 0x1200, 0x400, false, false, neTitle, "", ""},
      {"NE for an unlisted system", NEBytes(NE(7)), 0, "000001001-12-0000000", "", "exe", 0, 0x300, 0x1200,
       0x400, false, false, neVersion, "SAMPLE.EXE", "2005-03-15T00:00:00Z"},
      {"PE32 program", PEProgram(pe).bytes, 3, "000001001-12-0000EXE", "Windows NT portable executable file",
       "exe", Os(FILE_OS_WIN32, FILE_CPU_80X86), 0x800, 0x1000, 0x200, true, true, peVersion, "tool.exe",
       "2005-03-15T00:00:00Z"},
      {"PE32+ library", PEProgram(peLibrary).bytes, 3, "000001001-13-0000EXE",
       "Windows NT portable executable shared library", "dll,drv", Os(FILE_OS_WIN32, FILE_CPU_UNKNOWN), 0x800,
       0x1000, 0x200, false, false, peLibraryFields, "", ""},
      {"PE image neither library nor program", PEProgram(peNoKind).bytes, 3, "", "", "",
       Os(FILE_OS_WIN32, FILE_CPU_80X86), 0x800, 0x1000, 0x200, true, true, peVersion, "tool.exe",
       "2005-03-15T00:00:00Z"},
      {"PE32 with a padded optional header", PEProgram(pePadded).bytes, 3, "000001001-12-0000EXE",
       "Windows NT portable executable file", "exe", Os(FILE_OS_WIN32, FILE_CPU_80X86), 0x800, 0x1000, 0x200,
       true, true, peVersion, "tool.exe", "2005-03-15T00:00:00Z"},
      {"DJGPP program", DJGPPProgram({}).bytes, 2, "000000000-12-0000000", "GO32V2 Executable file", "exe",
       Os(FILE_OS_DOS, FILE_CPU_80X86), 0x1000, 0x4000, 0x800, false, true, {}, "", "2001-09-09T01:46:40Z"},
      {"DJGPP program linked after 2038", DJGPPProgram(djgppLate).bytes, 2, "000000000-12-0000000",
       "GO32V2 Executable file", "exe", Os(FILE_OS_DOS, FILE_CPU_80X86), 0x1000, 0x4000, 0x800, true, false,
       {}, "", "2038-01-19T03:14:08Z"},
      {"DJGPP program without a date", DJGPPProgram(djgppUndated).bytes, 2, "000000000-12-0000000",
       "GO32V2 Executable file", "exe", Os(FILE_OS_DOS, FILE_CPU_80X86), 0x1000, 0x4000, 0x800, false, true,
       {}, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TRun run = Identify(c.bytes);
    // ASSERT returns from the whole test, so a refused case also stops every case after it.
    ASSERT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_EQ(run.member, c.member);
    EXPECT_EQ(run.info.data_string[FILE_FILEINFO_STRING_FFID_INDEX], c.ffid);
    EXPECT_EQ(run.description(), c.description);
    EXPECT_EQ(run.info.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX], c.extensions);
    EXPECT_EQ(run.info.data_string[FILE_FILEINFO_STRING_FILENAME_INDEX], c.filename);
    EXPECT_EQ(run.info.data_string[FILE_FILEINFO_STRING_CTIME_INDEX], c.ctime);
    const tcodeclass code = run.code();
    EXPECT_EQ(code.os, c.os);
    EXPECT_EQ(code.datasize, c.datasize);
    EXPECT_EQ(code.codesize, c.codesize);
    EXPECT_EQ(code.bsssize, c.bsssize);
    EXPECT_EQ(code.lineinfo, c.lineinfo);
    EXPECT_EQ(code.symbolinfo, c.symbolinfo);
    // The expected value for each index is taken from the case's list; an index listed twice would
    // take its last value.
    for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
      std::string expected;
      for (const auto &[field, value] : c.metadata)
        if (field == i)
          expected = value;
      EXPECT_EQ(run.metadata.data[i], expected) << "field " << i;
    }
  }
}

// Each driver's full read must accept only its own layout, except a DJGPP program behind a plain
// stub, which both the DOS and DJGPP drivers accept. Text, empty and two-byte inputs are refused
// by all four.
TEST_F(ExecTest, EachDriverClaimsOnlyItsOwnLayout)
{
  TDJGPPLayout stubOnly;
  // The case names call this a plain stub, as opposed to one with a new-header position; the table
  // expects the DOS driver to accept it as well.
  stubOnly.dosRefuses = false;
  struct Case {
    const char *name;
    std::string bytes;
    int ne, dos, djgpp, pe;  // status of each driver's full read
  };
  const Case cases[] = {
      {"DOS", DosProgram({0x80, 0x40, 0}), -5, 1, -5, -5},
      {"NE", NEBytes(NE(2)), 1, -5, -5, -5},
      {"PE", PEProgram({}).bytes, -5, -5, -5, 1},
      {"DJGPP behind a stub with a new-header position", DJGPPProgram({}).bytes, -5, -5, 1, -5},
      {"DJGPP behind a plain stub", DJGPPProgram(stubOnly).bytes, -5, 1, 1, -5},
      {"text", std::string("This is no program, just some text.\n"), -5, -5, -5, -5},
      {"empty", std::string(), -5, -5, -5, -5},
      {"MZ alone", std::string("MZ"), -5, -5, -5, -5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(NE_DRIVER, c.bytes).status, c.ne);
    EXPECT_EQ(Run(DOS_DRIVER, c.bytes).status, c.dos);
    EXPECT_EQ(Run(DJGPP_DRIVER, c.bytes).status, c.djgpp);
    EXPECT_EQ(Run(PE_DRIVER, c.bytes).status, c.pe);
  }
  // Through the family, text gets no handle at all, whereas each driver's own open returns one.
  EXPECT_EQ(code_open(Write("This is no program."), FILE_OPEN_FLAGS_READ), nullptr);
}

// A quick read (readinfo with true) must succeed yet leave the FFID empty and store no code
// record. getmetadata then answers per driver: OK for NE and PE, FILE_STATUS_UNSUPPORTED for DOS
// and DJGPP.
TEST_F(ExecTest, QuickReadOnlyIdentifiesAndDescriptiveRecordsFollowTheDriver)
{
  struct Case {
    const tfilehandlers *driver;
    std::string bytes;
    int getmetadata;
  };
  const Case cases[] = {
      {&NE_DRIVER, NEBytes(NE(2)), FILE_STATUS_OK},
      {&DOS_DRIVER, DosProgram({0x80, 0x40, 0}), FILE_STATUS_UNSUPPORTED},
      {&DJGPP_DRIVER, DJGPPProgram({}).bytes, FILE_STATUS_UNSUPPORTED},
      {&PE_DRIVER, PEProgram({}).bytes, FILE_STATUS_OK},
  };
  for (const Case &c : cases) {
    tdhandle h = c.driver->open(Write(c.bytes), FILE_OPEN_FLAGS_READ);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(c.driver->readinfo(h, true), FILE_STATUS_OK);
    EXPECT_TRUE(h->fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX].empty());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(h->fileinfo.data));
    tmetadata metadata;
    EXPECT_EQ(c.driver->getmetadata(h, metadata), c.getmetadata);
    c.driver->close(h);
  }
  // Through the family a DOS program's record is answered by the first member.
  tdhandle h = code_open(Write(DosProgram({0x80, 0x40, 0})), FILE_OPEN_FLAGS_READ);
  ASSERT_NE(h, nullptr);
  // Member 1 is the DOS driver, yet the family's getmetadata returns OK with an empty record
  // instead of the DOS driver's own FILE_STATUS_UNSUPPORTED.
  EXPECT_EQ(h->handleridx, 1);
  tmetadata metadata;
  EXPECT_EQ(code_getmetadata(h, metadata), FILE_STATUS_OK);
  EXPECT_TRUE(isemptymetadata(metadata));
  code_close(h);
}

TEST_F(ExecTest, PEMachinesGiveTheirProcessor)
{
  // Machine codes paired with the processor each must give; 0x8664 and 0 give FILE_CPU_UNKNOWN,
  // and the system half is FILE_OS_WIN32 in every case.
  const std::pair<std::uint16_t, int> machines[] = {
      {332, FILE_CPU_80X86}, {354, FILE_CPU_MIPS},   {1126, FILE_CPU_MIPS},   {388, FILE_CPU_ALPHA},
      {644, FILE_CPU_ALPHA}, {418, FILE_CPU_SH},     {450, FILE_CPU_ARM},     {496, FILE_CPU_POWERPC},
      {512, FILE_CPU_ITANIUM}, {616, FILE_CPU_680X0}, {0x8664, FILE_CPU_UNKNOWN}, {0, FILE_CPU_UNKNOWN},
  };
  for (const auto &[machine, cpu] : machines) {
    TPELayout layout;
    layout.machine = machine;
    EXPECT_EQ(Run(PE_DRIVER, PEProgram(layout).bytes).code().os, Os(FILE_OS_WIN32, cpu)) << machine;
  }
}

// Overwrites width bytes at pos with value (little-endian).
std::string Patch(std::string bytes, std::size_t pos, int width, std::uint64_t value)
{
  // Byte i takes bits 8*i to 8*i+7, so Patch(b, 4, 2, 0x1234) writes 0x34 at 4 and 0x12 at 5;
  // bytes is a copy, and pos + width must stay inside it.
  for (int i = 0; i < width; ++i)
    bytes[pos + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Each case patches one field of a valid fixture and expects either a refusal or an
// identification; identified files also have their malformed mark and title checked.
TEST_F(ExecTest, DamagedFieldsAreRefusedOrMarked)
{
  const TFixture ne = NEProgram(NE(2));
  const std::size_t h = NE_HEADER;
  // mark names a region of the fixture; start is its byte offset in bytes.
  const std::size_t res = ne.mark("resource table").start;
  // The resource table opens with a 2-byte alignment shift, then the named type's 8-byte entry and
  // its 12-byte resource. The version type's count lies at +2, and its first resource entry 8
  // bytes on, with position at +0 and length at +2.
  const std::size_t versionType = res + 2 + 8 + 12;  // after the named type and its resource
  const std::size_t versionEntry = versionType + 8;

  TPELayout peLayout;
  peLayout.version = WideVersion();
  const TFixture pe = PEProgram(peLayout);
  const std::size_t p = PE_HEADER;
  // The second 40-byte section header, the resource section's; the cases patch its raw size at +16
  // and raw position at +20.
  const std::size_t rsrcHeader = pe.mark("section headers").start + 40;
  const std::size_t root = pe.mark("resource directories").start;
  // The 16-byte resource data entry just before the version data; the cases patch its address at
  // +0 and its size at +4.
  const std::size_t dataEntry = pe.mark("version resource").start - 16;

  const std::string djgpp = DJGPPProgram({}).bytes;
  const std::size_t coff = DJGPPProgram({}).mark("coff header").start;

  struct Case {
    const char *name;
    const tfilehandlers *driver;
    std::string bytes;
    int status;
    bool malformed;
    const char *title;  // expected title when identified
  };
  // NE counts, positions and shifts that reach past the file are refused, while a shift of 33 is
  // still identified but marked. Every PE fault after the signature and optional-header size is
  // identified and marked. DJGPP faults are refused, and the DOS reader accepts bad image sizes
  // with no mark.
  const Case cases[] = {
      {"NE huge segment count", &NE_DRIVER, Patch(ne.bytes, h + 28, 2, 0xFFFF), -5, false, ""},
      {"NE huge module count", &NE_DRIVER, Patch(ne.bytes, h + 30, 2, 0xFFFF), -5, false, ""},
      {"NE huge resource count", &NE_DRIVER, Patch(ne.bytes, versionType + 2, 2, 0xFFFF), -5, false, ""},
      {"NE bogus alignment shift", &NE_DRIVER, Patch(ne.bytes, res, 2, 33), 1, true, "Sample Program"},
      {"NE largest shift, resource past the end", &NE_DRIVER,
       Patch(Patch(ne.bytes, res, 2, 32), versionEntry, 2, 1), -5, false, ""},
      {"NE shift 31, huge length", &NE_DRIVER, Patch(Patch(ne.bytes, res, 2, 31), versionEntry + 2, 2, 0xFFFF),
       -5, false, ""},
      {"NE type name outside the file", &NE_DRIVER, Patch(ne.bytes, res + 2, 2, 0x7FFF), -5, false, ""},
      {"NE description outside the file", &NE_DRIVER, Patch(ne.bytes, h + 44, 4, 0xFFFFFFFF), -5, false, ""},
      {"NE header position outside the file", &NE_DRIVER, Patch(ne.bytes, 60, 4, 0xFFFFFFFF), -5, false, ""},
      {"PE wrong signature", &PE_DRIVER, Patch(pe.bytes, p, 4, 0x00005850), -5, false, ""},
      {"PE no optional header", &PE_DRIVER, Patch(pe.bytes, p + 20, 2, 0), -5, false, ""},
      {"PE huge section count", &PE_DRIVER, Patch(pe.bytes, p + 6, 2, 0xFFFF), 1, true, "Tool"},
      {"PE huge optional header", &PE_DRIVER, Patch(pe.bytes, p + 20, 2, 0xFFFF), 1, true, ""},
      {"PE resources outside the file", &PE_DRIVER, Patch(pe.bytes, rsrcHeader + 20, 4, 0xFFFFFFFF), 1, true,
       ""},
      {"PE resource section too short", &PE_DRIVER, Patch(pe.bytes, rsrcHeader + 16, 4, 0x18), 1, true, ""},
      {"PE huge directory without a version", &PE_DRIVER,
       Patch(Patch(pe.bytes, root + 14, 2, 0xFFFF), root + 24, 4, 17), 1, true, ""},
      {"PE subdirectory outside the section", &PE_DRIVER, Patch(pe.bytes, root + 28, 4, 0xFFFFFFFF), 1, true,
       ""},
      {"PE version past the end", &PE_DRIVER, Patch(pe.bytes, dataEntry, 4, 0xFFFFFFFF), 1, true, ""},
      {"PE version before its section", &PE_DRIVER, Patch(pe.bytes, dataEntry, 4, 0), 1, true, ""},
      {"PE huge version size", &PE_DRIVER, Patch(pe.bytes, dataEntry + 4, 4, 0xFFFFFFFF), 1, true, ""},
      {"DJGPP other machine", &DJGPP_DRIVER, Patch(djgpp, coff, 2, 0x8664), -5, false, ""},
      {"DJGPP not executable", &DJGPP_DRIVER, Patch(djgpp, coff + 18, 2, 0x0004), -5, false, ""},
      {"DJGPP no a.out header", &DJGPP_DRIVER, Patch(djgpp, coff + 16, 2, 0), -5, false, ""},
      {"DJGPP image size past the end", &DJGPP_DRIVER, Patch(djgpp, 4, 2, 0xFFFF), -5, false, ""},
      {"DOS image size past the end", &DOS_DRIVER, Patch(DosProgram({0x80, 0x40, 0}), 4, 2, 0xFFFF), 1, false,
       ""},
      {"DOS image before its first page", &DOS_DRIVER, Patch(DosProgram({0x80, 0x40, 0}), 4, 2, 0), 1, false,
       ""},
      {"DOS other signature", &DOS_DRIVER, Patch(DosProgram({0x80, 0x40, 0}), 0, 2, 0x584D), -5, false, ""},
  };
  // A refused case ends after its status check; only identified files reach the mark and title
  // checks.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TRun run = Run(*c.driver, c.bytes);
    EXPECT_EQ(run.status, c.status);
    if (run.status != FILE_STATUS_OK)
      continue;
    EXPECT_EQ(run.malformed(), c.malformed) << run.description();
    EXPECT_EQ(run.metadata.data[FILE_METADATA_TITLE_INDEX], c.title);
  }
}

// Optional headers of several sizes, a resource directory away from its section and version data
// in its own section must all still lead to the version texts and section sizes.
TEST_F(ExecTest, PEHeadersAndResourceDataAreFoundWhereTheFileSays)
{
  // optionalSize sets the file header's optional-header size, plus selects PE32+, and dataSection
  // puts the version data in a separate section.
  auto layout = [](std::uint16_t optionalSize, bool plus = false, bool dataSection = false) {
    TPELayout l;
    l.version = WideVersion();
    l.optionalSize = optionalSize;
    l.plus = plus;
    l.versionInDataSection = dataSection;
    return l;
  };
  // 96 bytes is the fixed part of a PE32 optional header, so this layout has no data directories.
  const TFixture noDirectories = PEProgram(layout(96));
  // Keeps only the bytes before the section headers, so the file ends right after the short
  // optional header and the result must be marked.
  const std::string headersOnly = noDirectories.bytes.substr(0, noDirectories.mark("section headers").start);
  // Offset of the resource directory's address: 24 bytes of signature and file header, the 96-byte
  // fixed optional part, then the third 8-byte directory at +16.
  const std::size_t resourceDirectory = PE_HEADER + 24 + 96 + 16;
  struct Case {
    const char *name;
    std::string bytes;
    bool malformed;
    const char *title;
  };
  // 112 is the PE32+ fixed part. The patched case sets the resource directory 0x1000 below
  // RSRC_RVA, so the reader must follow the directory's address, not the section's.
  const Case cases[] = {
      {"optional header without directories", noDirectories.bytes, false, "Tool"},
      {"optional header with three directories", PEProgram(layout(96 + 24)).bytes, false, "Tool"},
      {"PE32+ optional header with three directories", PEProgram(layout(112 + 24, true)).bytes, false, "Tool"},
      {"version data in a section of its own", PEProgram(layout(0, false, true)).bytes, false, "Tool"},
      {"resource directory at another address than its section",
       Patch(PEProgram(layout(0)).bytes, resourceDirectory, 4, RSRC_RVA - 0x1000), false, "Tool"},
      {"short optional header ending the file", headersOnly, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TRun run = Run(PE_DRIVER, c.bytes);
    ASSERT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_EQ(run.malformed(), c.malformed) << run.description();
    EXPECT_EQ(run.metadata.data[FILE_METADATA_TITLE_INDEX], c.title);
    // The section sizes must come through in every case, the marked one included.
    EXPECT_EQ(run.code().codesize, 0x1000);
    EXPECT_EQ(run.code().datasize, 0x800);
    EXPECT_EQ(run.code().bsssize, 0x200);
  }
}

// Section sizes from 0x80000000 upward stop at INT32_MAX in both the PE and DJGPP readers, while
// 0x7FFFFFFF passes unchanged; dsize 0x80000001 gives top.
TEST_F(ExecTest, SizesOf2GiBOrMoreStopAtTheLargestSize)
{
  struct Case {
    std::uint32_t tsize, dsize, bsize;
    std::int32_t codesize, datasize, bsssize;
  };
  constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {
      {0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, top, top, 0x7FFFFFFF},
      {0x7FFFFFFF, 0x80000001, 0, 0x7FFFFFFF, top, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tsize);
    TPELayout pe;
    pe.tsize = c.tsize;
    pe.dsize = c.dsize;
    pe.bsize = c.bsize;
    TDJGPPLayout djgpp;
    djgpp.tsize = c.tsize;
    djgpp.dsize = c.dsize;
    djgpp.bsize = c.bsize;
    const TRun runs[] = {Run(PE_DRIVER, PEProgram(pe).bytes), Run(DJGPP_DRIVER, DJGPPProgram(djgpp).bytes)};
    for (const TRun &run : runs) {
      ASSERT_EQ(run.status, FILE_STATUS_OK);
      EXPECT_EQ(run.code().codesize, c.codesize);
      EXPECT_EQ(run.code().datasize, c.datasize);
      EXPECT_EQ(run.code().bsssize, c.bsssize);
    }
  }
}

// The image size comes from the page count at offset 4 and the last-page byte count at offset 2. A
// last count of 0 means full pages (2 pages give 1024); otherwise it replaces the last page's 512
// (2 and 1 give 513). Zero pages give 0, and 0xFFFF full pages give 0x1FFFE00.
TEST_F(ExecTest, DOSImageSizeFollowsPagesAndLastPage)
{
  struct Case {
    std::uint16_t pages, lastPage;
    std::uint32_t imageSize;
  };
  const Case cases[] = {
      {1, 0x80, 0x80},        {2, 0, 1024},         {2, 1, 513},
      {0, 0x80, 0},           {0, 0, 0},            {0, 0x1FF, 0},
      {0xFFFF, 0, 0x1FFFE00}, {0xFFFF, 0x1FF, 0x1FFFDFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages, " + std::to_string(c.lastPage) + " in the last");
    // Both words are patched over a valid program, so nothing else in the header changes.
    const std::string bytes = Patch(Patch(DosProgram({0x80, 0x40, 0}), 4, 2, c.pages), 2, 2, c.lastPage);
    // The class is used directly because File_Size and DebugInfo are its own members.
    TDOSExecFile exe;
    ASSERT_TRUE(exe.IdentifyFile(Write(bytes)));
    EXPECT_EQ(exe.File_Size, c.imageSize);
    EXPECT_FALSE(exe.DebugInfo);
  }
}

// Every marked region of each fixture is cut at its first, second, middle and last byte and must
// be refused or marked by its driver. Then every shorter prefix goes through the family, which
// must answer OK or NOTTYPE.
TEST_F(ExecTest, CutFilesAreRefusedOrMarked)
{
  TPELayout plus;
  plus.plus = true;
  plus.version = WideVersion();
  TPELayout pe32;
  pe32.version = WideVersion();
  TNELayout ne = NE(2);
  ne.debugTailer = true;
  struct Case {
    const char *name;
    const tfilehandlers *driver;
    TFixture fixture;
  };
  const Case cases[] = {
      {"NE", &NE_DRIVER, NEProgram(ne)},
      {"PE32", &PE_DRIVER, PEProgram(pe32)},
      {"PE32+", &PE_DRIVER, PEProgram(plus)},
      {"DJGPP", &DJGPP_DRIVER, DJGPPProgram({})},
  };
  for (const Case &c : cases) {
    // Inside every structure the reader needs: refused, or marked.
    for (const TMark &m : c.fixture.marks) {
      // For a one-byte region the four cuts are only m.start and m.start + 1.
      for (std::size_t cut : {m.start, m.start + 1, m.start + m.length / 2, m.start + m.length - 1}) {
        SCOPED_TRACE(std::string(c.name) + " cut in " + m.name + " at " + std::to_string(cut));
        // substr makes a copy, so the driver sees a file exactly cut bytes long.
        EXPECT_TRUE(Run(*c.driver, c.fixture.bytes.substr(0, cut)).refusedOrMarked());
      }
    }
    // Anywhere at all, through the whole family: an answer, never a fault.
    for (std::size_t cut = 0; cut < c.fixture.bytes.size(); ++cut) {
      // The loop ends before the full size, so only shorter prefixes, down to the empty file, are
      // tried.
      const TRun run = Identify(c.fixture.bytes.substr(0, cut));
      EXPECT_TRUE(run.status == FILE_STATUS_OK || run.status == FILE_STATUS_NOTTYPE) << cut;
    }
  }
}

// Imported module names keep their order, empty names are dropped and the list stops at
// TExtendedStringCollection::MaxCollectionSize; the module name and description must be read in
// every case.
TEST_F(ExecTest, ImportedModuleNamesStopAtTheListsLimit)
{
  struct Case {
    const char *name;
    std::vector<std::string> modules;
    std::vector<std::string> expected;
  };
  // 9000 names, more than the collection holds, so the expected list is that limit's worth of
  // copies.
  std::vector<std::string> many(9000, "KERNEL");
  const Case cases[] = {
      {"some names, one empty", {"KERNEL", "", "USER", "GDI"}, {"KERNEL", "USER", "GDI"}},
      {"none", {}, {}},
      {"more than the list holds", many,
       std::vector<std::string>(TExtendedStringCollection::MaxCollectionSize, "KERNEL")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNELayout layout = NE(2);
    layout.modules = c.modules;
    TNEExecFile exe;
    ASSERT_TRUE(exe.IdentifyFile(Write(NEBytes(layout))));
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < exe.ImportedLibs.Count(); ++i)
      names.push_back(exe.ImportedLibs.At(i));
    EXPECT_EQ(names, c.expected);
    EXPECT_EQ(exe.ModuleName.str(), "SAMPLE");
    EXPECT_EQ(exe.DescString.str(), "Sample Program");
  }
}

TEST_F(ExecTest, SegmentSizesStopAtTheLargestSize)
{
  // 40000 code segments of 65536 bytes and one small data segment, in a
  // segment table moved to the end of the file.
  TNELayout layout = NE(2);
  // With no segments in the fixture, the segment table can be placed after all of the fixture's
  // own bytes.
  layout.segments.clear();
  TImage img;
  img.bytes = NEBytes(layout);
  // The new table starts at the current end of the file, at 8 bytes per entry, so the 40001st
  // entry begins 40000 * 8 bytes later.
  const std::size_t table = img.size();
  const std::size_t last = table + 40000 * 8;
  // Writes 1 and 0x10 into the last entry at +4 and +6. The expected data size 0x10 makes it the
  // single data segment, while the zero entries before it count as 65536-byte code segments.
  img.put16(last + 4, 1);
  img.put16(last + 6, 0x10);
  // The header words at +28 and +34 hold the segment count and the table's offset from the NE
  // header.
  img.put16(NE_HEADER + 28, 40001);
  img.put16(NE_HEADER + 34, static_cast<std::uint16_t>(table - NE_HEADER));
  const TRun run = Run(NE_DRIVER, img.bytes);
  ASSERT_EQ(run.status, FILE_STATUS_OK);
  // 40000 * 65536 is far above INT32_MAX, so the code size stops there.
  EXPECT_EQ(run.code().codesize, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(run.code().datasize, 0x10);
}

// ---- Version resources ----

struct TTexts {
  // The eleven version texts as std::string, in the order TextsOf fills them, so a whole record
  // compares in one EXPECT_EQ.
  std::string company, description, fileversion, internal, copyright, trademarks, original, privatebuild,
      product, productversion, special;
};

TTexts TextsOf(const TVersionInfoStructure &i)
{
  return {i.CompanyName.str(),    i.FileDescription.str(), i.FileVersion.str(),    i.InternalName.str(),
          i.LegalCopyright.str(), i.LegalTrademarks.str(), i.OriginalFilename.str(), i.PrivateBuild.str(),
          i.ProductName.str(),    i.ProductVersion.str(),  i.SpecialBuild.str()};
}

// Used by EXPECT_EQ on TTexts; every field must match.
bool operator==(const TTexts &a, const TTexts &b)
{
  return a.company == b.company && a.description == b.description && a.fileversion == b.fileversion &&
         a.internal == b.internal && a.copyright == b.copyright && a.trademarks == b.trademarks &&
         a.original == b.original && a.privatebuild == b.privatebuild && a.product == b.product &&
         a.productversion == b.productversion && a.special == b.special;
}

// Lets googletest print a TTexts in a failure message, fields in declaration order separated by
// "|".
void PrintTo(const TTexts &t, std::ostream *os)
{
  *os << "{" << t.company << "|" << t.description << "|" << t.fileversion << "|" << t.internal << "|"
      << t.copyright << "|" << t.trademarks << "|" << t.original << "|" << t.privatebuild << "|" << t.product
      << "|" << t.productversion << "|" << t.special << "}";
}

// Both parsers must read all eleven texts and the fixed part. The 8-bit parser reads a
// neutral-language table but not a German-only one. Texts stop at 255 bytes, UCS-2 ones between
// UTF-8 characters, and a missing or foreign key yields nothing.
TEST(VersionResource, ReadsTheTextsOfBothLayouts)
{
  const std::vector<std::string> names{"CompanyName",     "FileDescription", "FileVersion",    "InternalName",
                                       "LegalCopyright",  "LegalTrademarks", "OriginalFilename", "PrivateBuild",
                                       "ProductName",     "ProductVersion",  "SpecialBuild"};
  TVersionLayout all;
  TVersionLayout allWide;
  for (const std::string &n : names) {
    all.strings.push_back({n, n + " value"});
    // Widens each name character by character, which is exact only because the names are ASCII.
    std::u16string wide(n.begin(), n.end());
    allWide.widestrings.push_back({n, wide + u" value"});
  }
  all.fixed = allWide.fixed = {Version(1, 2), Version(3, 4), Version(5, 6), Version(7, 8), 0, 0};
  const TTexts full{"CompanyName value",    "FileDescription value", "FileVersion value",
                    "InternalName value",   "LegalCopyright value",  "LegalTrademarks value",
                    "OriginalFilename value", "PrivateBuild value",  "ProductName value",
                    "ProductVersion value", "SpecialBuild value"};

  TVersionLayout neutral = all;
  // Only the language differs; the neutral table is read, while the German one below leaves every
  // text empty although its fixed part is still found.
  neutral.language = "000004E4";
  TVersionLayout german = all;
  german.language = "040704E4";
  TVersionLayout noFixed = allWide;
  // Without a fixed part the texts are still read, but found must end false.
  noFixed.withFixed = false;
  TVersionLayout longText;
  longText.strings = {{"CompanyName", std::string(300, 'x')}};
  TVersionLayout longWide;
  longWide.widestrings = {{"CompanyName", std::u16string(200, u'\u00E9')}, {"ProductName", u"\u0100\u4E2D"}};
  // 300 bytes of 'x' are expected back cut to 255.
  TTexts cut{};
  cut.company = std::string(255, 'x');
  TTexts cutWide{};
  // 200 two-byte characters would need 400 bytes; 127 fill 254, and a 128th would reach 256, so
  // the cut falls at 254, between characters.
  for (int i = 0; i < 127; ++i)
    cutWide.company += "\xC3\xA9";
  // In UTF-8, U+0100 takes 2 bytes and U+4E2D takes 3.
  cutWide.product = "\xC4\x80\xE4\xB8\xAD";
  TVersionLayout latin;
  latin.strings = {{"ProductName", "Caf\xE9"}};
  TTexts latinTexts{};
  // The 8-bit text stays unconverted in TVersionInfoStructure, unlike the UTF-8 creator in the
  // metadata above.
  latinTexts.product = "Caf\xE9";

  struct Case {
    const char *name;
    bool wide;
    std::string resource;
    TTexts texts;
    bool fixed;
    std::uint32_t fileMS;
  };
  // Two cases must find nothing: 200 bytes of 'A' contain no version key, and an 8-bit resource
  // given to the UCS-2 parser does not match its key.
  const Case cases[] = {
      {"8-bit, every text", false, VersionResource(false, all), full, true, Version(1, 2)},
      {"UCS-2, every text", true, VersionResource(true, allWide), full, true, Version(1, 2)},
      {"8-bit, neutral language table", false, VersionResource(false, neutral), full, true, Version(1, 2)},
      {"8-bit, only a German table", false, VersionResource(false, german), TTexts{}, true, Version(1, 2)},
      {"UCS-2 without a fixed part", true, VersionResource(true, noFixed), full, false, Version(1, 2)},
      {"8-bit texts stay 8-bit and are cut", false, VersionResource(false, longText), cut, true, 0},
      {"8-bit text in ISO-8859-1", false, VersionResource(false, latin), latinTexts, true, 0},
      {"UCS-2 texts become UTF-8 cut between characters", true, VersionResource(true, longWide), cutWide, true, 0},
      {"no version key", false, std::string(200, 'A'), TTexts{}, false, 0},
      {"other layout's key", true, VersionResource(false, all), TTexts{}, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVersionInfoStructure info;
    // found starts opposite to the expected value, so the check proves the parser sets it in both
    // directions; the next line picks the parser for the case.
    bool found = !c.fixed;
    (c.wide ? ExtractVersionInfo32 : ExtractVersionInfo16)(c.resource, info, found);
    EXPECT_EQ(TextsOf(info), c.texts);
    EXPECT_EQ(found, c.fixed);
    if (c.fixed) {
      EXPECT_EQ(info.fixedfileinfo.dwSignature, VS_FFI_SIGNATURE);
      EXPECT_EQ(info.fixedfileinfo.dwFileVersionMS, c.fileMS);
    }
  }
}

TEST(VersionResource, EveryCutStaysInsideTheBuffer)
{
  TVersionLayout narrow;
  narrow.fixed = {Version(1, 2), Version(3, 4), 0, 0, 0, 0};
  narrow.strings = {{"CompanyName", "C"}, {"ProductName", "P"}};
  TVersionLayout wide;
  wide.fixed = narrow.fixed;
  wide.widestrings = {{"CompanyName", u"C"}, {"ProductName", u"P"}};
  for (bool isWide : {false, true}) {
    const std::string resource = isWide ? VersionResource(true, wide) : VersionResource(false, narrow);
    // The fixed part is 52 bytes, after 20 bytes in the 8-bit layout or 40 in the UCS-2 one, so
    // found must turn true exactly when the cut reaches 72 or 92.
    const std::size_t fixedEnd = (isWide ? 40 : 20) + 52;
    for (std::size_t cut = 0; cut <= resource.size(); ++cut) {
      // A copy of exactly the cut length, so that a read past it is caught.
      const std::string part = resource.substr(0, cut);
      TVersionInfoStructure info;
      bool found = false;
      (isWide ? ExtractVersionInfo32 : ExtractVersionInfo16)(part, info, found);
      EXPECT_EQ(found, cut >= fixedEnd) << cut;
      // Only the complete resource has its texts checked; shorter cuts are checked for found
      // alone.
      if (cut == resource.size()) {
        EXPECT_EQ(info.CompanyName.str(), "C");
        EXPECT_EQ(info.ProductName.str(), "P");
      }
    }
  }
}

// FindKey's end is the last byte a match may cover: "abc" at 6 ends at byte 8, so it is found with
// end 8 but not 7. A start below 0 with an end past the buffer still finds the match at 0. The NUL
// inside "S\0a" is matched, and an empty key or a start after end gives -1.
TEST(VersionResource, FindKeyLooksOnlyInsideItsRange)
{
  const std::string buf = std::string("abcVS\0abc", 9);
  struct Case {
    std::string key;
    std::int64_t start, end, found;
  };
  const Case cases[] = {
      {"abc", 0, 8, 0},   {"abc", 1, 8, 6},  {"abc", 1, 7, -1}, {"abc", -5, 100, 0},
      {std::string("S\0a", 3), 0, 8, 4}, {"x", 0, 8, -1}, {"", 0, 8, -1},  {"abc", 6, 5, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FindKey(c.key, buf, c.start, c.end), c.found) << c.key << " " << c.start << " " << c.end;
  // The UCS-2 search follows the same rule in bytes: u"S_" at byte 2 covers bytes 2 to 5, so end 5
  // finds it and end 4 does not.
  const std::string wide("V\0S\0_\0", 6);
  EXPECT_EQ(FindKeyUCS2(u"S_", wide, 0, 5), 2);
  EXPECT_EQ(FindKeyUCS2(u"S_", wide, 0, 4), -1);
}

}  // namespace
}  // namespace qiv
