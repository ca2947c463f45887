/*
 * Recognises Windows portable executables behind a DOS header and turns them into format, code and
 * metadata records. IdentifyFile reads the DOS header, then the COFF and optional headers at
 * e_lfanew. It then walks every ".rsrc" section's resource tree down to the version resource.
 * Reads that leave the headers usable but break the resource walk set Malformed rather than
 * failing identification, and FillRecords passes that flag on to driver_setformat. All resource
 * reads inside a section are bounded by the section's end in the file, clipped to the file size.
 */
#include "filelib/files/exepe.h"

#include <algorithm>
#include <string_view>

#include "common/ffid.h"
#include "filelib/files/driverskel.h"

namespace qiv {

using codebase::GetLong;
using codebase::GetWord;
using namespace exepe;

namespace {

// Bit 31 of a resource directory entry's offset: the entry leads to a
// subdirectory, not to a data entry.
constexpr std::uint32_t RESOURCE_SUBDIRECTORY = 0x80000000;
// A section name is 8 raw bytes padded with zeros, so the match compares all 8 of them.
constexpr std::string_view RESOURCE_SECTION(".rsrc\0\0\0", 8);

}  // namespace

bool TPEExecFile::ReadPEHeaders()
{
  std::array<std::uint8_t, AOUT_HEADER_SIZE_64> b{};
  // The first buffer read covers only the file header, which begins with the 4-byte signature at
  // e_lfanew.
  if (!ReadAt(ExtraHeader.e_lfanew, b.data(), COFF_HEADER_SIZE))
    return false;
  COFFHeader.e_signature = GetLong(b.data());
  COFFHeader.e_machine = GetWord(b.data() + 4);
  COFFHeader.e_nscns = GetWord(b.data() + 6);
  COFFHeader.e_timdat = GetLong(b.data() + 8);
  COFFHeader.e_symptr = GetLong(b.data() + 12);
  COFFHeader.e_syms = GetLong(b.data() + 16);
  COFFHeader.e_opthdr = GetWord(b.data() + 20);
  COFFHeader.e_flags = GetWord(b.data() + 22);
  // A header without an optional header, or without the PE signature, is not a portable
  // executable.
  if (COFFHeader.e_opthdr == 0 || COFFHeader.e_signature != PE_SIGNATURE)
    return false;

  // Only the bytes the file header declares belong to the optional header:
  // a shorter one ends with fewer directories, and the fields and directories
  // it lacks stay 0. The bytes after it are the section headers.
  b.fill(0);
  const std::int64_t optional = std::int64_t{ExtraHeader.e_lfanew} + COFF_HEADER_SIZE;
  const std::size_t declared = COFFHeader.e_opthdr;
  // At most the 32-bit layout's size is read first; a declared size of 0x60 reads 0x60 bytes and
  // leaves every directory at zero.
  if (!ReadAt(optional, b.data(), std::min<std::size_t>(declared, AOUT_HEADER_SIZE)))
    return false;
  AoutHeader.e_magic = GetWord(b.data());
  AoutHeader.e_tsize = GetLong(b.data() + 4);
  AoutHeader.e_dsize = GetLong(b.data() + 8);
  AoutHeader.e_bsize = GetLong(b.data() + 12);
  // The 64-bit layout widens fields before the directories, which move back
  // by 16 bytes.
  int directories = 96;
  // The magic decides where the directories start; any value other than the PE32+ magic uses the
  // 32-bit offset.
  if (AoutHeader.e_magic == AOUT_MAGIC_PE32PLUS) {
    directories = 112;
    // The rest of a 64-bit header is read only when it was declared. A failed read keeps what was
    // read, marks the file malformed, and leaves the directories unparsed.
    if (declared > AOUT_HEADER_SIZE &&
        !ReadAt(optional + AOUT_HEADER_SIZE, b.data() + AOUT_HEADER_SIZE,
                std::min<std::size_t>(declared, AOUT_HEADER_SIZE_64) - AOUT_HEADER_SIZE)) {
      Malformed = true;
      return true;
    }
  }
  for (std::size_t i = 0; i < AoutHeader.DataDirectory.size(); ++i) {
    AoutHeader.DataDirectory[i].VirtualAddress = GetLong(b.data() + directories + 8 * i);
    AoutHeader.DataDirectory[i].Size = GetLong(b.data() + directories + 8 * i + 4);
  }
  return true;
}

std::vector<TSection> TPEExecFile::ReadSections()
{
  std::vector<TSection> sections;
  // Section headers follow the optional header at its declared size, not at the size of the layout
  // read.
  const std::int64_t table = std::int64_t{ExtraHeader.e_lfanew} + COFF_HEADER_SIZE + COFFHeader.e_opthdr;
  for (std::int64_t i = 0; i < COFFHeader.e_nscns; ++i) {
    std::array<std::uint8_t, SECTION_HEADER_SIZE> h{};
    // A section header that can't be read stops the list, keeping the sections before it and
    // marking the file malformed.
    if (!ReadAt(table + i * SECTION_HEADER_SIZE, h.data(), h.size())) {
      Malformed = true;
      break;
    }
    TSection &s = sections.emplace_back();
    // The name is copied raw, without trimming the zero padding.
    std::copy_n(h.begin(), s.Name.size(), s.Name.begin());
    s.VirtualAddress = GetLong(h.data() + 12);
    s.SizeOfRawData = GetLong(h.data() + 16);
    s.PointerToRawData = GetLong(h.data() + 20);
  }
  return sections;
}

bool TPEExecFile::ReadInSection(std::int64_t Start, std::int64_t End, std::int64_t Offset, void *Buf,
                                std::size_t Count)
{
  const std::int64_t pos = Start + Offset;
  // The read must start inside the section and end by End. Example: Start 0x400, End 0x600, Offset
  // 0x1F8 and Count 16 end at 0x608 and fail, marking the file malformed.
  if (Offset < 0 || pos + static_cast<std::int64_t>(Count) > End || !ReadAt(pos, Buf, Count)) {
    Malformed = true;
    return false;
  }
  return true;
}

bool TPEExecFile::FindEntry(std::int64_t Start, std::int64_t End, std::uint32_t Offset, std::int64_t Id,
                            std::uint32_t &Target)
{
  std::array<std::uint8_t, RESOURCE_DIRECTORY_SIZE> dir{};
  if (!ReadInSection(Start, End, Offset, dir.data(), dir.size()))
    return false;
  // Named entries and id entries are counted together, since both follow the directory header; an
  // empty directory returns false.
  const std::int64_t count = std::int64_t{GetWord(dir.data() + 12)} + GetWord(dir.data() + 14);
  for (std::int64_t i = 0; i < count; ++i) {
    std::array<std::uint8_t, RESOURCE_DIRECTORY_ENTRY_SIZE> entry{};
    if (!ReadInSection(Start, End,
                       std::int64_t{Offset} + RESOURCE_DIRECTORY_SIZE + i * RESOURCE_DIRECTORY_ENTRY_SIZE,
                       entry.data(), entry.size()))
      return false;
    Target = GetLong(entry.data() + 4);
    // A negative Id takes the first entry, of either kind, without looking at its id.
    if (Id < 0)
      return true;
    // A matching id counts only when it leads to a subdirectory; otherwise the search goes on, and
    // a miss returns false with Target holding the last entry read.
    if (GetLong(entry.data()) == Id && (Target & RESOURCE_SUBDIRECTORY) != 0)
      return true;
  }
  return false;
}

namespace {

// The section whose bytes in the file hold the address Rva, or null.
const TSection *SectionHolding(const std::vector<TSection> &Sections, std::uint32_t Rva)
{
  const auto found = std::find_if(Sections.begin(), Sections.end(), [&](const TSection &s) {
    // Subtraction happens only after the lower bound holds, so it can't wrap; the first section
    // that matches wins.
    return Rva >= s.VirtualAddress && Rva - s.VirtualAddress < s.SizeOfRawData;
  });
  return found == Sections.end() ? nullptr : &*found;
}

}  // namespace

bool TPEExecFile::ReadSectionVersion(const std::vector<TSection> &Sections, std::int64_t Start,
                                     std::int64_t End)
{
  // Type (version), then name, then language: the first name and the first
  // language lead to the data entry.
  std::uint32_t target = 0;
  // A missing version type is no error: true lets the next resource section be searched.
  if (!FindEntry(Start, End, 0, RT_VERSION, target))
    return true;
  if (!FindEntry(Start, End, target & ~RESOURCE_SUBDIRECTORY, -1, target) ||
      (target & RESOURCE_SUBDIRECTORY) == 0)
    return true;
  // The third level must end in a data entry, not in another subdirectory.
  if (!FindEntry(Start, End, target & ~RESOURCE_SUBDIRECTORY, -1, target) ||
      (target & RESOURCE_SUBDIRECTORY) != 0)
    return true;
  std::array<std::uint8_t, RESOURCE_DATA_ENTRY_SIZE> data{};
  if (!ReadInSection(Start, End, target, data.data(), data.size()))
    return true;
  // The data entry gives an address in memory: the section that holds that
  // address tells where its bytes lie in the file, wherever the resource
  // directories themselves are.
  const std::uint32_t rva = GetLong(data.data());
  const std::int64_t size = GetLong(data.data() + 4);
  const TSection *holder = SectionHolding(Sections, rva);
  if (holder == nullptr) {
    Malformed = true;
    return true;
  }
  // Example: a section at address 0x3000 with raw data at 0x1800 of size 0x800, and rva 0x3100,
  // give offset 0x100 and file position 0x1900; the size may be at most 0x700.
  const std::int64_t offset = rva - holder->VirtualAddress;
  const std::int64_t pos = std::int64_t{holder->PointerToRawData} + offset;
  // A position past the end of the file is the only case that returns false, which stops the
  // search of further resource sections.
  if (pos >= FileSize) {
    Malformed = true;
    return false;
  }
  std::string block;
  // The block must end inside the holding section's raw data; otherwise the file is marked
  // malformed and no version info is taken.
  if (size > holder->SizeOfRawData - offset || !ReadBlock(pos, size, block)) {
    Malformed = true;
    return true;
  }
  ExtractVersionInfo32(block, VersionInfoStructure, FoundFixedFileInfo);
  return true;
}

void TPEExecFile::ReadVersionInfo()
{
  const std::vector<TSection> sections = ReadSections();
  for (const TSection &s : sections) {
    if (std::string_view(s.Name.data(), s.Name.size()) != RESOURCE_SECTION)
      continue;
    const std::int64_t start = s.PointerToRawData;
    // The section end is clipped to the file size, so a section claiming more raw data than the
    // file holds is bounded by the file.
    const std::int64_t end = std::min(start + s.SizeOfRawData, FileSize);
    if (!ReadSectionVersion(sections, start, end))
      return;
  }
}

bool TPEExecFile::IdentifyFile(const std::string &FileName)
{
  FoundFixedFileInfo = false;
  COFFHeader = TCOFFHeader{};
  AoutHeader = TCOFFAoutHeader{};
  VersionInfoStructure = TVersionInfoStructure{};
  if (!OpenExecFile(FileName))
    return false;
  // Version info is read only after the headers succeed, and its outcome does not change the
  // result.
  const bool result = ReadHeader() && HasExtraHeader && ReadPEHeaders();
  if (result)
    ReadVersionInfo();
  CloseExecFile();
  return result;
}

namespace {

struct TMachine {
  std::uint16_t machine;
  int cpu;
};

constexpr std::array<TMachine, 16> MACHINES{{
    {332, FILE_CPU_80X86},
    {354, FILE_CPU_MIPS}, {358, FILE_CPU_MIPS}, {360, FILE_CPU_MIPS},
    {614, FILE_CPU_MIPS}, {870, FILE_CPU_MIPS}, {1126, FILE_CPU_MIPS},
    {388, FILE_CPU_ALPHA}, {644, FILE_CPU_ALPHA},
    {418, FILE_CPU_SH}, {422, FILE_CPU_SH},
    {448, FILE_CPU_ARM}, {450, FILE_CPU_ARM},
    {496, FILE_CPU_POWERPC},
    {512, FILE_CPU_ITANIUM},
    {616, FILE_CPU_680X0},
}};

constexpr std::size_t MAX_DESCRIPTION = 64;

int MachineCpu(std::uint16_t machine)
{
  const auto found = std::find_if(MACHINES.begin(), MACHINES.end(),
                                  [&](const TMachine &m) { return m.machine == machine; });
  // A machine not in the table gets FILE_CPU_UNKNOWN instead of failing.
  return found == MACHINES.end() ? FILE_CPU_UNKNOWN : found->cpu;
}

void FillRecords(tdhandle fdh, const TPEExecFile &exe)
{
  const std::uint16_t flags = exe.COFFHeader.e_flags;
  std::string ffid, extensions, description;
  // The DLL flag is checked first, so an image with both flags counts as a shared library; with
  // neither, the id, extensions and description stay empty.
  if ((flags & PE_F_DLL) != 0) {
    ffid = FileMakeFFID(1001, FILE_CLASS_CODE_DLL, "0000EXE");
    extensions = "dll,drv";
    description = "Windows NT portable executable shared library";
  } else if ((flags & PE_F_EXEC) != 0) {
    ffid = FileMakeFFID(1001, FILE_CLASS_CODE_EXEC, "0000EXE");
    extensions = "exe";
    description = "Windows NT portable executable file";
  }
  driver_setformat(fdh, ffid, "", description.substr(0, MAX_DESCRIPTION), extensions, exe.Malformed);

  tcodeclass code;
  codebase::initcodeinfo(code);
  code.os = (static_cast<std::uint32_t>(FILE_OS_WIN32) << FILE_SHIFT_OS) |
            (static_cast<std::uint32_t>(MachineCpu(exe.COFFHeader.e_machine)) << FILE_SHIFT_CPU);
  code.codesize = codebase::ClampSize(exe.AoutHeader.e_tsize);
  code.datasize = codebase::ClampSize(exe.AoutHeader.e_dsize);
  code.bsssize = codebase::ClampSize(exe.AoutHeader.e_bsize);
  // Flags say what was stripped, so each kind of information counts as present while its flag is
  // clear.
  code.symbolinfo = (flags & PE_F_DEBUG_STRIPPED) == 0;
  code.lineinfo = (flags & PE_F_LNNO) == 0;
  driver_setclassblock(fdh, code);

  const TVersionInfoStructure &info = exe.VersionInfoStructure;
  // The version strings are passed on as they are, without the Latin-1 conversion the NE reader
  // applies.
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_FILENAME_INDEX, info.OriginalFilename.view());
  driver_setmetadatastring(fdh, FILE_METADATA_SOURCE_INDEX, codebase::VersionProduct(info));
  driver_setmetadatastring(fdh, FILE_METADATA_RIGHTS_INDEX, info.LegalCopyright.view());
  driver_setmetadatastring(fdh, FILE_METADATA_CREATOR_INDEX, info.CompanyName.view());
  driver_setmetadatastring(fdh, FILE_METADATA_TITLE_INDEX, info.FileDescription.view());
  driver_setmetadatastring(fdh, FILE_METADATA_VERSION_INDEX, codebase::VersionFileVersion(info));
  const std::string date = codebase::VersionFileDate(info, exe.FoundFixedFileInfo);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, date);
  // A date already present in the metadata is kept; the version date fills it only when empty.
  if (fdh->metadata.data[FILE_METADATA_DATE_INDEX].empty())
    driver_setmetadatastring(fdh, FILE_METADATA_DATE_INDEX, date);
}

}  // namespace

int exepe_init() { return driver_init(); }

int exepe_done() { return driver_done(); }

tdhandle exepe_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int exepe_close(tdhandle fdh) { return driver_close(fdh); }

int exepe_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int exepe_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int exepe_readinfo(tdhandle fdh, bool idonly)
{
  return ReadExecInfo<TPEExecFile>(fdh, idonly, FillRecords);
}

}  // namespace qiv
