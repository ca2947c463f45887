// Every document-tree builder of the structure viewer over the same arbitrary
// bytes (the first byte switches the signature test), then the viewer's own
// open. Each walk must end with no block left open and no text longer than
// the input; the trees are freed with their builders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/objects.h"
#include "qiv/qivtree/treebuilders.h"
#include "qiv/qivtree/treeopen.h"
#include "fuzz/fuzzcheck.h"

namespace {

using qiv::fuzzcheck::Require;

// Every text of the tree, walked without recursion, is at most limit bytes.
void CheckTexts(const qiv::TDOMNode *root, std::size_t limit)
{
  std::vector<const qiv::TDOMNode *> pending{root};
  while (!pending.empty()) {
    const qiv::TDOMNode *node = pending.back();
    pending.pop_back();
    Require(node->nodeValue.size() <= limit);
    for (const qiv::TDOMNode *child : node->childNodes)
      pending.push_back(child);
  }
}

template <typename B>
void Walk(qiv::TStream &stream, bool checksig, std::size_t limit)
{
  stream.Reset();
  stream.Seek(0);
  B builder(&stream, checksig);
  if (checksig && !builder.IdentifyStream())
    return;
  builder.Parse();
  Require(!builder.InProcess);
  CheckTexts(builder.GetRootNode(), limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  if (size == 0)
    return 0;
  TMemoryStream stream(0, 0);
  stream.Write(data + 1, size - 1);
  const bool checksig = (data[0] & 1) != 0;
  const std::size_t limit = size - 1;
  Walk<TRIFFNodeReader>(stream, checksig, limit);
  Walk<TIFFNodeReader>(stream, checksig, limit);
  Walk<TPNGNodeReader>(stream, checksig, limit);
  Walk<TMyTIFFNodeReader>(stream, checksig, limit);
  Walk<TJPEGNodeReader>(stream, checksig, limit);
  Walk<TOLENodeReader>(stream, checksig, limit);
  Walk<TASFNodeReader>(stream, checksig, limit);
  Walk<TSWFNodeReader>(stream, checksig, limit);
  Walk<TOGGNodeReader>(stream, checksig, limit);
  try {
    stream.Reset();
    TOpenedTree tree = BuildDocumentTree(stream);
    // XML text is decoded: one byte may become up to four.
    if (tree.root != nullptr)
      CheckTexts(tree.root, 4 * limit);
  } catch (const EDOMException &) {
    // A name the XML document refuses: the viewer reports it.
  }
  return 0;
}
