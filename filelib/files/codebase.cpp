/*
 * Helpers shared by the executable readers, plus the file access of their common ancestor.
 * TBaseExecFile passes every read through ReadAt, which checks the range against the file and
 * charges a byte budget set when the file is opened. ReadBlock allocates only after the same
 * checks.
 */
#include "filelib/files/codebase.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/dates.h"
#include "common/unicode.h"

namespace qiv {

namespace codebase {

void initcodeinfo(tcodeclass &info)
{
  // Starts from a value-initialised block, so every other field is reset before the sizes are set.
  info = tcodeclass{};
  info.datasize = -1;
  info.codesize = -1;
  info.bsssize = 0;
}

std::int32_t ClampSize(std::int64_t size)
{
  // Example: 3 GiB gives 2147483647; sizes below 2 GiB pass unchanged.
  return static_cast<std::int32_t>(std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max()));
}

std::string ISO8859_1ToUTF8(std::string_view text)
{
  ucs4string wide;
  std::string utf8;
  // Goes through UCS-4, where each ISO-8859-1 byte becomes the code point of the same value.
  ConvertToUCS4(text, wide, "ISO-8859-1");
  ucs4_converttoutf8(wide, utf8);
  return utf8;
}

std::string FixedVersionText(std::uint32_t ms, std::uint32_t ls)
{
  if (ms == 0 && ls == 0)
    return {};
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

std::string VersionProduct(const TVersionInfoStructure &Info)
{
  if (Info.ProductName.empty())
    return {};
  std::string version = Info.ProductVersion.str();
  // An empty ProductVersion falls back to the fixed version. If that is empty too, the name stands
  // alone.
  if (version.empty())
    version = FixedVersionText(Info.fixedfileinfo.dwProductVersionMS,
                               Info.fixedfileinfo.dwProductVersionLS);
  std::string product = Info.ProductName.str();
  if (!version.empty())
    product += " " + version;
  return product;
}

std::string VersionFileVersion(const TVersionInfoStructure &Info)
{
  if (!Info.FileVersion.empty())
    return Info.FileVersion.str();
  return FixedVersionText(Info.fixedfileinfo.dwFileVersionMS, Info.fixedfileinfo.dwFileVersionLS);
}

std::string VersionFileDate(const TVersionInfoStructure &Info, bool foundfixedfileinfo)
{
  // A zero high word counts as no date even when the low word is set. The two halves form one
  // 64-bit file time.
  if (!foundfixedfileinfo || Info.fixedfileinfo.dwFileDateMS == 0)
    return {};
  const std::uint64_t ftime =
      (std::uint64_t{Info.fixedfileinfo.dwFileDateMS} << 32) | Info.fixedfileinfo.dwFileDateLS;
  TDatetime when = 0;
  bool utc = false;
  if (!TryFileTimeToDateTimeExt(ftime, when, utc))
    return {};
  return DateTimeToStrExt(when, utc);
}

}  // namespace codebase

namespace {

// Beyond four times the file, what one identification may read: enough for
// every module name of a new executable read again by its offset.
constexpr std::int64_t READ_ALLOWANCE = std::int64_t{4} << 20;

}  // namespace

TBaseExecFile::~TBaseExecFile() { CloseExecFile(); }

bool TBaseExecFile::OpenExecFile(const std::string &FileName)
{
  // Closing first lets one object identify several files in turn, and Malformed is reset for each.
  CloseExecFile();
  Malformed = false;
  if (!File.Open(FileName))
    return false;
  FileSize = File.Size();
  // Example: a 1 MiB file may be read for up to 4 MiB + 4 MiB = 8 MiB in all.
  Budget = 4 * FileSize + READ_ALLOWANCE;
  return true;
}

void TBaseExecFile::CloseExecFile() { File.Close(); }

bool TBaseExecFile::InFile(std::int64_t Pos, std::int64_t Count) const { return File.Holds(Pos, Count); }

bool TBaseExecFile::ReadAt(std::int64_t Pos, void *Buf, std::size_t Count)
{
  const auto count = static_cast<std::int64_t>(Count);
  if (!File.IsOpen() || !InFile(Pos, count) || count > Budget)
    return false;
  // The budget is charged before the read, so a read that fails still spends it.
  Budget -= count;
  return File.ReadAt(Pos, Buf, Count);
}

bool TBaseExecFile::ReadBlock(std::int64_t Pos, std::int64_t Count, std::string &Data)
{
  Data.clear();
  // The checks come before the resize, so a count taken from the file cannot allocate more than
  // the file holds. ReadAt repeats them and charges the budget.
  if (!InFile(Pos, Count) || Count > Budget)
    return false;
  Data.resize(static_cast<std::size_t>(Count));
  if (!ReadAt(Pos, Data.data(), Data.size())) {
    Data.clear();
    return false;
  }
  return true;
}

}  // namespace qiv
