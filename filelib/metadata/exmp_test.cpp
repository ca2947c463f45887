#include "filelib/metadata/exmp.h"

#include <gtest/gtest.h>

#include <string>

#include "filelib/metadata/xmptest.h"

namespace qiv {
namespace {

using xmptest::Description;
using xmptest::NS_ALL;
using xmptest::Packet;

const std::string HEADER = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
const std::string TRAILER = "<?xpacket end=\"w\"?>";

std::string Body(const std::string &title)
{
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title +
                         "</rdf:li></rdf:Alt></dc:title>",
                     NS_ALL) +
         "</rdf:RDF></x:xmpmeta>";
}

std::string Junk(std::size_t n)
{
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += static_cast<char>((i * 131 + 7) % 251);  // binary bytes, no '<'
  for (char &c : s)
    if (c == '<')
      c = 'x';
  return s;
}

struct ScanCase {
  const char *name;
  std::string file;
  int status;
  std::string content;
};

class ExmpScan : public testing::TestWithParam<ScanCase> {};

TEST_P(ExmpScan, FindsTheFirstPacket)
{
  TMemoryStream in(0, 0);
  in.Write(GetParam().file.data(), GetParam().file.size());
  in.Seek(0);
  TEmbeddedPacket found = ExmpScanStream(in);
  EXPECT_EQ(found.status, GetParam().status);
  EXPECT_EQ(found.content, GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExmpScan,
    testing::Values(
        ScanCase{"InTheMiddle", Junk(5000) + HEADER + Body("A") + TRAILER + Junk(5000), FILE_STATUS_OK, Body("A")},
        ScanCase{"AtTheStart", HEADER + "x" + TRAILER, FILE_STATUS_OK, "x"},
        ScanCase{"None", Junk(200000), FILE_STATUS_NOTTYPE, ""},
        ScanCase{"Empty", "", FILE_STATUS_NOTTYPE, ""},
        ScanCase{"OnlyTheFirstOfTwo", HEADER + "1" + TRAILER + HEADER + "2" + TRAILER, FILE_STATUS_OK, "1"},
        ScanCase{"HeaderWithoutIdSkipped",
                 "<?xpacket begin=\"\" ?>skipped" + HEADER + "taken" + TRAILER, FILE_STATUS_OK, "taken"},
        ScanCase{"HeaderNotUtf8Skipped",
                 "<?xpacket begin=\"\xFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>no" + HEADER + "yes" + TRAILER,
                 FILE_STATUS_OK, "yes"},
        ScanCase{"WithoutTrailer", Junk(10) + HEADER + "<a>rest</a>", FILE_STATUS_NOTTYPE, "<a>rest</a>"},
        ScanCase{"EndsInTheHeader", Junk(10) + "<?xpacket begin=\"\" id=\"W5M0Mp", FILE_STATUS_NOTTYPE, ""},
        ScanCase{"EndsInTheTrailer", HEADER + "x<?xpacket end=\"w\"", FILE_STATUS_NOTTYPE, ""},
        // The wrapper and the trailer straddle the chunks the scan reads.
        ScanCase{"HeaderAcrossChunks", Junk(65536 - 7) + HEADER + "x" + TRAILER, FILE_STATUS_OK, "x"},
        ScanCase{"TrailerAcrossChunks", Junk(100) + HEADER + std::string(65536 - 100 - HEADER.size() - 3, 'y') +
                                            TRAILER,
                 FILE_STATUS_OK, std::string(65536 - 100 - HEADER.size() - 3, 'y')},
        ScanCase{"LargestPacket", HEADER + std::string(EXMP_MAX_PACKET_SIZE, 'p') + TRAILER, FILE_STATUS_OK,
                 std::string(EXMP_MAX_PACKET_SIZE, 'p')},
        ScanCase{"HugePacketRefused", HEADER + std::string(EXMP_MAX_PACKET_SIZE + 1, 'p') + TRAILER,
                 FILE_STATUS_TOOLONG, ""},
        ScanCase{"HugePacketWithoutTrailerRefused", HEADER + std::string(EXMP_MAX_PACKET_SIZE + 1, 'p'),
                 FILE_STATUS_TOOLONG, ""}),
    [](const testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

class ExmpStore : public xmptest::TempFolder {
protected:
  int Read(const std::string &bytes, std::string &title)
  {
    Write("file.bin", bytes);
    tdhandle fdh = exmp_open(dir + "file.bin", FILE_OPEN_FLAGS_READ);
    EXPECT_NE(fdh, nullptr);
    int result = exmp_readinfo(fdh);
    tmetadata md;
    EXPECT_EQ(exmp_getmetadata(fdh, md), FILE_STATUS_OK);
    title = md.data[FILE_METADATA_TITLE_INDEX];
    EXPECT_EQ(exmp_close(fdh), FILE_STATUS_OK);
    return result;
  }
};

TEST_F(ExmpStore, ReadsThePacketOfAFile)
{
  std::string title;
  EXPECT_EQ(Read(Junk(3000) + HEADER + Body("Caf\xC3\xA9") + TRAILER + Junk(3000), title), FILE_STATUS_OK);
  EXPECT_EQ(title, "Caf\xC3\xA9");
}

TEST_F(ExmpStore, APacketWithoutTrailerIsReadButNotTaken)
{
  std::string title;
  EXPECT_EQ(Read(Junk(30) + HEADER + Body("A"), title), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(title, "A");
}

TEST_F(ExmpStore, NoPacketAndHugePacket)
{
  std::string title;
  EXPECT_EQ(Read(Junk(1000), title), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(Read(HEADER + Body("A") + std::string(EXMP_MAX_PACKET_SIZE, ' ') + TRAILER, title),
            FILE_STATUS_TOOLONG);
  EXPECT_EQ(title, "");
}

TEST_F(ExmpStore, AMissingFileHasNoHandle)
{
  EXPECT_EQ(exmp_open(dir + "missing", FILE_OPEN_FLAGS_READ), nullptr);
}

}  // namespace
}  // namespace qiv
