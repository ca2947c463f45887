// Builds an XML document tree from XML text, as a client of the XML reader.
//
// Each start or empty tag becomes an element of the current element (names
// checked by the document, so an invalid one raises its EDOMException, which
// ends the parse), with its attributes, and, for a start tag, the text before
// its first child or end tag, trimmed, as a text node when something is left;
// text after a child element is not kept. Comments, processing instructions
// and the document-type declaration become their nodes.
//
// Element text and attribute values hold the characters they stand for: the
// predefined entities and character references are resolved once, and the
// serializer escapes again what needs it. A character reference that names no
// XML character is dropped; any other "&" stays as it is. Both are trimmed
// once resolved. Names, attribute values and text are UTF-8. Comments and
// processing instructions keep their text as written.
//
// Names and attributes are taken whole from the reader (BlockName,
// BlockAttributes), whatever the limits of its blocks. When the text buffer
// cut an element's text, a comment or a processing instruction, Truncated is
// set and Parse ends by raising an error Unsupported, so that whoever
// rewrites the document knows it was not read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "filestreams/readxml.h"
#include "pasdom/dom.h"

namespace qiv {

// The most characters of an element's text, a comment or a processing
// instruction that the builder keeps.
constexpr std::size_t XML_MAX_CHARS = 65536;
constexpr std::size_t XML_MAX_LENGTH = XML_MAX_CHARS * 4;

class TXMLNodeReader : public TXMLReader {
public:
  // _encode is the reader's output form, normally ENCODING_UTF32.
  TXMLNodeReader(TStream *aStream, int32_t _encode, bool checksig);
  ~TXMLNodeReader() override;

  void Parse() override;
  // True: errors end the parse as the reader decides.
  bool handleError(const TErrorInfo &ErrorInfo) override;
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  uint16_t ProcessEndBlock(TBlockHeader &Header) override;

  // The document, which lives as long as the reader.
  TXMLDocument *GetRootNode() const { return RootNode.get(); }

  std::unique_ptr<TXMLDocument> RootNode;
  TDOMNode *CurrentNode;  // the element that receives new children

private:
  // Position in the decoded text where the current block's data starts; -1
  // when it has none (the element has no end tag: the reader then raises its
  // range error).
  int64_t BlockDataStart();
  // databuffer := count characters of the decoded text from start, at most
  // XML_MAX_CHARS (noting a cut in textcut_).
  void ReadChars(int64_t start, int64_t count);
  // The text of the current text block (comment, PI, declaration), as it is.
  std::string BlockText(const TBlockHeader &Header);
  // Appends the start tag's leading text to element.
  void AddLeadingText(TDOMNode *element);
  // The attributes and the element of the tag being delivered.
  void AddAttributes(TDOMNode *element);
  TDOMNode *AddElement();

  std::u32string databuffer;  // characters read from the decoded text
  // Working copies, kept to spare an allocation per item.
  std::u32string resolved_;   // text with its references resolved
  std::string name8_, utf8_;  // UTF-8 of a name and of a text
  bool textcut_ = false;      // a text was longer than the buffer
};

}  // namespace qiv
