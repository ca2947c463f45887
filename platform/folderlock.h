// The advisory locks that every process of the system takes around each
// read-modify-write of a store, so that writers in different programs never
// lose each other's results:
//
// - FolderLock: the lock of a folder, for its description file (and for a
//   file of it that does not exist yet). flock(2) on a descriptor of the
//   folder itself: a rewrite puts a new file in place with one rename, which
//   never replaces the folder, and no lock file is ever made in a user's
//   folder (on NFS, see below).
// - FileLock: the lock of one file, for a rewrite of its own bytes or
//   attributes (JPEG, MP3, sidecar, PAD file, property set), so that a long
//   rewrite never holds up the rest of its folder. Once held, the path is
//   checked to still name the locked file (a rewrite replaces it by a
//   rename); if not, the lock is taken again on the file it names now.
//
// The writer reads its store anew once it holds the lock.
//
// flock belongs to the open file description, so within a process each lock
// is carried by one descriptor and ordered by a small registry: one owner
// thread at a time, which may take the lock again and just counts, and the
// other threads of the process served in turn. A thread waiting for one lock
// never holds up threads working with another.
//
// Waiting for another process is a blocking flock, woken as soon as the
// holder lets go, and interrupted now and then (a timer signal of the waiting
// thread, see below) to call the thread's wait hook and to give up once the
// wait limit has passed.
//
// Two locks are never waited for in an order another writer could reverse:
// locks are ordered folders first, then by device and inode; a thread that
// holds a lock which comes after the one it asks for only tries it, and when
// it is busy gets EDEADLK at once instead of waiting (it may let go of what
// it holds and take both in order).
//
// On NFS, Linux clients grant a folder's flock but hold it on that client
// alone: it keeps the programs of one machine apart, and nothing here locks
// across machines (programs on two machines writing one folder at the same
// moment may lose a write). Some clients refuse an exclusive flock with
// EBADF on a descriptor that is not open for writing, which a folder's
// always is (NFSv4.2 answers so for a file opened read-only too). There a
// file opened for writing carries the lock instead, as programs that keep
// mail on NFS do: a file's own (FileLock), and for a folder (FolderLock) a
// file its user names to stand in for it (the description file): held when
// it exists, made by a writer about to store in it (TakeStandIn), and
// checked, once held, to be still the file its name gives, and taken again
// if not.
//
// Where the system refuses the lock (a file system that answers flock with
// EBADF, ENOLCK, EOPNOTSUPP or EINVAL, where no file stands in or its lock is
// refused too, or a folder or file that cannot be opened, such as a folder of
// mode 0300), the lock is held within this process alone: Held() is true,
// ProcessOnly() tells it, and the write goes ahead as it did before there was
// a lock.
//
// Taking a lock leaves nothing behind on any way out: a wait hook that
// throws ends the wait with nothing held, no descriptor open, and the
// thread's timer and signal mask as they were.
//
// The interrupting signal is a real-time signal of its own (SIGRTMIN + 5),
// sent by a timer to the waiting thread alone and handled by a handler that
// does nothing, installed without SA_RESTART.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qiv::platform {

// How long a writer waits, by default, for another holder before it gives up
// with its error, never writing over the other's result. Long, so that a
// busy machine never turns contention into failure; a holder that never lets
// go still ends in a clear failure.
constexpr std::chrono::milliseconds LOCK_WAIT{60000};

// How often a waiting thread calls its wait hook.
constexpr std::chrono::milliseconds LOCK_WAIT_HOOK_PERIOD{80};

// The wait limit in force (LOCK_WAIT unless a test has set another).
std::chrono::milliseconds LockWait();
// For tests only: a short wait limit, so a test of a holder that does not
// let go ends soon. Inherited by child processes forked afterwards.
void SetLockWaitForTests(std::chrono::milliseconds wait);

// For tests only: SetLockWaitForTests(wait) while it lives; the limit in
// force before is restored however the test leaves its scope, so a failed
// assertion never leaves a short limit to the tests after it.
class ScopedLockWaitForTests {
public:
  explicit ScopedLockWaitForTests(std::chrono::milliseconds wait) : previous_(LockWait())
  {
    SetLockWaitForTests(wait);
  }
  ~ScopedLockWaitForTests() { SetLockWaitForTests(previous_); }
  ScopedLockWaitForTests(const ScopedLockWaitForTests &) = delete;
  ScopedLockWaitForTests &operator=(const ScopedLockWaitForTests &) = delete;

private:
  std::chrono::milliseconds previous_;
};

// How many lock waits of the calling thread have run out so far (another
// holder kept the lock for the whole wait): a caller running several writes
// tells by it that one failed for want of its lock.
int LockWaitsRunOut();

// Which descriptors an injected flock error refuses: all, or, as NFS clients
// refuse EBADF, only those not open for writing.
enum class RefusedDescriptors { All, NotOpenForWriting };

// For tests only (CI runs as root, where permissions cannot refuse an open):
// from now on, opening what is to be locked fails with openerror and flock
// on the descriptors refused with flockerror (0: not injected).
void InjectLockRefusalsForTests(int openerror, int flockerror,
                                RefusedDescriptors refused = RefusedDescriptors::All);

// While it lives, the calling thread calls hook every LOCK_WAIT_HOOK_PERIOD
// while it waits for a lock (a window repaints itself meanwhile). The hook
// of the thread before is restored at the end.
class ScopedLockWaitHook {
public:
  explicit ScopedLockWaitHook(std::function<void()> hook);
  ~ScopedLockWaitHook();
  ScopedLockWaitHook(const ScopedLockWaitHook &) = delete;
  ScopedLockWaitHook &operator=(const ScopedLockWaitHook &) = delete;

private:
  std::function<void()> hook_;
  const std::function<void()> *previous_;
};

// One held lock, or why it could not be had.
class StoreLock {
public:
  ~StoreLock();
  StoreLock(const StoreLock &) = delete;
  StoreLock &operator=(const StoreLock &) = delete;

  // Whether a write may go ahead: the lock is held for every process, or,
  // where the system refused it, for this process alone.
  [[nodiscard]] bool Held() const { return held_; }
  // Held for this process alone, the system having refused the lock
  // (Error() says why).
  [[nodiscard]] bool ProcessOnly() const { return held_ && error_ != 0; }
  // 0 while held for every process. Otherwise why not: when not Held(),
  // EWOULDBLOCK when another holder kept it for the whole wait, EDEADLK when
  // a lock this thread holds forbade waiting for it (see above), or the
  // errno of finding it (ENOENT for a folder that does not exist); when
  // ProcessOnly(), the errno of the refusal.
  [[nodiscard]] int Error() const { return error_; }
  // The errno of opening the folder or file to lock it (EACCES for a folder
  // that may be written and entered but not listed), 0 when it opened. Such
  // a lock is ProcessOnly(); a store that must list its folder to write
  // safely tells it by this.
  [[nodiscard]] int OpenError() const { return openerror_; }
  // A FileLock taken while no file had its name: its folder's lock stands
  // in for it.
  [[nodiscard]] bool Vacant() const { return vacant_; }
  // Whether path still names what the lock was taken for: the file locked,
  // or still no file where none was (a rewrite checks it before it puts its
  // new file in place, in case the file was moved away meanwhile).
  [[nodiscard]] bool StillNamed(const std::string &path) const;

  // Lets go of the lock before the object ends.
  void Release();

protected:
  using Deadline = std::chrono::steady_clock::time_point;
  // What is locked: a folder, a file (while no file has its name, its
  // folder, under which it is made), or a file that must exist.
  enum class Kind { Folder, File, ExistingFile };

  StoreLock() = default;
  // Takes the lock of path, waiting until deadline at most.
  void Take(const std::string &path, Kind kind, Deadline deadline);
  void Fail(int err) { error_ = err; }
  // Held for every process after all (a file stands in for the folder).
  void Shared() { error_ = 0; }

private:
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  bool file_ = false;
  bool held_ = false;
  bool vacant_ = false;
  int error_ = 0;
  int openerror_ = 0;
};

class FolderLock : public StoreLock {
public:
  // Names the file that stands in for the folder where its lock is refused
  // as NFS clients refuse it, found anew each time it is asked (the file
  // need not exist); empty for none.
  using StandIn = std::function<std::string()>;

  // Takes the lock of folder (empty: the current folder), waiting at most
  // LockWait() for other holders; where the folder's lock is refused as NFS
  // clients refuse it, the lock of the file standin names, when it exists.
  // On failure nothing is held.
  explicit FolderLock(const std::string &folder, StandIn standin = {});
  ~FolderLock();
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

  // Whether other processes are kept out only once the stand-in exists:
  // the folder's lock was refused as NFS clients refuse it, and no file had
  // the stand-in's name.
  [[nodiscard]] bool AwaitsStandIn() const { return awaits_; }
  // Where AwaitsStandIn(), as a writer about to store in the stand-in must:
  // makes it, empty, while no file has its name, and takes its lock, waiting
  // at most LockWait(); tried once. Answers whether the file it holds is
  // one it made (false when another writer made it first, or replaced it
  // before this one had its lock, or it could not be made). When that lock
  // cannot be had (another holder kept it for the whole wait, or EDEADLK)
  // nothing is held any more and Error() says why; where the file cannot be
  // made or its lock is refused too, the lock stays this process's alone.
  // The file is made with mode (subject to the umask and to the folder's
  // default list): 0600 keeps it its writer's alone, for a writer that gives
  // the file its access itself.
  [[nodiscard]] bool TakeStandIn(unsigned mode = 0666);

  // Lets go of the lock, and of its stand-in, before the object ends.
  void Release();

private:
  class StandInLock;
  bool LockStandIn(bool make, Deadline deadline, unsigned mode = 0666);

  StandIn standin_;
  bool awaits_ = false;
  std::unique_ptr<StandInLock> standinLock_;
};

class FileLock : public StoreLock {
public:
  // Takes the lock of the file path names (a symbolic link is followed to
  // the file it names), waiting at most LockWait(); while no file has that
  // name, the lock of its folder (a new file is made under the folder's
  // lock). On failure nothing is held.
  explicit FileLock(const std::string &path);
};

}  // namespace qiv::platform
