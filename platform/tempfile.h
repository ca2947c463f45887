// Unique temporary files beside a target, and moving a file aside under a
// unique name.
//
// A temporary never takes the place of an existing file of any name: it is
// created with O_CREAT|O_EXCL|O_NOFOLLOW under a fresh random name, so a
// user's own file is never removed or reused and two writers never share one.
#pragma once

#include <string>

namespace qiv::platform {

// Creates a new, empty regular file named target + "." + a random suffix in
// target's folder, open for reading and writing, with mode (subject to the
// umask). temp receives its name. Returns a descriptor or -errno.
int CreateUniqueTemp(const std::string &target, unsigned mode, std::string &temp);

// Moves the file path aside to path + tag + a random suffix, never replacing
// an existing file. aside receives the new name. Returns 0 or -errno.
int RenameAside(const std::string &path, const std::string &tag, std::string &aside);

}  // namespace qiv::platform
