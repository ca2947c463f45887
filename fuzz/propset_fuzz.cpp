// Decodes the input as a property-set stream, reads every text, and checks
// that a decoded stream encodes to one that decodes to the same texts (a value
// of a length that is not a multiple of four gains padding when encoded, which
// may complete a value cut short, so only sets without one are compared).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "filelib/metadata/propsntfs.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;
using namespace qiv::propsntfs;

using qiv::fuzzcheck::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
  TPropertySetStream stream;
  if (!DecodePropertySetStream(std::string_view(reinterpret_cast<const char *>(data), size), stream))
    return 0;
  for (const TStoredPropertySet &set : stream.sets)
    for (const TStoredProperty &p : set.properties)
      (void)PropertyText(set, p.id);
  TPropertySetStream again;
  Require(DecodePropertySetStream(EncodePropertySetStream(stream), again));
  Require(again.sets.size() == stream.sets.size());
  for (std::size_t i = 0; i < again.sets.size(); ++i) {
    Require(again.sets[i].properties.size() == stream.sets[i].properties.size());
    bool aligned = true;
    for (const TStoredProperty &p : stream.sets[i].properties)
      aligned &= p.value.size() % 4 == 0;
    for (const TStoredProperty &p : stream.sets[i].properties)
      Require(!aligned || PropertyText(again.sets[i], p.id) == PropertyText(stream.sets[i], p.id));
  }
  return 0;
}
