// The XML reader: the SGML reader's three passes with the rules of XML.
//
// It detects the input encoding from a byte-order mark, the first bytes of
// the XML declaration and its encoding pseudo-attribute; unwraps CDATA
// sections while decoding (escaping "&" and "<" so that they read back as
// text); checks tag, attribute and target names; and offers ReadBlockData to
// read an element's text with the predefined references resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filestreams/readsgml.h"

namespace qiv {

constexpr int32_t XML_MARKUP_INVALID = SGML_MARKUP_INVALID;
constexpr int32_t XML_MARKUP_END_TAG = SGML_MARKUP_END_TAG;
constexpr int32_t XML_MARKUP_START_TAG = SGML_MARKUP_START_TAG;
constexpr int32_t XML_MARKUP_EMPTY_TAG = SGML_MARKUP_EMPTY_TAG;
constexpr int32_t XML_MARKUP_COMMENT = SGML_MARKUP_COMMENT;
constexpr int32_t XML_MARKUP_PI = SGML_MARKUP_PI;
constexpr int32_t XML_MARKUP_DTD = SGML_MARKUP_DTD;

class TXMLReader : public TSGMLReader {
public:
  // decodeto is the output form, ENCODING_UTF32 or ENCODING_ISO_8859_1.
  // Without the signature test the document is read as UTF-8.
  TXMLReader(TStream *aStream, int32_t decodeto, bool checksig);
  ~TXMLReader() override;

  // The XML signature and encoding test; sets encoding and encodingstr and
  // restores the stream position. A document that starts with a UTF-16 or
  // UCS-4 byte-order mark gets its encoding but answers false.
  bool IdentifyStream() override;

  // Inside a block's callback: buffer := the decoded text from the block's
  // data start up to the first "<" (not included), at most maxlen
  // characters. True when the "<" came within maxlen characters; the five
  // predefined references are then resolved. False when more characters
  // precede it (buffer holds the first maxlen, unresolved) or the text ends
  // first. The copy does not stop at the block's end: for comments,
  // processing instructions and declarations pass the block's length in
  // characters as maxlen.
  bool ReadBlockData(std::u32string &buffer, std::size_t maxlen);
  // The same copy with no reference resolved, for a caller that resolves
  // more than the predefined ones in its own single scan.
  bool ReadBlockText(std::u32string &buffer, std::size_t maxlen);

private:
  // The test of the first bytes when there is no byte-order mark.
  bool DetectWithoutMark(const std::vector<uint8_t> &prefix);
  // Takes the encoding declared in the XML declaration at offset of prefix.
  void ReadDeclaredEncoding(const std::vector<uint8_t> &prefix, std::size_t offset);
};

}  // namespace qiv
