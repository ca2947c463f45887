// Shared by the XMP fuzz targets: the packet builder over the packet a
// target read, with a changed title. A packet it builds must read back
// without a fault and give that title (where it is written as dc:title).
#pragma once

#include <cstdint>
#include <string>

#include "filelib/metadata/xmp.h"
#include "fuzz/fuzzcheck.h"

namespace qiv::xmppacket {

inline void RequireRebuilt(TStream &old, const tmetadata &read, const tfileinfo &fileinfo, uint8_t choice)
{
  static const char *const TITLE = "Fuzz \xC3\xA9 & <title>";
  tmetadata changes = read;
  changes.data[FILE_METADATA_TITLE_INDEX] = TITLE;
  changes.data_deleted[FILE_METADATA_CREATOR_INDEX] = (choice & 4) != 0;
  const auto signature = static_cast<txmpsignature>(choice % 4);
  old.Seek(0);
  TMemoryStream out(0, 0);
  if (!WriteXMPMetadata(&old, &out, changes, fileinfo, signature, (choice & 8) != 0, 0))
    return;
  fuzzcheck::Require(out.Status == stOk);
  std::string written(static_cast<std::size_t>(out.GetSize()), '\0');
  out.Seek(0);
  out.Read(written.data(), written.size());
  out.Seek(0);
  TXMPReader reader(&out, ENCODING_UTF32, false);
  reader.Parse();
  fuzzcheck::Require(reader.ErrorCode == ok && !reader.InProcess);
  tmetadata again;
  tfileinfo againInfo;
  SetXMPMetadata(reader, again, againInfo);
  // The reader knows element names of up to 64 bytes: a title written under
  // a longer prefix the old packet declared is not read back.
  if (written.find("<dc:title>") != std::string::npos)
    fuzzcheck::Require(again.data[FILE_METADATA_TITLE_INDEX] == TITLE);
}

}  // namespace qiv::xmppacket
