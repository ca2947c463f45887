// Document-tree builders of the structure viewer: one client per container
// reader that turns every delivered block into an element of a TDOMDocument,
// with the block's bytes as the element's text child, and groups into elements
// holding the elements of their members.
//
// A block's text holds the bytes of its data that are really there: at most
// the declared size, what is left of the block's region (so of its parent) and
// of the file, and never more than MAX_NODE_TEXT bytes, so that a size field
// from a file can neither allocate nor promise more than the file holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filestreams/readasf.h"
#include "filestreams/readiff.h"
#include "filestreams/readjpg.h"
#include "filestreams/readogg.h"
#include "filestreams/readole.h"
#include "filestreams/readpng.h"
#include "filestreams/readrif.h"
#include "filestreams/readswf.h"
#include "filestreams/readtif.h"
#include "pasdom/dom.h"

namespace qiv {

// The most bytes of one block kept as its text; the viewer says when a text
// stops there.
constexpr int64_t MAX_NODE_TEXT = int64_t{4} << 20;

// The W3C name of node types 1 to 12, "UNKNOWN" for any other value.
std::string NodeTypeToString(uint16_t nodeType);

// What every builder adds to its reader: the document it owns and the node
// that receives new elements.
template <typename TReader>
class TNodeBuilder : public TReader {
public:
  TNodeBuilder(TStream *aStream, bool checksig)
      : TReader(aStream, checksig), RootNode(std::make_unique<TDOMDocument>()), CurrentNode(RootNode.get())
  {
  }

  TDOMDocument *GetRootNode() const { return RootNode.get(); }

  std::unique_ptr<TDOMDocument> RootNode;
  TDOMNode *CurrentNode;

protected:
  // A new element named name, appended to CurrentNode.
  TDOMNode *AddElement(std::string_view name) { return CurrentNode->appendChild(RootNode->createElement(name)); }
  // A group's element, which then receives the group's members.
  void OpenGroup(std::string_view name) { CurrentNode = AddElement(name); }
  // Back to the group that holds the current one; the document stays put.
  void CloseGroup()
  {
    if (CurrentNode != RootNode.get() && CurrentNode->parentNode() != nullptr)
      CurrentNode = CurrentNode->parentNode();
  }
  // A leaf element with, when the block has data, a text child of its bytes.
  void AddLeaf(std::string_view name, const TBlockHeader &Header)
  {
    TDOMNode *element = AddElement(name);
    if (Header.datasize <= 0)
      return;
    this->StreamSeek(0);
    const int64_t n = std::min({Header.datasize, this->BlockRemaining(), FileBytesLeft(), MAX_NODE_TEXT});
    if (n <= 0)
      return;
    std::string data(static_cast<std::size_t>(n), '\0');
    this->StreamRead(data.data(), data.size());
    element->appendChild(RootNode->createTextNode(data));
  }
  // Bytes of the file from the start of the current block's data on.
  virtual int64_t FileBytesLeft()
  {
    if (this->Stream == nullptr)
      return 0;
    return std::max<int64_t>(this->StreamGetSize() - this->Stream->GetPos(), 0);
  }
};

class TRIFFNodeReader : public TNodeBuilder<readrif::TRIFFReader> {
public:
  using TNodeBuilder::TNodeBuilder;
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  uint16_t ProcessEndBlock(TBlockHeader &Header) override;
};

class TIFFNodeReader : public TNodeBuilder<readiff::TIFFReader> {
public:
  using TNodeBuilder::TNodeBuilder;
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  uint16_t ProcessEndBlock(TBlockHeader &Header) override;
};

class TPNGNodeReader : public TNodeBuilder<readpng::TPNGReader> {
public:
  using TNodeBuilder::TNodeBuilder;
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
};

class TMyTIFFNodeReader : public TNodeBuilder<readtif::TTIFFReader> {
public:
  using TNodeBuilder::TNodeBuilder;
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
};

class TJPEGNodeReader : public TNodeBuilder<readjpg::TJPEGReader> {
public:
  using TNodeBuilder::TNodeBuilder;
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
};

class TOLENodeReader : public TNodeBuilder<TOLEReader> {
public:
  using TNodeBuilder::TNodeBuilder;
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  uint16_t ProcessEndBlock(TBlockHeader &Header) override;

protected:
  // A stream's bytes lie in sectors anywhere in the file, so only the file's
  // size bounds them; the reader checks every sector it follows.
  int64_t FileBytesLeft() override { return std::max<int64_t>(StreamGetSize(), 0); }
};

class TASFNodeReader : public TNodeBuilder<TASFReader> {
public:
  using TNodeBuilder::TNodeBuilder;
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
};

class TSWFNodeReader : public TNodeBuilder<TSWFReader> {
public:
  using TNodeBuilder::TNodeBuilder;
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
};

class TOGGNodeReader : public TNodeBuilder<TOGGReader> {
public:
  using TNodeBuilder::TNodeBuilder;
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  uint16_t ProcessEndBlock(TBlockHeader &Header) override;
};

}  // namespace qiv
