// Writes a document tree as XML text through the "XML" block writer.
//
// Names, attribute values and text are held in the tree in UTF-8 and are
// written as they are, escaped by the writer. Every attribute is written
// whole, however many an element has.
#pragma once

#include <string>

#include "common/objects.h"
#include "filestreams/writetyp.h"
#include "pasdom/dom.h"

namespace qiv {

class TLSSerializer {
public:
  // newLine := CR LF; the configuration registers "format-pretty-print=false".
  TLSSerializer();
  virtual ~TLSSerializer();
  TLSSerializer(const TLSSerializer &) = delete;
  TLSSerializer &operator=(const TLSSerializer &) = delete;

  // Abstract here: run-time error 211.
  virtual bool write(TDOMNode *nodeArg, TStream *Stream);

  std::string newLine;  // not used by the XML serializer
  TDOMConfiguration domConfig;
};

class TXMLLSSerializer : public TLSSerializer {
public:
  // Also registers "xml-declaration=true".
  TXMLLSSerializer();

  // Writes the children of nodeArg (pass the document to write a whole
  // document), preceded by the XML declaration when "xml-declaration" is set
  // and indented when "format-pretty-print" is set. False when the writer
  // refused a call; what was written until then stays.
  bool write(TDOMNode *nodeArg, TStream *Stream) override;

  // The walk of write, below node: elements with their attributes, the text of
  // an element whose only child is a text node, and processing instructions
  // (except, with skipdeclaration, those named "xml": the writer's own
  // declaration stands in their place). Other nodes are not written.
  static bool WriteChildNodes(TWriterHandle *writer, TDOMNode *node, bool skipdeclaration = false);
};

}  // namespace qiv
