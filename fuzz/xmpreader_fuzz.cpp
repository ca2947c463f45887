// The XMP packet reader over arbitrary bytes, mapped into the records: the
// walk ends, every list stays within its bounds and every text is UTF-8.
// A packet read whole is rebuilt with a new title, which reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/unicode.h"
#include "filelib/metadata/xmp.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/xmppacket.h"

using qiv::fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
  qiv::TMemoryStream stream(0, 0);
  stream.Write(data, size);
  stream.Seek(0);
  qiv::TXMPReader reader(&stream, qiv::ENCODING_UTF32, false);
  reader.Parse();
  Require(!reader.InProcess);
  qiv::tmetadata metadata;
  qiv::tfileinfo fileinfo;
  qiv::SetXMPMetadata(reader, metadata, fileinfo);
  for (const std::string &field : metadata.data)
    Require(field.size() <= 4 * 4096 + 2 && qiv::utf8_islegal(field));
  for (const std::string &slot : metadata.title_extra)
    Require(qiv::utf8_islegal(slot));
  if (reader.ErrorCode == qiv::ok && size > 0)
    qiv::xmppacket::RequireRebuilt(stream, metadata, fileinfo, data[0]);
  return 0;
}
