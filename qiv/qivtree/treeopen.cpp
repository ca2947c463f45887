#include "qiv/qivtree/treeopen.h"

#include <array>
#include <functional>

#include "pasdom/id3nodereader.h"
#include "pasdom/xmlnodereader.h"
#include "qiv/qivtree/treebuilders.h"

namespace qiv {

namespace {

struct TCandidate {
  const char *label;
  std::function<TOpenedTree(TStream *)> make;
};

// A builder of type B on the stream, with the signature test on, and its root.
template <typename B, typename... Extra>
TOpenedTree Make(TStream *stream, Extra... extra)
{
  auto builder = std::make_unique<B>(stream, extra..., true);
  TOpenedTree tree;
  tree.root = builder->GetRootNode();
  tree.reader = std::move(builder);
  return tree;
}

const std::array<TCandidate, 11> &Candidates()
{
  static const std::array<TCandidate, 11> table{{
      {"SWF", [](TStream *s) { return Make<TSWFNodeReader>(s); }},
      {"XML", [](TStream *s) { return Make<TXMLNodeReader>(s, ENCODING_UTF32); }},
      {"RIFF", [](TStream *s) { return Make<TRIFFNodeReader>(s); }},
      {"FORM", [](TStream *s) { return Make<TIFFNodeReader>(s); }},
      {"PNG", [](TStream *s) { return Make<TPNGNodeReader>(s); }},
      {"TIFF", [](TStream *s) { return Make<TMyTIFFNodeReader>(s); }},
      {"JPEG", [](TStream *s) { return Make<TJPEGNodeReader>(s); }},
      {"ID3V2", [](TStream *s) { return Make<TID3V2NodeReader>(s); }},
      {"OggS", [](TStream *s) { return Make<TOGGNodeReader>(s); }},
      {"OLE", [](TStream *s) { return Make<TOLENodeReader>(s); }},
      {"ASF", [](TStream *s) { return Make<TASFNodeReader>(s); }},
  }};
  return table;
}

}  // namespace

TOpenedTree BuildDocumentTree(TStream &stream)
{
  for (const TCandidate &candidate : Candidates()) {
    // Every builder starts where the caller's stream started.
    stream.Reset();
    stream.Seek(0);
    TOpenedTree tree = candidate.make(&stream);
    if (!tree.reader->IdentifyStream())
      continue;
    tree.reader->Parse();
    tree.malformed = tree.reader->ErrorCode != ok;
    tree.label = candidate.label;
    return tree;
  }
  return {};
}

}  // namespace qiv
