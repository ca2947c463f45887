/*
 * Tests the SWF driver both directly through its handler table and through the video family. The
 * cases cover full identification of uncompressed, over-long and compressed movies with their 550
 * x 400 size, and refusal of foreign and broken inputs by the driver and by the family. They also
 * cover the quick read, which only tests the signature, and the status of a handle whose file
 * vanished after opening.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filelib/files/drvfixtures_test.h"
#include "filelib/files/video.h"
#include "filelib/files/vidswf.h"
#include "testsupport/containerfixtures.h"

namespace qiv {
namespace {

using namespace drvfixtures;
using namespace containerfixtures;

const tfilehandlers SWF_DRIVER{swf_init,    swf_done,        swf_open,    swf_close,
                               swf_getinfo, swf_getmetadata, swf_readinfo};
const TFamily VIDEO{video_open, video_readinfo, video_getinfo, video_getmetadata, video_close};

// 550 x 400 pixels (11000 x 8000 twips in 15-bit fields) with a show-frame
// and an end tag.
std::string Body550x400() { return SwfBody(15, 11000, 8000, {{1, ""}, {0, ""}}); }

tvideoclass Video(const TRun &run)
{
  const tvideoclass *v = std::get_if<tvideoclass>(&run.info.data);
  // A result without a video class block yields a default-built one, so a field check fails
  // instead of reading a wrong alternative; the test also asserts the block before calling this.
  return v ? *v : tvideoclass{};
}

class SwfTest : public DriverTest {};

TEST_F(SwfTest, IdentifiesMoviesWithTheirSize)
{
  struct Case {
    const char *what;
    std::string bytes;
    const char *description;
    int compression;
  };
  // The over-long movie is still identified but gets the malformed mark after the description's
  // own trailing blank, hence two blanks. Compression follows the signature: FWS gives none and
  // CWS gives lossless.
  const Case cases[] = {
      {"uncompressed", SwfMovie("FWS", 6, Body550x400()), "Macromedia Flash animation ", FILE_COMPRESSION_NONE},
      {"uncompressed with 10 bytes after its declared end", SwfMovie("FWS", 6, Body550x400()) + std::string(10, 'x'),
       "Macromedia Flash animation  (MALFORMED)", FILE_COMPRESSION_NONE},
      {"compressed", SwfMovie("CWS", 6, Body550x400()), "Macromedia Flash animation ", FILE_COMPRESSION_LOSSLESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TRun run = Identify(VIDEO, c.bytes);
    EXPECT_EQ(run.status, FILE_STATUS_OK);
    // Member 0 is the SWF driver, the only entry of the video table.
    EXPECT_EQ(run.member, 0);
    EXPECT_EQ(run.description(), c.description);
    EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FFID_INDEX), "000001259-81-0000SWF");
    EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FILEEXT_INDEX), "swf");
    EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MIME_INDEX), "");
    EXPECT_EQ(run.info.compression, c.compression);
    ASSERT_TRUE(std::holds_alternative<tvideoclass>(run.info.data));
    const tvideoclass v = Video(run);
    EXPECT_EQ(v.image.xresolution, 550);
    EXPECT_EQ(v.image.yresolution, 400);
    EXPECT_EQ(v.image.bpp, -1);
    EXPECT_EQ(v.image.XDensity, -1.0);
    EXPECT_EQ(v.audio.frequency, -1);
    EXPECT_TRUE(isemptymetadata(run.metadata));
  }
}

TEST_F(SwfTest, ForeignAndBrokenMoviesAreRefused)
{
  std::string badZlib = SwfMovie("CWS", 6, Body550x400());
  // Index 8 follows the signature, the version byte and the 32-bit length of the SWF header, so
  // the zeroed byte is the first byte of the compressed body.
  badZlib[8] = '\x00';  // no zlib header
  const std::string fws = SwfMovie("FWS", 6, Body550x400());
  struct Case {
    const char *what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"shorter than a movie header", "FWS\x06\x08\0\0"},
      {"other signature", "FWX" + fws.substr(3)},
      {"shorter than declared", fws.substr(0, fws.size() - 1)},
      {"declared length of 4 GiB", SwfMovie("FWS", 6, Body550x400(), 0xFFFFFFFF)},
      {"compressed below version 5", SwfMovie("CWS", 4, Body550x400())},
      {"compressed body that does not inflate", badZlib},
      {"compressed body cut short", SwfMovie("CWS", 6, Body550x400()).substr(0, 10)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TRun run = Run(SWF_DRIVER, c.bytes);
    EXPECT_EQ(run.status, FILE_STATUS_NOTTYPE);
    EXPECT_EQ(run.description(), "");
    // Member -1 from the family means that no member claimed the bytes.
    EXPECT_EQ(Identify(VIDEO, c.bytes).member, -1);
  }
}

TEST_F(SwfTest, QuickReadOnlyTestsTheSignature)
{
  const TRun run = Run(SWF_DRIVER, SwfMovie("FWS", 6, Body550x400()), true);
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  // With idonly set, swf_readinfo returns before FillRecords, so no description is set and
  // info.data stays monostate.
  EXPECT_EQ(run.description(), "");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(run.info.data));
}

TEST_F(SwfTest, AMissingFileIsNoResource)
{
  const std::string path = Write(SwfMovie("FWS", 6, Body550x400()));
  tdhandle h = swf_open(path, FILE_OPEN_FLAGS_READ);
  ASSERT_NE(h, nullptr);
  std::filesystem::remove(path);
  // The file is removed after open, and readinfo on the handle comes back as NORESOURCE; close
  // still succeeds afterwards.
  EXPECT_EQ(swf_readinfo(h, false), FILE_STATUS_NORESOURCE);
  EXPECT_EQ(swf_close(h), FILE_STATUS_OK);
}

}  // namespace
}  // namespace qiv
