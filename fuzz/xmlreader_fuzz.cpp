// The XML reader over arbitrary bytes (options in the first byte, see
// markup_fuzz.h); every block's text is also read with ReadBlockData.
#include <string>

#include "filestreams/readxml.h"
#include "fuzz/markup_fuzz.h"

namespace {

class XmlWalker : public markupfuzz::Walker<qiv::TXMLReader> {
public:
  using Walker::Walker;

  void ReadMore(const qiv::TBlockHeader &) override
  {
    std::u32string text;
    ReadBlockData(text, 100);
    markupfuzz::Require(text.size() <= 100);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  markupfuzz::Run<XmlWalker>(data, size);
  return 0;
}
