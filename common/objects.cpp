/*
 * Implements a stream family: TStream's defaults and its sticky error status, type-numbered object
 * storage, a file stream over the File* routines, a buffered file stream and a block-list memory
 * stream. Error records a code and calls the global StreamError hook; most operations then return
 * at once until Reset. Get and Put find classes in the StreamTypes list. TBufStream keeps one
 * buffer in read mode (LastMode 1) or write mode (LastMode 2) and flushes it when switching;
 * TMemoryStream grows its block list as writes need it.
 */
#include "common/objects.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "common/system.h"

namespace qiv {

TStreamErrorProc StreamError = nullptr;
bool DefaultTPCompatible = false;
const TStreamRec *StreamTypes = nullptr;

void Abstract()
{
  RunError(reAbstractCall);
}

namespace {

// Whether Count bytes from Pos reach beyond Size (computed without overflow).
bool PastEnd(std::int64_t Pos, std::size_t Count, std::int64_t Size)
{
  // Pos - Size is only taken when Pos is within Size, and the unsigned compare keeps a huge Count
  // from overflowing: Pos 5, Count 3, Size 8 fits; Count 4 does not.
  return Pos > Size || Count > static_cast<std::uint64_t>(Size - Pos);
}

}  // namespace

// --- TStream ---------------------------------------------------------------

std::int64_t TStream::GetPos()
{
  return Status == stOk ? Position : -1;
}

std::int64_t TStream::GetSize()
{
  return Status == stOk ? StreamSize : -1;
}

void TStream::Open(std::uint16_t /*OpenMode*/) {}

void TStream::Close() {}

void TStream::Flush() {}

void TStream::Truncate()
{
  Abstract();
}

void TStream::Seek(std::int64_t Pos)
{
  if (Status != stOk)
    return;
  // A negative position becomes 0; one past StreamSize is an error with the position as info, and
  // Position stays.
  Pos = std::max<std::int64_t>(Pos, 0);
  if (Pos > StreamSize)
    Error(stSeekError, Pos);
  else
    Position = Pos;
}

void TStream::Error(std::int32_t Code, std::int64_t Info)
{
  // HostErrno is cleared here; IOError sets it after this call.
  Status = Code;
  ErrorInfo = Info;
  HostErrno = 0;
  if (StreamError)
    StreamError(*this);
}

void TStream::Read(void * /*Buf*/, std::size_t /*Count*/)
{
  Abstract();
}

void TStream::Write(const void * /*Buf*/, std::size_t /*Count*/)
{
  Abstract();
}

std::unique_ptr<TObject> TStream::Get()
{
  // Type numbers are stored little-endian, in 2 or 4 bytes.
  std::uint8_t b[4] = {};
  std::size_t width = TPCompatible ? 2 : 4;
  Read(b, width);
  std::uint32_t number = 0;
  // Bytes are assembled from the highest down: {0x34, 0x12} with width 2 gives 0x1234.
  for (std::size_t i = width; i-- > 0;)
    number = number << 8 | b[i];
  // Number 0 stands for a null object and loads nothing.
  if (number == 0)
    return nullptr;
  for (const TStreamRec *rec = StreamTypes; rec; rec = rec->Next) {
    if (rec->ObjType == number)
      return rec->Load(*this);
  }
  // An unregistered number is reported with the number as info.
  Error(stGetError, number);
  return nullptr;
}

void TStream::Put(const TObject *P)
{
  const TStreamRec *found = nullptr;
  if (P) {
    for (const TStreamRec *rec = StreamTypes; rec && !found; rec = rec->Next) {
      // Matching is on the exact dynamic type, so a derived class needs its own record.
      if (rec->VmtLink && *rec->VmtLink == typeid(*P))
        found = rec;
    }
    if (!found) {
      // An unregistered class writes nothing, not even a number.
      Error(stPutError, 0);
      return;
    }
  }
  // A null object is written as number 0, which Get turns back into null.
  std::uint32_t number = found ? found->ObjType : 0;
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i)
    b[i] = static_cast<std::uint8_t>(number >> (8 * i));
  Write(b, TPCompatible ? 2 : 4);
  if (found)
    found->Store(*P, *this);
}

void TStream::Reset()
{
  Status = stOk;
  ErrorInfo = 0;
  HostErrno = 0;
}

void TStream::CopyFrom(TStream &S, std::int64_t Count)
{
  std::uint8_t buf[1024];
  while (Count > 0) {
    // Copies in chunks of at most 1024 bytes: 2500 bytes go as 1024, 1024 and 452; a Count of 0 or
    // less copies nothing.
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(Count, sizeof buf));
    S.Read(buf, n);
    Write(buf, n);
    Count -= static_cast<std::int64_t>(n);
  }
}

// --- TDosStream ------------------------------------------------------------

TDosStream::TDosStream(const std::string &FileName, std::uint16_t Mode) : FName(FileName)
{
  // A failed open is recorded as stInitError; the object still exists, with its error status.
  if (int err = OpenNamed(Mode))
    IOError(stInitError, err);
}

TDosStream::TDosStream(int fd, const std::string &FileName) : FName(FileName)
{
  if (int err = OpenDescriptor(fd))
    IOError(stInitError, err);
}

TDosStream::~TDosStream()
{
  CloseNamed();
}

int TDosStream::OpenNamed(std::uint16_t Mode)
{
  FileAssign(FileInfo, FName);
  // stCreate rewrites the file; any other mode passes its low byte to FileReset.
  if (Mode == stCreate)
    FileRewrite(FileInfo, 0);
  else
    FileReset(FileInfo, static_cast<std::uint8_t>(Mode & 0xFF));
  return TakeOpenedFile();
}

int TDosStream::OpenDescriptor(int fd)
{
  FileAssign(FileInfo, FName);
  FileAdopt(FileInfo, fd);
  return TakeOpenedFile();
}

int TDosStream::TakeOpenedFile()
{
  // Open treats any Handle other than -1 as an open file; CloseNamed sets it back to -1.
  Handle = 200;
  if (int err = FileIOResult())
    return err;
  // The size is read once at opening; later writes keep StreamSize current themselves.
  std::int64_t size = FileGetSize(FileInfo);
  if (int err = FileIOResult())
    return err;
  StreamSize = size;
  return 0;
}

void TDosStream::CloseNamed()
{
  // A successful close sets Status back to stOk and so clears an earlier error; TBufStream::Close
  // restores it when written bytes were lost.
  if (FileInfo.IsOpen()) {
    FileClose(FileInfo);
    if (int err = FileIOResult())
      IOError(stError, err);
    else
      Status = stOk;
  }
  Position = 0;
  Handle = -1;
}

void TDosStream::IOError(std::int32_t Code, int err)
{
  // LastIOErrno is read first so nothing Error runs, the hook included, can replace it; HostErrno
  // is set after because Error clears it.
  const int host = LastIOErrno;
  Error(Code, err);
  HostErrno = host;
}

void TDosStream::Open(std::uint16_t OpenMode)
{
  if (Status != stOk)
    return;
  // Opening an open stream fails with ioFileAlreadyOpen and keeps the open file.
  if (Handle != -1) {
    Error(stOpenError, ioFileAlreadyOpen);
    return;
  }
  Position = 0;
  if (int err = OpenNamed(OpenMode))
    IOError(stOpenError, err);
}

void TDosStream::Close()
{
  CloseNamed();
}

void TDosStream::Truncate()
{
  if (Status != stOk)
    return;
  // The file is cut where its own position is; StreamSize then follows Position.
  FileTruncate(FileInfo);
  if (int err = FileIOResult())
    IOError(stError, err);
  else
    StreamSize = Position;
}

void TDosStream::Seek(std::int64_t Pos)
{
  if (Status != stOk)
    return;
  // Unlike TStream::Seek there is no comparison with StreamSize; FileSeek decides a position past
  // the end.
  Pos = std::max<std::int64_t>(Pos, 0);
  FileSeek(FileInfo, Pos);
  if (int err = FileIOResult())
    Error(stSeekError, err);
  else
    Position = Pos;
}

// --- TBufStream ------------------------------------------------------------

TBufStream::TBufStream(const std::string &FileName, std::uint16_t Mode, std::uint16_t Size)
    : TDosStream(FileName, Mode), BufSize(Size)
{
  if (Size > 0)
    Buffer.reset(new (std::nothrow) std::uint8_t[Size]);
  // A Size of 0 leaves Buffer null and is reported like a failed allocation.
  if (!Buffer)
    Error(stInitError, 0);
}

TBufStream::TBufStream(int fd, const std::string &FileName, std::uint16_t Size)
    : TDosStream(fd, FileName), BufSize(Size)
{
  if (Size > 0)
    Buffer.reset(new (std::nothrow) std::uint8_t[Size]);
  if (!Buffer)
    Error(stInitError, 0);
}

TBufStream::~TBufStream()
{
  // Closing here writes any pending bytes while the object is still a TBufStream; ~TDosStream then
  // finds the file already closed.
  Close();
}

bool TBufStream::WriteBuffer(std::uint32_t Count)
{
  std::size_t put = FileBlockWrite(FileInfo, Buffer.get(), Count);
  if (int err = FileIOResult())
    IOError(stError, err);
  else if (put != Count)
    Error(stWriteError, 0);
  else
    return true;
  // Any failed or short write marks the bytes as lost, so Close can keep the error.
  writeLost_ = true;
  return false;
}

void TBufStream::Flush()
{
  if (Status != stOk)
    return;
  // Pending written bytes go to the file; unread read-ahead makes the file seek back to Position.
  if (LastMode == 2 && BufPtr > 0) {
    if (!FileInfo.IsOpen()) {
      writeLost_ = true;
      Error(stError, ioFileNotOpen);
    } else {
      WriteBuffer(BufPtr);
    }
  } else if (LastMode == 1 && BufEnd > BufPtr) {
    // The file is ahead of Position by the unread read-ahead: move it back,
    // so that a following write or truncate happens at Position.
    FileSeek(FileInfo, Position);
    if (int err = FileIOResult())
      Error(stSeekError, err);
  }
  // The buffer is emptied in every case, failure included.
  BufPtr = BufEnd = 0;
}

void TBufStream::Read(void *Buf, std::size_t Count)
{
  auto *dst = static_cast<std::uint8_t *>(Buf);
  std::size_t done = 0;
  if (Status == stOk) {
    // The whole request must lie inside StreamSize or nothing is read.
    if (PastEnd(Position, Count, StreamSize))
      Error(stReadError, 0);
    else if (!FileInfo.IsOpen())
      Error(stReadError, ioFileNotOpen);
    else if (!Buffer)
      Error(stReadError, 0);
    else {
      // Written bytes are flushed before reading so the file holds them before the read.
      if (LastMode == 2)
        Flush();
      LastMode = 1;
      while (done < Count && Status == stOk) {
        if (BufPtr == BufEnd) {
          // The buffer holds nothing at Position until it is filled, even if
          // filling it fails.
          BufPtr = BufEnd = 0;
        }
        if (BufPtr == BufEnd && (Count - done >= BufSize || FileInfo.HeadHolds(Position, Count - done))) {
          // At least a whole buffer is wanted, or bytes a shared read holds
          // in memory: read them straight into place instead of through the
          // buffer (one copy less, same bytes).
          std::size_t want = Count - done;
          std::size_t got = FileBlockRead(FileInfo, dst + done, want);
          int err = FileIOResult();
          if (err != 0 || got != want) {
            Error(stReadError, err);
            break;
          }
          Position += static_cast<std::int64_t>(want);
          done += want;
          break;
        }
        if (BufPtr == BufEnd) {
          // The fill stops at the stream's end: StreamSize 5000, Position 4096 and BufSize 4096
          // give 904 bytes.
          auto want = static_cast<std::uint32_t>(
              std::min<std::int64_t>(BufSize, StreamSize - Position));
          std::size_t got = FileBlockRead(FileInfo, Buffer.get(), want);
          int err = FileIOResult();
          if (err != 0 || got != want) {
            Error(stReadError, err);
            break;
          }
          BufPtr = 0;
          BufEnd = want;
        }
        std::size_t n = std::min<std::size_t>(Count - done, BufEnd - BufPtr);
        std::memcpy(dst + done, Buffer.get() + BufPtr, n);
        BufPtr += static_cast<std::uint32_t>(n);
        Position += static_cast<std::int64_t>(n);
        done += n;
      }
    }
  }
  // Bytes not read are zero-filled, so a failed read never leaves earlier buffer contents behind.
  if (done < Count)
    std::memset(dst + done, 0, Count - done);
}

void TBufStream::Write(const void *Buf, std::size_t Count)
{
  if (Status != stOk)
    return;
  if (!FileInfo.IsOpen()) {
    Error(stWriteError, ioFileNotOpen);
    return;
  }
  if (!Buffer) {
    Error(stWriteError, 0);
    return;
  }
  // Position + Count must stay within int64, so the check subtracts instead of adding.
  if (Count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - Position)) {
    Error(stWriteError, 0);  // no file position lies beyond
    return;
  }
  // Leaving read mode seeks the file back to Position, so the bytes land where Position says.
  if (LastMode == 1)
    Flush();
  LastMode = 2;
  const auto *src = static_cast<const std::uint8_t *>(Buf);
  std::size_t done = 0;
  while (done < Count && Status == stOk) {
    // A full buffer goes to the file before more is copied: BufSize 4096, BufPtr 4000 and Count
    // 200 copy 96, write 4096, then copy 104 at the start.
    if (BufPtr == BufSize) {
      WriteBuffer(BufSize);
      BufPtr = 0;
      if (Status != stOk)
        break;
    }
    std::size_t n = std::min<std::size_t>(Count - done, BufSize - BufPtr);
    std::memcpy(Buffer.get() + BufPtr, src + done, n);
    BufPtr += static_cast<std::uint32_t>(n);
    Position += static_cast<std::int64_t>(n);
    StreamSize = std::max(StreamSize, Position);
    done += n;
  }
}

void TBufStream::Seek(std::int64_t Pos)
{
  if (Status != stOk || Pos == Position)
    return;
  // A position inside the read-ahead only moves the buffer pointer, so that a
  // walk skipping over small blocks reads the file once rather than once a
  // block. The file stays where the read-ahead left it, as after any read.
  if (LastMode == 1 && Pos >= 0) {
    const std::int64_t start = Position - BufPtr;  // where Buffer[0] lies in the file
    // With Position 1100 and BufPtr 100, start is 1000; with BufEnd 4096 any target from 1000 to
    // 5096 only moves BufPtr. At 5096 the buffer counts as used up, and the next read refills from
    // where the file already is.
    if (Pos >= start && Pos <= start + BufEnd) {
      BufPtr = static_cast<std::uint32_t>(Pos - start);
      Position = Pos;
      return;
    }
  }
  // Outside the read-ahead, or in write mode, pending bytes are written and the file itself moves.
  Flush();
  TDosStream::Seek(Pos);
}

void TBufStream::Truncate()
{
  // Flushing first puts buffered bytes into the file and the file at Position, where the cut
  // falls.
  Flush();
  TDosStream::Truncate();
}

void TBufStream::Open(std::uint16_t OpenMode)
{
  if (Status != stOk)
    return;
  // Buffer state and the loss mark are reset only when no file is open.
  if (Handle == -1) {  // an open file keeps its buffered bytes; the open fails
    BufPtr = BufEnd = 0;
    writeLost_ = false;
  }
  TDosStream::Open(OpenMode);
}

void TBufStream::Close()
{
  Flush();
  // Bytes written but not in the file: a write failed, or an earlier error
  // kept the final flush from running.
  bool lost = writeLost_ || (LastMode == 2 && BufPtr > 0);
  std::int32_t status = Status;
  std::int64_t info = ErrorInfo;
  int host = HostErrno;
  CloseNamed();
  // The error is restored only when bytes were lost and the close itself set Status back to stOk.
  if (lost && status != stOk && Status == stOk) {
    Status = status;
    ErrorInfo = info;
    HostErrno = host;
  }
}

// --- TMemoryStream ---------------------------------------------------------

TMemoryStream::TMemoryStream(std::int64_t ALimit, std::uint16_t ABlockSize)
    : BlkSize(ABlockSize ? ABlockSize : 8192)
{
  // The limit is rounded up to whole blocks: 10000 bytes in 8192-byte blocks take 2; a limit of 0
  // or less takes 1 block.
  std::int64_t blocks = ALimit <= 0 ? 1 : ALimit / BlkSize + (ALimit % BlkSize != 0);
  if (blocks > MaxBlocks || !ChangeListSize(static_cast<std::uint32_t>(blocks)))
    Error(stInitError, 0);
}

bool TMemoryStream::ChangeListSize(std::uint32_t ALimit)
{
  if (ALimit == BlkCount)
    return true;
  if (ALimit > MaxListSize)
    return false;
  if (ALimit < BlkCount) {
    BlkList.resize(ALimit);
    // Shrinking to no blocks also releases the list's storage.
    if (ALimit == 0)
      BlkList.shrink_to_fit();
  } else {
    // Everything is allocated before the list changes, so a failure leaves
    // the stream as it was.
    std::vector<std::unique_ptr<std::uint8_t[]>> added;
    try {
      added.reserve(ALimit - BlkCount);
      BlkList.reserve(ALimit);
    } catch (const std::bad_alloc &) {
      return false;
    }
    for (std::uint32_t i = BlkCount; i < ALimit; ++i) {
      // New blocks are zero-filled, so bytes between old data and a later write read as 0.
      std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[BlkSize]());
      if (!block)
        return false;
      added.push_back(std::move(block));
    }
    for (auto &block : added)
      BlkList.push_back(std::move(block));
  }
  BlkCount = ALimit;
  MemSize = static_cast<std::int64_t>(ALimit) * BlkSize;
  // A list shrunk below the stream's bytes cuts the stream, so that no read
  // reaches a released block.
  StreamSize = std::min(StreamSize, MemSize);
  Position = std::min(Position, StreamSize);
  return true;
}

void TMemoryStream::Read(void *Buf, std::size_t Count)
{
  auto *dst = static_cast<std::uint8_t *>(Buf);
  std::size_t done = 0;
  if (Status == stOk) {
    if (PastEnd(Position, Count, StreamSize))
      Error(stReadError, 0);
    else {
      while (done < Count) {
        // With BlkSize 8192, Position 10000 lies in block 1 at offset 1808, and at most 6384 bytes
        // come from that block.
        auto block = static_cast<std::size_t>(Position / BlkSize);
        auto offset = static_cast<std::size_t>(Position % BlkSize);
        std::size_t n = std::min<std::size_t>(Count - done, BlkSize - offset);
        std::memcpy(dst + done, BlkList[block].get() + offset, n);
        Position += static_cast<std::int64_t>(n);
        done += n;
      }
    }
  }
  if (done < Count)
    std::memset(dst + done, 0, Count - done);
}

void TMemoryStream::Write(const void *Buf, std::size_t Count)
{
  if (Status != stOk)
    return;
  // Most bytes the stream may hold: MaxBlocks blocks, or a longer list that
  // was set up directly.
  const std::int64_t limit = std::max(MemSize, std::int64_t{MaxBlocks} * BlkSize);
  if (PastEnd(Position, Count, limit)) {
    Error(stWriteError, 0);
    return;
  }
  const std::int64_t end = Position + static_cast<std::int64_t>(Count);
  // The list grows to cover the write's end, rounded up: an end of 10000 needs 2 blocks of 8192.
  if (end > MemSize &&
      !ChangeListSize(static_cast<std::uint32_t>(end / BlkSize + (end % BlkSize != 0)))) {
    Error(stWriteError, 0);
    return;
  }
  const auto *src = static_cast<const std::uint8_t *>(Buf);
  std::size_t done = 0;
  while (done < Count) {
    auto block = static_cast<std::size_t>(Position / BlkSize);
    auto offset = static_cast<std::size_t>(Position % BlkSize);
    std::size_t n = std::min<std::size_t>(Count - done, BlkSize - offset);
    std::memcpy(BlkList[block].get() + offset, src + done, n);
    Position += static_cast<std::int64_t>(n);
    done += n;
  }
  StreamSize = std::max(StreamSize, Position);
}

void TMemoryStream::Truncate()
{
  if (Status != stOk)
    return;
  // Blocks past Position, rounded up, are released, but at least one block is kept: Position 0
  // keeps 1 block and StreamSize becomes 0.
  std::int64_t blocks = std::max<std::int64_t>(1, Position / BlkSize + (Position % BlkSize != 0));
  if (!ChangeListSize(static_cast<std::uint32_t>(blocks)))
    Error(stError, 0);
  else
    StreamSize = Position;
}

}  // namespace qiv
