/*
 * Identifier tests of the IFF reader. ChunkIDToString applies the general rules for a
 * four-character identifier. FormTypeToString adds a tighter alphabet and refuses the reserved
 * group identifiers it finds through IsReserved. CheckTypeIdentifier picks one of these tests by
 * block kind.
 */
#include "filestreams/iffutils.h"

#include <algorithm>

namespace qiv::iffutils {

// Parallel to ReservedGroupValue: entry i there is the kind of ReservedID[i], so "LIS3" at index
// 15 maps to IFF_ID_LIST.
const std::array<std::string_view, MaxReservedID + 1> ReservedID = {
    "FORM", "LIST", "PROP", "CAT ", "FOR1", "FOR2", "FOR3", "FOR4", "FOR5", "FOR6", "FOR7",
    "FOR8", "FOR9", "LIS1", "LIS2", "LIS3", "LIS4", "LIS5", "LIS6", "LIS7", "LIS8", "LIS9",
    "CAT1", "CAT2", "CAT3", "CAT4", "CAT5", "CAT6", "CAT7", "CAT8", "CAT9"};

const std::array<uint32_t, MaxReservedID + 1> ReservedGroupValue = {
    IFF_ID_FORM, IFF_ID_LIST, IFF_ID_PROP, IFF_ID_CAT,  IFF_ID_FORM, IFF_ID_FORM, IFF_ID_FORM,
    IFF_ID_FORM, IFF_ID_FORM, IFF_ID_FORM, IFF_ID_FORM, IFF_ID_FORM, IFF_ID_FORM, IFF_ID_LIST,
    IFF_ID_LIST, IFF_ID_LIST, IFF_ID_LIST, IFF_ID_LIST, IFF_ID_LIST, IFF_ID_LIST, IFF_ID_LIST,
    IFF_ID_LIST, IFF_ID_CAT,  IFF_ID_CAT,  IFF_ID_CAT,  IFF_ID_CAT,  IFF_ID_CAT,  IFF_ID_CAT,
    IFF_ID_CAT,  IFF_ID_CAT,  IFF_ID_CAT};

void ChunkIDToString(std::string_view id, int &code, std::string &text)
{
  text = std::string(id.substr(0, 4));
  const bool printable =
      std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  const bool allSpaces = id.find_first_not_of(' ') == std::string_view::npos;
  // Trailing spaces pass: "AB  " gives 0, "  AB" gives -1 and "    " gives 0. An id of any other
  // length gives -1, while text still holds up to its first 4 characters.
  code = id.size() == 4 && printable && (id.front() != ' ' || allSpaces) ? 0 : -1;
}

bool IsReserved(std::string_view id, int32_t &kind)
{
  const auto it = std::find(ReservedID.begin(), ReservedID.end(), id);
  if (it == ReservedID.end()) {
    kind = -1;
    return false;
  }
  kind = static_cast<int32_t>(ReservedGroupValue[static_cast<std::size_t>(it - ReservedID.begin())]);
  return true;
}

void FormTypeToString(std::string_view id, int &code, std::string &text)
{
  ChunkIDToString(id, code, text);
  const bool alphabet = std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
  });
  int32_t kind = 0;
  // Example: "ILBM" keeps 0, while "ilbm" fails the alphabet and "LIST" is reserved, so both give
  // -1.
  if (code == 0 && (!alphabet || IsReserved(id, kind)))
    code = -1;
}

void ContentsTypeToString(std::string_view id, int &code, std::string &text)
{
  FormTypeToString(id, code, text);
}

bool CheckTypeIdentifier(std::string_view type, uint32_t kind)
{
  int code = 0;
  std::string text;
  if (kind == IFF_ID_FORM || kind == IFF_ID_PROP)
    FormTypeToString(type.substr(0, 4), code, text);
  else
    ContentsTypeToString(type.substr(0, 4), code, text);
  return code == 0;
}

}  // namespace qiv::iffutils
