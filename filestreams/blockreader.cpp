/*
 * Implements the bounded stream access shared by every block reader. ProcessStart pushes a region
 * (the data's absolute position and length) onto a stack and ProcessEnd pops it.
 * SelectInnermostRegion then copies the top region into PositionOfData, LengthOfData and
 * InProcess, which StreamRead, StreamSeek and StreamGetPos use to translate and limit positions.
 * Every failure goes through Error, which records the code and ErrorData, then asks the virtual
 * handleError whether to go on.
 */
#include "filestreams/blockreader.h"

#include <cstring>
#include <limits>

#include "common/utils.h"

namespace qiv {

TBlockReader::TBlockReader(TStream *aStream, bool checksig)
    : Stream(aStream), checksignature(checksig)
{
  // A null stream is accepted: InitialPos stays 0, and every later read or seek raises
  // BlockInvalidStream.
  if (Stream)
    InitialPos = Stream->GetPos();
}

TBlockReader::~TBlockReader() = default;

bool TBlockReader::handleError(const TErrorInfo &)
{
  return true;
}

void TBlockReader::Parse()
{
  // The seek comes before the signature test so that IdentifyStream reads from position 0.
  StreamSeek(0);
  if (checksignature && !IdentifyStream())
    Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
}

uint16_t TBlockReader::ProcessStartBlock(TBlockHeader &)
{
  return FILTER_ACCEPT;
}

uint16_t TBlockReader::ProcessEndBlock(TBlockHeader &)
{
  return FILTER_ACCEPT;
}

bool TBlockReader::IdentifyStream()
{
  // Only the error side effect matters here; the base never recognises a stream.
  HaveStream();
  return false;
}

std::string TBlockReader::getversion()
{
  std::string_view rev = RevisionStr.view();
  // For "$Revision: 1.9 $", the text after ':' is " 1.9 $". It is cut at '$' to " 1.9 " and
  // trimmed to "1.9"; without a '$', find gives npos and substr keeps the whole rest.
  std::size_t colon = rev.find(':');
  if (colon == std::string_view::npos)
    return "0.0";
  std::string_view rest = rev.substr(colon + 1);
  return Trim(std::string(rest.substr(0, rest.find('$'))));
}

// What a refused read delivers.
static void ZeroFill(void *buf, std::size_t len)
{
  // The guard means a zero-length request never touches buf.
  if (len > 0)
    std::memset(buf, 0, len);
}

bool TBlockReader::HaveStream()
{
  if (Stream)
    return true;
  Error(SEVERITY_FATAL_ERROR, BlockInvalidStream, "");
  return false;
}

void TBlockReader::CheckStreamStatus()
{
  if (Stream->Status != stOk)
    Error(SEVERITY_FATAL_ERROR, BlockIOError, "");
}

void TBlockReader::StreamRead(void *buf, std::size_t len)
{
  if (!HaveStream()) {
    ZeroFill(buf, len);
    return;
  }
  if (InProcess) {
    // The offset into the block must leave room for len bytes; it is tested
    // so that no size a reader hands on (negative, or far beyond the stream)
    // can overflow. A failed stream (position -1) is left to the stream, which
    // delivers zeros and reports it.
    int64_t pos = Stream->GetPos();
    int64_t used = pos - PositionOfData;
    // Example: with LengthOfData 100 and the position 90 bytes into the block, used is 90 and 10
    // bytes remain, so len 10 passes and len 11 fails. Because used <= LengthOfData is tested
    // first, LengthOfData - used cannot go negative.
    if (pos >= 0 &&
        (used < 0 || used > LengthOfData || len > static_cast<uint64_t>(LengthOfData - used))) {
      Error(SEVERITY_FATAL_ERROR, BlockRangeError, "");
      ZeroFill(buf, len);
      return;
    }
  }
  // Outside any block, the read is bounded only by the stream itself.
  Stream->Read(buf, len);
  CheckStreamStatus();
}

uint16_t TBlockReader::StreamReadShortBig()
{
  uint8_t b[2] = {};
  StreamRead(b, sizeof b);
  // b starts zeroed, so a refused or failed read yields 0.
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint16_t TBlockReader::StreamReadShortLittle()
{
  uint8_t b[2] = {};
  StreamRead(b, sizeof b);
  return static_cast<uint16_t>(b[1] << 8 | b[0]);
}

uint32_t TBlockReader::StreamReadLongBig()
{
  uint8_t b[4] = {};
  StreamRead(b, sizeof b);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

uint32_t TBlockReader::StreamReadLongLittle()
{
  uint8_t b[4] = {};
  StreamRead(b, sizeof b);
  return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
}

uint8_t TBlockReader::StreamReadByte()
{
  uint8_t b = 0;
  StreamRead(&b, 1);
  return b;
}

std::string TBlockReader::StreamReadUUID()
{
  // The first three groups are read little-endian and the last two in file order. The final 12 hex
  // digits come from a big-endian long (8) followed by a short (4).
  std::string s = hexstr(StreamReadLongLittle(), 8);
  s += '-';
  s += hexstr(StreamReadShortLittle(), 4);
  s += '-';
  s += hexstr(StreamReadShortLittle(), 4);
  s += '-';
  s += hexstr(StreamReadShortBig(), 4);
  s += '-';
  s += hexstr(StreamReadLongBig(), 8);
  s += hexstr(StreamReadShortBig(), 4);
  return s;
}

void TBlockReader::StreamSeek(int64_t newpos)
{
  if (!HaveStream())
    return;
  if (newpos < 0) {
    Error(SEVERITY_FATAL_ERROR, BlockIOError, "");
    return;
  }
  if (InProcess) {
    // newpos equal to LengthOfData is allowed: it is the position just past the data.
    if (newpos > LengthOfData) {
      Error(SEVERITY_FATAL_ERROR, BlockRangeError, "");
      return;
    }
    // The check runs before the addition, so adding PositionOfData cannot overflow int64_t.
    if (PositionOfData > 0 && newpos > std::numeric_limits<int64_t>::max() - PositionOfData) {
      // Inside a block larger than any stream: no stream reaches there.
      Error(SEVERITY_FATAL_ERROR, BlockIOError, "");
      return;
    }
    newpos += PositionOfData;
  }
  Stream->Seek(newpos);
  CheckStreamStatus();
}

bool TBlockReader::Error(uint16_t severity, int32_t code, const std::string &relatedData)
{
  // Errors and fatal errors both land in ErrorCode; only warnings go to WarningCode.
  if (severity == SEVERITY_WARNING)
    WarningCode = code;
  else
    ErrorCode = code;
  ErrorData.severity = severity;
  ErrorData.code = code;
  ErrorData.relatedData = relatedData;
  ErrorData.byteOffset = Stream ? Stream->GetPos() : -1;
  bool goOn = handleError(ErrorData);
  // handleError is called even for fatal errors so the client sees them, but its answer cannot
  // continue the walk.
  return severity != SEVERITY_FATAL_ERROR && goOn;
}

int64_t TBlockReader::StreamGetPos()
{
  if (!Stream)
    return -1;
  int64_t pos = Stream->GetPos();
  // A failed stream's -1 is passed on unchanged rather than shifted into a false relative
  // position.
  if (InProcess && pos >= 0)
    return pos - PositionOfData;
  return pos;
}

int64_t TBlockReader::StreamGetSize()
{
  return Stream ? Stream->GetSize() : -1;
}

int64_t TBlockReader::BlockRemaining()
{
  // Through StreamGetPos, which a reader that keeps its own positions (a
  // stream inside a compound file) replaces.
  int64_t pos = StreamGetPos();
  // Example: inside a 100-byte block at relative position 30 it returns 70; at 100 or beyond it
  // returns 0.
  int64_t length = InProcess ? LengthOfData : StreamGetSize();
  if (pos < 0 || length < 0 || pos >= length)
    return 0;
  return length - pos;
}

bool TBlockReader::FitsInOpenRegion(int64_t start, int64_t length) const
{
  // The outermost block is not limited by any region, even if its size exceeds the stream.
  if (Regions.empty())
    return true;
  const TRegion &parent = Regions.back();
  // Written so that no size, however large or negative, overflows.
  if (length < 0 || parent.length < 0 || start < parent.position)
    return false;
  int64_t used = start - parent.position;
  // Example: parent at 1000 with length 50; start 1040 gives used 40, so a length up to 10 fits
  // and 11 does not.
  return used <= parent.length && length <= parent.length - used;
}

void TBlockReader::SelectInnermostRegion()
{
  InProcess = !Regions.empty();
  PositionOfData = InProcess ? Regions.back().position : 0;
  LengthOfData = InProcess ? Regions.back().length : 0;
}

void TBlockReader::ProcessStart(const TBlockHeader &Header)
{
  // Without a stream the region starts at 0; every access still fails through HaveStream.
  int64_t start = Stream ? Stream->GetPos() : 0;
  TRegion region{start, Header.datasize};
  if (Regions.size() >= MAX_REGION_DEPTH) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidNesting, Header.idstr.str());
    region.length = 0;
  } else if (!FitsInOpenRegion(start, Header.datasize)) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, Header.idstr.str());
    region.length = 0;
  }
  Regions.push_back(region);
  SelectInnermostRegion();
}

void TBlockReader::ProcessEnd(const TBlockHeader &)
{
  // An extra ProcessEnd with no open region is ignored instead of failing.
  if (!Regions.empty())
    Regions.pop_back();
  SelectInnermostRegion();
}

}  // namespace qiv
