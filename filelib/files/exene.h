// New executables: 16-bit Windows and OS/2 programs and libraries, a DOS
// stub followed by an "NE" header, a segment table and a resource table that
// may hold a version resource.
#pragma once

#include <cstdint>
#include <string>

#include "common/collections.h"
#include "common/shortstring.h"
#include "filelib/files/exedos.h"
#include "filelib/files/msres.h"

namespace qiv {

// The new header at e_lfanew (64 bytes). The table offsets count from the
// header's start, except e_nonresnam_table_offset, which counts from the
// start of the file.
struct TNEHeader {
  std::uint16_t e_magic = 0;
  std::uint16_t e_version = 0;
  std::uint16_t e_entry_table = 0;
  std::uint16_t e_entry_table_length = 0;
  std::uint32_t e_load_crc = 0;
  std::uint8_t e_prg_flags = 0;
  std::uint8_t e_app_flags = 0;
  std::uint16_t e_auto_ds = 0;
  std::uint16_t e_heap_size = 0;
  std::uint16_t e_stack_size = 0;
  std::uint32_t e_entry_addr = 0;
  std::uint32_t e_initial_stack = 0;
  std::uint16_t e_seg_count = 0;
  std::uint16_t e_module_ref_count = 0;
  std::uint16_t e_nonres_size = 0;
  std::uint16_t e_seg_table_offset = 0;
  std::uint16_t e_res_table_offset = 0;
  std::uint16_t e_resnam_table_offset = 0;
  std::uint16_t e_module_table_offset = 0;
  std::uint16_t e_imported_table_offset = 0;
  std::uint32_t e_nonresnam_table_offset = 0;
  std::uint16_t e_moveable_entries = 0;
  std::uint16_t e_file_align = 0;
  std::uint16_t e_res_seg_count = 0;
  std::uint8_t e_target_os = 0;
  std::uint8_t e_other_flags = 0;
  std::uint16_t e_fastload_offset = 0;
  std::uint16_t e_fastload_length = 0;
  std::uint16_t e_swap_size = 0;
  std::uint16_t e_expected_version = 0;
};
constexpr int NE_HEADER_SIZE = 64;

// One segment of the segment table (8 bytes).
struct TSegTableEntry {
  std::uint16_t e_offset = 0;
  std::uint16_t e_length = 0;
  std::uint16_t e_attributes = 0;  // bit 0: a data segment
  std::uint16_t e_size = 0;        // allocation size; 0 means 65536
};

class TSegTableCollection : public TCollection<TSegTableEntry> {
public:
  using TCollection::TCollection;
};

// Target systems of e_target_os that are DOS extenders rather than Windows.
constexpr std::uint8_t NE_TARGET_PHARLAP_286 = 81;
constexpr std::uint8_t NE_TARGET_PHARLAP_386 = 82;

class TNEExecFile : public TDOSExecFile {
public:
  TNEHeader NEHeader;
  shortstring<255> ModuleName;
  shortstring<255> DescString;
  TSegTableCollection SegTable{16, 16};
  TVersionInfoStructure VersionInfoStructure;
  TExtendedStringCollection ImportedLibs{16, 16};
  bool foundFixedFileinfo = false;

  TNEExecFile() = default;
  ~TNEExecFile() override;

  // An "NE" header behind a DOS header, with every table it names readable;
  // DebugInfo then tells whether a Microsoft debug tailer ends the file.
  bool IdentifyFile(const std::string &FileName) override;
  // The module names of the module-reference table, without empty ones, as
  // many as the collection can hold.
  bool ReadImportedLibs();
  // Walks the resource table and reads every version resource.
  bool ReadVersionInfo();

private:
  bool ReadNEHeader();
  bool ReadSegTable();
  // A name stored as a length byte followed by its text.
  bool ReadName(std::int64_t Pos, shortstring<255> &Name);
  std::int64_t Base() const { return ExtraHeader.e_lfanew; }
};

int exene_init();
int exene_done();
tdhandle exene_open(const std::string &fname, int fmode);
int exene_close(tdhandle fdh);
int exene_getinfo(tdhandle fdh, tfileinfo &info);
int exene_getmetadata(tdhandle fdh, tmetadata &metadata);
int exene_readinfo(tdhandle fdh, bool idonly);

}  // namespace qiv
