// Common ancestor of every reader that walks a stream as a sequence of blocks.
//
// A concrete reader overrides Parse (the walk) and IdentifyStream (the
// signature test) and adds DataIsBigEndian; a client derives from a concrete
// reader and overrides ProcessStartBlock, ProcessEndBlock and, if it wants,
// handleError. While a block is handed to the client (between ProcessStart and
// ProcessEnd) every read and seek is relative to the start of the block's data
// and may not pass its end. Blocks nest: a group (a FORM, a LIST, a storage)
// stays open while its children are walked, each child must lie inside it, and
// when a child ends the group's bounds apply again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/objects.h"
#include "common/shortstring.h"
#include "filestreams/blkutils.h"

namespace qiv {

class TBlockReader : public TObject {
public:
  // Stores the stream (borrowed: the reader neither opens nor frees it; it may
  // be null), remembers its current position in InitialPos and whether Parse
  // runs the signature test first.
  TBlockReader(TStream *aStream, bool checksig);
  ~TBlockReader() override;

  // True in the base: go on after an error or warning.
  virtual bool handleError(const TErrorInfo &ErrorInfo);
  // Seeks the stream to 0; with checksignature, a failed IdentifyStream raises
  // BlockInvalidFile (fatal). Concrete readers call it first, then walk.
  virtual void Parse();
  virtual uint16_t ProcessStartBlock(TBlockHeader &Header);
  virtual uint16_t ProcessEndBlock(TBlockHeader &Header);
  // False in the base; without a stream it raises BlockInvalidStream (fatal).
  virtual bool IdentifyStream();
  // The number in RevisionStr ("1.9" for "$Revision: 1.9 $"), "0.0" without ':'.
  virtual std::string getversion();
  // Bounded primitives. A read or seek that would pass the current block's end
  // raises BlockRangeError (fatal) and is not carried out: the destination gets
  // zeros and the position stays. A stream failure raises BlockIOError (fatal).
  // After a failure the numeric reads return 0.
  virtual void StreamRead(void *buf, std::size_t len);
  virtual uint16_t StreamReadShortBig();
  virtual uint16_t StreamReadShortLittle();
  virtual uint32_t StreamReadLongBig();
  virtual uint32_t StreamReadLongLittle();
  virtual uint8_t StreamReadByte();
  // 16 bytes as "33221100-5544-7766-8899-AABBCCDDEEFF": the usual text form of a
  // GUID stored with its first three fields little-endian.
  virtual std::string StreamReadUUID();
  // newpos is relative to the block's data inside a block, absolute outside.
  virtual void StreamSeek(int64_t newpos);

  // Records the code (warnings in WarningCode, others in ErrorCode) and
  // ErrorData, then asks handleError; a fatal error always answers false.
  // Readers stop their walk when it answers false.
  bool Error(uint16_t severity, int32_t code, const std::string &relatedData);
  // Relative to the block's data inside a block, absolute outside; -1 when the
  // stream cannot tell (no stream, or a failed one).
  virtual int64_t StreamGetPos();
  // The whole stream's size, never bounded by a block; -1 without a stream.
  int64_t StreamGetSize();
  // Bytes left in the innermost open block from the current position, or in
  // the stream outside any block; 0 when there is nothing left or no stream.
  int64_t BlockRemaining();
  // Opens the block's data region at the current stream position, inside the
  // region already open, if any. A region that does not fit inside its parent
  // raises BlockInvalidSize and one nested deeper than MAX_REGION_DEPTH raises
  // BlockInvalidNesting (both fatal); either is then opened empty, so that
  // nothing of it can be read and the matching ProcessEnd still balances.
  void ProcessStart(const TBlockHeader &Header);
  // Closes the innermost region; its parent's bounds apply again. The stream
  // is not moved.
  void ProcessEnd(const TBlockHeader &Header);

  // Deeper than any container format nests its groups.
  static constexpr std::size_t MAX_REGION_DEPTH = 256;

  int64_t InitialPos = 0;           // stream position at construction
  bool InProcess = false;           // a block's region is open
  TStream *Stream = nullptr;        // borrowed
  shortstring<23> RevisionStr;      // "$Revision: n.m $", set by each concrete reader
  int32_t ErrorCode = ok;           // last error or fatal error code
  int32_t WarningCode = ok;         // last warning code
  TErrorInfo ErrorData;             // the last error or warning
  int64_t LengthOfData = 0;         // size of the innermost open block's data
  int64_t PositionOfData = 0;       // absolute position of the innermost open block's data
  bool checksignature = false;      // Parse runs IdentifyStream first

private:
  struct TRegion {
    int64_t position;  // absolute position of the data
    int64_t length;    // bytes of data
  };
  // True when length bytes from the absolute position start lie inside the
  // innermost open region (or no region is open).
  bool FitsInOpenRegion(int64_t start, int64_t length) const;
  // Makes the innermost region of Regions current in PositionOfData,
  // LengthOfData and InProcess.
  void SelectInnermostRegion();

  std::vector<TRegion> Regions;  // open regions, innermost last

  // Common guard of reads and seeks: false (after raising the error) when there
  // is no stream.
  bool HaveStream();
  // Raises BlockIOError (fatal) when the stream reports a failure.
  void CheckStreamStatus();
};

}  // namespace qiv
