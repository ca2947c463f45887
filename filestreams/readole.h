// OLE2 compound file (structured storage) reader.
//
// Parse loads the sector allocation tables and the directory, then delivers
// one block per directory entry below the root: idstr the entry's name in
// ASCII, idint its type, datasize the stream's size (0 for other entries).
// A storage gets ProcessStartBlock, the blocks of its children, then
// ProcessEndBlock; any other entry gets ProcessStartBlock and ProcessEndBlock
// in one open region. While a stream is delivered, StreamRead, StreamSeek and
// StreamGetPos work on the stream's content, read through its sector chain,
// so the client sees it as one contiguous region.
//
// Everything that follows sector or entry numbers is bounded by what the file
// holds: every chain is checked for cycles and for sectors outside the file,
// the directory tree is built without recursion, each entry taken once, and
// storages nest at most MAXNESTING deep.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filestreams/blockreader.h"

namespace qiv {

namespace readole {

// Directory entry types.
constexpr uint8_t OLE_TYPE_EMPTY = 0;
constexpr uint8_t OLE_TYPE_STORAGE = 1;
constexpr uint8_t OLE_TYPE_STREAM = 2;
constexpr uint8_t OLE_TYPE_LOCKBYTES = 3;
constexpr uint8_t OLE_TYPE_PROPERTY = 4;
constexpr uint8_t OLE_TYPE_ROOT = 5;

// Special sector numbers (-4 to -1 as stored 32-bit values). FREESECT also
// marks a missing link in the directory.
constexpr uint32_t DIFSECT = 0xFFFFFFFC;
constexpr uint32_t FATSECT = 0xFFFFFFFD;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr uint32_t FREESECT = 0xFFFFFFFF;

constexpr uint16_t MAGIC_LITTLE_ENDIAN = 65534;  // byte-order mark FE FF
inline constexpr std::array<uint8_t, 8> magic_string = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Storages below the root, at most; deeper ones raise BlockInvalidNesting.
constexpr int MAXNESTING = 64;

// The file header (the first 512 bytes), in the byte order of its mark.
struct TOLEStorageHeader {
  std::array<uint8_t, 8> absig{};
  std::array<uint8_t, 16> _clid{};
  uint16_t _uMinorVersion = 0;
  uint16_t _uDLLVersion = 0;
  uint16_t _uByteOrder = 0;
  uint16_t _uSectorShift = 0;       // sector size = 2 to this power
  uint16_t _uMiniSectorShift = 0;
  uint16_t _usReserved = 0;
  uint32_t _ulReserved1 = 0;
  uint32_t _ulReserved2 = 0;
  uint32_t _csectFat = 0;           // number of FAT sectors
  uint32_t _sectDirStart = 0;       // first directory sector
  uint32_t _signature = 0;
  uint32_t _ulMinisectorCutoff = 0; // smaller streams live in the mini stream
  uint32_t _sectMiniFatStart = 0;
  uint32_t _csectMiniFat = 0;
  uint32_t _sectDifStart = 0;       // first double-indirect FAT sector
  uint32_t _csectDif = 0;
  std::array<uint32_t, 109> _sectFat{};  // the first FAT sector numbers
};

// One directory entry. children holds the indexes (in TOLEReader::DirEntries)
// of the entries below a storage or the root, in the order collected.
struct TDirectoryEntry {
  std::u16string name;     // up to the terminator
  uint16_t namelength = 0; // bytes, terminator included
  uint8_t entrytype = OLE_TYPE_EMPTY;
  uint8_t colour = 0;
  uint32_t leftsibling = FREESECT;
  uint32_t rightsibling = FREESECT;
  uint32_t child = FREESECT;
  std::array<uint8_t, 16> clsid{};
  uint32_t statebits = 0;
  std::array<uint32_t, 2> creationtime{};
  std::array<uint32_t, 2> modificationtime{};
  uint32_t startsector = ENDOFCHAIN;
  uint32_t size = 0;
  std::array<uint16_t, 2> reserved{};
  std::vector<std::size_t> children;
};

// The stream being delivered.
struct TCurrentStreamInfo {
  const TDirectoryEntry *DirEntry = nullptr;
  int64_t CurrentPos = 0;          // position inside the stream
  uint32_t CurrentSector = ENDOFCHAIN;  // the stream's start sector
  bool MiniStream = false;         // stored in the mini stream
  // The stream's sectors (or mini sectors) in order, followed on its first
  // read or seek; up to the first bad link or the stream's size.
  std::vector<uint32_t> Chain;
  bool ChainFollowed = false;
};

}  // namespace readole

class TOLEReader : public TBlockReader {
public:
  TOLEReader(TStream *aStream, bool checksig);

  void Parse() override;
  // Checks the signature at InitialPos and loads the header. A sector shift
  // outside 7..20 (a sector must hold a directory entry) or a mini sector
  // shift outside 1..the sector shift is not a compound file. The stream
  // position is restored.
  bool IdentifyStream() override;
  // Inside a stream's block: its content from the current position. A read
  // past the stream's size raises BlockRangeError (fatal) and delivers zeros;
  // a chain that ends too soon or leaves the file raises BlockInvalidFile
  // (error) and delivers zeros for the missing part. The position moves by
  // len either way. Outside a block, as the base.
  void StreamRead(void *buf, std::size_t len) override;
  // Inside a block: a position beyond the stream's size raises BlockIOError
  // (fatal) and the position stays. Outside, as the base.
  void StreamSeek(int64_t newpos) override;
  int64_t StreamGetPos() override;
  // True when the byte-order mark is not FE FF.
  virtual bool DataIsBigEndian();

  // Absolute position of sector n; offset of mini sector n in the mini stream.
  int64_t SectToOffset(uint32_t sector) const;
  int64_t MiniSectToOffset(uint32_t sector) const;
  // The FAT or mini FAT entry of a sector; FREESECT outside the table.
  uint32_t GetNextSector(uint32_t sector) const;
  uint32_t GetNextMiniSector(uint32_t sector) const;

  std::vector<uint32_t> FatStreamSectors;  // the FAT's sectors
  std::vector<uint32_t> MiniFatStream;     // the mini FAT
  std::vector<uint32_t> FatStream;         // the FAT
  // The sectors of the mini stream, in order; mini sectors are read from the
  // file through it when a stream asks for them.
  std::vector<uint32_t> MiniStreamSectors;
  uint32_t MiniStreamSector = readole::ENDOFCHAIN;  // first sector of the mini stream
  readole::TCurrentStreamInfo CurrentStreamInfo;
  int64_t OldPosition = 0;
  // The directory tree: entries as collected, the root first.
  std::vector<readole::TDirectoryEntry> DirEntries;
  uint32_t NumberofDirEntPerSector = 0;
  uint32_t Sectorsize = 0;            // 0 until a header is loaded
  uint32_t MiniSectorsize = 0;
  uint32_t NumberOfFatEntries = 0;    // per FAT sector
  bool BigEndian = false;
  readole::TOLEStorageHeader OLEHeader;

private:
  // Sectors that begin inside the stream after the header.
  int64_t SectorCount();
  // Mini sectors the mini stream and the mini FAT both hold.
  int64_t MiniSectorCount() const;
  uint16_t Word(const uint8_t *p) const;
  uint32_t Longword(const uint8_t *p) const;
  void DecodeHeader(const uint8_t *p);
  enum class RawRead { Whole, Short, Failed };
  // Reads len bytes at an absolute position, whatever region is open. Bytes
  // past the end of the stream are zeros (Short); a stream failure raises
  // BlockIOError (fatal) and gives Failed.
  [[nodiscard]] RawRead ReadRaw(int64_t pos, uint8_t *buf, std::size_t len);
  // Reads a whole sector of a table (FAT, DIF, mini FAT, directory) and
  // appends its numbers to `to`, at most `count` of them; a sector outside
  // the file raises BlockInvalidFile (fatal).
  [[nodiscard]] bool ReadTableSector(uint32_t sector, std::size_t count, std::vector<uint32_t> &to);
  // Follows a chain of the FAT (or the mini FAT) from `start`, appending its
  // sectors to `out` until ENDOFCHAIN or `wanted` sectors. True when it got
  // there; false at a special value, a sector outside the file (or the mini
  // stream), or a sector met before.
  [[nodiscard]] bool FollowChain(bool mini, uint32_t start, std::size_t wanted, std::vector<uint32_t> &out);
  [[nodiscard]] bool LoadFat();
  [[nodiscard]] bool LoadMiniFat();
  [[nodiscard]] bool LoadDirectory();
  [[nodiscard]] bool LoadMiniStream();
  // Reads directory entry `number` through the directory chain.
  [[nodiscard]] bool ReadEntry(uint32_t number, readole::TDirectoryEntry &entry);
  // Raises BlockInvalidHeader for an entry that cannot be right; false when
  // the walk must stop.
  [[nodiscard]] bool CheckEntry(const readole::TDirectoryEntry &entry);
  // The block of an entry; false when its name made the walk stop.
  [[nodiscard]] bool MakeHeader(const readole::TDirectoryEntry &entry, TBlockHeader &Header);
  void SelectStream(const readole::TDirectoryEntry &entry);
  void FollowCurrentChain();
  // Delivers the entries below the root.
  void Crawl();
  // ProcessStart, the callbacks asked for, ProcessEnd; FILTER_INTERRUPT when
  // one of them said so.
  uint16_t Deliver(TBlockHeader &Header, bool start, bool end);

  std::vector<uint32_t> DirSectors;   // the directory chain
  std::vector<uint8_t> Marks;         // chain sectors seen, cleared after each chain
};

}  // namespace qiv
