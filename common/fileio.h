// Untyped files that keep the last I/O result in a variable instead of
// raising errors. Used directly by drivers that read a few fixed structures,
// and underneath the file streams.
//
// Every routine stores its I/O result (0 for success, else an error number
// in the classic DOS numbering, see fileio.cpp) in LastIOResult. A routine
// called on a file that is not open answers ioFileNotOpen (103).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qiv {

// I/O result of an operation on a file that is not open.
constexpr int ioFileNotOpen = 103;

class TSharedRead;

namespace fileio {
// One open file and its first bytes, shared by the read-only opens of a
// TSharedRead's name. Immutable once made: any thread may read through it.
struct SharedFile {
  std::string name;
  int fd = -1;
  std::int64_t size = 0;
  std::unique_ptr<std::uint8_t[]> head;
  std::size_t headsize = 0;
  ~SharedFile();
};
}  // namespace fileio

// An untyped file with record size 1: a name and, while open, a descriptor
// it owns (which carries the access mode). It starts "not open"; destroying it closes
// what it still holds.
class FileRec {
public:
  FileRec() = default;
  ~FileRec();
  FileRec(const FileRec &) = delete;
  FileRec &operator=(const FileRec &) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Whether count bytes at pos are held in memory by a TSharedRead, so that
  // reading them costs a copy and no system call.
  bool HeadHolds(std::int64_t pos, std::size_t count) const;
  const std::string &Name() const { return name_; }

private:
  friend void FileAssign(FileRec &F, const std::string &Name);
  friend void FileReset(FileRec &F, std::uint8_t mode);
  friend void FileRewrite(FileRec &F, std::uint8_t mode);
  friend void FileAdopt(FileRec &F, int fd);
  friend void FileClose(FileRec &F);
  friend void FileTruncate(FileRec &F);
  friend std::size_t FileBlockRead(FileRec &F, void *Buf, std::size_t Count);
  friend std::size_t FileBlockWrite(FileRec &F, const void *Buf, std::size_t Count);
  friend void FileSeek(FileRec &F, std::int64_t N);
  friend std::int64_t FileGetSize(FileRec &F);
  friend std::int64_t FileGetPos(FileRec &F);

  int fd_ = -1;  // owned unless shared_ is set
  std::string name_;
  // A read-only open served by a TSharedRead: fd_ is the shared descriptor,
  // pos_ this file's own position.
  std::shared_ptr<const fileio::SharedFile> shared_;
  std::int64_t pos_ = 0;
};

// A file that is about to be opened and read many times over, as when every
// format driver in turn looks at one file. While a TSharedRead lives, this
// thread's read-only opens of exactly its name share its one descriptor and
// read its first headsize bytes from memory; the size is the one it saw
// when it opened. Opens for writing, and opens of other names, go to the
// file system as before. TSharedReads of several names may nest. A file
// that cannot be opened leaves every open as it would be without it.
class TSharedRead {
public:
  static constexpr std::size_t DefaultHeadSize = 65536;

  explicit TSharedRead(const std::string &name, std::size_t headsize = DefaultHeadSize);
  ~TSharedRead();
  TSharedRead(const TSharedRead &) = delete;
  TSharedRead &operator=(const TSharedRead &) = delete;

  // True when the file was opened and its head read.
  bool IsOpen() const { return file_ != nullptr; }

  // The shared file of name on this thread, or nil.
  static std::shared_ptr<const fileio::SharedFile> Find(const std::string &name);

private:
  std::shared_ptr<const fileio::SharedFile> file_;
  TSharedRead *outer_;
};

// The I/O result of this thread's last fileio call.
extern thread_local int LastIOResult;
// The host's errno behind it (0 when the call succeeded or failed without
// one), which the DOS number does not tell apart (a full disk from a
// file-size limit, a read-only file system from a file without write
// permission). FileIOResult leaves it as it is.
extern thread_local int LastIOErrno;

// Binds F to Name (kept whole, whatever its length).
void FileAssign(FileRec &F, const std::string &Name);

// Opens the existing file named by F. The low three bits of mode give the
// access (0 read, 1 write, 2 read and write; other values answer 12); the
// sharing bits above them are accepted and ignored, as other programs may
// always read and write the file. Only regular files are opened. An open F
// is closed first.
void FileReset(FileRec &F, std::uint8_t mode);

// Creates the file named by F, or empties an existing one, for reading and
// writing; mode is ignored. A device or other non-regular file is refused
// and left untouched.
void FileRewrite(FileRec &F, std::uint8_t mode);

// Makes the open file of the descriptor fd, which F owns from then on, the
// file of F (closing an open F first): the very file fd is open on,
// whatever has F's name. A negative fd is an open that failed with -fd.
void FileAdopt(FileRec &F, int fd);

void FileClose(FileRec &F);

// Cuts the file at its current position.
void FileTruncate(FileRec &F);

// Transfer up to Count bytes at the current position and return the number
// transferred (fewer than Count at the end of the file or on an error).
std::size_t FileBlockRead(FileRec &F, void *Buf, std::size_t Count);
std::size_t FileBlockWrite(FileRec &F, const void *Buf, std::size_t Count);

// Moves to byte N (64-bit; a position beyond the end is allowed).
void FileSeek(FileRec &F, std::int64_t N);

// Size and current position in bytes, or -1 on an error.
std::int64_t FileGetSize(FileRec &F);
std::int64_t FileGetPos(FileRec &F);

// Returns LastIOResult and resets it to 0.
int FileIOResult();

}  // namespace qiv
