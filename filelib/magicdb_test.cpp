/*
 * Exercises the signature-database driver with two fixtures. MagicDriver writes a small database
 * for each test into a scratch folder and checks the load status, the records and class block
 * readinfo fills, Latin-1 conversion, idonly, files it does not recognise, handle checks,
 * magic_isformat and offsets past 4 GiB. ShippedDatabase loads the magic.db beside the test
 * binary. It checks that every entry has a complete identification, that a sample built in memory
 * for each format gets its identifier and MIME type, that text and noise match nothing, and that
 * matching holds while another thread reloads.
 */
#include "filelib/magicdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace qiv;
namespace fs = std::filesystem;

// A scratch folder removed with everything in it at the end of the test.
class ScratchDir {
public:
  // mkdtemp fills in the trailing XXXXXX in place, which is why the template is a writable array.
  ScratchDir()
  {
    char templ[] = "/tmp/qivmagicXXXXXX";
    path_ = ::mkdtemp(templ);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// The trunc mode keeps no bytes from a longer earlier file at the same path. Returning the path
// lets calls nest, as in magic_init(Write(...)).
std::string Write(const std::string &path, const std::string &bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

// /proc/self/exe is the Linux link to the running binary, so the database is found beside it
// whatever the working directory.
std::string ShippedDbPath()
{
  return (fs::read_symlink("/proc/self/exe").parent_path() / "magic.db").string();
}

// Runs the driver on a file: the status and the records.
struct TRead {
  int status = 0;
  tfileinfo info;
  tmetadata metadata;
};

// Status stays 0 when the file cannot be opened, and no status check accepts 0. The records are
// fetched and checked even after a failed readinfo, so a no-type result must still leave the
// handle usable.
TRead ReadInfo(const std::string &path, bool idonly = false)
{
  TRead r;
  tdhandle fdh = magic_open(path, FILE_OPEN_FLAGS_READ);
  if (fdh == nullptr)
    return r;
  r.status = magic_readinfo(fdh, idonly);
  EXPECT_EQ(magic_getinfo(fdh, r.info), FILE_STATUS_OK);
  EXPECT_EQ(magic_getmetadata(fdh, r.metadata), FILE_STATUS_OK);
  EXPECT_EQ(magic_close(fdh), FILE_STATUS_OK);
  return r;
}

std::string Fid(const TRead &r) { return r.info.data_string[FILE_FILEINFO_STRING_FFID_INDEX]; }

// Loads a database written for one test, unloading it at the end.
class MagicDriver : public ::testing::Test {
protected:
  // Each test therefore starts with no database loaded, as DoneWithoutADatabaseIsHarmless relies
  // on.
  void TearDown() override { magic_done(); }
  // Each call overwrites test.db and installs it in place of the previous database.
  int LoadDb(const std::string &body)
  {
    return magic_init(Write(dir / "test.db", "# QIVLENS DB\n" + body));
  }
  ScratchDir dir;
};

// The second body adds a space after the header and a character after the bracket. Its load
// reports an internal error yet keeps its single rule. A missing file reports no resource and
// still installs a parser, one with no entries.
TEST_F(MagicDriver, InitReportsTheLastProblem)
{
  EXPECT_EQ(LoadDb("0 byte x\t[fid=x]\n"), FILE_STATUS_OK);
  EXPECT_EQ(dbfilename(), dir / "test.db");
  EXPECT_EQ(magic_init(Write(dir / "blank.db", "# QIVLENS DB \n0 byte x\t[fid=x]N\n")),
            FILE_STATUS_INTERNAL_ERROR);
  ASSERT_TRUE(FileMagic());
  EXPECT_EQ(FileMagic()->NumOfEntries(), 1);  // the rules are loaded all the same
  EXPECT_EQ(magic_init(dir / "missing.db"), FILE_STATUS_NORESOURCE);
  ASSERT_TRUE(FileMagic());
  EXPECT_EQ(FileMagic()->NumOfEntries(), 0);
}

TEST_F(MagicDriver, DoneWithoutADatabaseIsHarmless)
{
  EXPECT_EQ(magic_done(), FILE_STATUS_OK);
  EXPECT_EQ(magic_done(), FILE_STATUS_OK);
  EXPECT_FALSE(FileMagic());
  std::string file = Write(dir / "f", "abc");
  EXPECT_EQ(ReadInfo(file).status, FILE_STATUS_NOTTYPE);
  tfileinfo info;
  EXPECT_FALSE(magic_isformat(file, "x", info));
}

TEST_F(MagicDriver, ReadinfoFillsTheRecords)
{
  // The bracket opened on the first continuation line closes on the second, joining both values
  // into one key. Big-endian 0x0280 at offset 3 is 640 and 0x01E0 at offset 5 is 480, giving
  // res=640x480. The description keeps its trailing space, and bpp stays -1 because there is no
  // bpp part.
  ASSERT_EQ(LoadDb("0 string IMG\tPicture [fid=000000000-31-0000000;mime=image/x-test;ext=tst,t]"
                   "[title=A title;creator=Somebody]\n"
                   ">3 beshort x\t[res=%d\n>5 beshort x\tx%d]\n"),
            FILE_STATUS_OK);
  TRead r = ReadInfo(Write(dir / "img", std::string("IMG\x02\x80\x01\xe0", 7)));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(Fid(r), "000000000-31-0000000");
  EXPECT_EQ(r.info.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "image/x-test");
  EXPECT_EQ(r.info.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX], "tst,t");
  EXPECT_EQ(r.info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX], "Picture ");
  EXPECT_EQ(r.metadata.data[FILE_METADATA_TITLE_INDEX], "A title");
  EXPECT_EQ(r.metadata.data[FILE_METADATA_CREATOR_INDEX], "Somebody");
  ASSERT_TRUE(std::holds_alternative<timageclass>(r.info.data));
  const auto &image = std::get<timageclass>(r.info.data);
  EXPECT_EQ(image.xresolution, 640);
  EXPECT_EQ(image.yresolution, 480);
  EXPECT_EQ(image.bpp, -1);
}

TEST_F(MagicDriver, ClassBlockFollowsTheCategory)
{
  // kind is the variant index the branches below expect: 0 no block, 1 image, 2 audio, 3 video, 4
  // code. For images a, b and c are width, height and bpp. For audio they are channels and
  // frequency, with c unused. For video they are width, height and channels, and the frequency is
  // always 8000.
  struct Case {
    const char *keys;
    int kind;  // index of the alternative in tclassblock
    int32_t a, b, c;
  } cases[] = {
      {"fid=000000000-31-0000000;res=640x480x24bpp", 1, 640, 480, 24},
      {"fid=000000000-32-0000000;res=10x20", 1, 10, 20, -1},
      {"fid=000000000-31-0000000;res=640", 1, 640, -1, -1},
      {"fid=000000000-31-0000000;res=axbx8bpp", 1, -1, -1, 8},
      {"fid=000000000-22-0000000;chn=2;freq=44100", 2, 2, 44100, 0},
      {"fid=000000000-22-0000000;chn=two", 2, -1, -1, 0},
      {"fid=000000000-81-0000000;res=320x200;chn=1;freq=8000", 3, 320, 200, 1},
      {"fid=000000000-12-0000000", 4, -1, -1, 0},
      {"fid=000000000-60-0000000;res=1x1", 0, 0, 0, 0},
      {"mime=a/b;res=1x1", 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // "0 byte x" matches any one-byte file, so only the identification keys vary; the database and
    // file are rewritten for each case.
    ASSERT_EQ(LoadDb(std::string("0 byte x\tN [") + c.keys + "]\n"), FILE_STATUS_OK);
    TRead r = ReadInfo(Write(dir / "f", "x"));
    ASSERT_EQ(r.status, FILE_STATUS_OK) << c.keys;
    ASSERT_EQ(static_cast<int>(r.info.data.index()), c.kind) << c.keys;
    if (const auto *image = std::get_if<timageclass>(&r.info.data)) {
      EXPECT_EQ(std::make_tuple(image->xresolution, image->yresolution, image->bpp),
                std::make_tuple(c.a, c.b, c.c))
          << c.keys;
    } else if (const auto *audio = std::get_if<taudioclass>(&r.info.data)) {
      EXPECT_EQ(std::make_pair(audio->channels, audio->frequency), std::make_pair(c.a, c.b))
          << c.keys;
    } else if (const auto *video = std::get_if<tvideoclass>(&r.info.data)) {
      EXPECT_EQ(std::make_tuple(video->image.xresolution, video->image.yresolution,
                                video->audio.channels, video->audio.frequency),
                std::make_tuple(c.a, c.b, c.c, 8000))
          << c.keys;
    } else if (const auto *code = std::get_if<tcodeclass>(&r.info.data)) {
      EXPECT_EQ(code->datasize, -1) << c.keys;
    }
  }
}

TEST_F(MagicDriver, TextsAreConvertedFromLatin1ButIsformatCopiesThem)
{
  // The database escape gives the description a 0xE9 byte, and %.4s takes four file bytes from
  // offset 1, two of them 0xE9. readinfo stores each as a two-byte UTF-8 sequence, while isformat
  // keeps the raw byte and leaves the identifier slot empty.
  ASSERT_EQ(LoadDb("0 string T\t[fid=000000000-60-0000000;mime=text/x-t;ext=t]Caf\\xe9\n"
                   ">1 string x\t[title=%.4s]\n"),
            FILE_STATUS_OK);
  std::string file = Write(dir / "t", "T\xe9t\xe9" + std::string(40, ' '));
  TRead r = ReadInfo(file);
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX], "Caf\xc3\xa9");
  EXPECT_EQ(r.metadata.data[FILE_METADATA_TITLE_INDEX], "\xc3\xa9t\xc3\xa9 ");
  tfileinfo info;
  ASSERT_TRUE(magic_isformat(file, "000000000-60-0000000", info));
  EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX], "Caf\xe9");
  EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "text/x-t");
  EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX], "t");
  EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_FFID_INDEX], "");  // not set
}

// Status still reports the match, but neither record nor the class block is filled.
TEST_F(MagicDriver, IdonlyLeavesTheRecordsEmpty)
{
  ASSERT_EQ(LoadDb("0 byte x\tN [fid=000000000-31-0000000;title=T]\n"), FILE_STATUS_OK);
  TRead r = ReadInfo(Write(dir / "f", "x"), true);
  EXPECT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(Fid(r), "");
  EXPECT_EQ(r.metadata.data[FILE_METADATA_TITLE_INDEX], "");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.info.data));
}

TEST_F(MagicDriver, WhatIsNotRecognised)
{
  // The first rule has no identification part, so "AB" matches text but no entry. "EF" matches no
  // rule, and an empty file matches nothing.
  ASSERT_EQ(LoadDb("0 string AB\tno group\n0 string CD\t[fid=x]\n"), FILE_STATUS_OK);
  EXPECT_EQ(ReadInfo(Write(dir / "ab", "AB")).status, FILE_STATUS_NOTTYPE);
  EXPECT_EQ(ReadInfo(Write(dir / "ef", "EF")).status, FILE_STATUS_NOTTYPE);
  EXPECT_EQ(ReadInfo(Write(dir / "empty", "")).status, FILE_STATUS_NOTTYPE);
  // A handle whose file went away, and a FIFO, which is never read.
  std::string gone = Write(dir / "gone", "CD");
  // The handle stays open while its file is removed, so the failure must come from the match
  // itself.
  tdhandle fdh = magic_open(gone, FILE_OPEN_FLAGS_READ);
  ASSERT_NE(fdh, nullptr);
  fs::remove(gone);
  EXPECT_EQ(magic_readinfo(fdh, false), FILE_STATUS_NOTTYPE);
  magic_close(fdh);
  // Opening a FIFO for reading blocks until a writer appears. The direct match with a report
  // returns with one item counted instead of hanging, and isformat gives false.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  TMagicText idinfo;
  std::string description;
  TMagicReport report;
  FileMagic()->GetFileDescription(dir / "fifo", idinfo, true, description, &report);
  EXPECT_EQ(report.Count, 1);
  tfileinfo info;
  EXPECT_FALSE(magic_isformat(dir / "fifo", "x", info));
  EXPECT_EQ(magic_open(dir / "missing", FILE_OPEN_FLAGS_READ), nullptr);
}

TEST_F(MagicDriver, HandleChecks)
{
  // A null handle fails with INVALIDFD. A write-mode handle refuses the read calls and closes
  // once, and a second close is refused.
  ASSERT_EQ(LoadDb("0 byte x\t[fid=x]\n"), FILE_STATUS_OK);
  tfileinfo info;
  tmetadata metadata;
  EXPECT_EQ(magic_readinfo(nullptr, false), FILE_STATUS_INVALIDFD);
  EXPECT_EQ(magic_getinfo(nullptr, info), FILE_STATUS_INVALIDFD);
  tdhandle writer = magic_open(dir / "w", FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(magic_readinfo(writer, false), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(magic_getinfo(writer, info), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(magic_getmetadata(writer, metadata), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(magic_close(writer), FILE_STATUS_OK);
  EXPECT_EQ(magic_close(writer), FILE_STATUS_INVALIDFD);
}

TEST_F(MagicDriver, IsformatChecksOnlyEntriesNamingTheIdentifier)
{
  // The "AB" file matches both rules, but isformat with the second identifier considers only the
  // Light entry and copies its texts. Every failing call before that leaves the preset mime as it
  // was.
  ASSERT_EQ(LoadDb("0 string AB\tHeavy [fid=000000000-31-0000001;mime=a/1;ext=one]\n"
                   "0 byte x\tLight [fid=000000000-31-0000002;mime=a/2;ext=two]\n"),
            FILE_STATUS_OK);
  std::string file = Write(dir / "ab", "AB");
  tfileinfo info;
  info.data_string[FILE_FILEINFO_STRING_MIME_INDEX] = "untouched";
  EXPECT_FALSE(magic_isformat(file, "", info));  // "" is in every description
  EXPECT_FALSE(magic_isformat(file, "000000000-31-0000003", info));
  EXPECT_FALSE(magic_isformat(dir / "missing", "000000000-31-0000002", info));
  EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "untouched");
  ASSERT_TRUE(magic_isformat(file, "000000000-31-0000002", info));
  EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX], "Light ");
  EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "a/2");
  EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX], "two");
}

// Offsets and pointers are checked against the size in 64 bits: in a sparse
// file of 5 GiB a pointer near 4 GiB plus its addend lands past 4 GiB, where
// 32-bit arithmetic would wrap to the start.
TEST_F(MagicDriver, OffsetsBeyondFourGigabytes)
{
  // The seeks leave holes, so only the written bytes need space although the file is 5 GiB long.
  std::string path = dir / "big";
  {
    std::fstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
    out.write("\xf0\xff\xff\xff", 4);  // pointer 0xFFFFFFF0
    out.seekp(0xFFFFFFF0LL);
    out.write("FAR!", 4);
    out.seekp(0x100000000LL);
    out.write("XYZ", 3);
    out.seekp(0x140000000LL - 3);
    out.write("END", 3);
  }
  ASSERT_EQ(fs::file_size(path), 0x140000000ULL);
  TMagicParser db;
  // The pointer at 0 reads 0xFFFFFFF0 little-endian. Adding 0x10 gives 0x100000000, where XYZ
  // sits, and adding 0xFFFFFFFF gives 0x1FFFFFFEF, past the end. Z3 finds END three bytes before
  // the end, and Z0xFFFFFFFF lands at 0x140000000 - 0xFFFFFFFF = 0x40000001, inside a hole.
  // Subtracting 0xFFFFFFF0 brings the pointer back to 0, whose byte is 0xf0.
  db.InitFromText(
      "# QIVLENS DB\n"
      "0xFFFFFFF0 string FAR!\t[fid=far]\n"
      "(0.l+0x10) string XYZ\t[fid=sum]\n"
      "(0.l+0xFFFFFFFF) byte x\t[fid=past]\n"
      "Z3 string END\t[fid=end]\n"
      "Z0xFFFFFFFF byte x\t[fid=back]\n"
      "(0.l-0xFFFFFFF0) byte 0xf0\t[fid=zero]\n");
  for (const char *fid : {"far", "sum", "past", "end", "back", "zero"}) {
    TMagicText idinfo;
    std::string description;
    db.GetFileDescriptionUsingFFID(path, fid, true, idinfo, description);
    // Only "past" finds nothing; every other rule yields its own key text.
    EXPECT_EQ(idinfo.text, std::string(fid) == "past" ? "" : "fid=" + std::string(fid) + ";")
        << fid;
  }
  // Past the end of a small file the same rules match nothing.
  std::string small = Write(dir / "small", std::string("\xf0\xff\xff\xff", 4));
  // "zero" is left out because its arithmetic still lands on offset 0 of the 4-byte file, where
  // 0xf0 matches.
  for (const char *fid : {"far", "sum", "past", "end", "back"}) {
    TMagicText idinfo;
    std::string description;
    db.GetFileDescriptionUsingFFID(small, fid, true, idinfo, description);
    EXPECT_EQ(idinfo.text, "") << fid;
  }
}

TEST_F(MagicDriver, IndirectOffsetFarPastTheEnd)
{
  // The 12-byte file holds 0xFFFFFFFF at offset 4. The Hit rule and every continuation computed
  // from it point far beyond the end, so only Base matches.
  ASSERT_EQ(LoadDb("0 byte x\tBase [fid=base]\n"
                   "(4.l) byte x\tHit [fid=hit]\n& (4.l+0xFFFFFFFF) byte x\n"
                   ">(4.L-1) byte x\t, %d\n"),
            FILE_STATUS_OK);
  TRead r = ReadInfo(Write(dir / "f", std::string("abcd\xff\xff\xff\xff\x00\x00\x00\x01", 12)));
  EXPECT_EQ(Fid(r), "base");
}

// ---- The shipped database -------------------------------------------------------

void Put16LE(std::string &s, std::size_t at, uint32_t v)
{
  // Grows with zero bytes when a field reaches past the end, so builders can write at any offset.
  if (s.size() < at + 2)
    s.resize(at + 2);
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

void Put32LE(std::string &s, std::size_t at, uint32_t v)
{
  // Low half first: 0x12345678 at 0 becomes the bytes 78 56 34 12.
  Put16LE(s, at, v & 0xFFFF);
  Put16LE(s, at + 2, v >> 16);
}

void Put32BE(std::string &s, std::size_t at, uint32_t v)
{
  // Swapping first makes the little-endian write emit big-endian byte order; __builtin_bswap32 is
  // a GCC and Clang builtin.
  Put32LE(s, at, __builtin_bswap32(v));
}

void PutBytes(std::string &s, std::size_t at, std::string_view bytes)
{
  if (s.size() < at + bytes.size())
    s.resize(at + bytes.size());
  s.replace(at, bytes.size(), bytes);
}

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

std::string Iff(std::string_view form)
{
  // Tag, four size bytes, then form (which may carry the first chunk's tag) from offset 8, then 64
  // zero bytes.
  return std::string("FORM\0\0\0\x40", 8) + std::string(form) + Zeros(64);
}

std::string Riff(std::string_view form)
{
  return std::string("RIFF\0\0\0\x40", 8) + std::string(form) + Zeros(64);
}

std::string OggPage(std::string_view packet)
{
  // The 27-byte page header is 26 bytes here plus the segment count 1, then one lacing value
  // holding the packet size, so a packet must stay under 255 bytes to fit one segment.
  std::string page = "OggS" + Zeros(22);
  page[5] = 2;  // beginning of stream
  page += static_cast<char>(1);
  page += static_cast<char>(packet.size());
  return page + std::string(packet) + Zeros(80);
}

std::string DosStub()
{
  // Offset 0x3c holds where the new header starts, right after the 0x80-byte stub.
  std::string s = "MZ" + Zeros(0x7e);
  Put16LE(s, 0x18, 0x40);  // relocations after the extended header
  Put32LE(s, 0x3c, 0x80);
  return s;
}

std::string Pe(uint16_t characteristics)
{
  std::string s = DosStub();
  PutBytes(s, 0x80, std::string("PE\0\0", 4));
  // The COFF header follows the 4-byte signature at 0x84, and its Characteristics field lies 18
  // bytes in, at 0x96. The fixtures pass 0x0102 for a program and add 0x2000, the DLL flag, for a
  // library.
  Put16LE(s, 0x84, 0x8664);
  Put16LE(s, 0x96, characteristics);
  s.resize(0x200);
  return s;
}

std::string Ne(uint8_t appflags)
{
  std::string s = DosStub();
  PutBytes(s, 0x80, "NE");
  s.resize(0x100);
  // Byte 13 of the NE header holds the application flags; the fixtures use 0x80 for a library and
  // 0 for a program.
  s[0x80 + 13] = static_cast<char>(appflags);
  return s;
}

std::string Djgpp()
{
  // Four 512-byte pages end the MZ part at 0x800, where the COFF header starts. Its machine field
  // is at 0x800, the optional header size at 0x810 and the flags at 0x812.
  std::string s = "MZ" + Zeros(0x7fe);
  Put16LE(s, 4, 4);  // four 512-byte pages
  Put16LE(s, 0x800, 0x014c);
  Put16LE(s, 0x810, 28);      // optional header
  Put16LE(s, 0x812, 0x010f);  // executable
  s.resize(0x900);
  return s;
}

std::string Png()
{
  // The IHDR length 13 and tag follow the signature; width and height go big-endian at 16 and 20,
  // then bit depth 8 and colour type 2. The fixture still expects bpp -1.
  std::string s = "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\x0dIHDR", 8);
  Put32BE(s, 16, 640);
  Put32BE(s, 20, 480);
  return s + std::string("\x08\x02\0\0\0", 5) + Zeros(20);
}

std::string Bmp()
{
  // File size 54 + 384, pixel offset 54, info header 40, width 16, height 8, one plane and 24 bits
  // per pixel. Rows of 16 × 3 = 48 bytes need no padding, and 8 rows give 384 bytes.
  std::string s = "BM" + Zeros(52);
  Put32LE(s, 2, 54 + 16 * 8 * 3);
  Put32LE(s, 10, 54);
  Put32LE(s, 14, 40);
  Put32LE(s, 18, 16);
  Put32LE(s, 22, 8);
  Put16LE(s, 26, 1);
  Put16LE(s, 28, 24);
  return s + Zeros(16 * 8 * 3);
}

std::string Pcx()
{
  // Id byte 10, version 5, run-length encoding, 8 bits per plane, window ending at 99 by 49, and 3
  // planes at 65.
  std::string s = Zeros(128);
  s[0] = 10;
  s[1] = 5;
  s[2] = 1;
  s[3] = 8;
  Put16LE(s, 8, 99);
  Put16LE(s, 10, 49);
  s[65] = 3;
  return s + Zeros(40);
}

std::string Ole2(int dirsector, std::string_view name)
{
  // Major version 3, byte order mark 0xfffe, sector shift 9 for 512-byte sectors, and the first
  // directory sector at 48.
  std::string s = std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + Zeros(504);
  Put16LE(s, 0x1a, 3);
  Put16LE(s, 0x1c, 0xfffe);
  Put16LE(s, 0x1e, 9);
  Put32LE(s, 48, dirsector);
  // The header fills the first 512 bytes, so sector N starts at 512 * (N + 1). Directory entries
  // are 128 bytes with UTF-16LE names: root first, then the named stream.
  s.resize(512 * (dirsector + 2));
  std::size_t entry = 512 * (dirsector + 1);
  std::string root;
  for (char c : std::string_view("Root Entry"))
    root += std::string{c, '\0'};
  PutBytes(s, entry, root);
  std::string wide;
  for (char c : name)
    wide += std::string{c, '\0'};
  PutBytes(s, entry + 128, wide);
  return s;
}

std::string Asf(uint32_t streamtype)
{
  std::string s;
  // Writes the header object's GUID as four big-endian words; that object is 30 bytes, so the next
  // starts at 30.
  for (uint32_t w : {0x3026B275u, 0x8E66CF11u, 0xA6D900AAu, 0x0062CE6Cu})
    Put32BE(s, s.size(), w);
  s.resize(30);
  PutBytes(s, 30, std::string("\xa1\xdc\xab\x8c\x47\xa9\xcf\x11\x8e\xe4\x00\xc0\x0c\x20\x53\x65", 16));
  // The object at 30 is 104 bytes long, so the next object starts at 134. Its stream type, 24
  // bytes in at 158, takes streamtype, which the fixtures use to choose video or audio.
  Put32LE(s, 46, 104);
  Put32BE(s, 134, 0x9107DCB7);
  Put32BE(s, 158, streamtype);
  s.resize(300);
  return s;
}

std::string Ebml(std::string_view doctype)
{
  // The EBML header ID with one-byte size 0x23, four version and length elements, then DocType
  // 0x4282. A length byte with the top bit set marks a one-byte size.
  std::string s = std::string("\x1a\x45\xdf\xa3\xa3", 5) +
                  std::string("\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04\x42\xf3\x81\x08", 16) +
                  std::string("\x42\x82", 2) + static_cast<char>(0x80 | doctype.size()) +
                  std::string(doctype);
  return s + std::string("\x42\x87\x81\x04\x42\x85\x81\x02", 8) + Zeros(16);
}

std::string Tar()
{
  // The name comes first, then "ustar" with its NUL and version "00" at 257, then one zero block.
  std::string s = "file.txt" + Zeros(504);
  PutBytes(s, 257, std::string("ustar\0" "00", 8));
  return s + Zeros(512);
}

std::string Iso9660()
{
  // Sixteen 2048-byte system sectors, then a primary volume descriptor padded to one full sector:
  // 7 + 2041 = 2048 bytes.
  std::string s = Zeros(32768);
  s += "\x01" "CD001" "\x01";
  return s + Zeros(2041);
}

struct Fixture {
  const char *name;
  std::string bytes;
  const char *fid;
  const char *mime;
  std::function<void(const TRead &)> check;
};

std::vector<Fixture> Fixtures()
{
  // Each builder captures its expected values. An ASSERT in the returned check leaves only that
  // lambda, so the fixture loop goes on.
  auto audio = [](int32_t channels, int32_t frequency) {
    return [=](const TRead &r) {
      const auto *a = std::get_if<taudioclass>(&r.info.data);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->channels, channels);
      EXPECT_EQ(a->frequency, frequency);
    };
  };
  auto image = [](int32_t x, int32_t y, int32_t bpp) {
    return [=](const TRead &r) {
      const auto *i = std::get_if<timageclass>(&r.info.data);
      ASSERT_NE(i, nullptr);
      EXPECT_EQ(std::make_tuple(i->xresolution, i->yresolution, i->bpp), std::make_tuple(x, y, bpp));
    };
  };
  auto describes = [](std::string text) {
    return [=](const TRead &r) {
      EXPECT_EQ(r.info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX], text);
    };
  };
  // Vorbis identification packet: type 1 and "vorbis", a zero version, 2 channels at 11 and the
  // rate at 12.
  std::string vorbis = "\x01vorbis" + Zeros(4) + "\x02";
  Put32LE(vorbis, 12, 44100);
  // Speex header with the rate at 36 and the channel count at 48.
  std::string speex = "Speex   " + Zeros(48);
  Put32LE(speex, 36, 16000);
  Put32LE(speex, 48, 1);
  // fmt chunk at 12: size 16, PCM format 1, 2 channels, 48000 Hz.
  std::string wave = Riff("WAVEfmt ");
  Put32LE(wave, 16, 16);
  Put16LE(wave, 20, 1);
  Put16LE(wave, 22, 2);
  Put32LE(wave, 24, 48000);
  // BMHD at 12, length 20. Width and height are big-endian halves at 20, and the plane count 5 at
  // 28 is what the check expects as bpp.
  std::string ilbm = Iff("ILBMBMHD");
  Put32BE(ilbm, 16, 20);
  Put32BE(ilbm, 20, (320u << 16) | 200u);
  ilbm[28] = 5;
  // 64-bit little-endian ELF of type 3, a shared object, with machine 62 at 18.
  std::string elf64 = "\x7f" "ELF\x02\x01\x01" + Zeros(9);
  Put16LE(elf64, 16, 3);
  Put16LE(elf64, 18, 62);
  elf64 += Zeros(48);
  // 32-bit big-endian ELF of type 1, a relocatable object, written high byte first.
  std::string elfObj = "\x7f" "ELF\x01\x02\x01" + Zeros(9) + std::string("\0\x01\0\x14", 4) + Zeros(40);
  std::string javaClass = std::string("\xca\xfe\xba\xbe\0\0\0\x34", 8) + Zeros(16);
  // A single frame; "mp3 frames" puts two back to back.
  std::string frame = std::string("\xff\xfb\x90\xc4", 4) + Zeros(413);
  // ID3v2 sizes use seven bits per byte. The bytes 00 00 01 23 give 1 * 128 + 0x23 = 163, so the
  // frame starts at 10 + 163. Likewise 00 00 01 00 puts "MAC " at 138, 0x0a puts "MPCK" at 20, and
  // a zero size puts TTA1 at 10.
  return {
      // The formats the drivers identify, one or more per format identifier.
      {"mp3 with ID3", "ID3\x03" + Zeros(6) + frame, "000000001-22-0011172", "audio/mpeg",
       describes("MPEG audio file with ID3 version 2 tag, tag version 2.3")},
      {"mp3 after a tag of 163 bytes", std::string("ID3\x04\0\0\0\0\x01\x23", 10) + Zeros(163) + frame, "000000001-22-0011172",
       "audio/mpeg", describes("MPEG audio file with ID3 version 2 tag, tag version 2.4")},
      {"mp3 frames", frame + frame, "000000001-22-0011172", "audio/mpeg", audio(1, 44100)},
      {"mp2 frames", std::string("\xff\xfd\x98\x00", 4) + Zeros(60), "000000001-22-0011172",
       "audio/mpeg", audio(2, 32000)},
      {"ogg vorbis", OggPage(vorbis), "000000000-22-0VORBIS", "audio/x-vorbis+ogg", audio(2, 44100)},
      {"ogg vorbis after theora", OggPage("\x80theora" + Zeros(35)).substr(0, 70) + OggPage(vorbis + Zeros(14)),
       "000000000-22-0VORBIS", "video/ogg", audio(2, 44100)},
      {"ogg speex", OggPage(speex), "000000000-22-0000SPX", "audio/x-speex+ogg", audio(1, 16000)},
      {"ogg flac", OggPage("\x7f" "FLAC\x01\x00\x00\x01" "fLaC"), "000000000-22-0000OGA",
       "audio/x-flac+ogg", nullptr},
      {"ogg theora", OggPage("\x80theora"), "000000000-81-0000OGG", "application/ogg", nullptr},
      {"flac", "fLaC" + Zeros(38), "000000000-22-000FLAC", "audio/flac", nullptr},
      {"dos exe", "MZ" + Zeros(62), "000001001-12-0000000", "application/x-ms-dos-executable", nullptr},
      {"ne program", Ne(0x00), "000001001-12-0000000", "application/x-ms-dos-executable",
       describes("New executable (NE) file")},
      {"ne library", Ne(0x80), "000001001-13-0000000", "application/x-ms-dos-executable", nullptr},
      {"djgpp", Djgpp(), "000000000-12-0000000", "application/x-ms-dos-executable", nullptr},
      {"pe exe", Pe(0x0102), "000001001-12-0000EXE", "application/x-ms-dos-executable",
       describes("Windows NT portable executable file, x86-64")},
      {"pe dll", Pe(0x2102), "000001001-13-0000EXE", "application/x-ms-dos-executable",
       nullptr},
      {"pdf", "%PDF-1.7\n" + std::string(40, '%'), "000000001-60-0015930", "application/pdf",
       describes("Portable document file (PDF), version 1.7")},
      {"html", "<!DOCTYPE html>\n<html></html>\n", "000000001-60-0015445", "text/html", nullptr},
      {"html tag", "<HTML><BODY></BODY></HTML>\n", "000000001-60-0015445", "text/html", nullptr},
      {"html with byte order mark", "\xef\xbb\xbf<!doctype html>\n<html></html>\n", "000000001-60-0015445",
       "text/html", nullptr},
      {"html tag with byte order mark", "\xef\xbb\xbf<html lang=\"en\"></html>\n", "000000001-60-0015445",
       "text/html", nullptr},
      {"sgml", "<!DOCTYPE article SYSTEM \"a.dtd\">\n", "000000001-60-0008879", "text/sgml",
       nullptr},
      {"rtf", "{\\rtf1\\ansi Hello}\n", "000001001-60-0000RTF", "text/rtf", nullptr},
      {"gzip", std::string("\x1f\x8b\x08\x00", 4) + Zeros(16), "000000002-50-0001952",
       "application/gzip", nullptr},
      {"swf", "FWS\x0a" + Zeros(20), "000001259-81-0000SWF", "application/vnd.adobe.flash.movie",
       describes("Macromedia Flash animation, version 10")},
      {"bmp", Bmp(), "000001001-31-0000BMP", "image/bmp", image(16, 8, 24)},
      {"pcx", Pcx(), "000001257-31-0000PCX", "image/vnd.zbrush.pcx", nullptr},
      {"png", Png(), "000000001-31-0015948", "image/png", image(640, 480, -1)},
      {"eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: x\n%%EndComments\n", "000001003-33-00000PS",
       "application/postscript", describes("Adobe Encapsulated PostScript file")},
      {"postscript", "%!PS-Adobe-2.0\n%%Title: a title long enough\n", "000001003-33-00000PS",
       "application/postscript", describes("Adobe PostScript file, level 2.0")},
      {"tiff", std::string("II*\0\x08\0\0\0", 8) + Zeros(30), "000001003-31-0000TIF", "image/tiff",
       nullptr},
      {"tiff big-endian", std::string("MM\0*\0\0\0\x08", 8) + Zeros(30), "000001003-31-0000TIF",
       "image/tiff", nullptr},
      {"jpeg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF\0", 11) + Zeros(30), "000001305-31-000JPEG",
       "image/jpeg", describes("Joint Photographic Experts Group (JPEG) image file, JFIF stream")},
      {"jpeg-ls", std::string("\xff\xd8\xff\xf7\x00\x0b", 6) + Zeros(30), "000001305-31-000JPEG",
       "image/jls", nullptr},
      {"iff 8svx", Iff("8SVX"), "000001010-22-0008SVX", "audio/x-8svx", nullptr},
      {"iff acbm", Iff("ACBM"), "000000000-31-0000000", "application/x-iff", nullptr},
      {"iff anbm", Iff("ANBM"), "000000000-82-0000000", "application/x-iff", nullptr},
      {"iff anim", Iff("ANIM"), "000001261-82-000ANIM", "video/x-anim", nullptr},
      {"iff fntr", Iff("FNTR"), "000000000-70-0000000", "application/x-iff", nullptr},
      {"iff fntv", Iff("FNTV"), "000000000-70-0000000", "application/x-iff", nullptr},
      {"iff ftxt", Iff("FTXT"), "000001010-60-000FTXT", "application/x-iff", nullptr},
      {"iff gscr", Iff("GSCR"), "000000000-21-0000000", "application/x-iff", nullptr},
      {"iff head", Iff("HEAD"), "000000000-60-0000000", "application/x-iff", nullptr},
      {"iff ilbm", Iff("ILBM"), "000001010-31-0000LBM", "image/x-ilbm", image(-1, -1, -1)},
      {"iff ilbm with header", ilbm, "000001010-31-0000LBM", "image/x-ilbm", image(320, 200, 5)},
      {"iff pgtb", Iff("PGTB"), "000000000-10-0000000", "application/x-iff", nullptr},
      {"iff smus", Iff("SMUS"), "000001010-21-000SMUS", "application/x-iff", nullptr},
      {"iff word", Iff("WORD"), "000000000-60-0000000", "application/x-iff", nullptr},
      {"iff aiff", Iff("AIFF"), "000001002-22-000AIFF", "audio/x-aiff", nullptr},
      {"iff aifc", Iff("AIFC"), "000001002-22-000AIFC", "audio/x-aifc", nullptr},
      {"iff dr2d", Iff("DR2D"), "000001319-32-000DR2D", "application/x-iff", nullptr},
      {"iff fant", Iff("FANT"), "000001260-82-000FANT", "application/x-iff", nullptr},
      {"iff mtrx", Iff("MTRX"), "000000000-90-0000000", "application/x-iff", nullptr},
      {"iff samp", Iff("SAMP"), "000000000-22-0000000", "application/x-iff", nullptr},
      {"iff tddd", Iff("TDDD"), "000001252-40-000TDDD", "application/x-iff", nullptr},
      {"iff gms", Iff("GMS "), "000100128-92-0000GMS", "application/x-iff", nullptr},
      {"iff unknown", Iff("XYZW"), "000000000-F0-0000IFF", "application/x-iff", nullptr},
      {"riff avi", Riff("AVI LIST"), "000001001-81-0000AVI", "video/x-msvideo", nullptr},
      {"riff wave", wave, "000001001-22-0000WAV", "audio/vnd.wave", audio(2, 48000)},
      {"riff niff", Riff("NIFF"), "000000000-21-0000RMI", "application/vnd.music-niff", nullptr},
      {"riff rmid", Riff("RMID"), "000001001-21-0000000", "audio/midi", nullptr},
      {"riff acon", Riff("ACON"), "000001001-00-0000CON", "application/x-navi-animation", nullptr},
      {"riff cmx1", Riff("CMX1"), "000001008-33-0000CMX", "image/x-cmx", nullptr},
      {"visio", Ole2(0, "VisioDocument"), "000000000-32-0000000", "application/vnd.visio", nullptr},
      {"visio, directory in sector 2", Ole2(2, "VisioDocument"), "000000000-32-0000000",
       "application/vnd.visio", nullptr},
      {"asf video", Asf(0xC0EF19BC), "000001001-81-0000ASF", "video/x-ms-wmv", nullptr},
      {"asf audio", Asf(0x409E69F8), "000001001-22-0000ASF", "audio/x-ms-wma", nullptr},
      {"matroska", Ebml("matroska"), "000100139-81-0000MKV", "video/x-matroska", nullptr},
      {"ebml", Ebml("other"), "000100139-F9-000EBML", "application/x-ebml", nullptr},
      {"webm", Ebml("webm"), "000100139-F9-000EBML", "video/webm", nullptr},
      {"matroska, document type first", std::string("\x1a\x45\xdf\xa3\x8b\x42\x82\x88matroska") + Zeros(16),
       "000100139-81-0000MKV", "video/x-matroska", nullptr},
      {"matroska, CRC-32 first", std::string("\x1a\x45\xdf\xa3\x91\xbf\x84\x01\x02\x03\x04\x42\x82\x88matroska") + Zeros(16),
       "000100139-81-0000MKV", "video/x-matroska", nullptr},
      {"webm, document type first", std::string("\x1a\x45\xdf\xa3\x87\x42\x82\x84webm") + Zeros(16),
       "000100139-F9-000EBML", "video/webm", nullptr},
      // Common formats that no driver reads.
      {"monkey's audio after a tag", std::string("ID3\x03\0\0\0\0\x01\x00", 10) + Zeros(128) + "MAC \x96\x0f" + Zeros(40),
       "000000000-22-0000APE", "audio/x-ape", nullptr},
      {"musepack after a tag", std::string("ID3\x04\0\0\0\0\0\x0a", 10) + Zeros(10) + "MPCKSH" + Zeros(40), "000000000-22-0000MPC",
       "audio/x-musepack", nullptr},
      {"true audio after a tag", std::string("ID3\x04\0\0\0\0\0\0" "TTA1\x01\0\x02\0", 18) + Zeros(40), "000000000-22-0000TTA",
       "audio/x-tta", nullptr},
      {"musepack 7", "MP+\x17" + Zeros(40), "000000000-22-0000MPC", "audio/x-musepack", nullptr},
      {"true audio", std::string("TTA1\x01\0\x02\0\x10\0\x44\xac\0\0", 14) + Zeros(20), "000000000-22-0000TTA",
       "audio/x-tta", audio(2, 44100)},
      {"protracker module", Zeros(1080) + "M.K." + Zeros(1024), "000000000-21-0000MOD", "audio/x-mod", nullptr},
      {"screamtracker module", std::string(28, 'n') + "\x1a\x10" + Zeros(14) + "SCRM" + Zeros(60),
       "000000000-21-0000S3M", "audio/x-s3m", nullptr},
      {"fasttracker module", "Extended Module: tune" + Zeros(60), "000000000-21-00000XM", "audio/x-xm", nullptr},
      {"impulse tracker module", "IMPMtune" + Zeros(60), "000000000-21-00000IT", "audio/x-it", nullptr},
      {"truetype font", std::string("\0\x01\0\0\0\x0c\0\x80\0\x03\0\x40", 12) + "DSIG" + Zeros(60),
       "000000000-70-0000TTF", "font/ttf", nullptr},
      {"postscript without the adobe comment", "%!PS\n/Times findfont\n", "000001003-33-00000PS",
       "application/postscript", describes("PostScript file")},
      {"xmp packet", "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">",
       "000000000-A0-0000XMP", "application/rdf+xml", nullptr},
      {"xmp wrapper", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n</x:xmpmeta>\n", "000000000-A0-0000XMP",
       "application/rdf+xml", nullptr},
      {"xmp document", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">",
       "000000000-A0-0000XMP", "application/rdf+xml", nullptr},
      {"m4a", std::string("\0\0\0\x1c" "ftypM4A \0\0\x02\0", 16) + Zeros(16), "000000000-22-0000M4A", "audio/mp4",
       nullptr},
      {"heif", std::string("\0\0\0\x18" "ftypmif1\0\0\0\0", 16) + Zeros(16), "000000000-31-000HEIF", "image/heif",
       nullptr},
      {"quicktime without a brand", std::string("\0\0\0\x08wide\0\0\x10\0mdat", 16) + Zeros(16),
       "000000000-81-0000MOV", "video/quicktime", nullptr},
      {"ole2", Ole2(1, "WordDocument"), "000000000-F4-0000OLE", "application/x-ole-storage",
       nullptr},
      {"elf shared object", elf64, "000000000-13-0000ELF", "application/x-sharedlib",
       describes("ELF shared object, 64-bit, x86-64")},
      {"elf object big-endian", elfObj, "000000000-11-0000ELF", "application/x-object", nullptr},
      {"mach-o", std::string("\xcf\xfa\xed\xfe\x07\0\0\x01", 8) + Zeros(24), "000000000-12-00MACHO",
       "application/x-mach-binary", nullptr},
      {"java class", javaClass, "000000000-11-00CLASS", "application/java-vm",
       describes("Java class file, version 52")},
      {"zip", "PK\x03\x04\x14" + Zeros(40), "000000000-50-0000ZIP", "application/zip", nullptr},
      {"epub", "PK\x03\x04" + Zeros(26) + "mimetypeapplication/epub+zip" + Zeros(8),
       "000000000-60-000EPUB", "application/epub+zip", nullptr},
      {"7z", std::string("7z\xbc\xaf\x27\x1c\0\x04", 8) + Zeros(24), "000000000-50-000007Z",
       "application/x-7z-compressed", nullptr},
      {"rar", std::string("Rar!\x1a\x07\x01\0", 8) + Zeros(16), "000000000-50-0000RAR",
       "application/vnd.rar", nullptr},
      {"xz", std::string("\xfd" "7zXZ\0\0\x04", 8) + Zeros(16), "000000000-50-00000XZ",
       "application/x-xz", nullptr},
      {"bzip2", "BZh91AY&SY" + Zeros(16), "000000000-50-00BZIP2", "application/x-bzip2",
       describes("Bzip2 compressed file, block size 900k")},
      {"tar", Tar(), "000000000-50-0000TAR", "application/x-tar", nullptr},
      {"gif", std::string("GIF89a\x20\x03\x58\x02\xf7\0\0", 13) + Zeros(20), "000000000-31-0000GIF",
       "image/gif", image(800, 600, -1)},
      {"webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + Zeros(20), "000000000-31-000WEBP", "image/webp", nullptr},
      {"ico", std::string("\0\0\x01\0\x01\0\x10\x10\0\0\x01\0\x20\0", 14) + Zeros(30),
       "000000000-31-0000ICO", "image/vnd.microsoft.icon", nullptr},
      {"sqlite", std::string("SQLite format 3\0", 16) + Zeros(84), "000000000-90-0SQLITE",
       "application/vnd.sqlite3", nullptr},
      {"wasm", std::string("\0asm\x01\0\0\0", 8), "000000000-11-000WASM", "application/wasm",
       nullptr},
      {"iso 9660", Iso9660(), "000000001-0F-0009660", "application/x-iso9660-image", nullptr},
      {"mp4", std::string("\0\0\0\x18" "ftypisom\0\0\0\0", 16) + Zeros(16), "000000000-81-0000MP4",
       "video/mp4", nullptr},
      {"midi", std::string("MThd\0\0\0\x06\0\x01\0\x02\x01\xe0", 14), "000000000-21-000MIDI",
       "audio/midi", nullptr},
      {"xml", "<?xml version=\"1.0\"?>\n<a/>\n", "000000000-60-0000XML", "application/xml",
       nullptr},
  };
}

// Every format identifier that the drivers of this library store.
const std::set<std::string> &DriverIdentifiers()
{
  // Each must have an entry in the shipped database and a fixture, as the tests below check.
  static const std::set<std::string> ids = {
      "000000001-22-0011172", "000000000-22-0VORBIS", "000000000-22-0000SPX",
      "000000000-22-0000OGA", "000000000-81-0000OGG", "000000000-22-000FLAC",
      "000001001-12-0000000", "000001001-13-0000000", "000000000-12-0000000",
      "000001001-12-0000EXE", "000001001-13-0000EXE", "000000001-60-0015930",
      "000000001-60-0015445", "000000001-60-0008879", "000001001-60-0000RTF",
      "000000002-50-0001952", "000001259-81-0000SWF", "000001001-31-0000BMP",
      "000001257-31-0000PCX", "000000001-31-0015948", "000001003-33-00000PS",
      "000001003-31-0000TIF", "000001305-31-000JPEG", "000001010-22-0008SVX",
      "000000000-31-0000000", "000000000-82-0000000", "000001261-82-000ANIM",
      "000000000-70-0000000", "000001010-60-000FTXT", "000000000-21-0000000",
      "000000000-60-0000000", "000001010-31-0000LBM", "000000000-10-0000000",
      "000001010-21-000SMUS", "000001002-22-000AIFF", "000001002-22-000AIFC",
      "000001319-32-000DR2D", "000001260-82-000FANT", "000000000-90-0000000",
      "000000000-22-0000000", "000001252-40-000TDDD", "000100128-92-0000GMS",
      "000001001-81-0000AVI", "000001001-22-0000WAV", "000000000-21-0000RMI",
      "000001001-21-0000000", "000001001-00-0000CON", "000001008-33-0000CMX",
      "000000000-32-0000000", "000001001-81-0000ASF", "000001001-22-0000ASF",
      "000100139-F9-000EBML", "000100139-81-0000MKV",
  };
  return ids;
}

class ShippedDatabase : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(magic_init(ShippedDbPath()), FILE_STATUS_OK); }
  void TearDown() override { magic_done(); }
  ScratchDir dir;
};

TEST_F(ShippedDatabase, LoadsWithoutAProblem)
{
  // Any error reported during the load fails the test with its code and line; warnings keep the
  // base behaviour.
  class Strict : public TMagicParser {
  public:
    void Error(TMagicError code, int32_t line) override
    {
      ADD_FAILURE() << "error " << int(code) << " on line " << line;
    }
  } db;
  db.Init(ShippedDbPath());
  EXPECT_GT(db.NumOfEntries(), 150);
}

TEST_F(ShippedDatabase, EveryDriverIdentifierHasACompleteEntry)
{
  std::map<std::string, int> entries;
  for (const TMagicInfo &entry : FileMagic()->Entries()) {
    TMagicText text;
    // Only the entry's own text is used, without its continuation lines, so each identification
    // must be complete on that line.
    text.Append(entry.Text.Before, false);
    TMagicText idinfo;
    std::string description;
    ProcessIdInfo(idinfo, text, description);
    std::string fid = extractinfo("fid", idinfo);
    EXPECT_NE(fid, "") << "line " << entry.MagicDbLineNr;
    EXPECT_NE(fid, "000000000-00-0000000") << "line " << entry.MagicDbLineNr;
    // Identifiers have the 9-2-7 layout with two dashes, 20 characters in all.
    EXPECT_EQ(fid.size(), 20u) << "line " << entry.MagicDbLineNr;
    EXPECT_NE(description, "") << "line " << entry.MagicDbLineNr;
    EXPECT_NE(extractinfo("mime", idinfo), "") << "line " << entry.MagicDbLineNr;
    EXPECT_NE(extractinfo("ext", idinfo), "") << "line " << entry.MagicDbLineNr;
    ++entries[fid];
  }
  for (const std::string &fid : DriverIdentifiers())
    EXPECT_TRUE(entries.count(fid)) << fid;
}

TEST_F(ShippedDatabase, IdentifiesTheFixtures)
{
  std::set<std::string> covered;
  for (const Fixture &f : Fixtures()) {
    SCOPED_TRACE(f.name);
    // All fixtures share one path; Write truncates it each time.
    std::string path = Write(dir / "fixture", f.bytes);
    TRead r = ReadInfo(path);
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(Fid(r), f.fid);
    EXPECT_EQ(r.info.data_string[FILE_FILEINFO_STRING_MIME_INDEX], f.mime);
    EXPECT_NE(r.info.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX], "");
    if (f.check)
      f.check(r);
    tfileinfo info;
    // isformat with the expected identifier must also confirm the file and copy the same MIME
    // type.
    EXPECT_TRUE(magic_isformat(path, f.fid, info));
    EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_MIME_INDEX], f.mime);
    covered.insert(f.fid);
  }
  // A new entry in DriverIdentifiers therefore also needs a sample in Fixtures.
  for (const std::string &fid : DriverIdentifiers())
    EXPECT_TRUE(covered.count(fid)) << "no fixture for " << fid;
}

TEST_F(ShippedDatabase, TextAndNoiseAreNotRecognised)
{
  std::string noise;
  uint32_t x = 12345;
  // A linear congruential generator with a fixed seed, keeping the top byte of each state, so the
  // 4 KiB of noise is the same on every run.
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>(x >> 24);
  }
  // An ID3 tag alone says nothing of what follows it.
  const std::string tagged = std::string("ID3\x04\0\0\0\0\0\x10", 10) + Zeros(16) + "Audio of no known kind";
  // The bare tag's size 0x10 skips the 16 zero bytes, and the text after it must not be taken for
  // audio.
  for (const std::string &bytes :
       {std::string("Just some plain text.\nAnother line.\n"), noise, std::string(), tagged}) {
    EXPECT_EQ(ReadInfo(Write(dir / "f", bytes)).status, FILE_STATUS_NOTTYPE);
  }
}

// Several threads identify files while another reloads the database: every
// match sees a whole database and gives the same answer as without reloads.
TEST_F(ShippedDatabase, MatchingWhileReloading)
{
  std::vector<Fixture> fixtures = Fixtures();
  std::vector<std::string> paths;
  std::vector<std::string> expected;
  // Every third fixture, with its expected answer taken before any reload, from the database SetUp
  // installed.
  for (std::size_t i = 0; i < fixtures.size(); i += 3) {
    paths.push_back(Write(dir / ("f" + std::to_string(i)), fixtures[i].bytes));
    TRead r = ReadInfo(paths.back());
    expected.push_back(Fid(r) + "|" + r.info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX]);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::atomic<int> reloads{0};
  // A failed load counts as a mismatch.
  std::thread reloader([&] {
    while (!stop) {
      if (magic_init(ShippedDbPath()) != FILE_STATUS_OK)
        ++mismatches;
      ++reloads;
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
          // Each thread starts at a different file, so the threads read different files at the
          // same moment.
          std::size_t k = (i + t) % paths.size();
          TRead r = ReadInfo(paths[k]);
          std::string got = Fid(r) + "|" + r.info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX];
          tfileinfo info;
          // Both the readinfo answer and an isformat check with the found identifier must hold in
          // every round.
          if (got != expected[k] || !magic_isformat(paths[k], Fid(r), info))
            ++mismatches;
        }
      }
    });
  }
  for (std::thread &w : workers)
    w.join();
  // stop is set only after all workers have joined, so reloading runs through the whole matching
  // phase.
  stop = true;
  reloader.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(reloads, 0);
}

}  // namespace
