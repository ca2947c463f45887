// Moving a file aside under a unique name. (Temporary files of a rewrite
// come from CreateTempFile in platform/replace.h.)
#pragma once

#include <string>

namespace qiv::platform {

// Moves the file path aside to path + tag + a random suffix, never replacing
// an existing file. aside receives the new name. Returns 0 or -errno.
int RenameAside(const std::string &path, const std::string &tag, std::string &aside);

}  // namespace qiv::platform
