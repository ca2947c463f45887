/*
 * Recognises 16-bit "NE" programs and libraries behind a DOS header and turns them into format,
 * code and metadata records. IdentifyFile resets every member, reads the DOS header, then the NE
 * header at e_lfanew (Base). It goes on to the segment table, and for most target systems the
 * resource table and module references. Last come the module and description names and the debug
 * tailer check. Each step runs only if the previous one succeeded, and any failed read fails
 * identification. FillRecords then reads the filled object to build the description, sum segment
 * sizes and copy the version strings.
 */
#include "filelib/files/exene.h"

#include <algorithm>
#include <array>

#include "common/ffid.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/msdebug.h"

namespace qiv {

using codebase::GetLong;
using codebase::GetWord;

namespace {

constexpr std::uint16_t NE_SIGNATURE = 0x454E;  // "NE"
constexpr int SEGMENT_ENTRY_SIZE = 8;
constexpr int RESOURCE_TYPE_SIZE = 8;
constexpr int RESOURCE_ENTRY_SIZE = 12;
// Resource types and names with bit 15 set are numbers; else the offset of a
// name in the resource table.
constexpr std::uint16_t RESOURCE_ID_FLAG = 0x8000;
constexpr std::uint16_t VERSION_RESOURCE_TYPE = RESOURCE_ID_FLAG | 16;
// The largest alignment shift a resource table may give.
constexpr std::uint16_t MAX_RESOURCE_SHIFT = 32;

}  // namespace

// Defined out of line, where the member collection types are complete.
TNEExecFile::~TNEExecFile() = default;

// Reads the length byte first and then exactly that many bytes, so a zero length yields an empty
// name and a return of true. Name is cleared first, so it is empty after any failure.
bool TNEExecFile::ReadName(std::int64_t Pos, shortstring<255> &Name)
{
  Name.clear();
  std::uint8_t length = 0;
  if (!ReadAt(Pos, &length, 1))
    return false;
  // A length byte can't exceed 255, so this buffer always holds the text.
  std::array<char, 255> text{};
  if (!ReadAt(Pos + 1, text.data(), length))
    return false;
  Name.assign(std::string_view(text.data(), length));
  return true;
}

// Reads the 64-byte header in one block at Base and splits it field by field in little-endian
// order as GetWord and GetLong read them. The flag and target bytes at 12, 13, 54 and 55 are taken
// as single bytes.
bool TNEExecFile::ReadNEHeader()
{
  std::array<std::uint8_t, NE_HEADER_SIZE> h{};
  if (!ReadAt(Base(), h.data(), h.size()))
    return false;
  const std::uint8_t *b = h.data();
  TNEHeader &n = NEHeader;
  n.e_magic = GetWord(b);
  n.e_version = GetWord(b + 2);
  n.e_entry_table = GetWord(b + 4);
  n.e_entry_table_length = GetWord(b + 6);
  n.e_load_crc = GetLong(b + 8);
  n.e_prg_flags = b[12];
  n.e_app_flags = b[13];
  n.e_auto_ds = GetWord(b + 14);
  n.e_heap_size = GetWord(b + 16);
  n.e_stack_size = GetWord(b + 18);
  n.e_entry_addr = GetLong(b + 20);
  n.e_initial_stack = GetLong(b + 24);
  n.e_seg_count = GetWord(b + 28);
  n.e_module_ref_count = GetWord(b + 30);
  n.e_nonres_size = GetWord(b + 32);
  n.e_seg_table_offset = GetWord(b + 34);
  n.e_res_table_offset = GetWord(b + 36);
  n.e_resnam_table_offset = GetWord(b + 38);
  n.e_module_table_offset = GetWord(b + 40);
  n.e_imported_table_offset = GetWord(b + 42);
  n.e_nonresnam_table_offset = GetLong(b + 44);
  n.e_moveable_entries = GetWord(b + 48);
  n.e_file_align = GetWord(b + 50);
  n.e_res_seg_count = GetWord(b + 52);
  n.e_target_os = b[54];
  n.e_other_flags = b[55];
  n.e_fastload_offset = GetWord(b + 56);
  n.e_fastload_length = GetWord(b + 58);
  n.e_swap_size = GetWord(b + 60);
  n.e_expected_version = GetWord(b + 62);
  return true;
}

bool TNEExecFile::ReadSegTable()
{
  // The old entries go first, so a file without segments ends with an empty table and success.
  SegTable.FreeAll();
  if (NEHeader.e_seg_count == 0)
    return true;
  std::string table;
  // The table offset counts from the NE header, and the length is widened so count times 8 can't
  // overflow: 3 segments read 24 bytes at Base plus e_seg_table_offset.
  if (!ReadBlock(Base() + NEHeader.e_seg_table_offset,
                 std::int64_t{NEHeader.e_seg_count} * SEGMENT_ENTRY_SIZE, table))
    return false;
  const auto *b = reinterpret_cast<const std::uint8_t *>(table.data());
  SegTable.SetLimit(NEHeader.e_seg_count);
  // Steps through the block 8 bytes at a time, one entry per step, so the entry count equals
  // e_seg_count after a full read.
  for (std::size_t pos = 0; pos < table.size(); pos += SEGMENT_ENTRY_SIZE) {
    auto entry = std::make_unique<TSegTableEntry>();
    entry->e_offset = GetWord(b + pos);
    entry->e_length = GetWord(b + pos + 2);
    entry->e_attributes = GetWord(b + pos + 4);
    entry->e_size = GetWord(b + pos + 6);
    SegTable.Insert(std::move(entry));
  }
  return true;
}

bool TNEExecFile::ReadImportedLibs()
{
  ImportedLibs.FreeAll();
  std::string table;
  // Each module reference is a 2-byte offset into the imported-names table; a count of 0 reads
  // nothing and leaves the list empty.
  if (!ReadBlock(Base() + NEHeader.e_module_table_offset,
                 std::int64_t{NEHeader.e_module_ref_count} * 2, table))
    return false;
  const auto *b = reinterpret_cast<const std::uint8_t *>(table.data());
  const std::int64_t names = Base() + NEHeader.e_imported_table_offset;
  for (std::size_t pos = 0; pos < table.size(); pos += 2) {
    shortstring<255> name;
    // A name that can't be read fails the whole list, and with it identification.
    if (!ReadName(names + GetWord(b + pos), name))
      return false;
    if (name.empty())
      continue;
    // A file may name more modules than the list can hold: keep the first.
    if (ImportedLibs.Full())
      break;
    ImportedLibs.Insert(name.str());
  }
  return true;
}

bool TNEExecFile::ReadVersionInfo()
{
  // The table starts with a 2-byte alignment shift, then type blocks of 8 bytes: type, count and 4
  // more bytes. Each type block is followed by count entries of 12 bytes, whose first word is the
  // data offset and second the length, both in units of 1 << shift.
  const std::int64_t table = Base() + NEHeader.e_res_table_offset;
  std::array<std::uint8_t, RESOURCE_ENTRY_SIZE> b{};
  if (!ReadAt(table, b.data(), 2))
    return false;
  const std::uint16_t shift = GetWord(b.data());
  // An oversized shift marks the file malformed but still lets identification go on, without any
  // version info.
  if (shift > MAX_RESOURCE_SHIFT) {
    Malformed = true;
    return true;
  }
  shortstring<255> name;
  std::int64_t pos = table + 2;
  for (;;) {
    // The table ends with a lone zero type.
    if (!ReadAt(pos, b.data(), 2))
      return false;
    const std::uint16_t type = GetWord(b.data());
    if (type == 0)
      return true;
    if (!ReadAt(pos + 2, b.data() + 2, RESOURCE_TYPE_SIZE - 2))
      return false;
    pos += RESOURCE_TYPE_SIZE;
    const std::uint16_t number = GetWord(b.data() + 2);
    // A type or entry name given as an offset must be readable even when it is not the version
    // type, so a bad name offset anywhere in the table fails the walk.
    if ((type & RESOURCE_ID_FLAG) == 0 && !ReadName(table + type, name))
      return false;
    for (std::uint16_t i = 0; i < number; ++i, pos += RESOURCE_ENTRY_SIZE) {
      if (!ReadAt(pos, b.data(), RESOURCE_ENTRY_SIZE))
        return false;
      const std::uint16_t id = GetWord(b.data() + 6);
      if ((id & RESOURCE_ID_FLAG) == 0 && !ReadName(table + id, name))
        return false;
      if (type != VERSION_RESOURCE_TYPE)
        continue;
      // Shifts up to 32 of 16-bit values stay far inside 64 bits; the block
      // is read only when it lies in the file.
      std::string data;
      // Example: shift 4, offset word 0x0120 and length word 0x0030 read 0x300 bytes at file
      // offset 0x1200.
      if (!ReadBlock(std::int64_t{GetWord(b.data())} << shift,
                     std::int64_t{GetWord(b.data() + 2)} << shift, data))
        return false;
      // Every version resource found is handed to the extractor in turn, with the same structure
      // and flag each time.
      ExtractVersionInfo16(data, VersionInfoStructure, foundFixedFileinfo);
    }
  }
}

bool TNEExecFile::IdentifyFile(const std::string &FileName)
{
  NEHeader = TNEHeader{};
  ModuleName.clear();
  DescString.clear();
  SegTable.FreeAll();
  ImportedLibs.FreeAll();
  VersionInfoStructure = TVersionInfoStructure{};
  foundFixedFileinfo = false;
  DebugInfo = false;
  if (!OpenExecFile(FileName))
    return false;
  // A new header is needed, and Base must lie before the end of the file, before any NE read is
  // tried.
  bool result = ReadHeader() && HasExtraHeader && FileSize > Base();
  if (result) {
    std::array<std::uint8_t, 2> sig{};
    result = ReadAt(Base(), sig.data(), sig.size()) && GetWord(sig.data()) == NE_SIGNATURE &&
             ReadNEHeader() && ReadSegTable();
  }
  // Targets 0 (unknown) and 1 (OS/2 1.x), and the two DOS extender targets, skip the resource and
  // module tables entirely.
  if (result && NEHeader.e_target_os >= 2 && NEHeader.e_target_os != NE_TARGET_PHARLAP_286 &&
      NEHeader.e_target_os != NE_TARGET_PHARLAP_386)
    result = ReadVersionInfo() && ReadImportedLibs();
  if (result)
    result = ReadName(Base() + NEHeader.e_resnam_table_offset, ModuleName) &&
             ReadName(NEHeader.e_nonresnam_table_offset, DescString);
  if (result) {
    std::array<char, 2> tailer{};
    // The first two bytes of the last TAILER_SIZE bytes are compared with the tailer signature. A
    // file shorter than the tailer fails identification here.
    result = FileSize >= msdebug::TAILER_SIZE &&
             ReadAt(FileSize - msdebug::TAILER_SIZE, tailer.data(), tailer.size());
    DebugInfo = result && std::string_view(tailer.data(), tailer.size()) == msdebug::TAILER_SIGNATURE;
  }
  CloseExecFile();
  return result;
}

namespace {

struct TNETarget {
  std::uint8_t target;
  std::string_view name;
  std::uint32_t os;
};

constexpr std::uint32_t OsCode(int os, int cpu)
{
  return (static_cast<std::uint32_t>(os) << FILE_SHIFT_OS) | (static_cast<std::uint32_t>(cpu) << FILE_SHIFT_CPU);
}

// Each name ends with a space so the kind can be appended directly.
constexpr std::array<TNETarget, 8> NE_TARGETS{{
    {0, "Unknown ", 0},
    {1, "IBM OS/2 1.x ", OsCode(FILE_OS_OS2, FILE_CPU_80X86)},
    {2, "Microsoft Windows 3.x ", OsCode(FILE_OS_WIN16, FILE_CPU_80X86)},
    {3, "European MS-DOS 4.x ", OsCode(FILE_OS_DOS, FILE_CPU_80X86)},
    {4, "Microsoft Windows 386 ", OsCode(FILE_OS_WIN16, FILE_CPU_80X86)},
    {5, "Borland DOS ", OsCode(FILE_OS_DOS, FILE_CPU_80X86)},
    {NE_TARGET_PHARLAP_286, "Pharlap 286 DOS ", OsCode(FILE_OS_DOS, FILE_CPU_80X86)},
    {NE_TARGET_PHARLAP_386, "Pharlap 386 DOS ", OsCode(FILE_OS_DOS, FILE_CPU_80X86)},
}};

constexpr std::uint8_t NE_PRG_DPMI = 0x08;
constexpr std::uint8_t NE_APP_LIBRARY = 0x80;
// Upper bound in bytes on the description before it is converted to UTF-8.
constexpr std::size_t MAX_DESCRIPTION = 64;

std::string Latin1(const shortstring<255> &text) { return codebase::ISO8859_1ToUTF8(text.view()); }

void FillRecords(tdhandle fdh, const TNEExecFile &exe)
{
  const TNEHeader &n = exe.NEHeader;
  const bool library = (n.e_app_flags & NE_APP_LIBRARY) != 0;
  // Example: target 2 with the library bit set and no DPMI bit gives "Microsoft Windows 3.x shared
  // library".
  std::string kind = (n.e_prg_flags & NE_PRG_DPMI) != 0 ? "DPMI " : "";
  kind += library ? "shared library" : "executable file";

  tcodeclass code;
  codebase::initcodeinfo(code);
  std::string description;
  const auto target = std::find_if(NE_TARGETS.begin(), NE_TARGETS.end(),
                                   [&](const TNETarget &t) { return t.target == n.e_target_os; });
  // A target not in the table leaves the description empty and the OS code as initcodeinfo set it.
  if (target != NE_TARGETS.end()) {
    description = codebase::ISO8859_1ToUTF8((std::string(target->name) + kind).substr(0, MAX_DESCRIPTION));
    code.os = target->os;
  }
  driver_setformat(fdh, library ? FileMakeFFID(1001, FILE_CLASS_CODE_DLL, "0000000")
                                : FileMakeFFID(1001, FILE_CLASS_CODE_EXEC, "0000000"),
                   "", description, library ? "dll,drv" : "exe", exe.Malformed);

  // Sums of many segments may pass what a size holds: they stop at its top.
  if (exe.SegTable.Count() > 0) {
    std::int64_t data = 0;
    std::int64_t codesize = 0;
    for (std::int32_t i = 0; i < exe.SegTable.Count(); ++i) {
      const TSegTableEntry *segment = exe.SegTable.At(i);
      const std::int64_t size = segment->e_size == 0 ? 65536 : segment->e_size;
      ((segment->e_attributes & 1) != 0 ? data : codesize) += size;
    }
    code.datasize = codebase::ClampSize(data);
    code.codesize = codebase::ClampSize(codesize);
  }
  // The local heap size stands in for the uninitialised data size.
  code.bsssize = n.e_heap_size;
  code.symbolinfo = exe.DebugInfo;
  code.lineinfo = false;
  driver_setclassblock(fdh, code);

  const TVersionInfoStructure &info = exe.VersionInfoStructure;
  // Version and NE strings are stored as Latin-1 and converted to UTF-8 before they are recorded.
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_FILENAME_INDEX, Latin1(info.OriginalFilename));
  driver_setmetadatastring(fdh, FILE_METADATA_TITLE_INDEX, Latin1(exe.DescString));
  driver_setmetadatastring(fdh, FILE_METADATA_SOURCE_INDEX,
                           codebase::ISO8859_1ToUTF8(codebase::VersionProduct(info)));
  driver_setmetadatastring(fdh, FILE_METADATA_RIGHTS_INDEX, Latin1(info.LegalCopyright));
  driver_setmetadatastring(fdh, FILE_METADATA_CREATOR_INDEX, Latin1(info.CompanyName));
  driver_setmetadatastring(fdh, FILE_METADATA_DESCRIPTION_INDEX, Latin1(info.FileDescription));
  driver_setmetadatastring(fdh, FILE_METADATA_VERSION_INDEX,
                           codebase::ISO8859_1ToUTF8(codebase::VersionFileVersion(info)));
  const std::string date = codebase::VersionFileDate(info, exe.foundFixedFileinfo);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, date);
  // A date already present in the metadata is kept; the version date fills it only when it is
  // empty.
  if (fdh->metadata.data[FILE_METADATA_DATE_INDEX].empty())
    driver_setmetadatastring(fdh, FILE_METADATA_DATE_INDEX, date);
}

}  // namespace

int exene_init() { return driver_init(); }

int exene_done() { return driver_done(); }

tdhandle exene_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int exene_close(tdhandle fdh) { return driver_close(fdh); }

int exene_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int exene_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int exene_readinfo(tdhandle fdh, bool idonly)
{
  return ReadExecInfo<TNEExecFile>(fdh, idonly, FillRecords);
}

}  // namespace qiv
