// Walks an ID3v2 tag (versions 2.2, 2.3 and 2.4) as blocks: the tag header,
// the extended header when there is one, and each frame. The tag starts at
// stream position 0.
//
// Frames are delivered as they are stored: the reader does not undo
// unsynchronisation, decompress or decrypt, and never reads the 2.4 footer.
// Every size read from the tag is checked against what is left of the tag and
// of the stream before the reader moves, so a hostile tag ends the walk with
// BlockInvalidSize instead of leading it outside the tag.
#pragma once

#include <array>
#include <cstdint>

#include "common/objects.h"
#include "filestreams/blockreader.h"
#include "filestreams/id3utils.h"

namespace qiv {

// Block kinds (idint) delivered by TID3V2Reader.
constexpr uint32_t ID3V2_ID_HEADER = 1;
constexpr uint32_t ID3V2_ID_FRAME = 2;
constexpr uint32_t ID3V2_ID_EXTHEADER = 3;

namespace readid3 {

// The 7 bytes after "ID3".
struct TID3V2Header {
  uint8_t major = 0;
  uint8_t minor = 0;  // revision
  uint8_t flags = 0;
  std::array<uint8_t, 4> size{};  // synchsafe
};

// Decodes the 7 header bytes that follow "ID3".
TID3V2Header DecodeHeader(const std::array<uint8_t, 7> &bytes);

}  // namespace readid3

class TID3V2Reader : public TBlockReader {
public:
  TID3V2Reader(TStream *aStream, bool checksig);

  void Parse() override;
  // True when the stream holds at InitialPos "ID3", a major version of at most
  // ID3V2_HEADER_MAJOR_VERSION, a revision other than 0xFF and four size bytes
  // below 0x80. The stream position is restored.
  bool IdentifyStream() override;
  // ID3v2 numbers are big-endian.
  virtual bool DataIsBigEndian();

  int64_t SizeOfChunk = 0;   // data size of the current frame
  int64_t CurrentCount = 0;  // bytes of the tag consumed after the 10-byte header
  int64_t TotalSize = 0;     // the tag size from the header
  int64_t OldPosition = 0;   // absolute position of the current block's data
  bool HasFooter = false;    // header flag 0x10
  uint8_t Version = 0;       // the major version
  bool Unsynchronized = false;  // header flag 0x80

private:
  // Delivers a block whose data starts at the current position; false when
  // the client interrupts the walk.
  bool Deliver(TBlockHeader &Header);
  // Reads the 10-byte tag header, delivers it, then the extended header when
  // the tag has one; false when the walk stops.
  bool ReadTagHeader();
  // Reads and delivers the extended header; false when the walk stops.
  bool ReadExtendedHeader();
  // Reads and delivers one frame; false when the walk stops (padding, an
  // error or the client).
  bool ReadFrame();
  // True when count more bytes (count >= 0) lie inside both the tag and the
  // stream from the current position; otherwise raises BlockInvalidSize
  // (fatal) and answers false.
  bool Fits(int64_t count);
  // True when the stream has failed (the base has raised BlockIOError).
  bool StreamFailed() const;
  // Bytes in a frame identifier and in a whole frame header for Version.
  int IdLength() const;
  int FrameHeaderLength() const;
};

}  // namespace qiv
