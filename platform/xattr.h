// Extended attributes of files, in the "user." name space, where stores keep
// what some file systems carry beside a file's content.
#pragma once

#include <cstddef>
#include <string>

namespace qiv::platform {

// The largest value any Linux file system keeps in one attribute.
constexpr std::size_t MAX_XATTR_VALUE = 65536;

// Reads attribute name of the file path (links followed) into value.
// 0 on success; -ENODATA when the file has no such attribute; -ENOTSUP when
// its file system keeps no user attributes; another -errno otherwise.
int GetExtendedAttribute(const std::string &path, const std::string &name, std::string &value);

// Sets attribute name of the file path (links followed) to value, in one
// system call: the attribute is either the old value or the new one.
// 0 on success, -errno otherwise (-ENOTSUP as above, -E2BIG or -ENOSPC when
// the value does not fit).
int SetExtendedAttribute(const std::string &path, const std::string &name, const std::string &value);

}  // namespace qiv::platform
