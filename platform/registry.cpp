#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/foldercache.h"
#include "platform/fs.h"
#include "platform/replace.h"

namespace qiv::platform {

namespace {

TRegistryKey classesRoot{"HKEY_CLASSES_ROOT", true};
TRegistryKey currentUser{"HKEY_CURRENT_USER", true};
TRegistryKey localMachine{"HKEY_LOCAL_MACHINE", true};

bool IsRoot(HKEY key)
{
  return key == &classesRoot || key == &currentUser || key == &localMachine;
}

char Lower(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// A value, or a comment line kept where it stands among the values.
struct TValue {
  std::string name, data;  // a comment's line as written is its data
  bool comment = false;

  bool Named(std::string_view wanted) const { return !comment && SameName(name, wanted); }
};
struct TKey {
  std::string path;
  std::vector<TValue> values;
};

// The whole registry as the file holds it, keys in the order they were made;
// the comment lines before the first key are the file's own.
struct TTree {
  std::vector<std::string> head;
  std::vector<TKey> keys;

  TKey *Find(std::string_view path)
  {
    for (TKey &k : keys)
      if (SameName(k.path, path))
        return &k;
    return nullptr;
  }
  bool HasChildren(std::string_view path) const
  {
    return std::any_of(keys.begin(), keys.end(), [&](const TKey &k) {
      return k.path.size() > path.size() + 1 && k.path[path.size()] == '\\' &&
             SameName(std::string_view(k.path).substr(0, path.size()), path);
    });
  }
};

// --- The file format ---

std::string Quote(std::string_view text)
{
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '"': out += "\\\""; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    default: out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted text at line[pos]; pos ends after it. False when malformed.
bool Unquote(std::string_view line, std::size_t &pos, std::string &text)
{
  if (pos >= line.size() || line[pos] != '"')
    return false;
  text.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size())
        return false;
      c = line[pos] == 'n' ? '\n' : line[pos] == 'r' ? '\r' : line[pos];
    }
    text += c;
  }
  return false;
}

// A line a person wrote to explain the file: ';' or '#' first.
bool IsComment(std::string_view line)
{
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && (line[first] == ';' || line[first] == '#');
}

// Lines end in LF or CR LF, as an editor on either system leaves them.
// Comments stay where they are; other lines that make no sense are skipped:
// a damaged line loses itself only.
TTree Parse(std::string_view text)
{
  TTree tree;
  TKey *current = nullptr;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (IsComment(line)) {
      if (current)
        current->values.push_back(TValue{{}, std::string(line), true});
      else
        tree.head.emplace_back(line);
      continue;
    }
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string_view path = line.substr(1, line.size() - 2);
      current = tree.Find(path);
      if (!current) {
        tree.keys.push_back(TKey{std::string(path), {}});
        current = &tree.keys.back();
      }
      continue;
    }
    if (!current || line.empty())
      continue;
    std::size_t pos = 0;
    std::string name, data;
    if (line[0] == '@')
      pos = 1;
    else if (!Unquote(line, pos, name))
      continue;
    if (pos >= line.size() || line[pos] != '=')
      continue;
    ++pos;
    if (!Unquote(line, pos, data) || pos != line.size())
      continue;
    current->values.push_back(TValue{std::move(name), std::move(data)});
  }
  return tree;
}

std::string Format(const TTree &tree)
{
  std::string out;
  for (const std::string &line : tree.head)
    out += line + "\n";
  for (const TKey &k : tree.keys) {
    out += "[" + k.path + "]\n";
    for (const TValue &v : k.values)
      if (v.comment)
        out += v.data + "\n";
      else
        out += (v.name.empty() ? std::string("@") : Quote(v.name)) + "=" + Quote(v.data) + "\n";
    out += "\n";
  }
  return out;
}

// --- The file and its lock ---

bool ReadAll(int fd, std::string &text)
{
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0)
      return true;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view text)
{
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Holds the lock file of the registry's writers while it lives.
class TLock {
public:
  explicit TLock(const std::string &file)
  {
    const std::size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0)
      ::mkdir(file.substr(0, slash).c_str(), 0700);
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TLock()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

// The tree in the file; empty when there is no file yet.
bool Load(const std::string &file, TTree &tree)
{
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return errno == ENOENT;
  struct stat st;
  std::string text;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, text);
  ::close(fd);
  if (ok)
    tree = Parse(text);
  return ok;
}

// Writes the tree to a new file beside the registry and renames it over; a
// registry reached through a symbolic link is the file the link names, so
// that one is replaced and the link stays.
bool Save(const std::string &file, const TTree &tree)
{
  const FolderChange change;
  std::string target;
  bool exists = false;
  if (ResolveLink(file, target, exists) != 0)
    return false;
  // A temporary not put in place goes when temp does, wherever its folder went.
  TempFile temp(target, 0600);
  return temp.Descriptor() >= 0 && WriteAll(temp.Descriptor(), Format(tree)) && temp.Place("") == 0;
}

// Runs change over the tree under the exclusive lock and saves what it
// changed. change answers a status and whether it changed anything.
template <typename Change>
LSTATUS Modify(Change change)
{
  const std::string file = RegistryFileName();
  if (file.empty())
    return ERROR_CANTWRITE;
  TLock lock(file);
  TTree tree;
  if (!lock.Held() || !Load(file, tree))
    return ERROR_CANTWRITE;
  bool changed = false;
  const LSTATUS status = change(tree, changed);
  if (status == ERROR_SUCCESS && changed && !Save(file, tree))
    return ERROR_CANTWRITE;
  return status;
}

// The tree as it is now. A save replaces the file with one rename, so a
// reader always finds one whole tree and needs no lock, nor any write access
// beside a shared registry.
bool Snapshot(TTree &tree)
{
  const std::string file = RegistryFileName();
  return !file.empty() && Load(file, tree);
}

std::string Join(HKEY key, const std::string &subkey)
{
  std::string path = key->path;
  std::size_t pos = 0;
  while (pos <= subkey.size()) {  // empty segments ("a\\\\b", a trailing "\\") are dropped
    std::size_t end = subkey.find('\\', pos);
    if (end == std::string::npos)
      end = subkey.size();
    if (end > pos)
      path.append("\\").append(subkey, pos, end - pos);
    pos = end + 1;
  }
  return path;
}

bool MachineReadOnly(const std::string &path)
{
  const char *flag = std::getenv("QIV_REGISTRY_MACHINE_READONLY");
  return flag && std::string_view(flag) == "1" &&
         SameName(std::string_view(path).substr(0, localMachine.path.size()), localMachine.path);
}

bool ValidHandle(HKEY key)
{
  return key != nullptr;
}

// A line end would split the key's line in the file.
bool ValidName(std::string_view name)
{
  return name.find_first_of("\n\r") == std::string_view::npos;
}

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &classesRoot;
const HKEY HKEY_CURRENT_USER = &currentUser;
const HKEY HKEY_LOCAL_MACHINE = &localMachine;

std::string RegistryFileName()
{
  const char *named = std::getenv("QIV_REGISTRY");
  if (named && *named)
    return named;
  const std::string config = ConfigDirectory();
  if (config.empty())
    return {};
  const std::string folder = config + (config == "/" ? "" : "/") + "qiv";
  ::mkdir(folder.c_str(), 0700);
  return folder + "/registry";
}

LSTATUS RegCreateKeyEx(HKEY key, const std::string &subkey, HKEY *result)
{
  if (!ValidHandle(key) || !result)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!ValidName(subkey))
    return ERROR_INVALID_PARAMETER;
  const std::string path = Join(key, subkey);
  if (!key->writable || MachineReadOnly(path))
    return ERROR_ACCESS_DENIED;
  const LSTATUS status = Modify([&](TTree &tree, bool &changed) {
    // Every key on the way down from the hive exists afterwards.
    std::size_t pos = path.find('\\');
    while (pos != std::string::npos) {
      pos = path.find('\\', pos + 1);
      const std::string prefix = path.substr(0, pos);
      if (!tree.Find(prefix)) {
        tree.keys.push_back(TKey{prefix, {}});
        changed = true;
      }
    }
    return ERROR_SUCCESS;
  });
  if (status == ERROR_SUCCESS)
    *result = new TRegistryKey{path, true};
  return status;
}

LSTATUS RegOpenKeyEx(HKEY key, const std::string &subkey, bool write, HKEY *result)
{
  if (!ValidHandle(key) || !result)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const std::string path = Join(key, subkey);
  if (write && MachineReadOnly(path))
    return ERROR_ACCESS_DENIED;
  TTree tree;
  if (!Snapshot(tree))
    return ERROR_FILE_NOT_FOUND;
  if (!tree.Find(path))
    return ERROR_FILE_NOT_FOUND;
  *result = new TRegistryKey{path, write};
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
  if (!IsRoot(key))
    delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, const std::string &name, const std::string &value)
{
  if (!ValidHandle(key))
    return ERROR_INVALID_PARAMETER;
  if (!key->writable || MachineReadOnly(key->path))
    return ERROR_ACCESS_DENIED;
  return Modify([&](TTree &tree, bool &changed) {
    TKey *k = tree.Find(key->path);
    if (!k)
      return ERROR_FILE_NOT_FOUND;  // deleted meanwhile
    for (TValue &v : k->values)
      if (v.Named(name)) {
        changed = v.data != value;
        v.data = value;
        return ERROR_SUCCESS;
      }
    k->values.push_back(TValue{name, value});
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValueEx(HKEY key, const std::string &name, std::string &value)
{
  if (!ValidHandle(key))
    return ERROR_INVALID_PARAMETER;
  TTree tree;
  if (!Snapshot(tree))
    return ERROR_FILE_NOT_FOUND;
  const TKey *k = tree.Find(key->path);
  if (!k)
    return ERROR_FILE_NOT_FOUND;
  for (const TValue &v : k->values)
    if (v.Named(name)) {
      value = v.data;
      return ERROR_SUCCESS;
    }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegDeleteValue(HKEY key, const std::string &name)
{
  if (!ValidHandle(key))
    return ERROR_INVALID_PARAMETER;
  if (!key->writable || MachineReadOnly(key->path))
    return ERROR_ACCESS_DENIED;
  return Modify([&](TTree &tree, bool &changed) {
    TKey *k = tree.Find(key->path);
    if (!k)
      return ERROR_FILE_NOT_FOUND;
    const auto it = std::find_if(k->values.begin(), k->values.end(), [&](const TValue &v) { return v.Named(name); });
    if (it == k->values.end())
      return ERROR_FILE_NOT_FOUND;
    k->values.erase(it);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKey(HKEY key, const std::string &subkey)
{
  if (!ValidHandle(key))
    return ERROR_INVALID_PARAMETER;
  const std::string path = Join(key, subkey);
  if (path == key->path)
    return ERROR_INVALID_PARAMETER;  // a root or the open key itself
  if (MachineReadOnly(path))
    return ERROR_ACCESS_DENIED;
  return Modify([&](TTree &tree, bool &changed) {
    if (!tree.Find(path))
      return ERROR_FILE_NOT_FOUND;
    if (tree.HasChildren(path))
      return ERROR_ACCESS_DENIED;
    std::erase_if(tree.keys, [&](const TKey &k) { return SameName(k.path, path); });
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeys(HKEY key, std::vector<std::string> &names)
{
  names.clear();
  if (!ValidHandle(key))
    return ERROR_INVALID_PARAMETER;
  TTree tree;
  if (!Snapshot(tree))
    return ERROR_FILE_NOT_FOUND;
  if (!IsRoot(key) && !tree.Find(key->path))
    return ERROR_FILE_NOT_FOUND;
  const std::string_view parent = key->path;
  for (const TKey &k : tree.keys) {
    const std::string_view path = k.path;
    if (path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
        SameName(path.substr(0, parent.size()), parent) &&
        path.find('\\', parent.size() + 1) == std::string_view::npos)
      names.emplace_back(path.substr(parent.size() + 1));
  }
  return ERROR_SUCCESS;
}

}  // namespace qiv::platform
