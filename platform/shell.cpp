/*
 * Turns an absolute UTF-16 path into the shell's item-ID list. The segments are normalized
 * lexically, the path must exist, and each segment becomes one size-prefixed UTF-16LE item ID.
 */
#include "platform/shell.h"

#include <sys/stat.h>

#include <string>

#include "platform/com.h"

namespace qiv::platform {

namespace {

void AppendLE16(ItemIDList &list, std::uint16_t value)
{
  list.push_back(static_cast<std::uint8_t>(value & 0xFF));
  list.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

std::optional<ItemIDList> DesktopParseDisplayName(std::u16string_view path)
{
  if (path.empty() || path.front() != u'/' || path.find(u'\0') != std::u16string_view::npos)
    return std::nullopt;
  std::vector<std::u16string_view> segments;
  std::size_t pos = 1;
  while (pos <= path.size()) {
    std::size_t end = path.find(u'/', pos);
    if (end == std::u16string_view::npos)
      end = path.size();
    const std::u16string_view segment = path.substr(pos, end - pos);
    // A ".." at the root is ignored, so "/.." gives the empty list.
    if (segment == u"..") {
      if (!segments.empty())
        segments.pop_back();
    } else if (!segment.empty() && segment != u".") {
      segments.push_back(segment);
    }
    pos = end + 1;
  }
  std::string name;
  FileNameFromWide(path, name);
  struct stat st;
  // Existence is checked on the path as given, not on the normalized segments.
  if (lstat(name.c_str(), &st) != 0)
    return std::nullopt;
  ItemIDList list;
  for (const std::u16string_view segment : segments) {
    // The size counts its own two bytes: a one-unit segment gives 4, and 32767 units give 65536,
    // which is refused.
    const std::size_t size = 2 + 2 * segment.size();
    if (size > 0xFFFF)
      return std::nullopt;
    AppendLE16(list, static_cast<std::uint16_t>(size));
    for (const char16_t unit : segment)
      AppendLE16(list, unit);
  }
  AppendLE16(list, 0);
  return list;
}

}  // namespace qiv::platform
