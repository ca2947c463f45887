// Shared by the XMP fuzz targets: the packet builder over the packet a
// target read, with a changed title. A packet it builds must read back
// without a fault and give that title (where one declaration names its
// namespace).
#pragma once

#include <cstdint>
#include <string>

#include "filelib/metadata/xmp.h"
#include "fuzz/fuzzcheck.h"

namespace qiv::xmppacket {

// The prefix of the one declaration of packet that ends in binding (the
// namespace's ="uri"), when no other declaration binds that prefix; empty
// otherwise, where which declaration a name follows depends on its scope.
inline std::string OnlyPrefixOf(const std::string &packet, const std::string &binding)
{
  const std::size_t at = packet.find(binding);
  if (at == std::string::npos || packet.find(binding, at + 1) != std::string::npos)
    return {};
  const std::size_t start = packet.rfind("xmlns:", at);
  if (start == std::string::npos)
    return {};
  const std::string declaration = packet.substr(start, at + 1 - start);  // xmlns:prefix=
  if (declaration.find_first_of(" \t\r\n\"'<>") != std::string::npos ||
      packet.find(declaration) != start || packet.find(declaration, start + 1) != std::string::npos)
    return {};
  return declaration.substr(6, declaration.size() - 7);
}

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
  const std::string prefix = OnlyPrefixOf(written, "=\"http://purl.org/dc/elements/1.1/\"");
  if (!prefix.empty() && written.find("<" + prefix + ":title>") != std::string::npos)
    fuzzcheck::Require(again.data[FILE_METADATA_TITLE_INDEX] == TITLE);
}

}  // namespace qiv::xmppacket
