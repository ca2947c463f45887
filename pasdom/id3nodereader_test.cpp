#include "pasdom/id3nodereader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/objects.h"
#include "filestreams/id3utils.h"

namespace qiv {
namespace {

std::string Synchsafe(uint32_t v)
{
  std::array<uint8_t, 4> b{};
  writeunsigned28(v, b);
  return std::string(b.begin(), b.end());
}

std::string BigEndian32(uint32_t v)
{
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A version 2.3 frame: the id, a 32-bit size, two flag bytes and the data.
std::string Frame3(const std::string &id, const std::string &data)
{
  return id + BigEndian32(static_cast<uint32_t>(data.size())) + std::string(2, '\0') + data;
}

// "ID3", the version, revision 0, the flags and the synchsafe size of body
// (or the given size), then body.
std::string Tag(uint8_t major, uint8_t flags, const std::string &body, int64_t size = -1)
{
  const auto n = static_cast<uint32_t>(size >= 0 ? size : static_cast<int64_t>(body.size()));
  return "ID3" + std::string{static_cast<char>(major), '\0', static_cast<char>(flags)} + Synchsafe(n) + body;
}

struct TParsedTag {
  explicit TParsedTag(const std::string &bytes) : stream(0, 0)
  {
    stream.Write(bytes.data(), bytes.size());
    stream.Seek(0);
    reader = std::make_unique<TID3V2NodeReader>(&stream, true);
    reader->Parse();
  }
  // Name and text of each element under the document.
  std::vector<std::pair<std::string, std::string>> Elements() const
  {
    std::vector<std::pair<std::string, std::string>> out;
    for (const TDOMNode *e : reader->GetRootNode()->childNodes) {
      EXPECT_EQ(e->nodeType(), ELEMENT_NODE);
      EXPECT_LE(e->childNodes.length(), 1u);
      out.emplace_back(e->nodeName, e->childNodes.length() ? e->childNodes.item(0)->nodeValue : "<none>");
    }
    return out;
  }

  TMemoryStream stream;
  std::unique_ptr<TID3V2NodeReader> reader;
};

using Elements = std::vector<std::pair<std::string, std::string>>;

TEST(ID3V2NodeReader, FramesInOrder)
{
  const std::string title = std::string(1, '\0') + "Title";
  const std::string artist = std::string(1, '\0') + "Art\xE9";
  const std::string body = Frame3("TIT2", title) + Frame3("TPE1", artist) + std::string(10, '\0');
  TParsedTag parsed(Tag(3, 0, body));
  EXPECT_EQ(parsed.reader->ErrorCode, ok);
  EXPECT_EQ(parsed.Elements(), (Elements{{"ID3", std::string("\x03\x00\x00", 3) + Synchsafe(body.size())},
                                         {"TIT2", std::string(2, '\0') + title},
                                         {"TPE1", std::string(2, '\0') + artist}}));
  // What the tag writer asks of the tree: the version behind the header.
  TDOMDocument &doc = *parsed.reader->GetRootNode();
  std::unique_ptr<TXPathResult> version = doc.evaluate("/ID3/text()", &doc, nullptr, UNORDERED_NODE_ITERATOR_TYPE, nullptr);
  ASSERT_EQ(version->ResultList.size(), 1u);
  EXPECT_EQ(version->ResultList[0]->nodeValue[0], '\x03');
}

TEST(ID3V2NodeReader, NamesAreNotChecked)
{
  // Version 2.2 ids, a frame without data, and the extended header of 2.3
  // (a block without identifier).
  const std::string body22 = std::string("TT2\0\0\0", 6) + "TP1" + std::string("\0\0\2\0x", 5);
  TParsedTag v22(Tag(2, 0, body22));
  EXPECT_EQ(v22.Elements(), (Elements{{"ID3", std::string("\x02\x00\x00", 3) + Synchsafe(body22.size())},
                                      {"TT2", "<none>"},
                                      {"TP1", std::string("\0x", 2)}}));
  const std::string ext = BigEndian32(6) + std::string(6, '\0') + Frame3("TIT2", "t");
  TParsedTag extended(Tag(3, ID3V2_HEADER_EXTENDED_MASK, ext));
  EXPECT_EQ(extended.reader->ErrorCode, ok);
  EXPECT_EQ(extended.Elements(), (Elements{{"ID3", std::string("\x03\x00\x40", 3) + Synchsafe(ext.size())},
                                           {"", std::string(6, '\0')},
                                           {"TIT2", std::string(2, '\0') + "t"}}));
}

TEST(ID3V2NodeReader, DamagedTags)
{
  // A frame larger than the tag: the walk ends with the reader's error, the
  // tree holds what came before it.
  TParsedTag big(Tag(3, 0, Frame3("TIT2", "ab") + "TALB" + BigEndian32(1000) + std::string(2, '\0') + "x"));
  EXPECT_EQ(big.reader->ErrorCode, BlockInvalidSize);
  EXPECT_EQ(big.Elements().size(), 2u);
  // Not a tag at all: the signature test fails.
  TParsedTag none("RIFF....WAVE");
  EXPECT_NE(none.reader->ErrorCode, ok);
}

}  // namespace
}  // namespace qiv
