// The ID3v2 document builder over arbitrary bytes (the first byte switches
// the signature test). The tree must be flat, each element with at most one
// text child, and hold no more bytes than the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/objects.h"
#include "pasdom/id3nodereader.h"
#include "fuzz/fuzzcheck.h"

using qiv::fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  if (size == 0)
    return 0;
  TMemoryStream stream(0, 0);
  stream.Write(data + 1, size - 1);
  stream.Seek(0);
  TID3V2NodeReader reader(&stream, (data[0] & 1) != 0);
  reader.Parse();
  Require(!reader.InProcess);
  std::size_t bytes = 0;
  for (const TDOMNode *element : reader.GetRootNode()->childNodes) {
    Require(element->nodeType() == ELEMENT_NODE && element->childNodes.length() <= 1);
    if (const TDOMNode *text = element->childNodes.item(0)) {
      Require(text->nodeType() == TEXT_NODE && text->childNodes.length() == 0 && !text->nodeValue.empty());
      bytes += text->nodeValue.size();
    }
  }
  Require(bytes <= size);
  return 0;
}
