// Every document-tree builder of the structure viewer over the same arbitrary
// bytes (the first byte switches the signature test), then the viewer's own
// open, expanding the first nodes of its tree and reading their bytes. Each
// walk must end with no block left open and no text longer than the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/objects.h"
#include "qiv/qivtree/treebuilders.h"
#include "qiv/qivtree/treeopen.h"
#include "fuzz/fuzzcheck.h"

namespace {

using qiv::fuzzcheck::Require;

// Nodes of the viewer's tree expanded per input: each expansion is a walk.
constexpr std::size_t kExpansions = 64;

// Expands the tree's first nodes, breadth first, and reads every text met:
// none is longer than limit.
void CheckTexts(qiv::TDocumentTree &tree, std::size_t limit)
{
  std::vector<qiv::TTreeNode *> pending{&tree.Root()};
  for (std::size_t done = 0; done < pending.size() && done < kExpansions; ++done) {
    qiv::TTreeNode *node = pending[done];
    std::string bytes;
    if (tree.Bytes(*node, bytes))
      Require(bytes.size() <= limit);
    tree.MakeChildren(*node);
    for (qiv::TTreeNode &child : node->children)
      pending.push_back(&child);
  }
}

template <typename B>
void Walk(qiv::TStream &stream, bool checksig)
{
  stream.Reset();
  stream.Seek(0);
  qiv::TTreeNode document;
  qiv::TTreeWalk walk{.target = &document, .collect = true};
  B builder(&stream, checksig, walk);
  if (checksig && !builder.IdentifyStream())
    return;
  builder.Parse();
  Require(!builder.InProcess);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  if (size == 0)
    return 0;
  auto stream = std::make_unique<TMemoryStream>(0, 0);
  stream->Write(data + 1, size - 1);
  const bool checksig = (data[0] & 1) != 0;
  const std::size_t limit = size - 1;
  Walk<TRIFFNodeReader>(*stream, checksig);
  Walk<TIFFNodeReader>(*stream, checksig);
  Walk<TPNGNodeReader>(*stream, checksig);
  Walk<TMyTIFFNodeReader>(*stream, checksig);
  Walk<TJPEGNodeReader>(*stream, checksig);
  Walk<TOLENodeReader>(*stream, checksig);
  Walk<TASFNodeReader>(*stream, checksig);
  Walk<TSWFNodeReader>(*stream, checksig);
  Walk<TOGGNodeReader>(*stream, checksig);
  try {
    stream->Reset();
    TDocumentTree tree(std::move(stream));
    // XML text is decoded: one byte may become up to four.
    CheckTexts(tree, 4 * limit);
  } catch (const EDOMException &) {
    // A name the XML document refuses: the viewer reports it.
  }
  return 0;
}
