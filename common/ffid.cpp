/*
 * Builds format identifiers and maps their two hexadecimal class digits through FileClasses to a
 * major class value and an English or French name, with FindFileClass as the shared lookup. Also
 * splits comma-separated lists into trimmed items.
 */
#include "common/ffid.h"

#include "common/utils.h"

namespace qiv {

// Order matters, as the first matching row wins: exact rows (shift 0) come before the high-nibble
// rows, so 0x0F is file system, not generic.
constexpr std::array<TFileClassInfo, MAX_FILES_CLASSES> FileClasses = {{
    {0, 0, "unknown", "inconnue"},
    {14, 0, "palette", "palette"},
    {15, 0, "file system", "système de fichiers"},
    {1, 4, "code", "code éxécutable"},
    {2, 4, "audio", "audio"},
    {3, 4, "image", "image"},
    {4, 4, "model", "modèle"},
    {5, 4, "archive", "archive"},
    {6, 4, "text", "text"},
    {7, 4, "font", "fonte"},
    {8, 4, "video", "vidéo"},
    {9, 4, "database", "base de données"},
    {10, 4, "metadata", "méta-données"},
    {11, 4, "pim", "gip"},
    {15, 4, "generic", "générique"},
}};

namespace {

// Position and width of the class digits inside an identifier.
constexpr std::size_t CLASS_OFFSET = 10;
// Nine digits and a dash precede the class.
constexpr std::size_t CLASS_DIGITS = 2;

// The row the identifier's class belongs to, or nullptr.
const TFileClassInfo *FindFileClass(std::string_view ffid)
{
  if (ffid.size() < CLASS_OFFSET + CLASS_DIGITS)
    return nullptr;
  int code = 0;
  // The error code is not checked; invalid digits such as "ZZ" read as 0, the unknown row.
  std::int32_t classbyte = ValHexadecimal(ffid.substr(CLASS_OFFSET, CLASS_DIGITS), code);
  for (const TFileClassInfo &row : FileClasses)
    if ((classbyte >> row.shiftval) == row.code)
      return &row;
  return nullptr;
}

}  // namespace

std::string FileMakeFFID(std::int32_t org, std::int32_t category, const shortstring<7> &number)
{
  return decstr(org, 9) + "-" + hexstr(category, 2) + "-" + number.str();
}

int FileGetMajorCategory(std::string_view ffid)
{
  const TFileClassInfo *row = FindFileClass(ffid);
  // Rebuilds the major value: 0x31 >> 4 is 3, the image row, and 3 << 4 gives 48.
  return row ? row->code << row->shiftval : 0;
}

std::string FileGetCategory(std::string_view lang, std::string_view ffid)
{
  const TFileClassInfo *row = FindFileClass(ffid);
  if (!row)
    return {};
  return std::string(lang == "fr" ? row->name_fr : row->name_en);
}

void GetNextCommaSeparatedValue(std::string_view p, std::size_t &idx, std::string &value)
{
  if (idx >= p.size()) {
    // Nothing left: step past the end so the caller's loop stops.
    value.clear();
    idx = p.size() + 1;
    return;
  }
  std::size_t comma = p.find(',', idx);
  std::size_t end = comma == std::string_view::npos ? p.size() : comma;
  std::string item = Trim(p.substr(idx, end - idx));
  // After the last item idx becomes size+1; a trailing comma leaves idx at size, so one more call
  // yields an empty item.
  idx = end + 1;
  value = std::move(item);
}

std::vector<std::string> SplitCommaSeparatedValues(std::string_view p)
{
  std::vector<std::string> values;
  std::string value;
  for (std::size_t idx = 0; idx <= p.size();) {
    GetNextCommaSeparatedValue(p, idx, value);
    if (!value.empty())
      values.push_back(value);
  }
  return values;
}

}  // namespace qiv
