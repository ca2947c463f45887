// The PAD reader over arbitrary bytes: the walk ends and what it collected
// is UTF-8 within the element limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/unicode.h"
#include "filelib/metadata/pad.h"
#include "fuzz/fuzzcheck.h"

using qiv::fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
  qiv::TMemoryStream stream(0, 0);
  stream.Write(data, size);
  stream.Seek(0);
  qiv::TPADReader reader(&stream, qiv::ENCODING_UTF32, false);
  reader.Parse();
  Require(!reader.InProcess);
  for (const std::string *text : {&reader.DCTitle, &reader.DCPublisher, &reader.XMPUsageTerms,
                                  &reader.PrimaryDownload, &reader.FilenameLong})
    Require(text->size() <= 4 * qiv::PAD_MAX_LENGTH && qiv::utf8_islegal(*text));
  Require(qiv::utf8_islegal(reader.GetCreator()));
  Require(reader.GetReleaseDate().empty() || reader.GetReleaseDate().size() == 10);
  Require(qiv::pad_getlanguage(reader.DCLanguages).size() <= reader.DCLanguages.size());
  return 0;
}
