/*
 * Checks the identification chain from outside. Each test writes fixture files into a fresh
 * temporary folder, calls extract_getinfo, and compares its status and records with what one
 * format family, the signature database or a metadata store gives alone. The fixture pairs
 * extract_init with extract_done around every test, so one init is standing while a test body
 * runs; the init-and-done test drops that count to zero and then restores it. Tests that need
 * outside tools skip when those tools are not on the path, and the property-set tests skip where
 * the file system keeps no user attributes. RunSource is driven directly by a fake store whose
 * answers come from a global queue.
 */
#include "qiv/common/extract.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "filelib/files/archive.h"
#include "testsupport/audiofixtures.h"
#include "filelib/files/code.h"
#include "testsupport/exefixtures.h"
#include "filelib/files/generic.h"
#include "testsupport/genfixtures.h"
#include "filelib/files/text.h"
#include "filelib/files/video.h"
#include "filelib/magicdb.h"
#include "filelib/metadata/propsntfs.h"
#include "testsupport/xmptest.h"
#include "testsupport/fixture_folder.h"
#include "platform/xattr.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The database is looked for beside the running test binary, found through the /proc/self/exe
// link. The tests therefore need Linux's procfs and a magic.db installed next to the executable.
std::string MagicDb() { return (fs::read_symlink("/proc/self/exe").parent_path() / "magic.db").string(); }

// A gzip member whose comment the archive family takes as the title.
std::string Gzip(const std::string &comment)
{
  // The comment goes between fixed header and trailer bytes and ends with the NUL appended here.
  // The s suffix keeps the embedded NUL bytes that a plain C string literal would stop at.
  return "\x1F\x8B\x08\x10\x10\x20\x30\x40\x00\x03"s + comment + '\0' + "\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00"s;
}

std::string Rtf(const std::string &title)
{
  // The title is pasted in without escaping, so it must hold no braces or backslashes; the tests
  // pass plain words.
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}}\n{\\info{\\title " + title +
         "}}\n\\pard\\plain Hello\\par\n}\n";
}

std::string Swf()
{
  using namespace containerfixtures;
  return SwfMovie("FWS", 6, SwfBody(15, 11000, 8000, {{1, ""}, {0, ""}}));
}

std::string Title(const tmetadata &m) { return m.data[FILE_METADATA_TITLE_INDEX]; }
std::string Comment(const tfileinfo &i) { return i.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX]; }

class ExtractTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Every call answers whether the call that began the current count loaded the database. SetUp
    // therefore fails if an earlier test left a count standing whose first init had no database.
    ASSERT_TRUE(extract_init(MagicDb()));
    dir_ = fixture::MakeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override
  {
    fixture::RemoveTree(dir_);
    // This balances SetUp's init, so the next test's init begins a new count and loads the
    // database again.
    extract_done();
  }

  std::string Write(const std::string &name, const std::string &bytes)
  {
    std::string path = dir_ + "/" + name;
    fixture::WriteTextFile(path, bytes);
    return path;
  }

  // Stores title in the file's property set; false when the file system
  // keeps no user attributes.
  bool SetPropsTitle(const std::string &path, const std::string &title)
  {
    propsntfs::TPropertySetStream stream;
    stream.version = 0xFFFE;
    stream.sets.push_back({FmtID_SummaryInformation, {}});
    propsntfs::SetPropertyText(stream.sets[0], PID_TITLE, title);
    int rc = platform::SetExtendedAttribute(path, PROPS_XATTR_NAME, propsntfs::EncodePropertySetStream(stream));
    // Only -ENOTSUP is taken as a file system without user attributes, which skips the caller's
    // test. Any other failure fails the test through the EXPECT below, yet still answers true.
    if (rc == -ENOTSUP)
      return false;
    EXPECT_EQ(rc, 0);
    return true;
  }

  std::string dir_;
};

// What a family alone reports for a file, to compare the chain with.
struct TDirect {
  int status = FILE_STATUS_NOTTYPE;
  tfileinfo info;
  tmetadata metadata;
};

// Runs one family's driver alone, calling open, readinfo, getinfo, getmetadata and close in turn.
// A file it cannot open leaves status NOTTYPE and empty records. The statuses of getinfo and
// getmetadata are ignored, because only the records are compared.
template <typename Open, typename Read, typename Info, typename Meta, typename Close>
TDirect Direct(const std::string &path, Open open, Read read, Info getinfo, Meta getmetadata, Close close)
{
  TDirect d;
  tdhandle fdh = open(path, FILE_OPEN_FLAGS_READ);
  if (fdh == nullptr)
    return d;
  d.status = read(fdh);
  (void)getinfo(fdh, d.info);
  (void)getmetadata(fdh, d.metadata);
  (void)close(fdh);
  return d;
}

TEST_F(ExtractTest, EachFamilyAnswersForItsFilesWithItsOwnRecords)
{
  struct Case {
    const char *name;
    std::string bytes;
    TDirect (*expected)(const std::string &);
  };
  // Each case pairs a fixture with the family that must recognise it. The ASSERT in the loop first
  // checks that this family alone accepts the file, so a failure points at the fixture rather than
  // at the chain.
  const Case cases[] = {
      {"code", exefixtures::DosProgram({}),
       [](const std::string &p) { return Direct(p, code_open, code_readinfo, code_getinfo, code_getmetadata, code_close); }},
      {"video", Swf(),
       [](const std::string &p) {
         return Direct(p, video_open, video_readinfo, video_getinfo, video_getmetadata, video_close);
       }},
      {"generic", genfixtures::WaveFile({{"INAM", "Wave title"}}),
       [](const std::string &p) {
         return Direct(p, generic_open, generic_readinfo, generic_getinfo, generic_getmetadata, generic_close);
       }},
      {"text", Rtf("Rtf title"),
       [](const std::string &p) { return Direct(p, text_open, text_readinfo, text_getinfo, text_getmetadata, text_close); }},
      {"archive", Gzip("Gzip title"),
       [](const std::string &p) {
         return Direct(p, archive_open, archive_readinfo, archive_getinfo, archive_getmetadata, archive_close);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    const TDirect want = c.expected(path);
    ASSERT_EQ(want.status, FILE_STATUS_OK);
    tmetadata md;
    tfileinfo fi;
    // STANDARD asks no store beyond the ID3 tags, so both records must match the family's direct
    // answer field for field.
    EXPECT_EQ(extract_getinfo(path, EXTRACT_OPTION_STANDARD, false, md, fi), FILE_STATUS_OK);
    EXPECT_EQ(Comment(fi), Comment(want.info));
    EXPECT_EQ(fi.data_string, want.info.data_string);
    EXPECT_EQ(md.data, want.metadata.data);
  }
}

TEST_F(ExtractTest, TheSignatureDatabaseAnswersLastAndNothingLeavesTheRecordsAlone)
{
  tmetadata md;
  tfileinfo fi;
  const std::string midi = Write("song", "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60"s);
  EXPECT_EQ(extract_getinfo(midi, 0, false, md, fi), FILE_STATUS_OK);
  // The expected comment is the database's description, so this file must pass every family and
  // reach the database at the end of the chain.
  EXPECT_EQ(Comment(fi), "Standard MIDI file");

  // Unknown content with no store asked, and a missing file with every store asked.
  const std::string noise = Write("noise", "\x01\x02\x03\x04\xF0\xF1 nothing known"s);
  // A noise file with no store asked and a missing file with every store asked must both answer
  // NOTTYPE. They must also leave the caller's prefilled "mine" values as they were; keepFileDates
  // is true, so the missing file goes through that path too.
  const std::pair<std::string, uint16_t> cases[] = {{noise, EXTRACT_OPTION_STANDARD},
                                                    {dir_ + "/missing", EXTRACT_OPTION_ALL}};
  for (const auto &[path, flags] : cases) {
    SCOPED_TRACE(path);
    tmetadata keptmd;
    keptmd.data[FILE_METADATA_TITLE_INDEX] = "mine";
    tfileinfo keptfi;
    keptfi.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX] = "mine";
    EXPECT_EQ(extract_getinfo(path, flags, true, keptmd, keptfi), FILE_STATUS_NOTTYPE);
    EXPECT_EQ(Title(keptmd), "mine");
    EXPECT_EQ(Comment(keptfi), "mine");
  }
}

// A container whose sub-form the driver's tables do not know gives way to
// the database's answer; the metadata the container gave stays.
TEST_F(ExtractTest, AContainerOfAnUnknownFormGivesWayToTheDatabase)
{
  using namespace genfixtures;
  // An INFO title inside the unknown form shows that the container's metadata stays when the
  // database supplies the file information.
  const Bytes title = Chunk("INAM", B("Named"s + '\0'), false);
  struct Case {
    const char *name;
    std::string bytes;
    const char *ffid;
    const char *comment;
  };
  const Case cases[] = {
      {"webp", Str(Group("RIFF", "WEBP", {Chunk("VP8L", Bytes(10, 0), false)}, false)), "000000000-31-000WEBP",
       "WebP image"},
      {"unknown form", Str(Group("RIFF", "QXZW", {Group("LIST", "INFO", {title}, false)}, false)),
       "000000000-F1-000RIFF", "Resource Interchange File Format generic file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    tmetadata md;
    tfileinfo fi;
    EXPECT_EQ(extract_getinfo(path, EXTRACT_OPTION_STANDARD, false, md, fi), FILE_STATUS_OK);
    EXPECT_EQ(fi.data_string[FILE_FILEINFO_STRING_FFID_INDEX], c.ffid);
    EXPECT_EQ(Comment(fi), c.comment);
  }
  // The unknown-form file is identified again because the loop's records exist only inside each
  // case. Its title must be the value of the container's INAM chunk.
  tmetadata md;
  tfileinfo fi;
  ASSERT_EQ(extract_getinfo(Write("unknown form", cases[1].bytes), EXTRACT_OPTION_STANDARD, false, md, fi),
            FILE_STATUS_OK);
  EXPECT_EQ(Title(md), "Named");
}

// A WebP image made by ImageMagick is a WebP image, not an unknown RIFF form.
TEST_F(ExtractTest, AWebPMadeByImageMagick)
{
  if (!audiofixtures::OnPath("convert"))
    GTEST_SKIP() << "ImageMagick is not installed";
  const std::string path = dir_ + "/picture.webp";
  // convert writes to the path itself, so a real ImageMagick encoding must get the same WebP
  // answer as the hand-made fixture above.
  ASSERT_TRUE(audiofixtures::RunTool("convert", {"-size", "16x8", "xc:red", path}));
  tmetadata md;
  tfileinfo fi;
  EXPECT_EQ(extract_getinfo(path, EXTRACT_OPTION_STANDARD, false, md, fi), FILE_STATUS_OK);
  EXPECT_EQ(fi.data_string[FILE_FILEINFO_STRING_FFID_INDEX], "000000000-31-000WEBP");
  EXPECT_EQ(fi.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "image/webp");
}

// Files made by the programs that users make them with: whatever identifier
// the chain gives such a file, the signature database confirms it for that
// file, as the explorer asks it to for an identifier stored earlier.
TEST_F(ExtractTest, TheDatabaseConfirmsWhatTheChainSaysOfRealFiles)
{
  const char *tools[] = {"ffmpeg", "sox", "lame", "oggenc", "flac", "convert", "gs", "gzip"};
  // Any missing tool skips the whole test, because several cases chain tools, such as sox feeding
  // lame, flac or oggenc.
  for (const char *tool : tools)
    if (!audiofixtures::OnPath(tool))
      GTEST_SKIP() << tool << " is not installed";
  // -nostdin stops ffmpeg from reading the terminal, -y overwrites an existing output, and
  // -loglevel error keeps it quiet.
  const std::string ff = "ffmpeg -nostdin -y -loglevel error ";
  const std::string tone = "-f lavfi -i sine=frequency=440:duration=1 ";
  const std::string clip = "-f lavfi -i testsrc=size=64x48:rate=5:duration=1 ";
  // A page of PostScript as people write it by hand, without the comments.
  const std::string page = "printf '%%!PS\\n/Times-Roman findfont 12 scalefont setfont 72 72 moveto (Hi) show "
                           "showpage\\n' > t.ps";
  const std::string gs = "gs -q -dBATCH -dNOPAUSE ";
  struct Case {
    const char *file;
    std::string command;  // makes the file named OUT
    const char *ffid;     // what the chain must say
  };
  const Case cases[] = {
      {"lame.mp3", "sox -n -r 44100 -c 1 -b 16 t.wav synth 1 sine 440 && lame --quiet t.wav OUT", "000000001-22-0011172"},
      {"tagged.mp3",
       "sox -n -r 44100 -c 2 -b 16 t.wav synth 1 sine 440 && lame --quiet --id3v2-only --tt Song t.wav OUT",
       "000000001-22-0011172"},
      {"ffmpeg.mp3", ff + tone + "-c:a libmp3lame -metadata title=Song OUT", "000000001-22-0011172"},
      {"ffmpeg.mp2", ff + tone + "-ar 22050 -c:a mp2 OUT", "000000001-22-0011172"},
      {"layer2.mp2", ff + tone + "-c:a mp2 -f mp2 OUT", "000000001-22-0011172"},
      {"sox.wav", "sox -n -r 8000 -c 1 -b 16 OUT synth 1 sine 440", "000001001-22-0000WAV"},
      {"sox.aiff", "sox -n -r 44100 -c 2 OUT synth 1 sine 440", "000001002-22-000AIFF"},
      {"flac.flac", "sox -n -r 44100 -c 2 -b 16 t.wav synth 1 sine 440 && flac -s -f -o OUT t.wav", "000000000-22-000FLAC"},
      {"oggflac.oga", "sox -n -r 44100 -c 2 -b 16 t.wav synth 1 sine 440 && flac --ogg -s -f -o OUT t.wav",
       "000000000-22-0000OGA"},
      {"oggenc.ogg", "sox -n -r 44100 -c 2 -b 16 t.wav synth 1 sine 440 && oggenc -Q -t Song -o OUT t.wav",
       "000000000-22-0VORBIS"},
      {"theora.ogv", ff + clip + tone + "-c:v libtheora -c:a libvorbis OUT", "000000000-22-0VORBIS"},
      {"opus.opus", ff + tone + "-c:a libopus OUT", "000000000-81-0000OGG"},
      {"ffmpeg.wma", ff + tone + "-c:a wmav2 -metadata title=Song OUT", "000001001-22-0000ASF"},
      {"ffmpeg.wmv", ff + clip + tone + "-c:v wmv2 -c:a wmav2 OUT", "000001001-81-0000ASF"},
      {"ffmpeg.avi", ff + clip + tone + "-c:v mpeg4 -c:a pcm_s16le OUT", "000001001-81-0000AVI"},
      {"ffmpeg.mkv", ff + clip + tone + "-c:v mpeg4 -c:a pcm_s16le OUT", "000100139-81-0000MKV"},
      {"crc.mkv", ff + tone + "-c:a flac -write_crc32 1 -f matroska OUT", "000100139-81-0000MKV"},
      {"ffmpeg.webm", ff + clip + tone + "-c:v libvpx -c:a libvorbis OUT", "000100139-F9-000EBML"},
      {"ffmpeg.mp4", ff + clip + "-c:v mpeg4 OUT", "000000000-81-0000MP4"},
      {"ffmpeg.m4a", ff + tone + "-c:a aac OUT", "000000000-22-0000M4A"},
      {"ffmpeg.mov", ff + clip + "-c:v mpeg4 OUT", "000000000-81-0000MOV"},
      {"ffmpeg.swf", ff + clip + "-c:v flv OUT", "000001259-81-0000SWF"},
      {"convert.png", "convert -size 16x8 xc:red OUT", "000000001-31-0015948"},
      {"convert.jpg", "convert -size 16x8 xc:red -set comment Hello OUT", "000001305-31-000JPEG"},
      {"convert.bmp", "convert -size 16x8 xc:red OUT", "000001001-31-0000BMP"},
      {"convert.pcx", "convert -size 16x8 xc:red OUT", "000001257-31-0000PCX"},
      {"convert.tif", "convert -size 16x8 xc:red OUT", "000001003-31-0000TIF"},
      {"convert.gif", "convert -size 16x8 xc:red OUT", "000000000-31-0000GIF"},
      {"convert.webp", "convert -size 16x8 xc:red OUT", "000000000-31-000WEBP"},
      {"gs.eps", page + " && " + gs + "-sDEVICE=eps2write -sOutputFile=OUT t.ps", "000001003-33-00000PS"},
      {"gs.ps", page + " && " + gs + "-sDEVICE=ps2write -sOutputFile=OUT t.ps", "000001003-33-00000PS"},
      {"plain.ps", page + " && cp t.ps OUT", "000001003-33-00000PS"},
      {"gs.pdf", page + " && " + gs + "-sDEVICE=pdfwrite -sOutputFile=OUT t.ps", "000000001-60-0015930"},
      {"gzip.gz", "convert -size 16x8 xc:red t.bmp && gzip t.bmp && mv t.bmp.gz OUT", "000000002-50-0001952"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string work = dir_ + "/work";
    fs::remove_all(work);
    fs::create_directory(work);
    const std::string path = work + "/" + c.file;
    std::string command = c.command;
    // The file is OUT in the command; its name keeps the extension the tool wants.
    command.replace(command.find("OUT"), 3, "'" + path + "'");
    // Each command runs inside work, so intermediate files such as t.wav, t.ps and t.bmp land
    // there and are wiped with work before the next case. Output is discarded and only the exit
    // status counts.
    ASSERT_EQ(std::system(("cd '" + work + "' && " + command + " >/dev/null 2>&1").c_str()), 0) << command;
    tmetadata md;
    tfileinfo fi;
    ASSERT_EQ(extract_getinfo(path, EXTRACT_OPTION_STANDARD, false, md, fi), FILE_STATUS_OK);
    const std::string &ffid = fi.data_string[FILE_FILEINFO_STRING_FFID_INDEX];
    EXPECT_EQ(ffid, c.ffid);
    tfileinfo confirmed;
    // The identifier the chain gave is handed back to the database for the same file, which must
    // accept it and supply a MIME type.
    EXPECT_TRUE(magic_isformat(path, ffid, confirmed)) << ffid;
    EXPECT_NE(confirmed.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "");
  }
}

// True Audio behind the ID3 tag that ffmpeg writes: the tag's metadata is
// read, but the file is True Audio, not the MP3 that would be offered for
// writing.
TEST_F(ExtractTest, AnID3TagInFrontOfOtherAudio)
{
  if (!audiofixtures::OnPath("ffmpeg"))
    GTEST_SKIP() << "ffmpeg is not installed";
  const std::string mp3 = dir_ + "/tag.mp3", tta = dir_ + "/sound.tta";
  const std::string ff = "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:duration=1 ";
  ASSERT_EQ(std::system((ff + "-c:a libmp3lame -metadata title=Song '" + mp3 + "'").c_str()), 0);
  ASSERT_EQ(std::system((ff + "-c:a tta '" + tta + "'").c_str()), 0);
  const std::string tagged = audiofixtures::TempFolder::Read(mp3);
  ASSERT_TRUE(tagged.starts_with("ID3"));
  // The ID3v2 header is 10 bytes, and its size field in bytes 6 to 9 holds 7 bits per byte, most
  // significant first. For example, bytes 0,0,2,1 give 2<<7 + 1 = 257, so the first 267 bytes are
  // kept.
  std::size_t tag = 10;
  for (int i = 6; i < 10; ++i)
    tag += static_cast<std::size_t>(static_cast<unsigned char>(tagged[i])) << (7 * (9 - i));
  // The tag of the ffmpeg MP3 is spliced in front of the complete TTA file, so the format must be
  // decided by what follows the tag.
  const std::string path = Write("song.tta", tagged.substr(0, tag) + audiofixtures::TempFolder::Read(tta));

  tmetadata md;
  tfileinfo fi;
  ASSERT_EQ(extract_getinfo(path, EXTRACT_OPTION_STANDARD, false, md, fi), FILE_STATUS_OK);
  EXPECT_EQ(fi.data_string[FILE_FILEINFO_STRING_FFID_INDEX], "000000000-22-0000TTA");
  EXPECT_EQ(fi.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "audio/x-tta");
  const auto *audio = std::get_if<taudioclass>(&fi.data);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->frequency, 44100);
  EXPECT_EQ(audio->channels, 1);
  EXPECT_EQ(Title(md), "Song");
  tfileinfo confirmed;
  // The database must refuse the MP3 identifier for the spliced file but accept it for the tagged
  // MP3 itself. The refusal therefore comes from the TTA data, not from the tag.
  EXPECT_FALSE(magic_isformat(path, "000000001-22-0011172", confirmed));
  EXPECT_TRUE(magic_isformat(mp3, "000000001-22-0011172", confirmed));
}

TEST_F(ExtractTest, PropertySetsAreReadOnlyWithTheirBitAndWinOverTheFamily)
{
  const std::string path = Write("archive.gz", Gzip("Gzip title"));
  if (!SetPropsTitle(path, "Props title"))
    GTEST_SKIP() << "no user extended attributes here";
  // None of these options includes EXTRACT_OPTION_OS, so the property set is never read and the
  // gzip family's title stands. The loop below uses the three options that do include it (4, 6 and
  // 31): there the set's title replaces the family's, while the file information stays the
  // family's.
  for (uint16_t flags : {EXTRACT_OPTION_STANDARD, EXTRACT_OPTION_XMP, EXTRACT_OPTION_PAD, EXTRACT_OPTION_EXMP,
                         EXTRACT_OPTION_PARSE}) {
    tmetadata md;
    tfileinfo fi;
    EXPECT_EQ(extract_getinfo(path, flags, false, md, fi), FILE_STATUS_OK) << flags;
    EXPECT_EQ(Title(md), "Gzip title") << flags;
  }
  for (uint16_t flags : {EXTRACT_OPTION_OS, EXTRACT_OPTION_ALL_FAST, EXTRACT_OPTION_ALL}) {
    tmetadata md;
    tfileinfo fi;
    EXPECT_EQ(extract_getinfo(path, flags, false, md, fi), FILE_STATUS_OK) << flags;
    EXPECT_EQ(Title(md), "Props title") << flags;
    EXPECT_FALSE(Comment(fi).empty()) << "file information comes from the family";
  }
}

TEST_F(ExtractTest, TheResultIsTheLastReadinfoNotTheBest)
{
  // The property sets answer 1, but no family recognises the file: the
  // database's answer is the result, and the record stays the store's.
  const std::string path = Write("noise", "\x01\x02\x03\x04 nothing known"s);
  if (!SetPropsTitle(path, "Props title"))
    GTEST_SKIP() << "no user extended attributes here";
  tmetadata md;
  tfileinfo fi;
  // EXTRACT_OPTION_OS asks only the property set as a store. Its record survives, although the
  // database's NOTTYPE, from the last readinfo that ran, becomes the result.
  EXPECT_EQ(extract_getinfo(path, EXTRACT_OPTION_OS, false, md, fi), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(Title(md), "Props title");
}

TEST_F(ExtractTest, ParseHarderOpensEveryDriverWithTheHarderMode)
{
  // A bad chunk inside the movie list is only seen when that list is walked.
  const std::string path = Write("movie.avi", genfixtures::AviFile("\x01\x02\x03\x04"));
  tmetadata md;
  tfileinfo quick, harder;
  EXPECT_EQ(extract_getinfo(path, EXTRACT_OPTION_STANDARD, false, md, quick), FILE_STATUS_OK);
  // The same md is reused for both calls; only the two file-information records are compared. Only
  // the PARSE call must mark the comment as malformed.
  EXPECT_EQ(extract_getinfo(path, EXTRACT_OPTION_PARSE, false, md, harder), FILE_STATUS_OK);
  EXPECT_FALSE(Comment(quick).ends_with(" (MALFORMED)"));
  EXPECT_TRUE(Comment(harder).ends_with(" (MALFORMED)"));
}

TEST_F(ExtractTest, KeepFileDatesRestoresTheAccessTime)
{
  const std::string path = Write("doc.rtf", Rtf("T"));
  // An access time older than the modification time is updated by any read.
  const timespec times[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  tmetadata md;
  tfileinfo fi;
  EXPECT_EQ(extract_getinfo(path, EXTRACT_OPTION_ALL, true, md, fi), FILE_STATUS_OK);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

// ---- The stores beside and inside the file ----------------------------------

// An MP3 stream of a few frames, behind an ID3v2 tag with title when given.
std::string Mp3(const std::string &title)
{
  using namespace audiofixtures;
  const Bytes frames = CbrRun(4);
  // An empty title gives bare frames with no ID3 tag at all, rather than an empty tag.
  return title.empty() ? frames : ID3Tag(3, ID3Text(3, "TIT2", title)) + frames;
}

// An XMP packet whose only field is the title (none when title is empty).
std::string XmpPacket(const std::string &title)
{
  // The title is inserted without XML escaping. An empty one gives a packet with no field, which
  // the sidecar store answers with an empty record.
  const std::string body =
      title.empty() ? "" : "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title + "</rdf:li></rdf:Alt></dc:title>";
  return xmptest::Packet(xmptest::Description(body, xmptest::NS_ALL));
}

// A PAD file naming the program file name, with title as the program's name.
std::string PadFile(const std::string &name, const std::string &title)
{
  // The name must equal the described file's own name: song.xml names song.mp3 and tool.xml names
  // tool.gz.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO><Program_Info><Program_Name>" + title +
         "</Program_Name><File_Info><Filename_Long>" + name +
         "</Filename_Long></File_Info></Program_Info></XML_DIZ_INFO>\n";
}

TEST_F(ExtractTest, TheStoresAnswerInTheirOrderAndTheFamilyGivesTheFileInformation)
{
  const std::string mp3 = Write("song.mp3", Mp3("Tag title"));
  const std::string gz = Write("archive.gz", Gzip("Gzip title"));
  // tool.gz is a second copy of the gzip, so that the PAD file tool.xml describes it while
  // archive.gz keeps only its sidecar.
  const std::string tool = Write("tool.gz", Gzip("Gzip title"));
  const std::string noise = Write("noise.bin", "\x01\x02\x03\x04 nothing known"s);
  const std::string page = Write("page.rtf", Rtf("Rtf title") + XmpPacket("Embedded title"));
  Write("archive.xmp", XmpPacket("Sidecar title"));
  Write("noise.xmp", XmpPacket("Sidecar title"));
  Write("song.xmp", XmpPacket(""));
  Write("tool.xml", PadFile("tool.gz", "Pad title"));
  Write("song.xml", PadFile("song.mp3", "Pad title"));
  struct Case {
    const char *name;
    std::string path;
    uint16_t flags;
    int status;
    std::string title;
    std::string comment;  // of the caller's file information ("mine" when untouched)
  };
  // Flags 10 is EXTRACT_OPTION_XMP with EXTRACT_OPTION_PAD. noise.bin has a sidecar but no PAD
  // file names it, and nothing recognises its content.
  const Case cases[] = {
      {"ID3 tags are always read; the MP3 driver gives the file information", mp3, 0, FILE_STATUS_OK, "Tag title",
       "MPEG"},
      {"the sidecar replaces the family's metadata", gz, EXTRACT_OPTION_XMP, FILE_STATUS_OK, "Sidecar title", "Gzip"},
      {"an empty sidecar keeps the ID3 record", mp3, EXTRACT_OPTION_XMP, FILE_STATUS_OK, "Tag title", "MPEG"},
      {"no PAD search once the tags gave metadata", mp3, EXTRACT_OPTION_PAD, FILE_STATUS_OK, "Tag title", "MPEG"},
      {"the PAD file names the file", tool, EXTRACT_OPTION_PAD, FILE_STATUS_OK, "Pad title", "Gzip"},
      {"the embedded packet is read with its bit", page, EXTRACT_OPTION_EXMP, FILE_STATUS_OK, "Embedded title", "Rich"},
      {"without its bit the family's title stands", page, 0, FILE_STATUS_OK, "Rtf title", "Rich"},
      {"unknown content: the sidecar's record, the database's status", noise, 10, FILE_STATUS_NOTTYPE,
       "Sidecar title", "mine"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tmetadata md;
    tfileinfo fi;
    // The comment is prefilled with "mine" so the last case can show the file information was left
    // alone. The other cases only look for a word of the family's comment.
    fi.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX] = "mine";
    EXPECT_EQ(extract_getinfo(c.path, c.flags, false, md, fi), c.status);
    EXPECT_EQ(Title(md), c.title);
    EXPECT_NE(Comment(fi).find(c.comment), std::string::npos) << Comment(fi);
  }
}

// ---- The rules of one source -------------------------------------------------

struct TFakeAnswer {
  int status;
  std::string title;
};

// The answers the fake store gives, one per call, in order.
std::vector<TFakeAnswer> g_answers;
// FakeReadinfo takes answers in order through g_next, so each case must reset both. at() throws if
// RunSource runs more times than answers were given.
std::size_t g_next = 0;

// The generic file_open gives a handle whose metadata record FakeReadinfo fills and
// FakeGetmetadata copies out.
tdhandle FakeOpen(const std::string &fname, int fmode) { return file_open(fname, fmode); }
int FakeReadinfo(tdhandle fdh)
{
  const TFakeAnswer &a = g_answers.at(g_next++);
  // The title is written even for a failing status, so the -5 case checks that RunSource takes no
  // record from a failed read.
  fdh->metadata.data[FILE_METADATA_TITLE_INDEX] = a.title;
  return a.status;
}
int FakeGetmetadata(tdhandle fdh, tmetadata &metadata)
{
  metadata = fdh->metadata;
  return FILE_STATUS_OK;
}
// The generic file_close is paired with the generic file_open used by FakeOpen.
const extract::TSource FAKE{FakeOpen, FakeReadinfo, FakeGetmetadata, file_close};

TEST_F(ExtractTest, SourceRecordsReplaceWholeButAnEmptyOneNeverWipesAFoundOne)
{
  const std::string path = Write("file", "x");
  struct Case {
    const char *name;
    std::vector<TFakeAnswer> answers;
    int laststatus;
    std::string title;
    bool found;
  };
  const Case cases[] = {
      {"later source wins", {{1, "first"}, {1, "second"}}, 1, "second", true},
      {"empty after found keeps the found record", {{1, "tags"}, {1, ""}}, 1, "tags", true},
      {"empty first replaces the caller's record", {{2, ""}}, 2, "", false},
      {"a failure takes nothing but counts as last", {{1, "tags"}, {-5, "ignored"}}, -5, "tags", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_answers = c.answers;
    g_next = 0;
    tmetadata md;
    // The caller's record starts as "caller", so the third case shows that an empty first record
    // still replaces it while nothing has been found yet.
    md.data[FILE_METADATA_TITLE_INDEX] = "caller";
    tfileinfo fi;
    extract::TChainCall call{path, FILE_OPEN_FLAGS_READ, md, fi};
    // RunSource is called once per scripted answer, as if the chain asked that many stores in
    // turn.
    for (std::size_t i = 0; i < c.answers.size(); ++i)
      extract::RunSource(call, FAKE);
    EXPECT_EQ(call.laststatus, c.laststatus);
    EXPECT_EQ(Title(md), c.title);
    EXPECT_EQ(call.foundmetadata, c.found);
  }
}

// ---- Set-up and tear-down ----------------------------------------------------

TEST_F(ExtractTest, InitAndDoneAreCountedAcrossThreads)
{
  const std::string path = Write("archive.gz", Gzip("Gzip title"));
  // The fixture's init keeps the count above zero while eight threads each pair init and done
  // fifty times. Their inits only count, and they answer true because the fixture's first init
  // loaded the database. Their getinfo calls must find working drivers throughout.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (!extract_init(MagicDb()))
          ++failures;
        tmetadata md;
        tfileinfo fi;
        if (extract_getinfo(path, 0, false, md, fi) != FILE_STATUS_OK || Title(md) != "Gzip title")
          ++failures;
        extract_done();
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  // The drivers stay set up while any init is unbalanced.
  EXPECT_NE(FileMagic(), nullptr) << "the fixture's own init still holds";

  // This balances SetUp's init, brings the count to zero and tears the drivers down.
  extract_done();
  EXPECT_EQ(FileMagic(), nullptr) << "the last done tears down";
  extract_done();  // unbalanced: nothing happens
  // A first init with no database file starts a count but loads nothing, so it answers false and
  // FileMagic stays null.
  EXPECT_FALSE(extract_init(dir_ + "/no.db"));
  EXPECT_EQ(FileMagic(), nullptr);
  // This init only adds to the count started by the failed one, so it also answers false.
  EXPECT_FALSE(extract_init(MagicDb())) << "a later init only counts";
  // These two dones balance the two inits, so the next init starts a count again and gives
  // TearDown's done a count to end.
  extract_done();
  extract_done();
  EXPECT_TRUE(extract_init(MagicDb()));  // for TearDown
}

}  // namespace
}  // namespace qiv
