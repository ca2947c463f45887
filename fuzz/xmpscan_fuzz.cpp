// The embedded XMP scan over arbitrary bytes: a packet found lies within the
// input, a whole one has its wrapper around it, and its content is read; a
// content read whole is rebuilt with a new title, which reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "filelib/metadata/exmp.h"
#include "filelib/metadata/xmp.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/xmppacket.h"

using qiv::fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
  qiv::TMemoryStream stream(0, 0);
  stream.Write(data, size);
  stream.Seek(0);
  qiv::TEmbeddedPacket found = qiv::ExmpScanStream(stream);
  std::string_view input(reinterpret_cast<const char *>(data), size);
  Require(found.content.size() <= static_cast<std::size_t>(qiv::EXMP_MAX_PACKET_SIZE));
  Require(found.content.empty() || input.find(found.content) != std::string_view::npos);
  if (found.status == qiv::FILE_STATUS_OK)
    Require(input.find("<?xpacket end") != std::string_view::npos ||
            input.find(std::string_view("e\0n\0d", 5)) != std::string_view::npos);
  qiv::TMemoryStream packet(0, 0);
  packet.Write(found.content.data(), found.content.size());
  packet.Seek(0);
  qiv::TXMPReader reader(&packet, qiv::ENCODING_UTF32, false);
  reader.encoding = found.encoding;
  reader.Parse();
  qiv::tmetadata metadata;
  qiv::tfileinfo fileinfo;
  qiv::SetXMPMetadata(reader, metadata, fileinfo);
  if (found.status == qiv::FILE_STATUS_OK && reader.ErrorCode == qiv::ok)
    qiv::xmppacket::RequireRebuilt(packet, metadata, fileinfo, static_cast<uint8_t>(size));
  return 0;
}
