// Opening files. Only platform/ talks to the operating system.
#pragma once

#include <string>

namespace qiv::platform {

// Access modes of OpenFile.
enum class Access { Read, Write, ReadWrite };

// Opens an existing file. Only regular files are opened: a directory, FIFO,
// socket or device is refused without ever blocking on it. Returns a
// descriptor, or -errno on failure (EISDIR for a directory, ENXIO for any
// other non-regular file).
int OpenFile(const std::string &path, Access access);

// Creates or empties a regular file for writing (mode 0666 before umask).
// Returns a descriptor or -errno; a non-regular file is refused as above.
int CreateFile(const std::string &path);

}  // namespace qiv::platform
