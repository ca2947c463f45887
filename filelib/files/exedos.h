// Plain DOS programs ("MZ" executables) and the DOS header that every other
// executable layout starts with.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "filelib/files/codebase.h"

namespace qiv {

constexpr std::uint16_t DOS_EXE_SIGNATURE_1 = 23117;  // "MZ"
constexpr std::uint16_t DOS_EXE_SIGNATURE_2 = 19802;  // "ZM"
// Smallest relocation-table offset of a header that has the extension
// naming a new header.
constexpr std::uint16_t NEW_EXECUTABLE_INFO = 64;

// The DOS header at offset 0 (28 bytes).
struct TDOSExeHeader {
  std::uint16_t e_magic = 0;
  std::uint16_t e_cblp = 0;      // bytes in the last 512-byte page
  std::uint16_t e_cp = 0;        // 512-byte pages of the image
  std::uint16_t e_crlc = 0;
  std::uint16_t e_cparhdr = 0;
  std::uint16_t e_minalloc = 0;
  std::uint16_t e_maxalloc = 0;
  std::uint16_t e_ss = 0;
  std::uint16_t e_sp = 0;
  std::uint16_t e_csum = 0;
  std::uint16_t e_ip = 0;
  std::uint16_t e_cs = 0;
  std::uint16_t e_lfarlc = 0;    // offset of the relocation table
  std::uint16_t e_ovno = 0;
};
constexpr int DOS_HEADER_SIZE = 28;

// The extension at offset 28 (36 bytes).
struct TDOSExecExtraInfo {
  std::array<std::uint16_t, 4> e_res{};
  std::uint16_t e_oemid = 0;
  std::uint16_t e_oeminfo = 0;
  std::array<std::uint16_t, 10> e_res2{};
  std::uint32_t e_lfanew = 0;    // position of the new header
};
constexpr int DOS_EXTRA_HEADER_SIZE = 36;

class TDOSExecFile : public TBaseExecFile {
public:
  TDOSExeHeader Header;
  TDOSExecExtraInfo ExtraHeader;
  // The header has the extension and the file reaches its new-header position.
  bool HasExtraHeader = false;
  // Size of the DOS image from the header; 0 for a header without pages.
  std::uint32_t File_Size = 0;
  // Borland debug information follows the image.
  bool DebugInfo = false;

  // A plain DOS program: a DOS header without a new header behind it.
  bool IdentifyFile(const std::string &FileName) override;
  // Reads the DOS header and its extension; false for another signature, a
  // short read or an I/O error.
  bool ReadHeader() override;
};

int exedos_init();
int exedos_done();
tdhandle exedos_open(const std::string &fname, int fmode);
int exedos_close(tdhandle fdh);
int exedos_getinfo(tdhandle fdh, tfileinfo &info);
// Always FILE_STATUS_UNSUPPORTED: a plain DOS program says nothing about itself.
int exedos_getmetadata(tdhandle fdh, tmetadata &metadata);
int exedos_readinfo(tdhandle fdh, bool idonly);

// The test of the whole executable family: every layout starts with the DOS
// header and its signature.
bool exedos_signature(const tfilehead &head);

}  // namespace qiv
