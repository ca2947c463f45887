// Files: opening, transferring bytes, positions and sizes. Only platform/
// talks to the operating system.
//
// Every routine answers failure with a negative errno (or an IoResult whose
// error is an errno); none raises and none sets errno for the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qiv::platform {

// Access modes of OpenFile.
enum class Access { Read, Write, ReadWrite };

// Opens an existing file. Only regular files are opened: a directory, FIFO,
// socket or device is refused without ever blocking on it. Returns a
// descriptor, or -errno on failure (EISDIR for a directory, ENXIO for any
// other non-regular file, ENOENT for a name with an embedded NUL byte).
// When size is given it receives the file's size, from the same look at
// the file.
int OpenFile(const std::string &path, Access access, std::int64_t *size = nullptr);

// Creates or empties a regular file for reading and writing (mode 0666
// before umask). Returns a descriptor or -errno; a non-regular file is
// refused as above and is never emptied.
int CreateFile(const std::string &path);

// True when the folder part of path (everything before the last '/', the
// current folder for a bare name) is an existing directory.
bool FolderOfPathExists(const std::string &path);

// Outcome of a transfer: the bytes moved, and 0 or the errno that stopped it
// (bytes moved before an error are still counted).
struct IoResult {
  std::size_t count = 0;
  int error = 0;
};

// Reads until count bytes, the end of the file, or an error.
IoResult ReadFile(int fd, void *buf, std::size_t count);

// Reads at the absolute position pos, leaving the file position alone, so
// that several readers may share one descriptor.
IoResult ReadFileAt(int fd, void *buf, std::size_t count, std::int64_t pos);

// Writes until count bytes are written or an error stops it.
IoResult WriteFile(int fd, const void *buf, std::size_t count);

// Moves to the absolute position pos (beyond the end is allowed). Returns the
// new position or -errno.
std::int64_t SeekFile(int fd, std::int64_t pos);

// The current position, or -errno.
std::int64_t TellFile(int fd);

// The size in bytes, or -errno.
std::int64_t SizeOfFile(int fd);

// Cuts or extends the file to size bytes. Returns 0 or -errno.
int TruncateFile(int fd, std::int64_t size);

// A second descriptor of the open file fd (sharing its position), closed on
// exec like every descriptor here. Returns it or -errno.
int DuplicateFile(int fd);

// Releases the descriptor. Returns 0 or -errno; the descriptor is gone in
// either case.
int CloseFile(int fd);

}  // namespace qiv::platform
