// Finds the builder that recognises a stream and builds its document tree.
#pragma once

#include <memory>
#include <string>

#include "common/objects.h"
#include "filestreams/blockreader.h"
#include "pasdom/dom.h"

namespace qiv {

// A built tree and the builder that owns it: the document lives as long as
// reader. Without a builder that recognised the stream, reader and root are
// null.
struct TOpenedTree {
  std::unique_ptr<TBlockReader> reader;
  TDOMDocument *root = nullptr;
  std::string label;       // "SWF", "XML", "RIFF", "FORM", ... for the tree's root
  bool malformed = false;  // the walk recorded an error
};

// Asks the builders in turn (SWF, XML, RIFF, IFF, PNG, TIFF, JPEG, ID3v2, Ogg,
// OLE2, ASF) whether they recognise the stream and lets the first that does
// build the tree. An exception of the walk (a document refusing a name) leaves
// through here with every builder freed; the caller gets no partial tree.
TOpenedTree BuildDocumentTree(TStream &stream);

}  // namespace qiv
