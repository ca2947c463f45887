// Object base of every stream, collection, reader and parser, and the byte
// streams: files read and written through a buffer, and memory.
//
// Streams report failure through Status and ErrorInfo, never by raising. Once
// Status leaves stOk every operation but Reset, Close, GetPos/GetSize (which
// then answer -1) and Error does nothing, and reads deliver zeros, until
// Reset. A later error replaces an earlier one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/fileio.h"

namespace qiv {

// Base of the Init/Done object style: Init is the constructor, Done the virtual
// destructor. Descendants start with every field zero, nil or false.
class TObject {
public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject &) = delete;
  TObject &operator=(const TObject &) = delete;
};

// Body of an operation a base type declares and its descendants must supply:
// reaching it stops the program with run-time error 211.
[[noreturn]] void Abstract();

// Stream status codes.
constexpr std::int32_t stOk = 0;
constexpr std::int32_t stError = -1;      // access error; ErrorInfo holds the I/O error
constexpr std::int32_t stInitError = -2;  // setting up the stream failed
constexpr std::int32_t stReadError = -3;  // read past the end or read failure
constexpr std::int32_t stWriteError = -4; // write failure, short write or no room
constexpr std::int32_t stGetError = -5;   // Get met an unregistered object type
constexpr std::int32_t stPutError = -6;   // Put met an object of an unregistered type
constexpr std::int32_t stSeekError = -7;  // seek past the end or seek failure
constexpr std::int32_t stOpenError = -8;  // opening or reopening the file failed

// Open modes of the file streams. Any mode but stCreate opens an existing
// file with the access of its low byte (0 read, 1 write, 2 read and write).
constexpr std::uint16_t stCreate = 0x3C00;
constexpr std::uint16_t stOpenRead = 0x3D00;
constexpr std::uint16_t stOpenWrite = 0x3D01;
constexpr std::uint16_t stOpen = 0x3D02;

// ErrorInfo of an open of a stream whose file is already open.
constexpr std::int32_t ioFileAlreadyOpen = 104;

class TStream;

// Called with the stream after every stream error when set (nil by default).
using TStreamErrorProc = void (*)(TStream &S);
extern TStreamErrorProc StreamError;

// Whether new streams number object types in 16 bits (true) or 32 (false).
extern bool DefaultTPCompatible;

// A registered object type: its number, its type, how to load it from a
// stream and how to store it.
struct TStreamRec {
  std::uint32_t ObjType = 0;
  const std::type_info *VmtLink = nullptr;
  std::unique_ptr<TObject> (*Load)(TStream &S) = nullptr;
  void (*Store)(const TObject &P, TStream &S) = nullptr;
  const TStreamRec *Next = nullptr;
};

// Head of the list of registered object types; nothing registers any, so
// only nil objects pass through Get and Put.
extern const TStreamRec *StreamTypes;

class TStream : public TObject {
public:
  std::int32_t Status = stOk;
  std::int64_t ErrorInfo = 0;  // an I/O error number, a position, or 0
  // The host's errno behind an I/O error number in ErrorInfo, so that a
  // writer can tell a full disk from a file-size limit; 0 when unknown.
  int HostErrno = 0;
  std::int64_t StreamSize = 0;
  std::int64_t Position = 0;
  bool TPCompatible = DefaultTPCompatible;

  TStream() = default;
  ~TStream() override = default;

  // Position and StreamSize, or -1 while Status is not stOk.
  virtual std::int64_t GetPos();
  virtual std::int64_t GetSize();
  virtual void Open(std::uint16_t OpenMode);
  virtual void Close();
  virtual void Flush();
  virtual void Truncate();
  // Moves to Pos (negative counts as 0); beyond StreamSize is a seek error.
  virtual void Seek(std::int64_t Pos);
  // Records an error, replacing any earlier one, then calls StreamError.
  virtual void Error(std::int32_t Code, std::int64_t Info);
  virtual void Read(void *Buf, std::size_t Count);
  virtual void Write(const void *Buf, std::size_t Count);

  // Reads an object-type number and loads the object it names; nil for 0 or
  // an unregistered number (stGetError).
  std::unique_ptr<TObject> Get();
  // Writes the object's type number and the object; 0 for nil. An object of
  // an unregistered type gives stPutError and writes nothing.
  void Put(const TObject *P);
  // Clears the error state so that a reader can go on.
  void Reset();
  // Copies Count bytes from S at its position, in chunks of at most 1024
  // bytes. It checks no status: a failed read delivers zeros.
  void CopyFrom(TStream &S, std::int64_t Count);
};

// A stream over one file. It is the base of TBufStream, which supplies Read
// and Write.
class TDosStream : public TStream {
public:
  std::int32_t Handle = -1;  // -1 when no file is open, 200 once an open was tried
  std::string FName;         // kept whole, whatever its length
  FileRec FileInfo;

  // Opens FileName per Mode; a failure gives stInitError with the I/O error.
  TDosStream(const std::string &FileName, std::uint16_t Mode);
  // Opens the file the descriptor fd is open on (FileAdopt: it owns fd
  // from then on), under the name FileName.
  TDosStream(int fd, const std::string &FileName);
  ~TDosStream() override;

  void Open(std::uint16_t OpenMode) override;
  // Closes the file; success clears an earlier error, a failure is stError.
  void Close() override;
  void Truncate() override;
  // Moves the file position; beyond the end is allowed.
  void Seek(std::int64_t Pos) override;

protected:
  // Binds FName and creates or opens it per Mode, then reads its size.
  // Answers 0 or the I/O error.
  int OpenNamed(std::uint16_t Mode);
  // Binds FName to the file of fd (owned from then on), then reads its
  // size. Answers 0 or the I/O error.
  int OpenDescriptor(int fd);
  // After a file was opened (or its opening failed): its size, or the I/O
  // error of the opening or of the size.
  int TakeOpenedFile();
  // Closes the file when one is open; then no file is open.
  void CloseNamed();
  // Records the I/O error err (ErrorInfo) of the fileio call just made,
  // with its host errno.
  void IOError(std::int32_t Code, int err);
};

// The buffered file stream that the whole system opens on files.
class TBufStream : public TDosStream {
public:
  std::uint8_t LastMode = 0;  // 0 none yet, 1 read, 2 write
  std::uint32_t BufSize = 0;
  std::uint32_t BufPtr = 0;   // next byte in the buffer
  std::uint32_t BufEnd = 0;   // valid read-ahead bytes in the buffer
  std::unique_ptr<std::uint8_t[]> Buffer;

  // A Size of 0 gives stInitError: there is no buffer.
  TBufStream(const std::string &FileName, std::uint16_t Mode, std::uint16_t Size);
  // The same over the file the descriptor fd is open on, which the stream
  // owns from then on (a duplicate of one kept elsewhere): exactly that
  // file, whatever has its name.
  TBufStream(int fd, const std::string &FileName, std::uint16_t Size);
  // Flushes and closes; an error of the final flush reaches StreamError.
  ~TBufStream() override;

  void Open(std::uint16_t OpenMode) override;
  // Flushes and closes. Written data that could not reach the file leaves
  // its error in Status even though the file itself closed.
  void Close() override;
  void Flush() override;
  void Truncate() override;
  void Seek(std::int64_t Pos) override;
  // A read past StreamSize delivers zeros only and gives stReadError.
  void Read(void *Buf, std::size_t Count) override;
  void Write(const void *Buf, std::size_t Count) override;

private:
  bool WriteBuffer(std::uint32_t Count);

  bool writeLost_ = false;  // written bytes failed to reach the file since the open
};

// A stream held in memory in equal blocks.
class TMemoryStream : public TStream {
public:
  // Most blocks a stream grows to, and most entries of a block list.
  static constexpr std::uint32_t MaxBlocks = 65535;
  static constexpr std::uint32_t MaxListSize = 4194304;

  std::uint32_t BlkCount = 0;
  std::uint16_t BlkSize = 0;
  std::int64_t MemSize = 0;  // always BlkCount * BlkSize
  std::vector<std::unique_ptr<std::uint8_t[]>> BlkList;

  // Room for ALimit bytes (at least one block) in blocks of ABlockSize bytes,
  // 8192 for 0. No memory, or more than MaxBlocks blocks, gives stInitError.
  TMemoryStream(std::int64_t ALimit, std::uint16_t ABlockSize);
  ~TMemoryStream() override = default;

  void Truncate() override;
  void Read(void *Buf, std::size_t Count) override;
  // Grows as needed; no room leaves the contents unchanged (stWriteError).
  void Write(const void *Buf, std::size_t Count) override;

  // Resizes the block list to ALimit blocks (a smaller list cuts StreamSize
  // to the new capacity); false (stream unchanged) when ALimit exceeds
  // MaxListSize or memory runs out.
  bool ChangeListSize(std::uint32_t ALimit);
};

}  // namespace qiv
