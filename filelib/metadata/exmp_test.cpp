/*
 * Checks the embedded XMP scan in two ways. ExmpScanStream is fed byte strings built in memory:
 * packets made of a fixed header, a title body and a trailer, placed among generated binary bytes.
 * The store's open, readinfo, getmetadata and close sequence is run on files in a temporary
 * folder. The cases cover where a packet lies, chunk boundaries, the size limit, headers that must
 * be passed over, and UTF-16 packets in both byte orders with and without a byte-order mark. One
 * test builds JPEG files with ImageMagick and is skipped where the convert command is missing.
 */
#include "filelib/metadata/exmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "testsupport/xmptest.h"

namespace qiv {
namespace {

using xmptest::Description;
using xmptest::NS_ALL;
using xmptest::Packet;

const std::string HEADER = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
const std::string TRAILER = "<?xpacket end=\"w\"?>";

// A minimal XMP document whose only property is an x-default dc:title, so the store tests can
// check the title field after reading.
std::string Body(const std::string &title)
{
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title +
                         "</rdf:li></rdf:Alt></dc:title>",
                     NS_ALL) +
         "</rdf:RDF></x:xmpmeta>";
}

// The bytes vary with position but never begin a wrapper. For example, i = 0 gives 7 and i = 1
// gives 131 + 7 = 138, so the scan finds nothing in them.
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

// One scan case: the input bytes and the status and content ExmpScanStream must return. The name
// also names the test instance.
struct ScanCase {
  const char *name;
  std::string file;
  int status;
  std::string content;
};

// The case's name, for test listings.
void PrintTo(const ScanCase &c, std::ostream *os) { *os << c.name; }

class ExmpScan : public testing::TestWithParam<ScanCase> {};

// The bytes are written into a memory stream, which is then rewound, because the scan starts at
// the stream's current position.
TEST_P(ExmpScan, FindsTheFirstPacket)
{
  TMemoryStream in(0, 0);
  in.Write(GetParam().file.data(), GetParam().file.size());
  in.Seek(0);
  TEmbeddedPacket found = ExmpScanStream(in);
  EXPECT_EQ(found.status, GetParam().status);
  EXPECT_EQ(found.content, GetParam().content);
}

// Each expected content is the exact byte string between header and trailer. HeaderAcrossChunks
// starts the header 7 bytes before offset 65536, and TrailerAcrossChunks starts the trailer 3
// bytes before it. LargestPacket holds exactly EXMP_MAX_PACKET_SIZE (4 << 20 = 4194304) bytes and
// is accepted; one byte more is refused with no content, with or without a trailer. A cut inside
// the header or trailer, or empty input, gives no content, while a missing trailer keeps what was
// read.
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

// UTF-16 bytes of ASCII or BMP text in either byte order.
std::string UTF16(std::u16string_view text, bool bigendian)
{
  // Each code unit goes out as its high byte (c >> 8) and its low byte. For example, '<' (U+003C)
  // gives 00 3C big-endian and 3C 00 little-endian.
  std::string out;
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigendian ? hi : lo;
    out += bigendian ? lo : hi;
  }
  return out;
}

// One header carries a byte-order mark in its begin value and the other an empty value. The body
// mixes ASCII with characters beyond it, two of them above U+00FF, where the two byte-order
// readings differ.
constexpr std::u16string_view WIDE_HEADER = u"<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
constexpr std::u16string_view WIDE_HEADER_NO_MARK = u"<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
constexpr std::u16string_view WIDE_BODY = u"<a>\u0141\u00F3d\u017A</a>";
constexpr std::u16string_view WIDE_TRAILER = u"<?xpacket end=\"w\"?>";

std::string WidePacket(bool bigendian, bool mark)
{
  return UTF16(mark ? WIDE_HEADER : WIDE_HEADER_NO_MARK, bigendian) + UTF16(WIDE_BODY, bigendian) +
         UTF16(WIDE_TRAILER, bigendian);
}

// Packets in UTF-16 are found in either byte order, with or without the mark,
// also beside a zero byte, where both byte orders fit and the mark decides.
TEST(ExmpScanWide, FindsUTF16Packets)
{
  struct Case {
    const char *name;
    std::string file;
    int32_t encoding;
  };
  const std::string zero(1, '\0');
  // The zero byte before and after the packet lets it align either way. The lone "x" puts a
  // mark-less packet at an odd offset, and Junk(65536 - 11) puts the wide header 11 bytes before
  // offset 65536.
  const Case cases[] = {
      {"big-endian", Junk(101) + WidePacket(true, true) + Junk(50), CHAR_ENCODING_UTF16BE},
      {"little-endian", Junk(101) + WidePacket(false, true) + Junk(50), CHAR_ENCODING_UTF16LE},
      {"big-endian beside zero bytes", Junk(9) + zero + WidePacket(true, true) + zero, CHAR_ENCODING_UTF16BE},
      {"little-endian beside zero bytes", Junk(9) + zero + WidePacket(false, true) + zero, CHAR_ENCODING_UTF16LE},
      {"big-endian without mark", "x" + WidePacket(true, false), CHAR_ENCODING_UTF16BE},
      {"little-endian without mark", "x" + WidePacket(false, false), CHAR_ENCODING_UTF16LE},
      {"across chunks", Junk(65536 - 11) + WidePacket(false, true), CHAR_ENCODING_UTF16LE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream in(0, 0);
    in.Write(c.file.data(), c.file.size());
    in.Seek(0);
    TEmbeddedPacket found = ExmpScanStream(in);
    EXPECT_EQ(found.status, FILE_STATUS_OK);
    EXPECT_EQ(found.encoding, c.encoding);
    // The expected content is the body in the byte order the scan reported.
    EXPECT_EQ(found.content, UTF16(WIDE_BODY, c.encoding == CHAR_ENCODING_UTF16BE));
  }
  // A wide header without the packet identifier is passed over.
  const std::string noid = UTF16(u"<?xpacket begin=\"\" ?>x", false) + WidePacket(true, true);
  TMemoryStream in(0, 0);
  in.Write(noid.data(), noid.size());
  in.Seek(0);
  // The id-less header is little-endian and the packet after it is big-endian, so a big-endian
  // result shows that the first header was skipped.
  EXPECT_EQ(ExmpScanStream(in).encoding, CHAR_ENCODING_UTF16BE);
}

class ExmpStore : public xmptest::TempFolder {
protected:
  // Runs the store's whole sequence on a file written to the temporary folder and returns the
  // readinfo status. The title comes from getmetadata, so it shows what readinfo stored even when
  // that status is not OK.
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
  // Without a trailer the status is not OK, yet the title of the partial packet is stored.
  EXPECT_EQ(Read(Junk(30) + HEADER + Body("A"), title), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(title, "A");
}

TEST_F(ExmpStore, NoPacketAndHugePacket)
{
  std::string title;
  EXPECT_EQ(Read(Junk(1000), title), FILE_STATUS_NOTTYPE);
  // Body plus EXMP_MAX_PACKET_SIZE spaces takes the content past the limit, so nothing is stored
  // and the title stays empty.
  EXPECT_EQ(Read(HEADER + Body("A") + std::string(EXMP_MAX_PACKET_SIZE, ' ') + TRAILER, title),
            FILE_STATUS_TOOLONG);
  EXPECT_EQ(title, "");
}

TEST_F(ExmpStore, AMissingFileHasNoHandle)
{
  EXPECT_EQ(exmp_open(dir + "missing", FILE_OPEN_FLAGS_READ), nullptr);
}

// JPEG files made by ImageMagick with a UTF-16 packet in either byte order:
// the title is found, characters beyond ISO-8859-1 included.
TEST_F(ExmpStore, ReadsUTF16PacketsOfImageMagickFiles)
{
  // Runs a shell command with its output discarded; true only for exit status 0.
  auto run = [](const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
  if (!run("convert -version"))
    GTEST_SKIP() << "ImageMagick is not installed";
  const std::u16string title = u"Wide \u0141\u00F3d\u017A";
  const std::u16string packet =
      std::u16string(WIDE_HEADER) +
      u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      u"<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
      u"<rdf:li xml:lang=\"x-default\">" +
      title + u"</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>" + std::u16string(WIDE_TRAILER);
  // An 8x8 red PNG is the image each JPEG is made from.
  ASSERT_TRUE(run("convert -size 8x8 xc:red '" + dir + "in.png'"));
  for (bool bigendian : {true, false}) {
    SCOPED_TRACE(bigendian ? "big-endian" : "little-endian");
    Write("packet.xmp", UTF16(packet, bigendian));
    // convert embeds the UTF-16 file as the JPEG's XMP profile, so the scan has to find the packet
    // among the JPEG bytes.
    ASSERT_TRUE(run("convert '" + dir + "in.png' -profile 'XMP:" + dir + "packet.xmp' '" + dir + "made.jpg'"));
    tdhandle fdh = exmp_open(dir + "made.jpg", FILE_OPEN_FLAGS_READ);
    ASSERT_NE(fdh, nullptr);
    EXPECT_EQ(exmp_readinfo(fdh), FILE_STATUS_OK);
    // The title arrives as UTF-8 whichever byte order the packet had.
    EXPECT_EQ(fdh->metadata.data[FILE_METADATA_TITLE_INDEX], "Wide \xC5\x81\xC3\xB3" "d\xC5\xBA");
    EXPECT_EQ(exmp_close(fdh), FILE_STATUS_OK);
  }
}

}  // namespace
}  // namespace qiv
