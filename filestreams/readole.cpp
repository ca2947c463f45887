/*
 * Reads an OLE compound file and delivers its directory tree as blocks: a storage opens a block
 * that closes after its children, and a stream is one block whose data is the stream's content.
 * IdentifyStream checks the 512-byte header and sets the sector sizes. Parse then loads the FAT
 * with its double-indirect sectors, the mini FAT, the directory tree and the mini stream's sector
 * chain, in that order, and Crawl walks the tree depth first. While a block is processed,
 * StreamRead, StreamSeek and StreamGetPos work in the current stream's own positions, mapped
 * through its sector chain to file offsets. Every chain is followed with a shared mark table, so
 * no sector is taken twice and no chain outgrows the file.
 */
#include "filestreams/readole.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/unicode.h"

namespace qiv {

using namespace readole;

namespace {

// The header is 512 bytes and each directory entry 128.
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kMaxNameUnits = 32;  // 64 bytes of UTF-16
constexpr uint16_t kMinSectorShift = 7;    // a sector holds at least one directory entry
// The largest accepted sector is 2^20 bytes.
constexpr uint16_t kMaxSectorShift = 20;
// This is passed as wanted when a whole chain is followed, so the chain ends at ENDOFCHAIN or at
// FollowChain's limit.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

}  // namespace

TOLEReader::TOLEReader(TStream *aStream, bool checksig) : TBlockReader(aStream, checksig)
{
  RevisionStr = "$Revision: 1.22 $";
}

bool TOLEReader::DataIsBigEndian()
{
  return BigEndian;
}

// --- Numbers, positions and raw reads ---

uint16_t TOLEReader::Word(const uint8_t *p) const
{
  // Reads two bytes in the byte order the header declared.
  return BigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t TOLEReader::Longword(const uint8_t *p) const
{
  // A longword is two Words; in little-endian order the second Word is the high half.
  return BigEndian ? uint32_t{Word(p)} << 16 | Word(p + 2) : uint32_t{Word(p + 2)} << 16 | Word(p);
}

int64_t TOLEReader::SectToOffset(uint32_t sector) const
{
  // The header takes the place of sector -1, whatever the sector size.
  return InitialPos + ((int64_t{sector} + 1) << OLEHeader._uSectorShift);
}

// This is an offset inside the mini stream, not in the file; StreamRead maps it further.
int64_t TOLEReader::MiniSectToOffset(uint32_t sector) const
{
  return int64_t{sector} << OLEHeader._uMiniSectorShift;
}

int64_t TOLEReader::SectorCount()
{
  // For example, 512-byte sectors and 1537 bytes after InitialPos give ceil(1537 / 512) = 4, minus
  // the header, so 3 sectors. A partial last sector is counted.
  const int64_t bytes = StreamGetSize() - InitialPos;
  if (Sectorsize == 0 || bytes <= 0)
    return 0;
  return (bytes + Sectorsize - 1) / Sectorsize - 1;
}

int64_t TOLEReader::MiniSectorCount() const
{
  // For example, 3 mini-stream sectors of 512 bytes hold 3 * 8 = 24 mini sectors of 64 bytes,
  // capped by the number of mini FAT entries.
  const int64_t inStream = static_cast<int64_t>(MiniStreamSectors.size()) * (Sectorsize / MiniSectorsize);
  return std::min<int64_t>(inStream, static_cast<int64_t>(MiniFatStream.size()));
}

uint32_t TOLEReader::GetNextSector(uint32_t sector) const
{
  // A sector beyond the table answers FREESECT instead of reading out of bounds.
  return sector < FatStream.size() ? FatStream[sector] : FREESECT;
}

uint32_t TOLEReader::GetNextMiniSector(uint32_t sector) const
{
  return sector < MiniFatStream.size() ? MiniFatStream[sector] : FREESECT;
}

TOLEReader::RawRead TOLEReader::ReadRaw(int64_t pos, uint8_t *buf, std::size_t len)
{
  const int64_t size = StreamGetSize();
  // present is the number of bytes that exist. For example, with size 1000, pos 900 and len 512,
  // 100 are read, 412 are zeroed and the answer is Short.
  const int64_t present = pos < 0 || pos >= size ? 0 : std::min<int64_t>(static_cast<int64_t>(len), size - pos);
  std::memset(buf + present, 0, len - static_cast<std::size_t>(present));
  if (present > 0) {
    Stream->Seek(pos);
    Stream->Read(buf, static_cast<std::size_t>(present));
    if (Stream->Status != stOk) {
      // The I/O error is raised here already, which is why callers raise only on Short.
      Error(SEVERITY_FATAL_ERROR, BlockIOError, "");
      std::memset(buf, 0, len);
      return RawRead::Failed;
    }
  }
  return present == static_cast<int64_t>(len) ? RawRead::Whole : RawRead::Short;
}

bool TOLEReader::ReadTableSector(uint32_t sector, std::size_t count, std::vector<uint32_t> &to)
{
  std::vector<uint8_t> buf(Sectorsize);
  // A sector past the file counts as short without being read.
  const RawRead read = sector < SectorCount() ? ReadRaw(SectToOffset(sector), buf.data(), buf.size()) : RawRead::Short;
  if (read != RawRead::Whole) {
    if (read == RawRead::Short)
      Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    return false;
  }
  // A sector never yields more than its own number of entries.
  count = std::min<std::size_t>(count, NumberOfFatEntries);
  for (std::size_t i = 0; i < count; ++i)
    to.push_back(Longword(&buf[4 * i]));
  return true;
}

bool TOLEReader::FollowChain(bool mini, uint32_t start, std::size_t wanted, std::vector<uint32_t> &out)
{
  // Mini sectors must lie in the mini stream, sectors in the file; as a
  // sector is taken at most once, no chain is longer than that.
  const int64_t limit = mini ? MiniSectorCount() : std::min<int64_t>(SectorCount(), FatStream.size());
  // Marks is shared between calls and only grows. The loop below clears what it set, so it is all
  // zero between calls.
  if (Marks.size() < static_cast<std::size_t>(limit))
    Marks.resize(static_cast<std::size_t>(limit), 0);
  const std::size_t first = out.size();
  bool complete = true;
  // The walk stops at ENDOFCHAIN, or once wanted sectors are taken, with complete still true.
  for (uint32_t sector = start; sector != ENDOFCHAIN && out.size() - first < wanted;
       sector = mini ? GetNextMiniSector(sector) : GetNextSector(sector)) {
    // Out of range, or already in this chain: for 3→5→3 the walk stops at the second 3, keeping
    // {3, 5} and answering false.
    if (sector >= limit || Marks[sector]) {
      complete = false;
      break;
    }
    Marks[sector] = 1;
    out.push_back(sector);
  }
  for (std::size_t i = first; i < out.size(); ++i)
    Marks[out[i]] = 0;
  return complete;
}

// --- Identification ---

void TOLEReader::DecodeHeader(const uint8_t *p)
{
  TOLEStorageHeader &h = OLEHeader;
  std::copy_n(p, h.absig.size(), h.absig.begin());
  std::copy_n(p + 8, h._clid.size(), h._clid.begin());
  h._uMinorVersion = Word(p + 24);
  h._uDLLVersion = Word(p + 26);
  h._uByteOrder = Word(p + 28);
  h._uSectorShift = Word(p + 30);
  h._uMiniSectorShift = Word(p + 32);
  h._usReserved = Word(p + 34);
  h._ulReserved1 = Longword(p + 36);
  h._ulReserved2 = Longword(p + 40);
  h._csectFat = Longword(p + 44);
  h._sectDirStart = Longword(p + 48);
  h._signature = Longword(p + 52);
  h._ulMinisectorCutoff = Longword(p + 56);
  h._sectMiniFatStart = Longword(p + 60);
  h._csectMiniFat = Longword(p + 64);
  h._sectDifStart = Longword(p + 68);
  h._csectDif = Longword(p + 72);
  // The header's own list of FAT sector numbers starts at offset 76.
  for (std::size_t i = 0; i < h._sectFat.size(); ++i)
    h._sectFat[i] = Longword(p + 76 + 4 * i);
}

bool TOLEReader::IdentifyStream()
{
  TBlockReader::IdentifyStream();
  // A full header must lie after InitialPos.
  if (!Stream || Stream->Status != stOk || StreamGetSize() - InitialPos < static_cast<int64_t>(kHeaderSize))
    return false;
  OldPosition = Stream->GetPos();
  std::array<uint8_t, kHeaderSize> raw{};
  const RawRead read = ReadRaw(InitialPos, raw.data(), raw.size());
  // The probe restores the position the caller had.
  Stream->Seek(OldPosition);
  if (read != RawRead::Whole || !std::equal(magic_string.begin(), magic_string.end(), raw.begin()))
    return false;
  // The byte-order field is read little-endian by hand because BigEndian is not yet known. Any
  // other value selects big-endian.
  BigEndian = (raw[28] | raw[29] << 8) != MAGIC_LITTLE_ENDIAN;
  DecodeHeader(raw.data());
  const uint16_t shift = OLEHeader._uSectorShift;
  const uint16_t miniShift = OLEHeader._uMiniSectorShift;
  // For example, shifts 9 and 6 give 512-byte sectors and 64-byte mini sectors.
  if (shift < kMinSectorShift || shift > kMaxSectorShift || miniShift < 1 || miniShift > shift) {
    // A Sectorsize of 0 marks the header unusable, which Parse checks.
    Sectorsize = 0;
    return false;
  }
  Sectorsize = uint32_t{1} << shift;
  MiniSectorsize = uint32_t{1} << miniShift;
  // The FAT entries are 4 bytes each, so a 512-byte sector holds 128.
  NumberOfFatEntries = Sectorsize / 4;
  return true;
}

// --- Loading the tables and the directory ---

bool TOLEReader::LoadFat()
{
  const TOLEStorageHeader &h = OLEHeader;
  const int64_t sectors = SectorCount();
  FatStreamSectors.assign(h._sectFat.begin(), h._sectFat.end());
  // Counts above the number of sectors in the file are refused, which also bounds the loops and
  // allocations below.
  if (h._csectFat > sectors || h._csectDif > sectors) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    return false;
  }
  if (h._sectDifStart != ENDOFCHAIN) {
    // Each double-indirect sector lists further FAT sectors and ends with the
    // next double-indirect sector.
    std::vector<bool> seen(static_cast<std::size_t>(sectors));
    uint32_t dif = h._sectDifStart;
    for (uint32_t i = 0; i < h._csectDif; ++i) {
      // This refuses a double-indirect sector past the file or one already visited, so a loop
      // cannot spin.
      if (dif >= sectors || seen[dif]) {
        Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
        return false;
      }
      seen[dif] = true;
      std::vector<uint32_t> numbers;
      if (!ReadTableSector(dif, NumberOfFatEntries, numbers))
        return false;
      // All numbers but the last are FAT sectors; the last is the next double-indirect sector.
      FatStreamSectors.insert(FatStreamSectors.end(), numbers.begin(), numbers.end() - 1);
      dif = numbers.back();
    }
  }
  // Extra FAT sector numbers are ignored; too few is an error.
  if (FatStreamSectors.size() < h._csectFat) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    return false;
  }
  FatStream.clear();
  // Each FAT sector adds NumberOfFatEntries entries.
  FatStream.reserve(std::size_t{h._csectFat} * NumberOfFatEntries);
  for (uint32_t i = 0; i < h._csectFat; ++i)
    if (!ReadTableSector(FatStreamSectors[i], NumberOfFatEntries, FatStream))
      return false;
  return true;
}

bool TOLEReader::LoadMiniFat()
{
  const TOLEStorageHeader &h = OLEHeader;
  MiniFatStream.clear();
  // With no mini FAT, MiniSectorCount is 0, so no mini chain can be followed.
  if (h._sectMiniFatStart == ENDOFCHAIN)
    return true;
  std::vector<uint32_t> chain;
  // The chain is cut at _csectMiniFat sectors and must reach that many.
  if (!FollowChain(false, h._sectMiniFatStart, h._csectMiniFat, chain) || chain.size() < h._csectMiniFat) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    return false;
  }
  for (uint32_t sector : chain)
    if (!ReadTableSector(sector, NumberOfFatEntries, MiniFatStream))
      return false;
  return true;
}

bool TOLEReader::ReadEntry(uint32_t number, TDirectoryEntry &entry)
{
  std::array<uint8_t, kEntrySize> raw{};
  // For example, 512-byte sectors hold 4 entries, so entry 9 is in directory sector 2, slot 1, 128
  // bytes in.
  const std::size_t k = number / NumberofDirEntPerSector;
  const RawRead read =
      k < DirSectors.size()
          ? ReadRaw(SectToOffset(DirSectors[k]) + int64_t{number % NumberofDirEntPerSector} * kEntrySize,
                    raw.data(), raw.size())
          : RawRead::Short;
  if (read != RawRead::Whole) {
    if (read == RawRead::Short)  // the directory chain is too short for the entry
      Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    return false;
  }
  const uint8_t *p = raw.data();
  entry = TDirectoryEntry{};
  entry.namelength = Word(p + 64);
  // namelength is in bytes including the terminator. The name is capped at 32 units and stops at
  // the first zero unit.
  const std::size_t units = std::min<std::size_t>(entry.namelength / 2, kMaxNameUnits);
  for (std::size_t i = 0; i < units && Word(p + 2 * i) != 0; ++i)
    entry.name += static_cast<char16_t>(Word(p + 2 * i));
  entry.entrytype = p[66];
  entry.colour = p[67];
  entry.leftsibling = Longword(p + 68);
  entry.rightsibling = Longword(p + 72);
  entry.child = Longword(p + 76);
  std::copy_n(p + 80, entry.clsid.size(), entry.clsid.begin());
  entry.statebits = Longword(p + 96);
  entry.creationtime = {Longword(p + 100), Longword(p + 104)};
  entry.modificationtime = {Longword(p + 108), Longword(p + 112)};
  entry.startsector = Longword(p + 116);
  entry.size = Longword(p + 120);
  entry.reserved = {Word(p + 124), Word(p + 126)};
  return true;
}

bool TOLEReader::CheckEntry(const TDirectoryEntry &entry)
{
  if (entry.namelength <= 2 * kMaxNameUnits && entry.entrytype <= OLE_TYPE_ROOT && entry.colour <= 2)
    return true;
  // When Error answers true, the entry is accepted anyway.
  return Error(SEVERITY_ERROR, BlockInvalidHeader, "");
}

bool TOLEReader::LoadDirectory()
{
  DirSectors.clear();
  DirEntries.clear();
  if (!FollowChain(false, OLEHeader._sectDirStart, kNoLimit, DirSectors)) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    return false;
  }
  // This is the number of entry slots the directory chain holds; links at or beyond it are left
  // for ReadEntry to refuse.
  const std::size_t count = DirSectors.size() * NumberofDirEntPerSector;
  TDirectoryEntry root;
  if (!ReadEntry(0, root))
    return false;
  // The root must have a name.
  if (root.namelength == 0) {
    Error(SEVERITY_FATAL_ERROR, BlockIOError, "Root");
    return false;
  }
  if (!CheckEntry(root))
    return false;
  DirEntries.push_back(std::move(root));

  // An explicit stack instead of recursion. Popping an entry, then its left
  // sibling's tree, then its right sibling's tree collects siblings in that
  // order; each entry is taken once, so a link back to an entry already
  // taken (a cycle, or two parents) is refused instead of followed.
  struct Pending {
    uint32_t number;
    std::size_t parent;  // index in DirEntries
    int depth;           // storages above it, the root not counted
  };
  std::vector<uint8_t> taken(count, 0);
  taken[0] = 1;
  // The walk starts from the root's child at depth 1.
  std::vector<Pending> pending = {{DirEntries[0].child, 0, 1}};
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    // FREESECT marks a missing link.
    if (p.number == FREESECT)
      continue;
    if (p.number < count && taken[p.number]) {
      // Error's answer decides whether the walk stops or only skips this link.
      if (!Error(SEVERITY_ERROR, BlockInvalidFile, ""))
        return false;
      continue;
    }
    TDirectoryEntry entry;
    if (!ReadEntry(p.number, entry))
      return false;
    taken[p.number] = 1;
    if (entry.namelength == 0)
      continue;  // empty: dropped with whatever hangs from it
    if (!CheckEntry(entry))
      return false;
    // Bounding the depth here keeps Crawl's frame stack bounded.
    if (p.depth > MAXNESTING) {
      Error(SEVERITY_FATAL_ERROR, BlockInvalidNesting, "");
      return false;
    }
    const std::size_t index = DirEntries.size();
    // index is the position the entry takes once pushed below.
    DirEntries[p.parent].children.push_back(index);
    // Only streams have no subtree followed.
    if (entry.entrytype != OLE_TYPE_STREAM)
      pending.push_back({entry.child, index, p.depth + 1});
    pending.push_back({entry.rightsibling, p.parent, p.depth});
    pending.push_back({entry.leftsibling, p.parent, p.depth});
    DirEntries.push_back(std::move(entry));
  }
  return true;
}

bool TOLEReader::LoadMiniStream()
{
  // The root entry's start sector begins the mini stream.
  MiniStreamSector = DirEntries[0].startsector;
  MiniStreamSectors.clear();
  if (!FollowChain(false, MiniStreamSector, kNoLimit, MiniStreamSectors)) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "Root");
    return false;
  }
  return true;
}

// --- The walk ---

void TOLEReader::Parse()
{
  TBlockReader::Parse();
  // The base may already have recorded an error, for example from a failed signature test.
  if (ErrorCode != ok)
    return;
  if (Sectorsize == 0) {
    // Neither the signature test nor the caller loaded a usable header.
    Error(SEVERITY_FATAL_ERROR, BlockInvalidHeader, "");
    return;
  }
  // For example, 512 / 128 gives 4 entries per sector.
  NumberofDirEntPerSector = Sectorsize / kEntrySize;
  // The order matters. Every loader needs the FAT, LoadMiniStream needs the root entry, and
  // mini-stream reads need both the mini FAT and MiniStreamSectors.
  if (LoadFat() && LoadMiniFat() && LoadDirectory() && LoadMiniStream())
    Crawl();
}

bool TOLEReader::MakeHeader(const TDirectoryEntry &entry, TBlockHeader &Header)
{
  InitBlockHeader(Header);
  ucs4string name;
  std::string ascii;
  // The name goes from UTF-16 to UCS-4 to ASCII. A failed conversion raises Unsupported, and
  // Error's answer decides whether the walk goes on.
  int code = ConvertUTF16ToUCS4(entry.name, name);
  if (code == UNICODE_ERR_OK)
    code = ConvertFromUCS4(name, ascii, "ASCII");
  Header.idstr = ascii;
  Header.idint = entry.entrytype;
  // Storages carry no data of their own.
  Header.datasize = entry.entrytype == OLE_TYPE_STREAM ? entry.size : 0;
  return code == UNICODE_ERR_OK || Error(SEVERITY_ERROR, Unsupported, ascii);
}

void TOLEReader::SelectStream(const TDirectoryEntry &entry)
{
  CurrentStreamInfo = TCurrentStreamInfo{};
  CurrentStreamInfo.DirEntry = &entry;
  CurrentStreamInfo.CurrentSector = entry.startsector;
  // A stream below the cutoff lives in the mini stream: with a cutoff of 4096, a 100-byte stream
  // uses mini sectors.
  CurrentStreamInfo.MiniStream = entry.size < OLEHeader._ulMinisectorCutoff;
}

uint16_t TOLEReader::Deliver(TBlockHeader &Header, bool start, bool end)
{
  // A stream gets start and end in one call. A storage gets start when it opens and end alone
  // after its children.
  ProcessStart(Header);
  uint16_t filter = FILTER_ACCEPT;
  if (start)
    filter = ProcessStartBlock(Header);
  // The end half is skipped when the start half interrupted.
  if (end && filter != FILTER_INTERRUPT)
    filter = ProcessEndBlock(Header);
  ProcessEnd(Header);
  return filter;
}

void TOLEReader::Crawl()
{
  // One frame per open storage (the root at the bottom), with the next child
  // to deliver; the depth was bounded when the tree was built.
  struct Frame {
    std::size_t entry;
    std::size_t next;
    TBlockHeader header;
  };
  std::vector<Frame> open;
  open.push_back({0, 0, TBlockHeader{}});
  while (!open.empty()) {
    Frame &top = open.back();
    const TDirectoryEntry &parent = DirEntries[top.entry];
    // Every child has been delivered, so the storage is closed.
    if (top.next == parent.children.size()) {
      Frame done = std::move(top);
      open.pop_back();
      if (open.empty())
        return;  // the root has no block of its own
      // The closing storage is selected again so the hooks see its own entry.
      SelectStream(DirEntries[done.entry]);
      if (Deliver(done.header, false, true) == FILTER_INTERRUPT || ErrorCode != ok)
        return;
      continue;
    }
    const std::size_t index = parent.children[top.next++];
    const TDirectoryEntry &entry = DirEntries[index];
    if (entry.entrytype == OLE_TYPE_EMPTY)
      continue;
    TBlockHeader header;
    if (!MakeHeader(entry, header))
      return;
    SelectStream(entry);
    const bool storage = entry.entrytype == OLE_TYPE_STORAGE;
    if (Deliver(header, true, !storage) == FILTER_INTERRUPT || ErrorCode != ok)
      return;
    // A storage's frame is pushed only after its start block, so its children are delivered next.
    if (storage)
      open.push_back({index, 0, header});
  }
}

// --- Reading a stream's content ---

void TOLEReader::FollowCurrentChain()
{
  TCurrentStreamInfo &s = CurrentStreamInfo;
  // The chain is followed once per selected stream, at its first read.
  if (s.ChainFollowed || !s.DirEntry)
    return;
  s.ChainFollowed = true;
  const uint32_t unit = s.MiniStream ? MiniSectorsize : Sectorsize;
  // For example, a 100-byte stream with 64-byte mini sectors needs 2.
  const std::size_t wanted = (std::size_t{s.DirEntry->size} + unit - 1) / unit;
  // A chain that breaks off keeps what came before; reads past it report it.
  (void)FollowChain(s.MiniStream, s.CurrentSector, wanted, s.Chain);
}

void TOLEReader::StreamRead(void *buf, std::size_t len)
{
  // Outside block processing, reads go straight to the file.
  if (!InProcess) {
    TBlockReader::StreamRead(buf, len);
    return;
  }
  auto *out = static_cast<uint8_t *>(buf);
  TCurrentStreamInfo &s = CurrentStreamInfo;
  // The whole read must end within LengthOfData; otherwise the buffer is zeroed and the position
  // kept.
  if (s.CurrentPos > LengthOfData || len > static_cast<uint64_t>(LengthOfData - s.CurrentPos)) {
    Error(SEVERITY_FATAL_ERROR, BlockRangeError, "");
    std::memset(out, 0, len);
    return;
  }
  FollowCurrentChain();
  const uint32_t unit = s.MiniStream ? MiniSectorsize : Sectorsize;
  std::size_t done = 0;
  while (done < len) {
    const int64_t pos = s.CurrentPos + static_cast<int64_t>(done);
    // For example, with unit 64, pos 100 and len 50: k 1, within 36, n 28, then k 2, within 0, n
    // 22.
    const std::size_t k = static_cast<std::size_t>(pos / unit);
    const uint32_t within = static_cast<uint32_t>(pos % unit);
    const std::size_t n = std::min<std::size_t>(len - done, unit - within);
    RawRead read = RawRead::Short;
    if (k < s.Chain.size()) {
      int64_t at = 0;
      if (s.MiniStream) {
        const int64_t inMini = MiniSectToOffset(s.Chain[k]);
        // Mini chains stay below MiniSectorCount, so this index lies within MiniStreamSectors. For
        // example, mini sector 10 at 64 bytes is 640, which maps to MiniStreamSectors[1] plus 128.
        at = SectToOffset(MiniStreamSectors[static_cast<std::size_t>(inMini / Sectorsize)]) + inMini % Sectorsize;
      } else {
        at = SectToOffset(s.Chain[k]);
      }
      read = ReadRaw(at + within, out + done, n);
    }
    if (read != RawRead::Whole) {
      // The chain ended, broke off or left the file before the stream did.
      std::memset(out + done, 0, len - done);
      if (read == RawRead::Short)
        Error(SEVERITY_ERROR, BlockInvalidFile, "");
      break;
    }
    done += n;
  }
  // The position advances by len even when part of the buffer was zero-filled.
  s.CurrentPos += static_cast<int64_t>(len);
}

void TOLEReader::StreamSeek(int64_t newpos)
{
  if (!InProcess) {
    TBlockReader::StreamSeek(newpos);
    return;
  }
  // Seeking to LengthOfData itself, the end of the data, is allowed.
  if (newpos < 0 || newpos > LengthOfData) {
    Error(SEVERITY_FATAL_ERROR, BlockIOError, "");
    return;
  }
  CurrentStreamInfo.CurrentPos = newpos;
}

int64_t TOLEReader::StreamGetPos()
{
  // Inside a block, the position is relative to the current stream's content.
  return InProcess ? CurrentStreamInfo.CurrentPos : TBlockReader::StreamGetPos();
}

}  // namespace qiv
