// Portable executables: 32-bit and 64-bit Windows programs and libraries, a
// DOS stub followed by a "PE" header, an optional header, section headers and,
// in the ".rsrc" section, a resource tree that may hold a version resource.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "filelib/files/exedos.h"
#include "filelib/files/msres.h"

namespace qiv::exepe {

// The signature and file header at e_lfanew (24 bytes).
struct TCOFFHeader {
  std::uint32_t e_signature = 0;  // "PE" and two zero bytes
  std::uint16_t e_machine = 0;
  std::uint16_t e_nscns = 0;
  std::uint32_t e_timdat = 0;
  std::uint32_t e_symptr = 0;
  std::uint32_t e_syms = 0;
  std::uint16_t e_opthdr = 0;     // size of the optional header
  std::uint16_t e_flags = 0;
};
constexpr int COFF_HEADER_SIZE = 24;

struct TDataDirectory {
  std::uint32_t VirtualAddress = 0;
  std::uint32_t Size = 0;
};

// What the readers use of the optional header that follows: its kind, the
// three sizes and the data directories.
struct TCOFFAoutHeader {
  std::uint16_t e_magic = 0;
  std::uint32_t e_tsize = 0;
  std::uint32_t e_dsize = 0;
  std::uint32_t e_bsize = 0;
  std::array<TDataDirectory, 16> DataDirectory{};
};
// The PE32 optional header (224 bytes) keeps its directories at offset 96;
// the PE32+ one (240 bytes), with its 64-bit fields, at offset 112.
constexpr int AOUT_HEADER_SIZE = 224;
constexpr int AOUT_HEADER_SIZE_64 = 240;
constexpr std::uint16_t AOUT_MAGIC_PE32 = 0x10B;
constexpr std::uint16_t AOUT_MAGIC_PE32PLUS = 0x20B;
constexpr int DIRECTORY_RESOURCE = 2;

constexpr std::uint32_t PE_SIGNATURE = 0x00004550;
// e_flags.
constexpr std::uint16_t PE_F_EXEC = 0x0002;
constexpr std::uint16_t PE_F_LNNO = 0x0004;        // line numbers stripped
constexpr std::uint16_t PE_F_DEBUG_STRIPPED = 0x0200;
constexpr std::uint16_t PE_F_DLL = 0x2000;

constexpr int SECTION_HEADER_SIZE = 40;

// What the readers use of a section header: its name and where its bytes
// lie in memory and in the file.
struct TSection {
  std::array<char, 8> Name{};
  std::uint32_t VirtualAddress = 0;
  std::uint32_t SizeOfRawData = 0;
  std::uint32_t PointerToRawData = 0;
};

constexpr int RESOURCE_DIRECTORY_SIZE = 16;
constexpr int RESOURCE_DIRECTORY_ENTRY_SIZE = 8;
constexpr int RESOURCE_DATA_ENTRY_SIZE = 16;

}  // namespace qiv::exepe

namespace qiv {

class TPEExecFile : public TDOSExecFile {
public:
  bool FoundFixedFileInfo = false;
  exepe::TCOFFHeader COFFHeader;
  exepe::TCOFFAoutHeader AoutHeader;
  TVersionInfoStructure VersionInfoStructure;

  // A "PE" header with an optional header behind a DOS header; the version
  // resource is then read when there is one.
  bool IdentifyFile(const std::string &FileName) override;

private:
  bool ReadPEHeaders();
  // The section headers up to the first one outside the file.
  std::vector<exepe::TSection> ReadSections();
  void ReadVersionInfo();
  // The version resource whose directories lie in one ".rsrc" section whose
  // raw data spans [Start, End) of the file; its data is read from the
  // section of Sections that holds it. False when the search must stop.
  bool ReadSectionVersion(const std::vector<exepe::TSection> &Sections, std::int64_t Start,
                          std::int64_t End);
  // The first entry of the directory at Offset of the section, or the entry
  // with the id Id when Id is not negative; false when there is none.
  bool FindEntry(std::int64_t Start, std::int64_t End, std::uint32_t Offset, std::int64_t Id,
                 std::uint32_t &Target);
  bool ReadInSection(std::int64_t Start, std::int64_t End, std::int64_t Offset, void *Buf,
                     std::size_t Count);
};

int exepe_init();
int exepe_done();
tdhandle exepe_open(const std::string &fname, int fmode);
int exepe_close(tdhandle fdh);
int exepe_getinfo(tdhandle fdh, tfileinfo &info);
int exepe_getmetadata(tdhandle fdh, tmetadata &metadata);
int exepe_readinfo(tdhandle fdh, bool idonly);

}  // namespace qiv
