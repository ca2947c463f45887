// A chain of folders of one name, deeper than the longest path the system
// takes, with files at some depths: made and removed relative to open
// folders, one at a time, as paths from the top would be refused below the
// limit.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>

namespace qiv::deeptree {

class TDeepTree {
public:
  // depth folders named name below top, and files (by depth, 0 being top
  // itself).
  TDeepTree(const std::string &top, const std::string &name, int depth, std::map<int, std::string> files)
      : top_(top), name_(name), depth_(depth), files_(std::move(files))
  {
    made_ = Walk([this](int fd, int level) {
      const auto file = files_.find(level);
      if (file != files_.end()) {
        const int out = openat(fd, file->second.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0 || write(out, "x\n", 2) != 2 || close(out) != 0)
          return false;
      }
      return level == depth_ || mkdirat(fd, name_.c_str(), 0755) == 0;
    });
  }
  ~TDeepTree()
  {
    // Down to the bottom, then up, removing each level's files and the
    // folder below it.
    int fd = open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int level = 0;
    for (; fd >= 0 && level < depth_; ++level) {
      const int below = openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (below < 0)
        break;
      close(fd);
      fd = below;
    }
    for (; fd >= 0 && level >= 0; --level) {
      const auto file = files_.find(level);
      if (file != files_.end())
        (void)unlinkat(fd, file->second.c_str(), 0);
      (void)unlinkat(fd, name_.c_str(), AT_REMOVEDIR);
      const int above = level > 0 ? openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
      close(fd);
      fd = above;
    }
  }
  TDeepTree(const TDeepTree &) = delete;
  TDeepTree &operator=(const TDeepTree &) = delete;

  bool Made() const { return made_; }

private:
  // Calls step with each level's folder, from the top down; false when a
  // step or a descent fails.
  template <typename Step>
  bool Walk(Step step)
  {
    int fd = open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0; ++level) {
      if (!step(fd, level)) {
        close(fd);
        return false;
      }
      const int below = level < depth_ ? openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
      close(fd);
      if (level == depth_)
        return true;
      fd = below;
    }
    return false;
  }

  std::string top_;
  std::string name_;
  int depth_;
  std::map<int, std::string> files_;
  bool made_ = false;
};

}  // namespace qiv::deeptree
