// DJGPP programs: a DOS stub followed, right after its image, by a COFF
// image for the GO32 DOS extender.
#pragma once

#include <cstdint>
#include <string>

#include "filelib/files/exedos.h"

namespace qiv::exedjgpp {

// The COFF file header (20 bytes).
struct TCOFFHeader {
  std::uint16_t e_magic = 0;
  std::uint16_t e_nscns = 0;
  std::uint32_t e_timdat = 0;  // seconds since 1970-01-01 00:00 UTC, unsigned
  std::uint32_t e_symptr = 0;
  std::uint32_t e_syms = 0;
  std::uint16_t e_opthdr = 0;
  std::uint16_t e_flags = 0;
};
constexpr int COFF_HEADER_SIZE = 20;

// The a.out header that follows it (28 bytes).
struct TCOFFAoutHeader {
  std::uint16_t e_magic = 0;
  std::uint16_t e_vstamp = 0;
  std::uint32_t e_tsize = 0;
  std::uint32_t e_dsize = 0;
  std::uint32_t e_bsize = 0;
  std::uint32_t e_entry = 0;
  std::uint32_t e_text_start = 0;
  std::uint32_t e_data_start = 0;
};
constexpr int COFF_AOUT_HEADER_SIZE = 28;

constexpr std::uint16_t COFF_MAGIC_I386 = 332;
// e_flags.
constexpr std::uint16_t COFF_F_EXEC = 0x0002;
constexpr std::uint16_t COFF_F_LNNO = 0x0004;   // line numbers stripped
constexpr std::uint16_t COFF_F_LSYMS = 0x0008;  // local symbols stripped

}  // namespace qiv::exedjgpp

namespace qiv {

class TDJGPPExecFile : public TDOSExecFile {
public:
  exedjgpp::TCOFFHeader COFFHeader;
  exedjgpp::TCOFFAoutHeader AoutHeader;

  // A DOS header whose image is followed by an executable i386 COFF image
  // with its a.out header.
  bool IdentifyFile(const std::string &FileName) override;
};

int exedjgpp_init();
int exedjgpp_done();
tdhandle exedjgpp_open(const std::string &fname, int fmode);
int exedjgpp_close(tdhandle fdh);
int exedjgpp_getinfo(tdhandle fdh, tfileinfo &info);
// Always FILE_STATUS_UNSUPPORTED: the format carries no descriptive texts.
int exedjgpp_getmetadata(tdhandle fdh, tmetadata &metadata);
int exedjgpp_readinfo(tdhandle fdh, bool idonly);

}  // namespace qiv
