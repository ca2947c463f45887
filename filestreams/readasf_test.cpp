/*
 * Tests of TASFReader on byte images built by the container fixtures. A recording client logs each
 * callback with its GUID, block kind and data size. The tests compare that log, the data read, the
 * error codes and InProcess after Parse, across containers, identification, broken sizes and
 * nesting, interruption, the reserved table and, where ffmpeg is installed, a real WMA file.
 */
#include "filestreams/readasf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/containerfixtures.h"

namespace qiv {
namespace {

using namespace containerfixtures;
using AsfRecorder = Recorder<TASFReader>;

const std::string kContent = AsfContentDescription({"Title", "Author", "", "Words", ""});
const std::string kFileProperties = AsfObject(kAsfFileProperties, Pattern(80, 4));

// Header object with file properties and content description, then a data
// object and a simple index object.
std::string SmallFile()
{
  return AsfHeaderObject({kFileProperties, kContent}) + AsfObject(kAsfData, Pattern(50, 5)) +
         AsfObject(kAsfSimpleIndex, Pattern(56, 6));
}

std::string Line(const char *what, std::string_view guid, int kind, std::size_t size)
{
  return std::string(what) + " " + std::string(guid) + " " + std::to_string(kind) + " " + std::to_string(size);
}

TEST(AsfReader, ObjectsAndContainers)
{
  auto s = MakeStream(SmallFile());
  AsfRecorder r(s.get(), true);
  r.readLimit = 1000;
  r.Parse();
  EXPECT_EQ(r.ErrorCode, ok);
  EXPECT_EQ(r.WarningCode, ok);
  // The header object's data is its 6 bytes of fields, then the two inner objects whole; the
  // file-properties object alone adds 24 + 80 = 104.
  const std::size_t headerSize = 6 + kFileProperties.size() + kContent.size();
  const std::vector<std::string> expected = {
      Line("start", kAsfHeader, 1, headerSize),
      Line("start", kAsfFileProperties, 2, 80),
      Line("end", kAsfFileProperties, 2, 80),
      Line("start", kAsfContentDescription, 2, kContent.size() - 24),
      Line("end", kAsfContentDescription, 2, kContent.size() - 24),
      Line("end", kAsfHeader, 1, headerSize),
      Line("start", kAsfData, 1, 50),
      Line("end", kAsfData, 1, 50),
      Line("start", kAsfSimpleIndex, 1, 56),
      Line("end", kAsfSimpleIndex, 1, 56),
  };
  EXPECT_EQ(r.log, expected);
  // Five entries, as many as the start lines; entry 2 is the content description without its
  // 24-byte header.
  ASSERT_EQ(r.data.size(), 5u);
  EXPECT_EQ(r.data[2], kContent.substr(24));
  EXPECT_EQ(r.data[3], Pattern(50, 5));
  EXPECT_FALSE(r.InProcess);
  EXPECT_FALSE(r.DataIsBigEndian());
}

TEST(AsfReader, HeaderExtensionInsideTheHeader)
{
  const std::string padding = AsfObject(kAsfPadding, std::string(10, '\0'));
  const std::string ext = AsfHeaderExtension({padding});
  auto s = MakeStream(AsfHeaderObject({ext, kContent}));
  AsfRecorder r(s.get(), true);
  r.Parse();
  EXPECT_EQ(r.ErrorCode, ok);
  // The padding lies inside the header extension's own region, so it ends before the extension
  // does, and the extension ends before the content description starts.
  const std::vector<std::string> expected = {
      Line("start", kAsfHeader, 1, 6 + ext.size() + kContent.size()),
      Line("start", kAsfHeaderExtension, 1, ext.size() - 24),
      Line("start", kAsfPadding, 2, 10),
      Line("end", kAsfPadding, 2, 10),
      Line("end", kAsfHeaderExtension, 1, ext.size() - 24),
      Line("start", kAsfContentDescription, 2, kContent.size() - 24),
      Line("end", kAsfContentDescription, 2, kContent.size() - 24),
      Line("end", kAsfHeader, 1, 6 + ext.size() + kContent.size()),
  };
  EXPECT_EQ(r.log, expected);
}

TEST(AsfReader, Identification)
{
  const std::string file = SmallFile();
  struct Case {
    const char *name;
    std::string bytes;
    bool identified;
  };
  // A data object first fails the GUID compare. The 15-byte and empty streams fail the 16-byte
  // size test before any read, so no error is raised.
  const Case cases[] = {
      {"header object first", file, true},
      {"data object first", AsfObject(kAsfData, "xx"), false},
      {"GUID cut short", file.substr(0, 15), false},
      {"empty", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.bytes);
    TASFReader r(s.get(), false);
    // The stream is moved to its middle after the reader is made, and IdentifyStream must leave it
    // there in every case.
    s->Seek(static_cast<int64_t>(c.bytes.size() / 2));
    EXPECT_EQ(r.IdentifyStream(), c.identified);
    EXPECT_EQ(s->GetPos(), static_cast<int64_t>(c.bytes.size() / 2));
    EXPECT_EQ(r.ErrorCode, ok);
  }
}

// Hostile and broken files: each ends at once with an error code.
TEST(AsfReader, BrokenFilesEndWithAnError)
{
  // Nine reserved objects deep: a padding object wrapped in eight header extensions, inside a
  // header object. NestingLevel starts at 1 and each opened container adds one. So the header and
  // seven extensions deliver 8 start callbacks, and the eighth extension meets NestingLevel 9,
  // above MAXNESTING.
  std::string nested = AsfObject(kAsfPadding, "");
  for (int i = 0; i < 8; ++i)
    nested = AsfHeaderExtension({nested});
  const std::string content = AsfObject(kAsfContentDescription, "abc");
  struct Case {
    const char *name;
    std::string bytes;
    int32_t error;
    uint16_t severity;
    std::size_t callbacks;  // delivered before the walk stopped
  };
  // Sizes 0 and 23 are below the 24-byte header. A size of 28 claims 4 data bytes where only 3
  // remain. The padding sized 30 needs 6 bytes where its header object has 3 left. "abc" is
  // shorter than the header object's skip of 6. 10 trailing bytes can't hold a header. 0x10000001B
  // has high word 1 and low word 27: the padding is delivered, then ErrorCode is no longer ok.
  const Case cases[] = {
      {"object size 0", AsfObject(kAsfData, "", 0) + std::string(40, 'x'), BlockInvalidSize, SEVERITY_FATAL_ERROR, 0},
      {"object size 23", AsfObject(kAsfData, "", 23) + std::string(40, 'x'), BlockInvalidSize, SEVERITY_FATAL_ERROR,
       0},
      {"object past the end", AsfObject(kAsfData, "abc", 28), BlockInvalidSize, SEVERITY_FATAL_ERROR, 0},
      {"object past its container", AsfObject(kAsfHeader, std::string(6, '\0') + AsfObject(kAsfPadding, "abc", 30)),
       BlockInvalidSize, SEVERITY_FATAL_ERROR, 1},
      {"container too small for its fields", AsfObject(kAsfHeader, "abc"), BlockInvalidSize, SEVERITY_FATAL_ERROR, 0},
      {"header cut short", content + std::string(10, 'x'), BlockInvalidSize, SEVERITY_FATAL_ERROR, 2},
      {"size of 4 GiB or more", AsfObject(kAsfPadding, "abc", 0x10000001BLL) + content, Unsupported, SEVERITY_ERROR,
       2},
      {"nested nine deep", AsfHeaderObject({nested}), BlockInvalidNesting, SEVERITY_FATAL_ERROR, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.bytes);
    AsfRecorder r(s.get(), false);
    r.Parse();
    EXPECT_EQ(r.ErrorCode, c.error);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.back().severity, c.severity);
    EXPECT_EQ(r.log.size(), c.callbacks);
    EXPECT_FALSE(r.InProcess);
  }
}

TEST(AsfReader, RefusedSizeErrorStopsTheWalk)
{
  auto s = MakeStream(AsfObject(kAsfPadding, "abc", 0x10000001BLL) + AsfObject(kAsfPadding, "d"));
  AsfRecorder r(s.get(), false);
  // With the client refusing to go on, ReadHeader stops at the first header, before any callback.
  r.goOn = false;
  r.Parse();
  EXPECT_EQ(r.ErrorCode, Unsupported);
  EXPECT_TRUE(r.log.empty());
}

TEST(AsfReader, InterruptStopsTheWalk)
{
  const std::string file = SmallFile();
  // SmallFile delivers ten callbacks, so every index is tried. Whether the interrupt comes at a
  // start or an end, the interrupting callback is the last one logged.
  for (int at = 0; at < 10; ++at) {
    SCOPED_TRACE(at);
    auto s = MakeStream(file);
    AsfRecorder r(s.get(), true);
    r.interruptAt = at;
    r.Parse();
    EXPECT_EQ(r.ErrorCode, ok);
    EXPECT_EQ(r.log.size(), static_cast<std::size_t>(at + 1));
    EXPECT_FALSE(r.InProcess);
  }
}

TEST(AsfReader, ReservedTable)
{
  EXPECT_TRUE(readasf::IsReserved(asfutils::ASF_Header_Extension_Object));
  EXPECT_FALSE(readasf::IsReserved(asfutils::ASF_Content_Description_Object));
  EXPECT_EQ(readasf::GetGroupValue(asfutils::ASF_Timecode_Index_Object), readasf::ASF_ID_CONTAINER_OBJECT);
  // Both containers give their table skip whatever the data size. The data object, with -1 in the
  // table, and the padding object, which isn't reserved, give the size back.
  EXPECT_EQ(readasf::GetObjectSize(100, asfutils::ASF_Header_Object), 6);
  EXPECT_EQ(readasf::GetObjectSize(100, asfutils::ASF_Header_Extension_Object), 22);
  EXPECT_EQ(readasf::GetObjectSize(100, asfutils::ASF_Data_Object), 100);
  EXPECT_EQ(readasf::GetObjectSize(100, asfutils::ASF_Padding_Object), 100);
  TASFReader r(nullptr, false);
  EXPECT_EQ(r.getversion(), "1.9");
}

// A WMA file written by ffmpeg, when it is on this machine.
TEST(AsfReader, FileWrittenByFfmpeg)
{
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg not installed";
  char dir[] = "/tmp/qivasfXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/x.wma";
  const std::string cmd = "ffmpeg -loglevel error -f lavfi -i sine -t 1 -metadata title=Sine -metadata "
                          "artist=Tone \"" + path + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::system(("rm -rf " + std::string(dir)).c_str());
  auto s = MakeStream(bytes);
  AsfRecorder r(s.get(), true);
  r.readLimit = 4096;
  r.Parse();
  EXPECT_EQ(r.ErrorCode, ok);
  EXPECT_EQ(r.WarningCode, ok);
  // Gives the index of the first log line that begins with prefix, or -1.
  auto find = [&](const std::string &prefix) {
    for (std::size_t i = 0; i < r.log.size(); ++i)
      if (r.log[i].rfind(prefix, 0) == 0)
        return static_cast<int>(i);
    return -1;
  };
  const int header = find("start " + std::string(asfutils::ASF_Header_Object) + " 1 ");
  const int content = find("start " + std::string(asfutils::ASF_Content_Description_Object) + " 2 ");
  const int headerEnd = find("end " + std::string(asfutils::ASF_Header_Object) + " 1 ");
  const int data = find("start " + std::string(asfutils::ASF_Data_Object) + " 1 ");
  // The header comes first and encloses the content description, and the data object follows the
  // header's end.
  EXPECT_EQ(header, 0);
  EXPECT_GT(content, header);
  EXPECT_GT(headerEnd, content);
  EXPECT_GT(data, headerEnd);
  EXPECT_GE(find("start " + std::string(asfutils::ASF_File_Properties_Object) + " 2 "), 0);
  EXPECT_GE(find("start " + std::string(asfutils::ASF_Stream_Properties_Object) + " 2 "), 0);
  EXPECT_GE(find("start " + std::string(asfutils::ASF_Header_Extension_Object) + " 1 "), 0);
  EXPECT_EQ(r.log.back().rfind("end ", 0), 0u);
}

}  // namespace
}  // namespace qiv
