// Document-tree builders of the structure viewer: one client per container
// reader that turns every delivered block into an element, with the block's
// bytes as the element's text child, and groups into elements holding the
// elements of their members.
//
// The tree is made as it is shown: an element keeps where its block lies and
// the walk's number of its block; a walk makes the children of one node only
// (and learns which of them have children), and a text's bytes are read when
// it is shown. So opening a file costs one walk that keeps nothing, whatever
// the number of its blocks, and memory follows what the user has expanded.
//
// A block's text holds the bytes of its data that are really there: at most
// the declared size, what is left of the block's region (so of its parent) and
// of the file, and never more than MAX_NODE_TEXT bytes, so that a size field
// from a file can neither allocate nor promise more than the file holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One node of the viewer's tree: the document, an element made from a block,
// the text of a block's bytes, or a node of a document a builder made whole
// (XML, ID3v2), which it then stands for.
struct TTreeNode {
  std::string nodeName;
  uint16_t nodeType = ELEMENT_NODE;
  // The walk's number of the element's block (of the text's element); the
  // document is 0.
  int64_t block = 0;
  // The bytes of the element's block (of the text): where they start in the
  // stream, -1 when only the walk reaches them (a stream inside a compound
  // file), and how many there are.
  int64_t offset = -1;
  int64_t length = 0;
  bool group = false;        // an element whose children the walk makes
  bool hasChildren = false;  // known before the children are made
  bool childrenMade = false;
  TDOMNode *dom = nullptr;  // the node of a whole document it stands for
  TTreeNode *parent = nullptr;
  // Made once, then never resized, so that pointers to them stay valid.
  std::vector<TTreeNode> children;
};

// What one walk is asked for. Elements are numbered in the order the walk
// makes them, from 1.
struct TTreeWalk {
  // The node whose children the walk makes (with collect) or only learns
  // whether it has any (without).
  TTreeNode *target = nullptr;
  bool collect = false;
  // A text to read: the number of its element's block and where its bytes go;
  // the walk stops once they are read.
  int64_t readBlock = -1;
  std::string *bytes = nullptr;
  // The last error the walk met (its warnings left out).
  TErrorInfo error{};
};

// What every builder adds to its reader: the numbering of the elements and the
// open groups, by which it knows which blocks belong to the walk's target.
template <typename TReader>
class TNodeBuilder : public TReader {
public:
  TNodeBuilder(TStream *aStream, bool checksig, TTreeWalk &walk) : TReader(aStream, checksig), Walk(walk) {}

  bool handleError(const TErrorInfo &ErrorInfo) override
  {
    if (ErrorInfo.severity != SEVERITY_WARNING)
      Walk.error = ErrorInfo;
    return TReader::handleError(ErrorInfo);
  }

protected:
  // A new element named name in the innermost open group.
  void AddElement(std::string_view name, bool group)
  {
    const int64_t number = ++Count;
    int64_t child = -1;
    TTreeNode *target = Walk.target;
    const TOpenGroup &parent = Groups.back();
    if (target != nullptr && parent.number == target->block) {
      target->hasChildren = true;
      if (Walk.collect) {
        child = static_cast<int64_t>(target->children.size());
        TTreeNode &node = target->children.emplace_back();
        node.nodeName = name;
        node.block = number;
        node.group = group;
        node.parent = target;
      }
    } else if (parent.child >= 0) {
      target->children[static_cast<std::size_t>(parent.child)].hasChildren = true;
    }
    if (group)
      Groups.push_back({number, child});
    Last = child;
  }
  // A group's element, which then receives the group's members.
  void OpenGroup(std::string_view name) { AddElement(name, true); }
  // Back to the group that holds the current one; the document stays open.
  // Once the target's group is closed the walk has all its children.
  uint16_t CloseGroup()
  {
    if (Groups.size() <= 1)
      return FILTER_ACCEPT;
    const int64_t closed = Groups.back().number;
    Groups.pop_back();
    return Walk.target != nullptr && closed == Walk.target->block ? FILTER_INTERRUPT : FILTER_ACCEPT;
  }
  // A leaf element with, when the block has data, a text of its bytes;
  // FILTER_INTERRUPT once the text the walk was to read is read.
  uint16_t AddLeaf(std::string_view name, const TBlockHeader &Header)
  {
    AddElement(name, false);
    if (Header.datasize <= 0)
      return FILTER_ACCEPT;
    this->StreamSeek(0);
    const int64_t n = std::min({Header.datasize, this->BlockRemaining(), FileBytesLeft(), MAX_NODE_TEXT});
    if (n <= 0)
      return FILTER_ACCEPT;
    if (Last >= 0) {
      TTreeNode &node = Walk.target->children[static_cast<std::size_t>(Last)];
      node.hasChildren = true;
      node.offset = DataOffset();
      node.length = n;
    }
    if (Count != Walk.readBlock || Walk.bytes == nullptr)
      return FILTER_ACCEPT;
    Walk.bytes->assign(static_cast<std::size_t>(n), '\0');
    this->StreamRead(Walk.bytes->data(), Walk.bytes->size());
    return FILTER_INTERRUPT;
  }
  // Bytes of the file from the start of the current block's data on.
  virtual int64_t FileBytesLeft()
  {
    if (this->Stream == nullptr)
      return 0;
    return std::max<int64_t>(this->StreamGetSize() - this->Stream->GetPos(), 0);
  }
  // Where the current block's data starts in the stream, so that its bytes
  // can be read again without a walk.
  virtual int64_t DataOffset() { return this->Stream == nullptr ? -1 : this->Stream->GetPos(); }

private:
  struct TOpenGroup {
    int64_t number;  // of its element; the document's is 0
    int64_t child;   // its index among the target's children, or -1
  };

  TTreeWalk &Walk;
  int64_t Count = 0;                      // elements made
  int64_t Last = -1;                      // index of the last one among the target's children, or -1
  std::vector<TOpenGroup> Groups{{0, -1}};  // the document, then the open groups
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
  // size bounds them, and only a walk through its sectors reads them; the
  // reader checks every sector it follows.
  int64_t FileBytesLeft() override { return std::max<int64_t>(StreamGetSize(), 0); }
  int64_t DataOffset() override { return -1; }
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
