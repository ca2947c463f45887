// Common ancestor of the executable readers and their class-block reset.
//
// An executable reader opens the file, reads a few fixed structures and
// follows the offsets they hold, then closes the file again. Every offset
// and count comes from the file, so each read is checked against the file
// size in 64 bits before anything is sought, read or allocated, and the
// bytes one identification may read in all are bounded by a budget taken
// from the file size: no input can make a reader leave the file, allocate
// more than the file holds or walk for ever.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/objects.h"
#include "common/posread.h"
#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/msres.h"

namespace qiv {

namespace codebase {

// The executables' own reset: sizes unknown (-1) except the uninitialised
// data, which starts at 0; no system, no processor, no debug information.
void initcodeinfo(tcodeclass &info);

// Little-endian fields of a structure read from a file.
inline std::uint16_t GetWord(const std::uint8_t *p)
{
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t GetLong(const std::uint8_t *p)
{
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A size of the class block from a count that is never negative: counts of
// 2 GiB or more stop at the largest size it holds rather than turning
// negative.
std::int32_t ClampSize(std::int64_t size);

// UTF-8 of ISO-8859-1 text.
std::string ISO8859_1ToUTF8(std::string_view text);

// A version as four decimal numbers joined by "." (high and low word of ms,
// then of ls); empty when both are 0.
std::string FixedVersionText(std::uint32_t ms, std::uint32_t ls);

// The product of a version resource: ProductName followed by " " and the
// ProductVersion or, without one, the fixed product version; empty without
// a ProductName. In the texts' own character set.
std::string VersionProduct(const TVersionInfoStructure &Info);

// The FileVersion text, or the fixed file version without one.
std::string VersionFileVersion(const TVersionInfoStructure &Info);

// The file date of the fixed part as an ISO 8601 text (UTC); empty when the
// fixed part was not found or carries no date.
std::string VersionFileDate(const TVersionInfoStructure &Info, bool foundfixedfileinfo);

}  // namespace codebase

// Root of the executable readers. IdentifyFile opens, tests and closes the
// file; ReadHeader reads the structures every layout starts with.
class TBaseExecFile : public TObject {
public:
  TBaseExecFile() = default;
  ~TBaseExecFile() override;

  virtual bool IdentifyFile(const std::string &FileName) = 0;
  virtual bool ReadHeader() = 0;

  // A structure behind the identifying headers lies outside the file or is
  // bogus and had to be given up; the file is identified all the same.
  bool Malformed = false;

protected:
  // Opens FileName for reading (other programs may go on using it) and
  // takes its size; false when it cannot be opened.
  bool OpenExecFile(const std::string &FileName);
  void CloseExecFile();

  // Reads Count bytes at Pos into Buf. False, with nothing read, when the
  // bytes do not all lie in the file, when the reading budget is spent, or
  // on a short read or an I/O error.
  bool ReadAt(std::int64_t Pos, void *Buf, std::size_t Count);
  // The same into Data, which is allocated only once the bytes are known to
  // lie in the file.
  bool ReadBlock(std::int64_t Pos, std::int64_t Count, std::string &Data);

  // True when Count bytes at Pos lie inside the file.
  bool InFile(std::int64_t Pos, std::int64_t Count) const;

  std::int64_t FileSize = 0;

private:
  TFileReader File;
  // Bytes this identification may still read: a few times the file, which
  // no well-formed file comes near, so that structures pointing at each other
  // cannot make the work grow faster than the file.
  std::int64_t Budget = 0;
};

// The readinfo of an executable driver: the common start, then the
// layout's identification, then (for a full read) FillRecords.
template <class TExecFile>
int ReadExecInfo(tdhandle fdh, bool idonly, void (*FillRecords)(tdhandle, const TExecFile &))
{
  const int result = driver_readinfo_begin(fdh, idonly);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TExecFile exe;
  if (!exe.IdentifyFile(fdh->fname))
    return FILE_STATUS_NOTTYPE;
  if (!idonly)
    FillRecords(fdh, exe);
  return FILE_STATUS_OK;
}

}  // namespace qiv
