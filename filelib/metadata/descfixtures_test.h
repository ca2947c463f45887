// For the description-file tests: a scratch folder, whole-file reads and
// writes, and checks run in a child process (for limits and permissions that
// must not touch the test process).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace qiv::descfixture {

class ScratchFolder {
public:
  // A new folder in base, which must exist.
  explicit ScratchFolder(const std::string &base = "/tmp")
  {
    std::string templ = base + "/qivdescriptXXXXXX";
    const char *made = ::mkdtemp(templ.data());
    path_ = made ? made : "";
  }
  ~ScratchFolder()
  {
    if (!path_.empty())
      (void)std::system(("chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'").c_str());
  }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

inline void WriteBytes(const std::string &path, const std::string &bytes, mode_t mode = 0644)
{
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ::chmod(path.c_str(), mode);
}

inline std::string ReadBytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The names in a folder, sorted.
inline std::vector<std::string> NamesIn(const std::string &folder)
{
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline mode_t ModeOf(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs check in a child process (first giving up root when asNobody, so that
// permission bits apply) and answers its exit code: 0 when check answered
// true, 1 when false, another value when the child failed otherwise.
inline int InChild(const std::function<bool()> &check, bool asNobody = false)
{
  pid_t pid = ::fork();
  if (pid == 0) {
    if (asNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(3);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As root, gives path the group of the user InChild becomes with asNobody
// (65534): a save by a user outside a file's group is refused, as its new
// file cannot keep that group. For any other user, path is its own already.
inline bool GiveNobodysGroup(const std::string &path)
{
  return ::geteuid() != 0 || ::chown(path.c_str(), static_cast<uid_t>(-1), 65534) == 0;
}

}  // namespace qiv::descfixture
