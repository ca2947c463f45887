#include "common/fileio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file.h"

namespace qiv {

thread_local int LastIOResult = 0;
thread_local int LastIOErrno = 0;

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

// Stores the result of a call that failed with the host's errno err (0: it
// succeeded).
void SetErrno(int err, const std::string &name)
{
  LastIOResult = IOErrorCode(err, name);
  LastIOErrno = err;
}

// Stores a result that no errno stands behind.
void SetResult(int result)
{
  LastIOResult = result;
  LastIOErrno = 0;
}

// Stores the result of a platform call that answers a value or -errno and
// passes the value on (-1 for an error).
std::int64_t Record(std::int64_t r, const FileRec &F)
{
  SetErrno(r < 0 ? static_cast<int>(-r) : 0, F.Name());
  return r < 0 ? -1 : r;
}

bool CheckOpen(const FileRec &F)
{
  SetResult(F.IsOpen() ? 0 : ioFileNotOpen);
  return F.IsOpen();
}

// The innermost TSharedRead of this thread.
thread_local TSharedRead *t_sharedreads = nullptr;

}  // namespace

namespace fileio {

SharedFile::~SharedFile()
{
  if (fd >= 0)
    platform::CloseFile(fd);
}

}  // namespace fileio

TSharedRead::TSharedRead(const std::string &name, std::size_t headsize) : outer_(t_sharedreads)
{
  t_sharedreads = this;
  auto file = std::make_shared<fileio::SharedFile>();
  file->name = name;
  file->fd = platform::OpenFile(name, platform::Access::Read, &file->size);
  if (file->fd < 0)
    return;
  file->headsize = static_cast<std::size_t>(std::min<std::int64_t>(file->size, static_cast<std::int64_t>(headsize)));
  file->head = std::make_unique_for_overwrite<std::uint8_t[]>(file->headsize);
  platform::IoResult r = platform::ReadFileAt(file->fd, file->head.get(), file->headsize, 0);
  // A file that shrank meanwhile is read the ordinary way.
  if (r.error == 0 && r.count == file->headsize)
    file_ = std::move(file);
}

TSharedRead::~TSharedRead()
{
  t_sharedreads = outer_;
}

std::shared_ptr<const fileio::SharedFile> TSharedRead::Find(const std::string &name)
{
  for (const TSharedRead *read = t_sharedreads; read != nullptr; read = read->outer_)
    if (read->file_ && read->file_->name == name)
      return read->file_;
  return nullptr;
}

namespace {

// Reads of a shared open: the head from memory, the rest at the file's
// own position in the shared descriptor, never past the size seen at open.
std::size_t SharedBlockRead(FileRec &F, const fileio::SharedFile &file, std::int64_t &pos, void *Buf,
                            std::size_t Count)
{
  auto *dst = static_cast<std::uint8_t *>(Buf);
  const std::size_t want =
      static_cast<std::size_t>(std::clamp<std::int64_t>(file.size - pos, 0, static_cast<std::int64_t>(Count)));
  std::size_t done = 0;
  if (pos < static_cast<std::int64_t>(file.headsize)) {
    done = std::min(want, file.headsize - static_cast<std::size_t>(pos));
    std::memcpy(dst, file.head.get() + pos, done);
  }
  SetResult(0);
  if (done < want) {
    platform::IoResult r = platform::ReadFileAt(file.fd, dst + done, want - done, pos + static_cast<std::int64_t>(done));
    SetErrno(r.error, F.Name());
    done += r.count;
  }
  pos += static_cast<std::int64_t>(done);
  return done;
}

// A shared open is read-only: writing through it fails as on any
// descriptor opened for reading.
bool RefuseShared(const FileRec &F, bool shared)
{
  if (shared)
    SetErrno(EBADF, F.Name());
  return shared;
}

}  // namespace

bool FileRec::HeadHolds(std::int64_t pos, std::size_t count) const
{
  return shared_ && pos >= 0 && count <= shared_->headsize &&
         pos <= static_cast<std::int64_t>(shared_->headsize - count);
}

FileRec::~FileRec()
{
  if (fd_ >= 0 && !shared_)
    platform::CloseFile(fd_);
}

void FileAssign(FileRec &F, const std::string &Name)
{
  F.name_ = Name;
  SetResult(0);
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
  default:
    SetResult(ioInvalidAccess);
    return;
  }
  if (access == platform::Access::Read) {
    if (auto shared = TSharedRead::Find(F.name_)) {
      F.fd_ = shared->fd;
      F.shared_ = std::move(shared);
      F.pos_ = 0;
      SetResult(0);
      return;
    }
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

void FileAdopt(FileRec &F, int fd)
{
  if (F.IsOpen())
    FileClose(F);
  if (Record(fd, F) >= 0)
    F.fd_ = fd;
}

void FileClose(FileRec &F)
{
  if (!CheckOpen(F))
    return;
  int fd = F.fd_;
  F.fd_ = -1;
  if (F.shared_) {
    F.shared_.reset();
    return;
  }
  Record(platform::CloseFile(fd), F);
}

void FileTruncate(FileRec &F)
{
  if (!CheckOpen(F) || RefuseShared(F, F.shared_ != nullptr))
    return;
  std::int64_t pos = Record(platform::TellFile(F.fd_), F);
  if (pos >= 0)
    Record(platform::TruncateFile(F.fd_, pos), F);
}

std::size_t FileBlockRead(FileRec &F, void *Buf, std::size_t Count)
{
  if (!CheckOpen(F))
    return 0;
  if (F.shared_)
    return SharedBlockRead(F, *F.shared_, F.pos_, Buf, Count);
  platform::IoResult r = platform::ReadFile(F.fd_, Buf, Count);
  SetErrno(r.error, F.name_);
  return r.count;
}

std::size_t FileBlockWrite(FileRec &F, const void *Buf, std::size_t Count)
{
  if (!CheckOpen(F) || RefuseShared(F, F.shared_ != nullptr))
    return 0;
  platform::IoResult r = platform::WriteFile(F.fd_, Buf, Count);
  SetErrno(r.error, F.name_);
  return r.count;
}

void FileSeek(FileRec &F, std::int64_t N)
{
  if (!CheckOpen(F))
    return;
  if (!F.shared_)
    Record(platform::SeekFile(F.fd_, N), F);
  else if (N < 0)
    SetErrno(EINVAL, F.Name());
  else
    F.pos_ = N;
}

std::int64_t FileGetSize(FileRec &F)
{
  if (!CheckOpen(F))
    return -1;
  return F.shared_ ? F.shared_->size : Record(platform::SizeOfFile(F.fd_), F);
}

std::int64_t FileGetPos(FileRec &F)
{
  if (!CheckOpen(F))
    return -1;
  return F.shared_ ? F.pos_ : Record(platform::TellFile(F.fd_), F);
}

int FileIOResult()
{
  int r = LastIOResult;
  LastIOResult = 0;
  return r;
}

}  // namespace qiv
