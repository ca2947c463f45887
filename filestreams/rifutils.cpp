/*
 * Tests four-character RIFF identifiers. ChunkIDToString checks length and printable ASCII,
 * FormTypeToString adds the form-type rules, and IsReserved maps ReservedID entries to their group
 * kind.
 */
#include "filestreams/rifutils.h"

#include <algorithm>

namespace qiv::rifutils {

// These are parallel arrays: an identifier's index in ReservedID selects its kind in
// ReservedGroupValue, so both must keep the same order.
const std::array<std::string_view, MaxReservedID + 1> ReservedID = {"RIFF", "RIFX", "LIST"};
const std::array<uint32_t, MaxReservedID + 1> ReservedGroupValue = {RIFF_ID_FORM, RIFF_ID_FORM,
                                                                    RIFF_ID_LIST};

namespace {

bool Printable(std::string_view s)
{
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

void ChunkIDToString(std::string_view id, int &code, std::string &text)
{
  text = std::string(id.substr(0, 4));
  const std::size_t last = id.find_last_not_of(' ');
  const std::string_view trimmed = last == std::string_view::npos ? std::string_view() : id.substr(0, last + 1);
  // Any other length gives -1, even though text still holds the first four characters.
  code = id.size() == 4 && Printable(trimmed) ? 0 : -1;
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
  const bool allSpaces = id.find_first_not_of(' ') == std::string_view::npos;
  int32_t kind = 0;
  // "RIFF" passes ChunkIDToString but is rejected here as reserved. " AB " fails on its leading
  // space, while four spaces pass.
  if (code == 0 && (!Printable(id) || (id.front() == ' ' && !allSpaces) || IsReserved(id, kind)))
    code = -1;
}

bool CheckTypeIdentifier(std::string_view type, uint32_t kind)
{
  int code = 0;
  std::string text;
  // Only the first four characters are tested, so a longer type passes on its prefix.
  if (kind == RIFF_ID_FORM)
    FormTypeToString(type.substr(0, 4), code, text);
  else
    ChunkIDToString(type.substr(0, 4), code, text);
  return code == 0;
}

}  // namespace qiv::rifutils
