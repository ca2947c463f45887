/*
 * Picks, from a fixed table of builders, the first whose signature test accepts the stream, and
 * then builds the tree lazily from it. The constructor tries each candidate on a rewound stream.
 * For a walking builder it keeps only the maker, so StartWalk can make a fresh builder for each
 * later walk. A builder that makes a whole document is kept alive instead, and its root replaces
 * the placeholder root. MakeChildren and Bytes share the one stream, so each rewinds or seeks it
 * before use, and both do nothing for an unrecognised file.
 */
#include "qiv/qivtree/treeopen.h"

#include <array>

#include "pasdom/id3nodereader.h"
#include "pasdom/xmlnodereader.h"

namespace qiv {

namespace {

using TMaker = TDocumentTree::TMaker;

// One entry of the recognition table: the label shown for the root, the factory that makes a
// builder, and, for whole-document builders only, an accessor for the finished root. Entries
// without that accessor are walked on demand.
struct TCandidate {
  const char *label;
  TMaker make;
  // For builders that make their document whole: that document.
  TDOMNode *(*document)(TBlockReader &reader) = nullptr;
};

// A walking builder of type B on the stream, with the signature test on.
template <typename B>
TMaker Walker()
{
  // The lambda captures nothing, so it converts to TMaker and can be copied into maker_ after the
  // open.
  return [](TStream *s, TTreeWalk &walk) { return std::make_unique<B>(s, true, walk); };
}

const std::array<TCandidate, 11> &Candidates()
{
  // Order matters: the constructor stops at the first builder whose IdentifyStream accepts, so for
  // a stream two builders would both accept, the earlier entry wins.
  static const std::array<TCandidate, 11> table{{
      {"SWF", Walker<TSWFNodeReader>()},
      {"XML", [](TStream *s, TTreeWalk &) { return std::make_unique<TXMLNodeReader>(s, ENCODING_UTF32, true); },
       [](TBlockReader &r) -> TDOMNode * { return static_cast<TXMLNodeReader &>(r).GetRootNode(); }},
      {"RIFF", Walker<TRIFFNodeReader>()},
      {"FORM", Walker<TIFFNodeReader>()},
      {"PNG", Walker<TPNGNodeReader>()},
      {"TIFF", Walker<TMyTIFFNodeReader>()},
      {"JPEG", Walker<TJPEGNodeReader>()},
      {"ID3V2", [](TStream *s, TTreeWalk &) { return std::make_unique<TID3V2NodeReader>(s, true); },
       [](TBlockReader &r) -> TDOMNode * { return static_cast<TID3V2NodeReader &>(r).GetRootNode(); }},
      {"OggS", Walker<TOGGNodeReader>()},
      {"OLE", Walker<TOLENodeReader>()},
      {"ASF", Walker<TASFNodeReader>()},
  }};
  return table;
}

// A node that stands for a node of a whole document.
TTreeNode DomNode(TDOMNode *dom, TTreeNode *parent)
{
  // hasChildren comes from the DOM child count up front, so the view can show an expander before
  // MakeDomChildren runs.
  TTreeNode node;
  node.nodeName = dom->nodeName;
  node.nodeType = dom->nodeType();
  node.hasChildren = dom->childNodes.length() > 0;
  node.dom = dom;
  node.parent = parent;
  return node;
}

}  // namespace

TDocumentTree::TDocumentTree(std::unique_ptr<TStream> stream) : stream_(std::move(stream))
{
  root_.nodeName = "#document";
  root_.nodeType = DOCUMENT_NODE;
  root_.group = true;
  // A stream that failed to open leaves the root as the bare #document placeholder and records the
  // stream's error for the caller.
  if (stream_->Status != stOk) {
    failure_ = TOpenFailure::Unreadable;
    ioError_ = stream_->ErrorInfo;
    return;
  }
  fileSize_ = stream_->GetSize();
  if (fileSize_ == 0) {
    failure_ = TOpenFailure::Empty;
    return;
  }
  // If no candidate accepts, failure_ keeps its initial value Unknown.
  for (const TCandidate &candidate : Candidates()) {
    // Every builder starts where the stream starts.
    stream_->Reset();
    stream_->Seek(0);
    TTreeWalk walk{.target = &root_};
    // A fresh builder is made for each candidate; one that rejects the stream is freed at the end
    // of its iteration.
    std::unique_ptr<TBlockReader> reader = candidate.make(stream_.get(), walk);
    if (!reader->IdentifyStream())
      continue;
    reader->Parse();
    label_ = candidate.label;
    malformed_ = reader->ErrorCode != ok;
    // Builders of a whole document keep only the reader's last error or warning.
    error_ = walk.error.code != ok ? walk.error : reader->ErrorData;
    failure_ = TOpenFailure::None;
    if (candidate.document != nullptr) {
      // The document's root replaces the placeholder, and documentReader_ is kept because the DOM
      // nodes the tree points at belong to that builder.
      root_ = DomNode(candidate.document(*reader), nullptr);
      documentReader_ = std::move(reader);
    } else {
      // Only the maker is kept; StartWalk makes a new builder from it for each later walk.
      maker_ = candidate.make;
    }
    return;
  }
}

TDocumentTree::~TDocumentTree() = default;

std::unique_ptr<TDocumentTree> TDocumentTree::Open(const std::string &fileName)
{
  return std::make_unique<TDocumentTree>(std::make_unique<TBufStream>(fileName, stOpenRead, 8192));
}

std::unique_ptr<TBlockReader> TDocumentTree::StartWalk(TTreeWalk &walk)
{
  // Puts the shared stream back at its start, whatever an earlier walk or read left behind.
  stream_->Reset();
  stream_->Seek(0);
  std::unique_ptr<TBlockReader> reader = maker_(stream_.get(), walk);
  // As at the open: the test sets what the walk relies on (the byte order).
  if (!reader->IdentifyStream())
    return nullptr;
  return reader;
}

void TDocumentTree::MakeChildren(TTreeNode &node)
{
  // Unrecognised files have no builder, and childrenMade stops a second call from appending the
  // same children again.
  if (node.childrenMade || !Recognised())
    return;
  node.childrenMade = true;
  if (node.dom != nullptr) {
    MakeDomChildren(node);
  } else if (node.group) {
    // collect asks the walk to store the nodes it finds under node; each first expansion of a
    // group walks the file again from its start.
    TTreeWalk walk{.target = &node, .collect = true};
    if (std::unique_ptr<TBlockReader> reader = StartWalk(walk))
      reader->Parse();
  } else if (node.nodeType == ELEMENT_NODE && node.length > 0) {
    // An element that holds bytes gets one synthetic #text child over the same block, offset and
    // length, so its bytes are reached through Bytes like those of a text.
    TTreeNode &text = node.children.emplace_back();
    text.nodeName = "#text";
    text.nodeType = TEXT_NODE;
    text.block = node.block;
    text.offset = node.offset;
    text.length = node.length;
    text.parent = &node;
  }
  // What the walk found is all there is; a file changed since it was opened
  // may give fewer children than it promised.
  node.hasChildren = !node.children.empty();
}

void TDocumentTree::MakeDomChildren(TTreeNode &node)
{
  node.children.reserve(node.dom->childNodes.length());
  for (TDOMNode *child : node.dom->childNodes)
    node.children.push_back(DomNode(child, &node));
}

bool TDocumentTree::Bytes(const TTreeNode &node, std::string &bytes)
{
  bytes.clear();
  if (node.dom != nullptr) {
    // Whole-document nodes carry their value in memory; the file is not read.
    bytes = node.dom->nodeValue;
    return true;
  }
  // Nothing to read counts as success, with empty bytes.
  if (!Recognised() || node.length <= 0)
    return true;
  // A known offset is read directly; otherwise a walk with readBlock set finds the block and fills
  // bytes.
  if (node.offset >= 0) {
    stream_->Reset();
    stream_->Seek(node.offset);
    bytes.resize(static_cast<std::size_t>(node.length));
    stream_->Read(bytes.data(), bytes.size());
  } else {
    TTreeWalk walk{.readBlock = node.block, .bytes = &bytes};
    if (std::unique_ptr<TBlockReader> reader = StartWalk(walk))
      reader->Parse();
  }
  // Success needs both a clean stream and exactly length bytes. For example, a walk that delivers
  // 10 bytes for a node of length 16 fails, and the caller gets empty bytes rather than a partial
  // read.
  if (stream_->Status == stOk && bytes.size() == static_cast<std::size_t>(node.length))
    return true;
  bytes.clear();
  return false;
}

}  // namespace qiv
