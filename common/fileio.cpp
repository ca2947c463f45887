#include "common/fileio.h"

#include <cerrno>

#include "platform/file.h"

namespace qiv {

thread_local int LastIOResult = 0;

namespace {

// Error numbers of the classic DOS numbering, which callers and messages
// expect, mapped from the host's errno:
//   ENOENT                                   ->   2 file not found
//   ENOENT in a folder that does not exist,
//   ENOTDIR, ENAMETOOLONG, ELOOP             ->   3 path not found
//   EMFILE, ENFILE                           ->   4 too many open files
//   EACCES, EPERM, EROFS, ETXTBSY,
//   EISDIR, ENXIO (not a regular file)       ->   5 access denied
//   EBADF                                    ->   6 invalid handle
//   ENOMEM                                   ->   8 not enough memory
//   EBUSY                                    ->  32 sharing violation
//   EEXIST                                   ->  80 file exists
//   EINVAL                                   ->  87 invalid parameter
//   ENOSPC, EFBIG, EDQUOT                    -> 112 disk full
//   anything else (EIO ...)                  ->  31 general failure
constexpr int ioFileNotFound = 2;
constexpr int ioPathNotFound = 3;
constexpr int ioInvalidAccess = 12;

int IOErrorCode(int err, const std::string &name)
{
  switch (err) {
  case 0: return 0;
  case ENOENT: return platform::FolderOfPathExists(name) ? ioFileNotFound : ioPathNotFound;
  case ENOTDIR: case ENAMETOOLONG: case ELOOP: return ioPathNotFound;
  case EMFILE: case ENFILE: return 4;
  case EACCES: case EPERM: case EROFS: case ETXTBSY: case EISDIR: case ENXIO: return 5;
  case EBADF: return 6;
  case ENOMEM: return 8;
  case EBUSY: return 32;
  case EEXIST: return 80;
  case EINVAL: return 87;
  case ENOSPC: case EFBIG: case EDQUOT: return 112;
  default: return 31;
  }
}

// Stores the result of a platform call that answers a value or -errno and
// passes the value on (-1 for an error).
std::int64_t Record(std::int64_t r, const FileRec &F)
{
  LastIOResult = r < 0 ? IOErrorCode(static_cast<int>(-r), F.Name()) : 0;
  return r < 0 ? -1 : r;
}

bool CheckOpen(const FileRec &F)
{
  LastIOResult = F.IsOpen() ? 0 : ioFileNotOpen;
  return F.IsOpen();
}

}  // namespace

FileRec::~FileRec()
{
  if (fd_ >= 0)
    platform::CloseFile(fd_);
}

void FileAssign(FileRec &F, const std::string &Name)
{
  F.name_ = Name;
  LastIOResult = 0;
}

void FileReset(FileRec &F, std::uint8_t mode)
{
  if (F.IsOpen())
    FileClose(F);
  platform::Access access;
  switch (mode & 7) {
  case 0: access = platform::Access::Read; break;
  case 1: access = platform::Access::Write; break;
  case 2: access = platform::Access::ReadWrite; break;
  default: LastIOResult = ioInvalidAccess; return;
  }
  int fd = platform::OpenFile(F.name_, access);
  if (Record(fd, F) >= 0)
    F.fd_ = fd;
}

void FileRewrite(FileRec &F, std::uint8_t /*mode*/)
{
  if (F.IsOpen())
    FileClose(F);
  int fd = platform::CreateFile(F.name_);
  if (Record(fd, F) >= 0)
    F.fd_ = fd;
}

void FileClose(FileRec &F)
{
  if (!CheckOpen(F))
    return;
  int fd = F.fd_;
  F.fd_ = -1;
  Record(platform::CloseFile(fd), F);
}

void FileTruncate(FileRec &F)
{
  if (!CheckOpen(F))
    return;
  std::int64_t pos = Record(platform::TellFile(F.fd_), F);
  if (pos >= 0)
    Record(platform::TruncateFile(F.fd_, pos), F);
}

std::size_t FileBlockRead(FileRec &F, void *Buf, std::size_t Count)
{
  if (!CheckOpen(F))
    return 0;
  platform::IoResult r = platform::ReadFile(F.fd_, Buf, Count);
  LastIOResult = IOErrorCode(r.error, F.name_);
  return r.count;
}

std::size_t FileBlockWrite(FileRec &F, const void *Buf, std::size_t Count)
{
  if (!CheckOpen(F))
    return 0;
  platform::IoResult r = platform::WriteFile(F.fd_, Buf, Count);
  LastIOResult = IOErrorCode(r.error, F.name_);
  return r.count;
}

void FileSeek(FileRec &F, std::int64_t N)
{
  if (CheckOpen(F))
    Record(platform::SeekFile(F.fd_, N), F);
}

std::int64_t FileGetSize(FileRec &F)
{
  return CheckOpen(F) ? Record(platform::SizeOfFile(F.fd_), F) : -1;
}

std::int64_t FileGetPos(FileRec &F)
{
  return CheckOpen(F) ? Record(platform::TellFile(F.fd_), F) : -1;
}

int FileIOResult()
{
  int r = LastIOResult;
  LastIOResult = 0;
  return r;
}

}  // namespace qiv
