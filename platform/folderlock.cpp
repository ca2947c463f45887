#include "platform/folderlock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/replace.h"

namespace qiv::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> waitLimit{LOCK_WAIT.count()};
std::atomic<int> injectedOpenError{0};
std::atomic<int> injectedFlockError{0};
std::atomic<RefusedDescriptors> injectedRefused{RefusedDescriptors::All};
// The calling thread's hook, owned by its ScopedLockWaitHook (a plain pointer:
// nothing to destroy when a thread or a library loaded for a while ends).
thread_local const std::function<void()> *waitHook = nullptr;
thread_local int waitsRunOut = 0;

// The order in which one thread may wait for locks: folders first, then by
// device and inode.
struct Key {
  bool file = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const Key &) const = default;
};

// A lock some thread of this process holds or waits for.
struct Entry {
  std::thread::id owner;  // none while free
  int count = 0;          // the owner's holders
  int fd = -1;            // the descriptor carrying the flock, if any
  int refusal = 0;        // why it is held for this process alone
  int openerror = 0;
  std::deque<std::uint64_t> queue;  // the tickets of the waiting threads, in turn
  std::condition_variable turn;
};

// The locks of the process. The mutex is held only to look at or change
// entries, never while waiting for another process or calling a hook.
struct Registry {
  std::mutex mutex;
  std::map<Key, std::unique_ptr<Entry>> entries;
  std::uint64_t tickets = 0;
};

Registry &Locks()
{
  // A fork waits until no thread is changing the registry, so that the child
  // finds it whole.
  static Registry registry;
  static const int forksafe =
      ::pthread_atfork([] { Locks().mutex.lock(); }, [] { Locks().mutex.unlock(); }, [] { Locks().mutex.unlock(); });
  (void)forksafe;
  return registry;
}

// A descriptor, closed when it goes.
class Descriptor {
public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor &&other) noexcept : fd_(other.Release()) {}
  Descriptor &operator=(Descriptor &&other) noexcept
  {
    if (this != &other)
      Reset(other.Release());
    return *this;
  }

  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1)
  {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_ = -1;
};

// What is to be locked, opened.
struct Target {
  Key key;
  Descriptor fd;
  int openerror = 0;
  int error = 0;        // it cannot be found
  bool vacant = false;  // a file that does not exist yet: its folder stands for it
};

std::string FolderOf(const std::string &path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens path, a folder or (file) a file; with vacant, a file that does not
// exist yet opens its folder instead.
Target Open(const std::string &path, bool file, bool vacant)
{
  Target target;
  const std::string name = path.empty() ? "." : path;
  target.fd.Reset(file ? ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)
                       : ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (target.fd.Get() < 0 && file && errno == ENOENT) {
    if (!vacant) {
      // Not there when opened: a file made just after must not be taken
      // for one that could not be opened, and locked for this process alone.
      target.error = ENOENT;
      return target;
    }
    target = Open(FolderOf(name), false, false);
    target.vacant = true;
    return target;
  }
  target.openerror = target.fd.Get() < 0 ? errno : injectedOpenError.load();
  if (target.openerror != 0)
    target.fd.Reset();
  struct stat st {};
  const int found = target.fd.Get() >= 0 ? ::fstat(target.fd.Get(), &st)
                    : file               ? ::lstat(name.c_str(), &st)
                                         : ::stat(name.c_str(), &st);
  if (found != 0) {
    target.error = errno;
    target.fd.Reset();
    return target;
  }
  // A folder is locked as a folder whatever names it, so that one inode is
  // never two locks of the process.
  target.key = {file && !S_ISDIR(st.st_mode), st.st_dev, st.st_ino};
  return target;
}

// Opens target's file again, for writing: NFS clients refuse flock with
// EBADF on a descriptor that is not. False, target unchanged, when it cannot
// be opened so or its path names another file now.
bool ReopenForWriting(const std::string &path, Target &target)
{
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || st.st_dev != target.key.device ||
      st.st_ino != target.key.inode)
    return false;
  target.fd = std::move(fd);
  return true;
}

// Makes path, empty and with mode, where no file has that name: 0 (made is
// then the file, when it can be told, and fd holds it open), EEXIST, or why
// not.
int MakeEmptyFile(const std::string &path, unsigned mode, Key &made, Descriptor &fd)
{
  fd.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode)));
  if (fd.Get() < 0)
    return errno;
  struct stat st {};
  if (::fstat(fd.Get(), &st) == 0)
    made = {true, st.st_dev, st.st_ino};
  return 0;
}

// Whether path names the file of key.
bool Names(const std::string &path, const Key &key)
{
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_dev == key.device && st.st_ino == key.inode;
}

// Whether path still names what was locked for it: the same file, or still
// no file where none was.
bool StillNames(const std::string &path, const Target &target)
{
  if (!target.vacant)
    return Names(path, target.key);
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool Refused(int err)
{
  return err == EBADF || err == ENOLCK || err == EOPNOTSUPP || err == EINVAL;
}

bool WritableDescriptor(int fd)
{
  return (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
}

int Flock(int fd, int operation)
{
  if (int injected = injectedFlockError.load();
      injected != 0 && (injectedRefused.load() == RefusedDescriptors::All || !WritableDescriptor(fd)))
    return injected;
  return ::flock(fd, operation) == 0 ? 0 : errno;
}

// ---- Waiting for another process ----

// The signal that interrupts a thread's blocking flock.
int WakeSignal()
{
  return SIGRTMIN + 5;
}

void Wake(int) {}

void InstallWakeHandler()
{
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = Wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the signal must end the flock
    ::sigaction(WakeSignal(), &action, nullptr);
  });
}

// A timer that sends the wake signal to the calling thread, which may
// receive it while the timer lives.
class ThreadTimer {
public:
  ThreadTimer()
  {
    InstallWakeHandler();
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, WakeSignal());
    ::pthread_sigmask(SIG_UNBLOCK, &wake, &mask_);
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = WakeSignal();
    event._sigev_un._tid = ::gettid();  // sigev_notify_thread_id, which this C library does not name
    made_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  }
  ~ThreadTimer()
  {
    if (made_)
      ::timer_delete(timer_);
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  ThreadTimer(const ThreadTimer &) = delete;
  ThreadTimer &operator=(const ThreadTimer &) = delete;

  bool Made() const { return made_; }
  // First after first, then every LOCK_WAIT_HOOK_PERIOD (a signal that came
  // just before the flock began is followed by another).
  void Arm(Clock::duration first)
  {
    struct itimerspec timing {};
    timing.it_value = ToTimespec(std::max<Clock::duration>(first, std::chrono::milliseconds(1)));
    timing.it_interval = ToTimespec(LOCK_WAIT_HOOK_PERIOD);
    ::timer_settime(timer_, 0, &timing, nullptr);
  }
  void Disarm()
  {
    struct itimerspec timing {};
    ::timer_settime(timer_, 0, &timing, nullptr);
  }

private:
  static timespec ToTimespec(Clock::duration d)
  {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  }
  timer_t timer_{};
  sigset_t mask_{};
  bool made_ = false;
};

// A blocking flock, woken now and then to call the thread's hook, given up
// at deadline: 0, EWOULDBLOCK, or the errno of the flock.
int WaitAcrossProcesses(int fd, Clock::time_point deadline)
{
  ThreadTimer timer;
  for (;;) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
      return EWOULDBLOCK;
    const Clock::duration first = waitHook ? std::min<Clock::duration>(left, LOCK_WAIT_HOOK_PERIOD) : left;
    int err = 0;
    if (timer.Made()) {
      timer.Arm(first);
      err = Flock(fd, LOCK_EX);
      timer.Disarm();
    } else {
      // No timer to be had (a limit on them): short naps between tries.
      err = Flock(fd, LOCK_EX | LOCK_NB);
      if (err == EWOULDBLOCK) {
        std::this_thread::sleep_for(std::min<Clock::duration>(first, std::chrono::milliseconds(10)));
        err = EINTR;
      }
    }
    if (err != EINTR)
      return err;
    if (waitHook && Clock::now() < deadline)
      (*waitHook)();
  }
}

// The lock of fd for every process: 0, a refusal, EWOULDBLOCK after
// deadline, or EDEADLK when busy and the thread may not wait.
int LockAcrossProcesses(int fd, Clock::time_point deadline, bool tryonly)
{
  int err = Flock(fd, LOCK_EX | LOCK_NB);
  while (err == EINTR)
    err = Flock(fd, LOCK_EX | LOCK_NB);
  if (err != EWOULDBLOCK)
    return err;
  return tryonly ? EDEADLK : WaitAcrossProcesses(fd, deadline);
}

// The lock of target for every process, as above. A file whose descriptor
// is refused as NFS clients refuse one not open for writing is opened again
// for writing, and that descriptor carries the lock.
int LockAcrossProcesses(const std::string &path, Target &target, Clock::time_point deadline, bool tryonly)
{
  const int err = LockAcrossProcesses(target.fd.Get(), deadline, tryonly);
  if (err != EBADF || !target.key.file || !ReopenForWriting(path, target))
    return err;
  return LockAcrossProcesses(target.fd.Get(), deadline, tryonly);
}

// ---- Within the process ----

// Whether the calling thread holds a lock that comes after key, so that it
// may not wait for key.
bool HoldsLaterLock(const Registry &registry, std::thread::id me, const Key &key)
{
  return std::any_of(registry.entries.upper_bound(key), registry.entries.end(),
                     [&](const auto &held) { return held.second->owner == me; });
}

void ForgetIfUnused(Registry &registry, const Key &key)
{
  auto it = registry.entries.find(key);
  if (it != registry.entries.end() && it->second->owner == std::thread::id() && it->second->queue.empty())
    registry.entries.erase(it);
}

void LetGo(const Key &key)
{
  Registry &registry = Locks();
  std::lock_guard guard(registry.mutex);
  auto it = registry.entries.find(key);
  if (it == registry.entries.end() || --it->second->count > 0)
    return;
  Entry &entry = *it->second;
  // Closing the only descriptor of the open file description lets go of
  // the lock for every process.
  if (entry.fd >= 0)
    ::close(entry.fd);
  entry.fd = -1;
  entry.owner = std::thread::id();
  if (entry.queue.empty())
    registry.entries.erase(it);
  else
    entry.turn.notify_all();
}

// Waits, in turn with the other threads, until the calling thread may own
// entry within the process: 0, EWOULDBLOCK after deadline, or EDEADLK.
// Whatever ends the wait but the thread's turn (the limit, a hook that
// throws) takes its place in the queue back, so no thread waits behind it.
int OwnInProcess(Registry &registry, std::unique_lock<std::mutex> &guard, Entry &entry, bool tryonly,
                 Clock::time_point deadline)
{
  if (entry.owner == std::thread::id() && entry.queue.empty())
    return 0;
  if (tryonly)
    return EDEADLK;
  const std::uint64_t ticket = registry.tickets++;
  entry.queue.push_back(ticket);
  const auto withdraw = [&] {
    entry.queue.erase(std::find(entry.queue.begin(), entry.queue.end(), ticket));
    entry.turn.notify_all();
  };
  try {
    while (entry.owner != std::thread::id() || entry.queue.front() != ticket) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        withdraw();
        return EWOULDBLOCK;
      }
      if (!waitHook) {
        entry.turn.wait_until(guard, deadline);
        continue;
      }
      if (entry.turn.wait_until(guard, std::min(deadline, now + LOCK_WAIT_HOOK_PERIOD)) == std::cv_status::timeout) {
        guard.unlock();
        (*waitHook)();
        guard.lock();
      }
    }
  } catch (...) {
    if (!guard.owns_lock())
      guard.lock();
    withdraw();
    throw;
  }
  entry.queue.pop_front();
  return 0;
}

// Takes target's lock for the calling thread: 0 or why not. refusal and
// openerror tell a lock held for this process alone. On every way out but
// success (an exception included) the thread holds nothing of it.
int Acquire(const std::string &path, Target &target, Clock::time_point deadline, int &refusal, int &openerror)
{
  Registry &registry = Locks();
  std::unique_lock guard(registry.mutex);
  std::unique_ptr<Entry> &slot = registry.entries[target.key];
  if (!slot)
    slot = std::make_unique<Entry>();
  Entry &entry = *slot;
  const std::thread::id me = std::this_thread::get_id();
  if (entry.owner == me) {
    ++entry.count;
    refusal = entry.refusal;
    openerror = entry.openerror;
    return 0;
  }
  const bool tryonly = HoldsLaterLock(registry, me, target.key);
  int err = 0;
  try {
    err = OwnInProcess(registry, guard, entry, tryonly, deadline);
  } catch (...) {
    ForgetIfUnused(registry, target.key);
    throw;
  }
  if (err != 0) {
    ForgetIfUnused(registry, target.key);
    return err;
  }
  entry.owner = me;
  entry.count = 1;
  guard.unlock();
  err = target.openerror;
  try {
    if (target.fd.Get() >= 0)
      err = LockAcrossProcesses(path, target, deadline, tryonly);
  } catch (...) {
    LetGo(target.key);
    throw;
  }
  if (err != 0 && target.fd.Get() >= 0 && !Refused(err)) {
    LetGo(target.key);
    return err;
  }
  guard.lock();
  if (err == 0)
    entry.fd = target.fd.Release();
  entry.refusal = err;
  entry.openerror = target.openerror;
  refusal = err;
  openerror = target.openerror;
  return 0;
}

}  // namespace

std::chrono::milliseconds LockWait()
{
  return std::chrono::milliseconds(waitLimit.load());
}

void SetLockWaitForTests(std::chrono::milliseconds wait)
{
  waitLimit = wait.count();
}

int LockWaitsRunOut()
{
  return waitsRunOut;
}

void InjectLockRefusalsForTests(int openerror, int flockerror, RefusedDescriptors refused)
{
  injectedOpenError = openerror;
  injectedFlockError = flockerror;
  injectedRefused = refused;
}

ScopedLockWaitHook::ScopedLockWaitHook(std::function<void()> hook)
    : hook_(std::move(hook)), previous_(std::exchange(waitHook, &hook_))
{
}

ScopedLockWaitHook::~ScopedLockWaitHook()
{
  waitHook = previous_;
}

StoreLock::~StoreLock()
{
  Release();
}

void StoreLock::Take(const std::string &path, Kind kind, Deadline deadline)
{
  for (;;) {
    // Its descriptor, unless it carries the lock, is closed on every way out.
    Target target = Open(path, kind != Kind::Folder, kind == Kind::File);
    if (target.error != 0) {
      error_ = target.error;
      return;
    }
    int refusal = 0, openerror = 0;
    const int err = Acquire(path, target, deadline, refusal, openerror);
    if (err != 0) {
      error_ = err;
      waitsRunOut += err == EWOULDBLOCK ? 1 : 0;
      return;
    }
    if (kind == Kind::Folder || StillNames(path, target)) {
      file_ = target.key.file;
      device_ = target.key.device;
      inode_ = target.key.inode;
      held_ = true;
      vacant_ = target.vacant;
      error_ = refusal;
      openerror_ = openerror;
      return;
    }
    // A rename put another file in its place (or made it) meanwhile.
    LetGo(target.key);
    if (Clock::now() >= deadline) {
      error_ = EWOULDBLOCK;
      ++waitsRunOut;
      return;
    }
  }
}

bool StoreLock::StillNamed(const std::string &path) const
{
  Target target;
  target.key = {file_, device_, inode_};
  target.vacant = vacant_;
  return StillNames(path, target);
}

void StoreLock::Release()
{
  if (!held_)
    return;
  held_ = false;
  LetGo({file_, device_, inode_});
}

// The lock of a file that stands in for a folder.
class FolderLock::StandInLock : public StoreLock {
public:
  StandInLock(const std::string &path, Deadline deadline) { Take(path, Kind::ExistingFile, deadline); }
};

FolderLock::FolderLock(const std::string &folder, StandIn standin) : standin_(std::move(standin))
{
  const Deadline deadline = Clock::now() + LockWait();
  Take(folder, Kind::Folder, deadline);
  awaits_ = Held() && Error() == EBADF && standin_;
  if (awaits_)
    LockStandIn(false, deadline);
}

FolderLock::~FolderLock()
{
  Release();
}

bool FolderLock::TakeStandIn(unsigned mode)
{
  // Tried once: a writer that could not make it goes ahead as it is.
  return std::exchange(awaits_, false) && LockStandIn(true, Clock::now() + LockWait(), mode);
}

bool FolderLock::LockStandIn(bool make, Deadline deadline, unsigned mode)
{
  std::string path = standin_();
  while (!path.empty()) {
    Key file;
    // The made file stays open until its name is checked: were it replaced
    // and removed meanwhile, its inode number could otherwise be given to
    // another writer's new file under that name, which would then pass for
    // the empty one made here.
    Descriptor madefd;
    const int made = make ? MakeEmptyFile(path, mode, file, madefd) : EEXIST;
    if (made != 0 && made != EEXIST)
      return false;  // it cannot be made: the write will tell why
    auto lock = std::make_unique<StandInLock>(path, deadline);
    if (lock->Held()) {
      if (!lock->ProcessOnly())
        Shared();
      standinLock_ = std::move(lock);
      awaits_ = false;
      // Held, the name gives the locked file: the one made here, unless
      // another writer took it first and replaced it.
      return made == 0 && Names(path, file);
    }
    if (const int err = lock->Error(); err == EWOULDBLOCK || err == EDEADLK) {
      Release();
      Fail(err);
      return false;
    } else if (err != ENOENT) {
      return false;  // it cannot be looked at: nothing stands in
    }
    // Renamed away or erased meanwhile: the file that stands in now, if any.
    std::string now = standin_();
    if (!make && now == path)
      return false;
    path = std::move(now);
    if (Clock::now() >= deadline) {
      Release();
      Fail(EWOULDBLOCK);
      ++waitsRunOut;
      return false;
    }
  }
  return false;
}

void FolderLock::Release()
{
  standinLock_.reset();
  awaits_ = false;
  StoreLock::Release();
}

FileLock::FileLock(const std::string &path)
{
  std::string target;
  bool exists = false;
  if (int err = ResolveLink(path, target, exists); err != 0) {
    Fail(-err);
    return;
  }
  Take(target, Kind::File, Clock::now() + LockWait());
}

}  // namespace qiv::platform
