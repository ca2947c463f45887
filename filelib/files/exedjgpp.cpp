/*
 * Recognises DJGPP programs and turns their headers into the driver's format and code records. The
 * DOS header gives the size of the DOS image, and a COFF file header followed by its a.out header
 * lies right after that image. IdentifyFile gets that offset from ReadHeader (File_Size), then
 * reads both COFF headers into the object. ReadExecInfo hands the object to FillRecords, which
 * stores the sizes, the strip flags and the link time.
 */
#include "filelib/files/exedjgpp.h"

#include <array>

#include "common/dates.h"
#include "common/ffid.h"
#include "filelib/files/driverskel.h"

namespace qiv {

using codebase::GetLong;
using codebase::GetWord;
using namespace exedjgpp;

bool TDJGPPExecFile::IdentifyFile(const std::string &FileName)
{
  // Both headers are reset before anything is read, so a failed identification leaves zeros rather
  // than values from an earlier file.
  COFFHeader = TCOFFHeader{};
  AoutHeader = TCOFFAoutHeader{};
  if (!OpenExecFile(FileName))
    return false;
  bool result = ReadHeader();
  std::array<std::uint8_t, COFF_HEADER_SIZE + COFF_AOUT_HEADER_SIZE> b{};
  // The COFF header starts exactly at File_Size, the end of the DOS image as ReadHeader computed
  // it.
  if (result)
    result = ReadAt(File_Size, b.data(), COFF_HEADER_SIZE);
  if (result) {
    COFFHeader.e_magic = GetWord(b.data());
    COFFHeader.e_nscns = GetWord(b.data() + 2);
    COFFHeader.e_timdat = GetLong(b.data() + 4);
    COFFHeader.e_symptr = GetLong(b.data() + 8);
    COFFHeader.e_syms = GetLong(b.data() + 12);
    COFFHeader.e_opthdr = GetWord(b.data() + 16);
    COFFHeader.e_flags = GetWord(b.data() + 18);
    // Only an executable i386 image with an optional header passes; an image without the exec
    // flag, or built for another machine, is rejected here.
    result = COFFHeader.e_opthdr != 0 && COFFHeader.e_magic == COFF_MAGIC_I386 &&
             (COFFHeader.e_flags & COFF_F_EXEC) != 0;
  }
  if (result)
    result = ReadAt(std::int64_t{File_Size} + COFF_HEADER_SIZE, b.data() + COFF_HEADER_SIZE,
                    COFF_AOUT_HEADER_SIZE);
  if (result) {
    const std::uint8_t *a = b.data() + COFF_HEADER_SIZE;
    AoutHeader.e_magic = GetWord(a);
    AoutHeader.e_vstamp = GetWord(a + 2);
    AoutHeader.e_tsize = GetLong(a + 4);
    AoutHeader.e_dsize = GetLong(a + 8);
    AoutHeader.e_bsize = GetLong(a + 12);
    AoutHeader.e_entry = GetLong(a + 16);
    AoutHeader.e_text_start = GetLong(a + 20);
    AoutHeader.e_data_start = GetLong(a + 24);
  }
  // Reached on every path after a successful open, so the file is closed even when a read or check
  // failed.
  CloseExecFile();
  return result;
}

namespace {

// The link time of a COFF image: an unsigned count of seconds since 1970, so
// images linked after 2038 keep their date.
std::string LinkTime(std::uint32_t timdat)
{
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  UNIXToDateTime(std::int64_t{timdat}, year, month, day, hour, minute, second);
  TDatetime when = 0;
  // A stamp that can't be encoded as a date gives an empty string instead of an error.
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, 0, when))
    return {};
  return DateTimeToStrExt(when, true);
}

void FillRecords(tdhandle fdh, const TDJGPPExecFile &exe)
{
  driver_setformat(fdh, FileMakeFFID(0, FILE_CLASS_CODE_EXEC, "0000000"), "", "GO32V2 Executable file",
                   "exe", false);
  tcodeclass code;
  codebase::initcodeinfo(code);
  code.os = (FILE_OS_DOS << FILE_SHIFT_OS) | (FILE_CPU_80X86 << FILE_SHIFT_CPU);
  code.datasize = codebase::ClampSize(exe.AoutHeader.e_dsize);
  code.codesize = codebase::ClampSize(exe.AoutHeader.e_tsize);
  code.bsssize = codebase::ClampSize(exe.AoutHeader.e_bsize);
  // The flags say what was stripped, so information counts as present when its bit is clear:
  // e_flags 0x000A (exec and local symbols stripped) gives lineinfo true and symbolinfo false.
  code.lineinfo = (exe.COFFHeader.e_flags & COFF_F_LNNO) == 0;
  code.symbolinfo = (exe.COFFHeader.e_flags & COFF_F_LSYMS) == 0;
  driver_setclassblock(fdh, code);
  // A zero stamp counts as absent, and no creation time is stored for it.
  if (exe.COFFHeader.e_timdat != 0)
    driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, LinkTime(exe.COFFHeader.e_timdat));
}

}  // namespace

int exedjgpp_init() { return driver_init(); }

int exedjgpp_done() { return driver_done(); }

tdhandle exedjgpp_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int exedjgpp_close(tdhandle fdh) { return driver_close(fdh); }

int exedjgpp_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int exedjgpp_getmetadata(tdhandle, tmetadata &) { return FILE_STATUS_UNSUPPORTED; }

int exedjgpp_readinfo(tdhandle fdh, bool idonly)
{
  return ReadExecInfo<TDJGPPExecFile>(fdh, idonly, FillRecords);
}

}  // namespace qiv
