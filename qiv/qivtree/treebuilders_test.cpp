/*
 * Tests of the document trees built over containers. Each test opens a TDocumentTree over an
 * in-memory stream or a file, expands nodes with MakeChildren as the viewer does, and reads texts
 * with Bytes. It then compares a compact outline or a full dump with the shape expected for the
 * format. Outline and Dump walk the tree recursively; CheckAllBytes walks it breadth-first and
 * checks the bytes. A table of every kind of file pins the full tree, the root label and the
 * malformed flag. A last test builds files with command-line tools, when they are installed, and
 * compares every text with the bytes on disk.
 */
#include "qiv/qivtree/treebuilders.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/tools.h"
#include "testsupport/chunkfixtures.h"
#include "testsupport/containerfixtures.h"
#include "testsupport/imagefixtures.h"
#include "qiv/qivtree/treeopen.h"

namespace qiv {
namespace {

using chunkfixtures::Bytes;

// Expands node as a user does, then all below it, and gives "name#bytes" for
// each element: its text's size after '#', its element children in braces.
std::string Outline(TDocumentTree &tree, TTreeNode &node)
{
  // A text child adds "#length" directly after its element's name, with no comma.
  tree.MakeChildren(node);
  std::string out;
  for (TTreeNode &child : node.children) {
    if (child.nodeType == TEXT_NODE) {
      out += "#" + std::to_string(child.length);
      continue;
    }
    // Commas go only between siblings, never right after an opening brace.
    if (!out.empty() && out.back() != '{')
      out += ",";
    out += child.nodeName;
    // Children are made first so the outline can tell an element with element children, written in
    // braces, from one that only has a text. For example, "INFO{INAM#6,IART#3}" against "fmt #16".
    tree.MakeChildren(child);
    if (!child.children.empty() && child.children[0].nodeType != TEXT_NODE)
      out += "{" + Outline(tree, child) + "}";
    else
      out += Outline(tree, child);
  }
  return out;
}

std::unique_ptr<TDocumentTree> Open(const std::string &bytes)
{
  // Each call builds its own stream from the bytes, so every tree reads an independent copy.
  return std::make_unique<TDocumentTree>(imagefixtures::MakeStream(bytes));
}

std::string Str(const Bytes &b) { return std::string(b.begin(), b.end()); }

// The bytes a node shows.
std::string BytesOf(TDocumentTree &tree, const TTreeNode &node)
{
  std::string bytes;
  // A failed read is reported with the node's name, and the (possibly empty) result is still
  // returned.
  EXPECT_TRUE(tree.Bytes(node, bytes)) << node.nodeName;
  return bytes;
}

// The node reached from the root through the given child indexes, each
// expanded on the way.
TTreeNode &At(TDocumentTree &tree, std::initializer_list<std::size_t> path)
{
  // Path {0, 1, 0} means the root's first child, that child's second child, and that one's first
  // child.
  TTreeNode *node = &tree.Root();
  for (std::size_t i : path) {
    tree.MakeChildren(*node);
    // If the index is out of range, at() throws after this reports the failure, instead of reading
    // past the vector.
    EXPECT_LT(i, node->children.size()) << node->nodeName;
    node = &node->children.at(i);
  }
  return *node;
}

TEST(TreeBuilders, WaveFileNestsItsChunksUnderTheForm)
{
  auto tree = Open(Str(chunkfixtures::WaveFile()));
  ASSERT_TRUE(tree->Recognised());
  EXPECT_EQ(tree->Label(), "RIFF");
  EXPECT_FALSE(tree->Malformed());
  // The fmt, data and INFO chunks all belong to the WAVE form; INAM and IART sit inside the INFO
  // list.
  EXPECT_EQ(Outline(*tree, tree->Root()), "WAVE{fmt #16,data#4,INFO{INAM#6,IART#3}}");
  const TTreeNode &fmt = At(*tree, {0, 0});
  EXPECT_EQ(fmt.nodeName, "fmt ");
  // At {0, 0, 0} is the text of the fmt chunk; only its first four bytes are compared.
  EXPECT_EQ(BytesOf(*tree, At(*tree, {0, 0, 0})).substr(0, 4), std::string("\x01\x00\x01\x00", 4));
}

// Opening makes no node; expanding one makes its children only, and a text's
// bytes are read when they are asked for.
TEST(TreeBuilders, NodesAreMadeWhenExpanded)
{
  auto tree = Open(Str(chunkfixtures::WaveFile()));
  TTreeNode &root = tree->Root();
  // Right after opening, the root already knows it has children, though none is made yet.
  EXPECT_TRUE(root.hasChildren);
  EXPECT_TRUE(root.children.empty());
  tree->MakeChildren(root);
  ASSERT_EQ(root.children.size(), 1u);
  TTreeNode &wave = root.children[0];
  EXPECT_EQ(wave.nodeName, "WAVE");
  EXPECT_TRUE(wave.hasChildren);
  EXPECT_TRUE(wave.children.empty());
  tree->MakeChildren(wave);
  ASSERT_EQ(wave.children.size(), 3u);
  // The LIST knows it has members before they are made.
  EXPECT_TRUE(wave.children[2].hasChildren);
  EXPECT_TRUE(wave.children[2].children.empty());
  // {0, 1, 0} is the text of the data chunk, which holds four bytes.
  const TTreeNode &text = At(*tree, {0, 1, 0});
  EXPECT_EQ(text.nodeName, "#text");
  EXPECT_EQ(text.length, 4);
  EXPECT_EQ(BytesOf(*tree, text), "\x01\x02\x03\x04");
  // Made once: a second expansion changes nothing.
  tree->MakeChildren(wave);
  EXPECT_EQ(wave.children.size(), 3u);
}

// Bytes of a stream in a compound file lie in scattered sectors: the walk
// reads them through the sector chain.
TEST(TreeBuilders, OleStreamBytesAreReadThroughTheWalk)
{
  using containerfixtures::OleNode;
  // A 5000-byte pattern next to the short "hello", so both a small and a large stream are read
  // back through the walk.
  const std::string big = containerfixtures::Pattern(5000, 3);
  auto tree = Open(containerfixtures::BuildOle({OleNode{u"S", 1, "", {OleNode{u"T", 2, "hello", {}},
                                                                         OleNode{u"U", 2, big, {}}}}}).bytes);
  ASSERT_TRUE(tree->Recognised());
  EXPECT_EQ(tree->Label(), "OLE");
  EXPECT_EQ(Outline(*tree, tree->Root()), "S{T#5,U#5000}");
  EXPECT_EQ(BytesOf(*tree, At(*tree, {0, 0, 0})), "hello");
  EXPECT_EQ(BytesOf(*tree, At(*tree, {0, 1, 0})), big);
}

// A file cut after it was opened: its bytes are no longer there, and the
// viewer is told so rather than shown zeros.
TEST(TreeBuilders, BytesGoneFromTheFileAreReported)
{
  const std::string wave = Str(chunkfixtures::WaveFile());
  auto memory = imagefixtures::MakeStream(wave);
  TMemoryStream *stream = memory.get();
  TDocumentTree tree(std::move(memory));
  const TTreeNode &text = At(tree, {0, 0, 0});
  // Cutting the file to 20 bytes leaves the 12-byte RIFF header and the 8-byte fmt header, but
  // none of the fmt chunk's data.
  stream->Seek(20);
  stream->Truncate();
  // The output starts non-empty to prove that a failed read clears it.
  std::string bytes = "stale";
  EXPECT_FALSE(tree.Bytes(text, bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST(TreeBuilders, JpegGivesTheMarkersInOrder)
{
  auto tree = Open(imagefixtures::JpegFile(imagefixtures::SampleJpegParts()));
  ASSERT_TRUE(tree->Recognised());
  EXPECT_EQ(tree->Label(), "JPEG");
  // Markers are named by number. The scan's coded bytes between marker 218 and the last marker
  // form the "data" element.
  EXPECT_EQ(Outline(*tree, tree->Root()), "216,224#14,225#38,219#65,192#9,196#18,218#6,data#8,217");
}

TEST(TreeBuilders, TiffGivesOneElementPerEntryAndTheStrips)
{
  chunkfixtures::TiffBuilder tb(false);
  tb.Ifd();
  tb.Short(256, {2});
  tb.Short(257, {1});
  tb.Strips({"ab", "cde"});
  auto tree = Open(Str(tb.Build()));
  ASSERT_TRUE(tree->Recognised());
  EXPECT_EQ(tree->Label(), "TIFF");
  // A SHORT entry's text is 2 bytes and each two-strip LONG entry's text is 8. Each strip then
  // gets its own "data" element of 2 and 3 bytes.
  EXPECT_EQ(Outline(*tree, tree->Root()), "256#2,257#2,273#8,279#8,data#2,data#3");
  // {5, 0} is the text of the sixth element, the second strip.
  EXPECT_EQ(BytesOf(*tree, At(*tree, {5, 0})), "cde");
}

// A strip whose byte count claims nearly 2 GiB gets only the bytes the file has.
TEST(TreeBuilders, BlockTextIsBoundedByTheFile)
{
  chunkfixtures::TiffBuilder tb(false);
  tb.Ifd();
  const uint32_t at = tb.AddData(chunkfixtures::ToBytes("strip"));
  tb.Long(273, {at});
  // The strip's byte count claims 0x7FFFFFF0 bytes, far beyond the file.
  tb.Long(279, {0x7FFFFFF0});
  const std::string file = Str(tb.Build());
  auto tree = Open(file);
  ASSERT_TRUE(tree->Recognised());
  tree->MakeChildren(tree->Root());
  for (TTreeNode &element : tree->Root().children) {
    tree->MakeChildren(element);
    for (const TTreeNode &text : element.children)
      EXPECT_LE(BytesOf(*tree, text).size(), file.size() - at) << element.nodeName;
  }
}

TEST(TreeBuilders, BlockTextStopsAtTheCap)
{
  // A data chunk 10 bytes over MAX_NODE_TEXT, so its text must stop at the cap.
  const Bytes big(static_cast<std::size_t>(MAX_NODE_TEXT) + 10, 0x5A);
  auto tree = Open(Str(chunkfixtures::Group("RIFF", "WAVE", {chunkfixtures::Chunk("data", big, false)}, false)));
  ASSERT_TRUE(tree->Recognised());
  EXPECT_EQ(BytesOf(*tree, At(*tree, {0, 0, 0})).size(), static_cast<std::size_t>(MAX_NODE_TEXT));
}

TEST(TreeBuilders, OleStorageHoldsItsStream)
{
  using containerfixtures::OleNode;
  auto tree = Open(containerfixtures::BuildOle({OleNode{u"S", 1, "", {OleNode{u"T", 2, "hello", {}}}}}).bytes);
  ASSERT_TRUE(tree->Recognised());
  EXPECT_EQ(tree->Label(), "OLE");
  EXPECT_EQ(Outline(*tree, tree->Root()), "S{T#5}");
  EXPECT_EQ(BytesOf(*tree, At(*tree, {0, 0, 0})), "hello");
}

TEST(TreeBuilders, EveryOggPageIsAnElement)
{
  // Each page is "OggS", a zero version byte, the flags, 20 zero bytes, a segment count of one,
  // that segment's length, and then the payload.
  auto page = [](uint8_t flags, uint8_t length) {
    std::string p("OggS\0", 5);
    p += static_cast<char>(flags);
    p += std::string(20, '\0');
    p += '\x01';
    p += static_cast<char>(length);
    return p + std::string(length, 'x');
  };
  auto tree = Open(page(2, 30) + page(0, 7) + page(4, 5));
  ASSERT_TRUE(tree->Recognised());
  EXPECT_EQ(tree->Label(), "OggS");
  EXPECT_EQ(Outline(*tree, tree->Root()), "OggS#30,OggS#7,OggS#5");
}

TEST(TreeBuilders, PngKeepsItsChunksFlat)
{
  auto tree = Open(imagefixtures::PngFile(imagefixtures::SamplePngChunks()));
  ASSERT_TRUE(tree->Recognised());
  EXPECT_EQ(tree->Label(), "PNG");
  EXPECT_FALSE(tree->Malformed());
  tree->MakeChildren(tree->Root());
  std::string names;
  for (const TTreeNode &element : tree->Root().children)
    names += element.nodeName + " ";
  // PNG chunks are all leaves directly under the root, in file order.
  EXPECT_EQ(names, "IHDR tEXt iTXt zTXt IDAT IEND ");
}

TEST(TreeBuilders, IffFormsNestAndListsLeaveNoElement)
{
  using chunkfixtures::Chunk;
  using chunkfixtures::Group;
  // A FORM nested inside a FORM becomes a nested element.
  const Bytes file = Group("FORM", "AIFF", {Chunk("COMM", "abcd"), Group("FORM", "TEXT", {Chunk("NAME", "n")})});
  auto tree = Open(Str(file));
  ASSERT_TRUE(tree->Recognised());
  EXPECT_EQ(tree->Label(), "FORM");
  EXPECT_EQ(Outline(*tree, tree->Root()), "AIFF{COMM#4,TEXT{NAME#1}}");
  // A LIST around a FORM adds no element, so the outline starts at the inner form.
  auto list = Open(Str(Group("LIST", "AIFF", {Group("FORM", "AIFF", {Chunk("COMM", "ab")})})));
  ASSERT_TRUE(list->Recognised());
  EXPECT_EQ(Outline(*list, list->Root()), "AIFF{COMM#2}");
}

TEST(TreeBuilders, SwfAndAsfAreFlat)
{
  using namespace containerfixtures;
  // SWF tag 9 carries three bytes; the end tag 0 has none, so it shows no text.
  auto swf = Open(SwfMovie("FWS", 6, SwfBody(15, 100, 100, {{9, "abc"}, {0, ""}})));
  ASSERT_TRUE(swf->Recognised());
  EXPECT_EQ(swf->Label(), "SWF");
  EXPECT_EQ(Outline(*swf, swf->Root()), "9#3,0");
  auto asf = Open(AsfObject(kAsfHeader, AsfHeaderObject({})) + AsfObject(kAsfPadding, "xyz"));
  ASSERT_TRUE(asf->Recognised());
  EXPECT_EQ(asf->Label(), "ASF");
  // An ASF object is named by its GUID text, here the header object's.
  EXPECT_EQ(At(*asf, {0}).nodeName, kAsfHeader);
}

TEST(TreeBuilders, UnrecognisedFileGivesNoTree)
{
  // No builder recognises plain text, so the tree reports Unknown. Expanding its root is harmless
  // and makes nothing.
  auto tree = Open("just some text that no builder knows");
  EXPECT_FALSE(tree->Recognised());
  EXPECT_EQ(tree->Failure(), TOpenFailure::Unknown);
  tree->MakeChildren(tree->Root());
  EXPECT_TRUE(tree->Root().children.empty());
}

TEST(TreeBuilders, FilesThatGiveNoTreeSayWhy)
{
  // Empty input and a path that cannot be opened give different failures, and the latter keeps a
  // non-zero I/O error code.
  EXPECT_EQ(Open("")->Failure(), TOpenFailure::Empty);
  const auto missing = TDocumentTree::Open("/nonexistent-folder/file.wav");
  EXPECT_EQ(missing->Failure(), TOpenFailure::Unreadable);
  EXPECT_NE(missing->IOError(), 0);
}

TEST(TreeBuilders, DocumentErrorLeavesThroughTheOpen)
{
  // A qualified name with two colons makes the XML builder throw, and the exception is not caught
  // by the tree.
  EXPECT_THROW(Open("<?xml version=\"1.0\"?><a:b:c/>"), EDOMException);
}

// --- Every kind of file, fully expanded ---------------------------------

// FNV-1a of a node's bytes, so that a dump shows the bytes without holding them.
std::string Fingerprint(std::string_view bytes)
{
  // The 32-bit FNV offset basis and prime. Each byte is XORed in and then multiplied by the prime.
  uint32_t h = 2166136261u;
  for (const char c : bytes)
    h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  char text[9];
  // Eight hex digits plus the terminator fill the 9-character buffer.
  std::snprintf(text, sizeof text, "%08x", h);
  return text;
}

// The whole tree below node, every node expanded: "name(type)" per node, a
// text's size and fingerprint after '#', children in braces.
std::string Dump(TDocumentTree &tree, TTreeNode &node)
{
  // Unlike Outline, every node is listed with its numeric type, and every non-element node (a
  // text, an XML comment or instruction) is read and fingerprinted.
  tree.MakeChildren(node);
  std::string out;
  for (TTreeNode &child : node.children) {
    if (!out.empty())
      out += ",";
    out += child.nodeName + "(" + std::to_string(child.nodeType) + ")";
    if (child.nodeType != ELEMENT_NODE) {
      const std::string bytes = BytesOf(tree, child);
      out += "#" + std::to_string(bytes.size()) + ":" + Fingerprint(bytes);
    }
    tree.MakeChildren(child);
    if (!child.children.empty())
      out += "{" + Dump(tree, child) + "}";
  }
  return out;
}

struct TKindCase {
  const char *kind;
  std::string bytes;
  const char *tree;  // "<root label> <OK|MALFORMED>: " and the dump
};

// The frame is the 4-character id, the size as 32 bits with the highest byte first, two zero flag
// bytes, and then the data.
std::string Id3Frame(const std::string &id, const std::string &data)
{
  const auto n = static_cast<uint32_t>(data.size());
  return id + std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                          static_cast<char>(n), '\0', '\0'} + data;
}

std::vector<TKindCase> KindCases()
{
  using namespace chunkfixtures;
  using containerfixtures::OleNode;
  const std::string wave = Str(WaveFile());
  // The LIST declares only 8 bytes, its form type and the INAM id, so INAM's size and data and the
  // rest lie outside it. The expected dump ends at an empty INFO, drops the data chunk, and marks
  // the file malformed.
  const std::string listTooShort =
      Str(Group("RIFF", "WAVE",
                {Chunk("fmt ", "abcd", false), RawChunk("LIST", 8, ToBytes("INFOINAM"), false),
                 ToBytes(std::string_view("\x04\0\0\0TitlIART\x02\0\0\0Me", 18)), Chunk("data", "xy", false)},
                false));
  const std::string ogg = [] {
    auto page = [](uint8_t flags, uint8_t length) {
      std::string p("OggS\0", 5);
      p += static_cast<char>(flags);
      p += std::string(20, '\0');
      p += '\x01';
      p += static_cast<char>(length);
      // The payload letter depends on the length (30 gives 'e', 7 gives 'h', 5 gives 'f'), so each
      // page's fingerprint differs.
      return p + std::string(length, static_cast<char>('a' + length % 26));
    };
    return page(2, 30) + page(0, 7) + page(4, 5);
  }();
  chunkfixtures::TiffBuilder tiff(false);
  tiff.Ifd();
  tiff.Short(256, {2});
  tiff.Short(257, {1});
  tiff.Strips({"ab", "cde"});
  // A strip whose count runs far past the file. Expected are only the 273 and 279 entries, with no
  // "data" element, and the file marked malformed.
  chunkfixtures::TiffBuilder hugeStrip(false);
  hugeStrip.Ifd();
  hugeStrip.Long(273, {hugeStrip.AddData(ToBytes("strip"))});
  hugeStrip.Long(279, {0x7FFFFFF0});
  // The body is two frames (16 and 13 bytes) and 10 bytes of padding, 39 bytes in all. The size is
  // written as four 7-bit bytes, highest first: 0, 0, 0, 39.
  const std::string id3 = [] {
    const std::string body = Id3Frame("TIT2", std::string("\0Title", 6)) + Id3Frame("TPE1", std::string("\0Me", 3)) +
                             std::string(10, '\0');
    const auto n = static_cast<uint32_t>(body.size());
    return std::string("ID3\x03\0\0", 6) +
           std::string{static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
                       static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)} + body;
  }();
  using namespace containerfixtures;
  // One row per kind of file: its name, its bytes, and the expected label, flag and dump. Cut or
  // inconsistent variants sit next to each sound file and are expected to be marked malformed.
  return {
      {"wave", wave,
       "RIFF OK: WAVE(1){fmt (1){#text(3)#16:5c2dbf80},data(1){#text(3)#4:5734a87d},"
       "INFO(1){INAM(1){#text(3)#6:a36eed0b},IART(1){#text(3)#3:4cb28a45}}}"},
      {"rifx", Str(WaveFile(true)),
       "RIFF OK: WAVE(1){fmt (1){#text(3)#16:b05814ea},data(1){#text(3)#4:5734a87d},"
       "INFO(1){INAM(1){#text(3)#6:a36eed0b},IART(1){#text(3)#3:4cb28a45}}}"},
      {"wave cut short", wave.substr(0, wave.size() - 7),
       "RIFF MALFORMED: WAVE(1){fmt (1){#text(3)#16:5c2dbf80},data(1){#text(3)#4:5734a87d},"
       "INFO(1){INAM(1){#text(3)#6:a36eed0b}}}"},
      {"list declared too short", listTooShort,
       "RIFF MALFORMED: WAVE(1){fmt (1){#text(3)#4:ce3479bd},INFO(1)}"},
      {"riff nested lists", Str(Group("RIFF", "AVI ", {Group("LIST", "hdrl", {Chunk("avih", "0123", false),
                                  Group("LIST", "strl", {Chunk("strh", "s", false)}, false)}, false),
                                  Group("LIST", "movi", {}, false), Chunk("idx1", "", false)}, false)),
       "RIFF OK: AVI (1){hdrl(1){avih(1){#text(3)#4:cd1415b1},strl(1){strh(1){#text(3)#1:f60c4582}}},"
       "movi(1),idx1(1)}"},
      {"iff forms and lists",
       Str(Group("FORM", "AIFF", {Chunk("COMM", "abcd"), Group("LIST", "PROP", {Chunk("NAME", "n")}),
                                  Group("FORM", "TEXT", {Chunk("NAME", "nm"), Chunk("ANNO", "")})})),
       "FORM MALFORMED: AIFF(1){COMM(1){#text(3)#4:ce3479bd},NAME(1){#text(3)#1:eb0c3431},"
       "TEXT(1){NAME(1){#text(3)#2:60366cd4},ANNO(1)}}"},
      {"iff cat", Str(Group("CAT ", "ILBM", {Group("FORM", "ILBM", {Chunk("BMHD", "12")}),
                                               Group("FORM", "ILBM", {Chunk("BODY", "345")})})),
       "FORM OK: ILBM(1){BMHD(1){#text(3)#2:1deb2d6a}},ILBM(1){BODY(1){#text(3)#3:425a79d5}}"},
      {"png", imagefixtures::PngFile(imagefixtures::SamplePngChunks()),
       "PNG OK: IHDR(1){#text(3)#13:56e613e7},tEXt(1){#text(3)#18:31f353da},"
       "iTXt(1){#text(3)#51:34442c4d},zTXt(1){#text(3)#38:cd75a169},IDAT(1){#text(3)#17:7c318a9f},"
       "IEND(1)"},
      {"png bad crc",
       [] {
         std::string p = imagefixtures::PngFile(imagefixtures::SamplePngChunks());
         // Offset 8 + 8 + 13 is the first CRC byte of IHDR, after the signature, the length and
         // type, and the 13 data bytes. The expected tree and flag stay the same as for the sound
         // file.
         p[8 + 8 + 13] ^= 0x55;
         return p;
       }(),
       "PNG OK: IHDR(1){#text(3)#13:56e613e7},tEXt(1){#text(3)#18:31f353da},"
       "iTXt(1){#text(3)#51:34442c4d},zTXt(1){#text(3)#38:cd75a169},IDAT(1){#text(3)#17:7c318a9f},"
       "IEND(1)"},
      {"jpeg", imagefixtures::JpegFile(imagefixtures::SampleJpegParts()),
       "JPEG OK: 216(1),224(1){#text(3)#14:99f011a7},225(1){#text(3)#38:a920ebad},"
       "219(1){#text(3)#65:4f52185f},192(1){#text(3)#9:17180748},196(1){#text(3)#18:950398ba},"
       "218(1){#text(3)#6:b01a9ef0},data(1){#text(3)#8:c9a98883},217(1)"},
      {"tiff", Str(tiff.Build()),
       "TIFF OK: 256(1){#text(3)#2:5d7b8c9f},257(1){#text(3)#2:eb741d64},273(1){#text(3)#8:a5e2f007},"
       "279(1){#text(3)#8:661f7274},data(1){#text(3)#2:4d2505ca},data(1){#text(3)#3:e97c7d25}"},
      {"tiff strip past the end", Str(hugeStrip.Build()),
       "TIFF MALFORMED: 273(1){#text(3)#4:ccf7ed9d},279(1){#text(3)#4:ac7ed986}"},
      {"ole", BuildOle({OleNode{u"S", 1, "", {OleNode{u"T", 2, "hello", {}}, OleNode{u"U", 2, Pattern(5000, 3), {}}}},
                        OleNode{u"V", 2, Pattern(70, 9), {}}}).bytes,
       "OLE OK: S(1){T(1){#text(3)#5:4f9f2cab},U(1){#text(3)#5000:dd58e049}},V(1){#text(3)#70:fbbe8f34}"},
      {"asf content description", AsfObject(kAsfHeader, AsfHeaderObject({AsfObject(kAsfContentDescription,
                                                                 AsfContentDescription({"T", "A", "", "", ""}))})) +
                  AsfObject(kAsfPadding, "xyz"),
       "ASF MALFORMED: 75B22630-668E-11CF-A6D9-00AA0062CE6C(1){#text(3)#102:9987a002}"},
      {"asf", AsfObject(kAsfHeader, AsfHeaderObject({})) + AsfObject(kAsfPadding, "xyz"),
       "ASF MALFORMED: 75B22630-668E-11CF-A6D9-00AA0062CE6C(1){#text(3)#30:4362a778}"},
      {"asf cut short", (AsfObject(kAsfHeader, AsfHeaderObject({})) + AsfObject(kAsfPadding, "xyz", 100)),
       "ASF MALFORMED: 75B22630-668E-11CF-A6D9-00AA0062CE6C(1){#text(3)#30:4362a778}"},
      {"swf", SwfMovie("FWS", 6, SwfBody(15, 100, 100, {{9, "abc"}, {1, ""}, {0, ""}})),
       "SWF OK: 9(1){#text(3)#3:1a47e90b},1(1),0(1)"},
      {"ogg", ogg,
       "OggS OK: OggS(1){#text(3)#30:c1d1fa53},OggS(1){#text(3)#7:885ffecf},"
       "OggS(1){#text(3)#5:0ee9eb89}"},
      {"xml", "<?xml version=\"1.0\"?><!-- c --><root a=\"1\"><x>text</x><y b=\"2\"/><![CDATA[cd]]></root>",
       "XML OK: xml(7)#13:08168391,#comment(8)#3:94923cdc,root(1){x(1){#text(3)#4:bde64e3e},y(1)}"},
      {"id3", id3,
       "ID3V2 OK: ID3(1){#text(3)#7:958003a3},TIT2(1){#text(3)#8:e9337c7f},TPE1(1){#text(3)#5:61b76bf1}"},
  };
}

// Opening any kind of file gives, once every node is expanded, the tree the
// builders have always given.
TEST(TreeBuilders, ExpandedTreesOfEveryKind)
{
  for (const TKindCase &c : KindCases()) {
    auto tree = Open(c.bytes);
    ASSERT_TRUE(tree->Recognised()) << c.kind;
    // The label and the malformed flag are joined to the dump, so one comparison covers all three.
    const std::string got = tree->Label() + (tree->Malformed() ? " MALFORMED: " : " OK: ") + Dump(*tree, tree->Root());
    EXPECT_EQ(got, c.tree) << c.kind;
  }
}

// --- Files made by Debian tools ----------------------------------------

using fixture::OnPath;
using fixture::RunTool;

std::string ReadFile(const std::string &path)
{
  // The whole file is read in binary, so the offsets of the texts index straight into it.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Expands every node of a file opened from disk, as far as budget nodes, and
// checks that each text shows the bytes the file holds where its block lies.
// The names of the first level, space-separated.
std::string CheckAllBytes(TDocumentTree &tree, const std::string &file, std::size_t budget)
{
  // The first level's names are collected before the walk for the caller's prefix check.
  tree.MakeChildren(tree.Root());
  std::string names;
  for (const TTreeNode &child : tree.Root().children)
    names += child.nodeName + " ";
  // A breadth-first queue of node pointers. Children are never resized once made, so the pointers
  // stay valid while the queue grows.
  std::vector<TTreeNode *> pending{&tree.Root()};
  // The budget caps the expanded nodes at budget, so large files stay quick.
  for (std::size_t done = 0; done < pending.size() && done < budget; ++done) {
    TTreeNode &node = *pending[done];
    tree.MakeChildren(node);
    for (TTreeNode &child : node.children) {
      pending.push_back(&child);
      if (child.nodeType != TEXT_NODE)
        continue;
      std::string bytes;
      EXPECT_TRUE(tree.Bytes(child, bytes)) << node.nodeName;
      // Texts read only through a walk have offset -1 and are checked only for being read. The
      // others must equal the file's bytes at their offset.
      if (child.offset >= 0) {
        EXPECT_EQ(bytes, file.substr(static_cast<std::size_t>(child.offset), static_cast<std::size_t>(child.length)))
            << node.nodeName << " at " << child.offset;
      }
    }
  }
  return names;
}

TEST(TreeBuilders, FilesMadeByDebianTools)
{
  // If any one of the tools is missing, the whole test is skipped.
  for (const char *tool : {"sox", "convert", "oggenc", "ffmpeg"})
    if (!OnPath(tool))
      GTEST_SKIP() << tool << " is not installed";
  char dirTemplate[] = "/tmp/qivtreeXXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const std::string wav = dir + "/tone.wav";
  // A 0.2-second 440 Hz tone, 8000 Hz, mono, 16-bit. It is the first case's file and also oggenc's
  // input.
  ASSERT_TRUE(RunTool("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "0.2", "sine", "440"}));
  const std::string ffmpegVideo = "testsrc=duration=0.4:size=32x32:rate=10";
  const struct {
    const char *name;
    std::string program;
    std::vector<std::string> args;
    const char *label;
    const char *firstLevel;  // the start of the first level's names
  } cases[] = {
      {"tone.wav", "", {}, "RIFF", "WAVE "},
      {"red.png", "convert", {"-size", "8x8", "xc:red", dir + "/red.png"}, "PNG", "IHDR "},
      {"red.jpg", "convert", {"-size", "8x8", "xc:red", dir + "/red.jpg"}, "JPEG", "216 "},
      {"red.tif", "convert", {"-size", "8x8", "xc:red", dir + "/red.tif"}, "TIFF", "256 "},
      {"tone.ogg", "oggenc", {"-Q", "-o", dir + "/tone.ogg", wav}, "OggS", "OggS OggS "},
      {"clip.avi", "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", ffmpegVideo, "-c:v", "mjpeg", dir + "/clip.avi"},
       "RIFF", "AVI  "},
      {"clip.wmv", "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", ffmpegVideo, "-c:v", "wmv2", dir + "/clip.wmv"},
       "ASF", "75B22630-668E-11CF-A6D9-00AA0062CE6C "},
  };
  for (const auto &c : cases) {
    const std::string path = dir + "/" + c.name;
    // tone.wav has no program, since sox already made it above.
    if (!c.program.empty()) {
      ASSERT_TRUE(RunTool(c.program, c.args)) << c.name;
    }
    const auto tree = TDocumentTree::Open(path);
    ASSERT_TRUE(tree->Recognised()) << c.name;
    EXPECT_EQ(tree->Label(), c.label) << c.name;
    // A malformed flag is reported together with the error code the walk kept.
    EXPECT_FALSE(tree->Malformed()) << c.name << " error " << tree->Error().code;
    // rfind from position 0 tests for a prefix. "AVI  " is the form type "AVI " followed by the
    // separating space.
    EXPECT_EQ(CheckAllBytes(*tree, ReadFile(path), 2000).rfind(c.firstLevel, 0), 0u) << c.name;
  }
  // The folder is removed only when every case passed, since a failed assertion returns earlier.
  std::filesystem::remove_all(dir);
}

TEST(TreeBuilders, NodeTypeNames)
{
  // Types 1 and 12 are the ends of the table; 0 and 13 fall on either side of it.
  EXPECT_EQ(NodeTypeToString(1), "ELEMENT_NODE");
  EXPECT_EQ(NodeTypeToString(3), "TEXT_NODE");
  EXPECT_EQ(NodeTypeToString(12), "NOTATION_NODE");
  EXPECT_EQ(NodeTypeToString(0), "UNKNOWN");
  EXPECT_EQ(NodeTypeToString(13), "UNKNOWN");
}

}  // namespace
}  // namespace qiv
