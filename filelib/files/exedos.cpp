#include "filelib/files/exedos.h"

#include <algorithm>

#include "common/ffid.h"
#include "filelib/files/bdebug.h"
#include "filelib/files/driverskel.h"

namespace qiv {

using codebase::GetLong;
using codebase::GetWord;

bool TDOSExecFile::ReadHeader()
{
  HasExtraHeader = false;
  std::array<std::uint8_t, DOS_HEADER_SIZE> h{};
  if (!ReadAt(0, h.data(), h.size()))
    return false;
  const std::uint16_t magic = GetWord(h.data());
  if (magic != DOS_EXE_SIGNATURE_1 && magic != DOS_EXE_SIGNATURE_2)
    return false;
  std::array<std::uint16_t *, 14> fields{
      &Header.e_magic, &Header.e_cblp,     &Header.e_cp,     &Header.e_crlc, &Header.e_cparhdr,
      &Header.e_minalloc, &Header.e_maxalloc, &Header.e_ss, &Header.e_sp,   &Header.e_csum,
      &Header.e_ip,    &Header.e_cs,       &Header.e_lfarlc, &Header.e_ovno};
  for (std::size_t i = 0; i < fields.size(); ++i)
    *fields[i] = GetWord(h.data() + 2 * i);

  ExtraHeader = TDOSExecExtraInfo{};
  if (Header.e_lfarlc >= NEW_EXECUTABLE_INFO) {
    std::array<std::uint8_t, DOS_EXTRA_HEADER_SIZE> x{};
    if (!ReadAt(DOS_HEADER_SIZE, x.data(), x.size()))
      return false;
    for (std::size_t i = 0; i < ExtraHeader.e_res.size(); ++i)
      ExtraHeader.e_res[i] = GetWord(x.data() + 2 * i);
    ExtraHeader.e_oemid = GetWord(x.data() + 8);
    ExtraHeader.e_oeminfo = GetWord(x.data() + 10);
    for (std::size_t i = 0; i < ExtraHeader.e_res2.size(); ++i)
      ExtraHeader.e_res2[i] = GetWord(x.data() + 12 + 2 * i);
    ExtraHeader.e_lfanew = GetLong(x.data() + 32);
    HasExtraHeader = FileSize >= ExtraHeader.e_lfanew;
  }

  // The last page counts whole unless e_cblp says how much of it is used. A
  // header without pages but with a partial last one has an empty image
  // rather than one that wraps round to nearly 4 GiB.
  const std::int64_t pages = std::int64_t{Header.e_cp} * 512;
  const std::int64_t image = Header.e_cblp != 0 ? pages + Header.e_cblp - 512 : pages;
  File_Size = static_cast<std::uint32_t>(std::max<std::int64_t>(image, 0));
  return true;
}

bool TDOSExecFile::IdentifyFile(const std::string &FileName)
{
  DebugInfo = false;
  if (!OpenExecFile(FileName))
    return false;
  bool result = ReadHeader();
  if (result) {
    // The bytes after the image are looked at only when there are two of them:
    // a program that ends exactly with its image is a program all the same.
    std::array<std::uint8_t, 2> sig{};
    if (InFile(File_Size, sig.size()) && ReadAt(File_Size, sig.data(), sig.size()))
      DebugInfo = GetWord(sig.data()) == bdebug::MAGIC_SIGNATURE;
    result = !HasExtraHeader || ExtraHeader.e_lfanew == 0;
  }
  CloseExecFile();
  return result;
}

namespace {

void FillRecords(tdhandle fdh, const TDOSExecFile &exe)
{
  driver_setformat(fdh, FileMakeFFID(1001, FILE_CLASS_CODE_EXEC, "0000000"), "", "MS-DOS Executable file",
                   "exe", false);
  tcodeclass code;
  codebase::initcodeinfo(code);
  code.os = (FILE_OS_DOS << FILE_SHIFT_OS) | (FILE_CPU_80X86 << FILE_SHIFT_CPU);
  code.lineinfo = exe.DebugInfo;
  code.symbolinfo = exe.DebugInfo;
  driver_setclassblock(fdh, code);
}

}  // namespace

int exedos_init() { return driver_init(); }

int exedos_done() { return driver_done(); }

tdhandle exedos_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int exedos_close(tdhandle fdh) { return driver_close(fdh); }

int exedos_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int exedos_getmetadata(tdhandle, tmetadata &) { return FILE_STATUS_UNSUPPORTED; }

int exedos_readinfo(tdhandle fdh, bool idonly)
{
  return ReadExecInfo<TDOSExecFile>(fdh, idonly, FillRecords);
}

bool exedos_signature(const tfilehead &head)
{
  return head.size >= DOS_HEADER_SIZE && (head.StartsWith("MZ") || head.StartsWith("ZM"));
}

}  // namespace qiv
