// The registry: a tree of keys holding named string values, kept in one text
// file that the shell and the extensions share.
//
// The file is $QIV_REGISTRY when that is set, else registry in the per-user
// configuration folder (qiv/ under $XDG_CONFIG_HOME or ~/.config). Key and
// value names compare without regard to ASCII case and keep the case they
// were first written with. Every change reads the file, changes it and
// writes it back by temporary file and rename, all under an exclusive lock
// of the file's companion "<file>.lock", so that concurrent writers lose
// nothing; readers take the lock shared. A registry that is a symbolic link
// is written into the file the link names.
//
// The machine-wide hive is read-only while $QIV_REGISTRY_MACHINE_READONLY is
// "1", as it is for a user without administrator rights: opening one of its
// keys for writing then answers ERROR_ACCESS_DENIED.
//
// The file, one key per section, values below it:
//   [HKEY_CLASSES_ROOT\*\shellex\PropertySheetHandlers\{...}]
//   @="default value"
//   "Name"="value"
// with \\, \", \n and \r escaped inside quotes. Lines end in LF or CR LF;
// comment lines (';' or '#' first) stay where they are, with their key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qiv::platform {

using LSTATUS = long;
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_CANTWRITE = 1013;

// An open key: the hive and the key's path below it.
struct TRegistryKey {
  std::string path;  // "HKEY_CLASSES_ROOT\\CLSID\\{...}"
  bool writable = false;
};
using HKEY = TRegistryKey *;

// The roots; closing them does nothing.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

// The registry file in use.
std::string RegistryFileName();

// Opens subkey of key (the key itself for an empty subkey), creating it and
// every missing key above it; *result must be closed with RegCloseKey.
[[nodiscard]] LSTATUS RegCreateKeyEx(HKEY key, const std::string &subkey, HKEY *result);
// Opens an existing key, for writing when asked.
[[nodiscard]] LSTATUS RegOpenKeyEx(HKEY key, const std::string &subkey, bool write, HKEY *result);
LSTATUS RegCloseKey(HKEY key);
// Sets a string value; an empty name is the key's default value.
[[nodiscard]] LSTATUS RegSetValueEx(HKEY key, const std::string &name, const std::string &value);
[[nodiscard]] LSTATUS RegQueryValueEx(HKEY key, const std::string &name, std::string &value);
[[nodiscard]] LSTATUS RegDeleteValue(HKEY key, const std::string &name);
// Deletes a key that has no keys below it; ERROR_ACCESS_DENIED for one that
// has, ERROR_FILE_NOT_FOUND for a missing one.
[[nodiscard]] LSTATUS RegDeleteKey(HKEY key, const std::string &subkey);
// The names of the keys directly below key, in the order they were made.
[[nodiscard]] LSTATUS RegEnumKeys(HKEY key, std::vector<std::string> &names);

}  // namespace qiv::platform
