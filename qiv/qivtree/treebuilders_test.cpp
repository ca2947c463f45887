#include "qiv/qivtree/treebuilders.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/chunkfixtures.h"
#include "testsupport/containerfixtures.h"
#include "testsupport/imagefixtures.h"
#include "qiv/qivtree/treeopen.h"

namespace qiv {
namespace {

using chunkfixtures::Bytes;

// The tree below node as "name#bytes{children}": an element's text child
// shows as #<its size>, its element children in braces.
std::string Outline(const TDOMNode *node)
{
  std::string out;
  for (const TDOMNode *child : node->childNodes) {
    if (child->nodeType() == TEXT_NODE) {
      out += "#" + std::to_string(child->nodeValue.size());
      continue;
    }
    if (!out.empty() && out.back() != '{')
      out += ",";
    out += child->nodeName;
    if (child->childNodes.length() > 0 && child->childNodes.item(0)->nodeType() != TEXT_NODE)
      out += "{" + Outline(child) + "}";
    else
      out += Outline(child);
  }
  return out;
}

TOpenedTree Open(const std::string &bytes)
{
  // The document holds copies of the data, so the stream may go first.
  auto stream = imagefixtures::MakeStream(bytes);
  return BuildDocumentTree(*stream);
}

std::string Str(const Bytes &b) { return std::string(b.begin(), b.end()); }

TEST(TreeBuilders, WaveFileNestsItsChunksUnderTheForm)
{
  TOpenedTree tree = Open(Str(chunkfixtures::WaveFile()));
  ASSERT_NE(tree.reader, nullptr);
  EXPECT_EQ(tree.label, "RIFF");
  EXPECT_FALSE(tree.malformed);
  EXPECT_EQ(Outline(tree.root), "WAVE{fmt #16,data#4,INFO{INAM#6,IART#3}}");
  const TDOMNode *fmt = tree.root->childNodes.item(0)->childNodes.item(0);
  EXPECT_EQ(fmt->nodeName, "fmt ");
  EXPECT_EQ(fmt->childNodes.item(0)->nodeValue.substr(0, 4), std::string("\x01\x00\x01\x00", 4));
}

TEST(TreeBuilders, JpegGivesTheMarkersInOrder)
{
  TOpenedTree tree = Open(imagefixtures::JpegFile(imagefixtures::SampleJpegParts()));
  ASSERT_NE(tree.reader, nullptr);
  EXPECT_EQ(tree.label, "JPEG");
  EXPECT_EQ(Outline(tree.root), "216,224#14,225#38,219#65,192#9,196#18,218#6,data#8,217");
}

TEST(TreeBuilders, TiffGivesOneElementPerEntryAndTheStrips)
{
  chunkfixtures::TiffBuilder tb(false);
  tb.Ifd();
  tb.Short(256, {2});
  tb.Short(257, {1});
  tb.Strips({"ab", "cde"});
  TOpenedTree tree = Open(Str(tb.Build()));
  ASSERT_NE(tree.reader, nullptr);
  EXPECT_EQ(tree.label, "TIFF");
  EXPECT_EQ(Outline(tree.root), "256#2,257#2,273#8,279#8,data#2,data#3");
}

// A strip whose byte count claims nearly 2 GiB gets only the bytes the file has.
TEST(TreeBuilders, BlockTextIsBoundedByTheFile)
{
  chunkfixtures::TiffBuilder tb(false);
  tb.Ifd();
  const uint32_t at = tb.AddData(chunkfixtures::ToBytes("strip"));
  tb.Long(273, {at});
  tb.Long(279, {0x7FFFFFF0});
  const std::string file = Str(tb.Build());
  TOpenedTree tree = Open(file);
  ASSERT_NE(tree.reader, nullptr);
  for (const TDOMNode *element : tree.root->childNodes)
    for (const TDOMNode *text : element->childNodes)
      EXPECT_LE(text->nodeValue.size(), file.size() - at) << element->nodeName;
}

TEST(TreeBuilders, BlockTextStopsAtTheCap)
{
  const Bytes big(static_cast<std::size_t>(MAX_NODE_TEXT) + 10, 0x5A);
  TOpenedTree tree = Open(Str(chunkfixtures::Group("RIFF", "WAVE", {chunkfixtures::Chunk("data", big, false)}, false)));
  ASSERT_NE(tree.reader, nullptr);
  const TDOMNode *data = tree.root->childNodes.item(0)->childNodes.item(0);
  ASSERT_EQ(data->childNodes.length(), 1u);
  EXPECT_EQ(data->childNodes.item(0)->nodeValue.size(), static_cast<std::size_t>(MAX_NODE_TEXT));
}

TEST(TreeBuilders, OleStorageHoldsItsStream)
{
  using containerfixtures::OleNode;
  TOpenedTree tree = Open(containerfixtures::BuildOle({OleNode{u"S", 1, "", {OleNode{u"T", 2, "hello", {}}}}}).bytes);
  ASSERT_NE(tree.reader, nullptr);
  EXPECT_EQ(tree.label, "OLE");
  EXPECT_EQ(Outline(tree.root), "S{T#5}");
  EXPECT_EQ(tree.root->childNodes.item(0)->childNodes.item(0)->childNodes.item(0)->nodeValue, "hello");
}

TEST(TreeBuilders, EveryOggPageIsAnElement)
{
  auto page = [](uint8_t flags, uint8_t length) {
    std::string p("OggS\0", 5);
    p += static_cast<char>(flags);
    p += std::string(20, '\0');
    p += '\x01';
    p += static_cast<char>(length);
    return p + std::string(length, 'x');
  };
  TOpenedTree tree = Open(page(2, 30) + page(0, 7) + page(4, 5));
  ASSERT_NE(tree.reader, nullptr);
  EXPECT_EQ(tree.label, "OggS");
  EXPECT_EQ(Outline(tree.root), "OggS#30,OggS#7,OggS#5");
}

TEST(TreeBuilders, PngKeepsItsChunksFlat)
{
  TOpenedTree tree = Open(imagefixtures::PngFile(imagefixtures::SamplePngChunks()));
  ASSERT_NE(tree.reader, nullptr);
  EXPECT_EQ(tree.label, "PNG");
  EXPECT_FALSE(tree.malformed);
  std::string names;
  for (const TDOMNode *element : tree.root->childNodes)
    names += element->nodeName + " ";
  EXPECT_EQ(names, "IHDR tEXt iTXt zTXt IDAT IEND ");
}

TEST(TreeBuilders, IffFormsNestAndListsLeaveNoElement)
{
  using chunkfixtures::Chunk;
  using chunkfixtures::Group;
  const Bytes file = Group("FORM", "AIFF", {Chunk("COMM", "abcd"), Group("FORM", "TEXT", {Chunk("NAME", "n")})});
  TOpenedTree tree = Open(Str(file));
  ASSERT_NE(tree.reader, nullptr);
  EXPECT_EQ(tree.label, "FORM");
  EXPECT_EQ(Outline(tree.root), "AIFF{COMM#4,TEXT{NAME#1}}");
  TOpenedTree list = Open(Str(Group("LIST", "AIFF", {Group("FORM", "AIFF", {Chunk("COMM", "ab")})})));
  ASSERT_NE(list.reader, nullptr);
  EXPECT_EQ(Outline(list.root), "AIFF{COMM#2}");
}

TEST(TreeBuilders, SwfAndAsfAreFlat)
{
  using namespace containerfixtures;
  TOpenedTree swf = Open(SwfMovie("FWS", 6, SwfBody(15, 100, 100, {{9, "abc"}, {0, ""}})));
  ASSERT_NE(swf.reader, nullptr);
  EXPECT_EQ(swf.label, "SWF");
  EXPECT_EQ(Outline(swf.root), "9#3,0");
  TOpenedTree asf = Open(AsfObject(kAsfHeader, AsfHeaderObject({})) + AsfObject(kAsfPadding, "xyz"));
  ASSERT_NE(asf.reader, nullptr);
  EXPECT_EQ(asf.label, "ASF");
  EXPECT_EQ(asf.root->childNodes.item(0)->nodeName, kAsfHeader);
}

TEST(TreeBuilders, UnrecognisedFileGivesNoTree)
{
  TOpenedTree tree = Open("just some text that no builder knows");
  EXPECT_EQ(tree.reader, nullptr);
  EXPECT_EQ(tree.root, nullptr);
}

TEST(TreeBuilders, DocumentErrorLeavesThroughTheOpen)
{
  EXPECT_THROW(Open("<?xml version=\"1.0\"?><a:b:c/>"), EDOMException);
}

TEST(TreeBuilders, NodeTypeNames)
{
  EXPECT_EQ(NodeTypeToString(1), "ELEMENT_NODE");
  EXPECT_EQ(NodeTypeToString(3), "TEXT_NODE");
  EXPECT_EQ(NodeTypeToString(12), "NOTATION_NODE");
  EXPECT_EQ(NodeTypeToString(0), "UNKNOWN");
  EXPECT_EQ(NodeTypeToString(13), "UNKNOWN");
}

}  // namespace
}  // namespace qiv
