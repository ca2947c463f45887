// The advisory lock of the stores of a folder (its description file, the
// XMP sidecars and PAD files in it, the files whose embedded metadata is
// rewritten), taken by every process of the system around each
// read-modify-write of one of them, so that writers in different programs
// never lose each other's entries.
//
// The lock is flock(2) on a descriptor of the folder itself: a rewrite puts
// a new file in place with one rename, which never replaces the folder, and
// no lock file is ever made in a user's folder. The writer reads its store
// anew once it holds the lock.
//
// flock belongs to the open file description, so two opens of one folder in
// one process would block each other. Within the process, one recursive
// mutex orders every holder, and a folder already locked by the process is
// locked once and counted: a thread may hold the locks of two folders at
// once (an entry carried from one folder to another), or the same folder
// twice (a store rewritten while the folder's description is held), without
// waiting for itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace qiv::platform {

// How long a writer waits for another process to let go of a folder before
// it gives up with its error, never writing over the other's result.
constexpr std::chrono::milliseconds FOLDER_LOCK_WAIT{5000};

class FolderLock {
public:
  // Takes the lock of folder (empty: the current folder), waiting at most
  // wait for another process. On failure nothing is held: not the folder,
  // not the process's mutex.
  explicit FolderLock(const std::string &folder, std::chrono::milliseconds wait = FOLDER_LOCK_WAIT);
  ~FolderLock();
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

  // 0 while the lock is held; otherwise why it was not taken: EWOULDBLOCK
  // when another process held it for the whole wait, the errno of opening
  // the folder (a folder that cannot be read, such as one with write and
  // search permission only, cannot be locked and so is never written), or
  // that of a file system that keeps no such locks (likewise never written).
  [[nodiscard]] int Error() const { return error_; }
  [[nodiscard]] bool Held() const { return held_; }

  // Lets go of the lock before the object ends.
  void Release();

private:
  std::unique_lock<std::recursive_mutex> process_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  bool held_ = false;
  int error_ = 0;
};

}  // namespace qiv::platform
