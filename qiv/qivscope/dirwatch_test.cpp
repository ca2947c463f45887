#include "qiv/qivscope/dirwatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

#include "filelib/filebase.h"
#include "filelib/metadata/qiv.h"
#include "testsupport/fixture_folder.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FolderEvent;
using platform::FolderNotifier;
using platform::FolderWait;

// Every notification of one test: a notifier wrapped around the system's
// tells when its thread first waits for events (its snapshot is complete),
// which folders it watches, how often the system's events woke it and which
// they named, and whether it asks for closes without writing; it can lose
// every kernel event, report an overflow, run out of watches, and tells when
// it has been destroyed.
struct Probe {
  std::mutex m;
  std::condition_variable cv;
  bool waiting = false;
  bool destroyed = false;
  bool lose = false;
  bool overflow = false;
  int overflows = 0;     // reported by the system
  int watchesLeft = -1;  // -1: no limit
  std::set<std::string> watched;
  int wakeUps = 0;                     // waits ended by the system's events
  std::multiset<std::string> named;    // names in the system's events
  std::map<std::string, bool> closes;  // folder -> asked for closes without writing
  FolderNotifier *live = nullptr;

  bool WaitReady(std::chrono::seconds limit = 5s)
  {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [this] { return waiting; });
  }
  bool WaitWatched(const std::string &folder)
  {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, 5s, [&] { return watched.count(folder) > 0; });
  }
  bool Waiting()
  {
    std::lock_guard<std::mutex> l(m);
    return waiting;
  }
  void ClearCounts()
  {
    std::lock_guard<std::mutex> l(m);
    wakeUps = 0;
    named.clear();
  }
  void InjectOverflow()
  {
    std::lock_guard<std::mutex> l(m);
    overflow = true;
    if (live)
      live->Wake();
  }
};

class ProbeNotifier final : public FolderNotifier {
public:
  ProbeNotifier(std::shared_ptr<Probe> probe, std::unique_ptr<FolderNotifier> inner)
      : probe_(std::move(probe)), inner_(std::move(inner))
  {
    std::lock_guard<std::mutex> l(probe_->m);
    probe_->waiting = false;
    probe_->destroyed = false;
    probe_->watched.clear();
    probe_->live = inner_.get();
  }
  ~ProbeNotifier() override
  {
    std::lock_guard<std::mutex> l(probe_->m);
    probe_->live = nullptr;
    probe_->destroyed = true;
  }
  bool Watching() const override { return inner_->Watching(); }
  int AddWatch(const std::string &folder, int &watch) override
  {
    {
      std::lock_guard<std::mutex> l(probe_->m);
      if (probe_->watchesLeft == 0)
        return ENOSPC;
      if (probe_->watchesLeft > 0)
        --probe_->watchesLeft;
    }
    const int err = inner_->AddWatch(folder, watch);
    std::lock_guard<std::mutex> l(probe_->m);
    if (err == 0)
      probe_->watched.insert(folder);
    probe_->cv.notify_all();
    return err;
  }
  int WatchCloses(const std::string &folder, bool wanted, int &watch) override
  {
    const int err = inner_->WatchCloses(folder, wanted, watch);
    std::lock_guard<std::mutex> l(probe_->m);
    probe_->closes[folder] = wanted;
    return err;
  }
  void RemoveWatch(int watch) override { inner_->RemoveWatch(watch); }
  void StopWatching() override { inner_->StopWatching(); }
  FolderWait Wait(int timeout_ms, std::vector<FolderEvent> &events) override
  {
    bool lose;
    {
      std::lock_guard<std::mutex> l(probe_->m);
      probe_->waiting = true;
      probe_->cv.notify_all();
      lose = probe_->lose;
      if (probe_->overflow) {
        probe_->overflow = false;
        events.push_back({-1, platform::FOLDER_EVENT_OVERFLOW, ""});
        return FolderWait::Events;
      }
    }
    std::vector<FolderEvent> got;
    FolderWait r = inner_->Wait(timeout_ms, got);
    Count(got);
    if (r == FolderWait::Events) {
      std::lock_guard<std::mutex> l(probe_->m);
      ++probe_->wakeUps;
    }
    if (!lose)
      events.insert(events.end(), got.begin(), got.end());
    return r;
  }
  void Wake() override { inner_->Wake(); }
  // Events taken while the watch walks its folders: its snapshot is not
  // complete yet.
  bool Take(std::vector<FolderEvent> &events) override
  {
    std::vector<FolderEvent> got;
    const bool any = inner_->Take(got);
    Count(got);
    std::lock_guard<std::mutex> l(probe_->m);
    if (probe_->lose)
      return false;
    events.insert(events.end(), got.begin(), got.end());
    return any;
  }

private:
  void Count(const std::vector<FolderEvent> &got)
  {
    std::lock_guard<std::mutex> l(probe_->m);
    for (const FolderEvent &e : got) {
      probe_->overflows += (e.what & platform::FOLDER_EVENT_OVERFLOW) != 0;
      probe_->named.insert(e.name);
    }
  }

  std::shared_ptr<Probe> probe_;
  std::unique_ptr<FolderNotifier> inner_;
};

TNotifierFactory ProbedNotifiers(std::shared_ptr<Probe> probe, bool watch)
{
  return [probe, watch] {
    int err = 0;
    return std::make_unique<ProbeNotifier>(probe, platform::OpenFolderNotifier(watch, err));
  };
}

// Plays the GUI thread: batches from the watch thread wait in a queue until
// the test hands them to the component, whose OnChange collects the items.
class Collector {
public:
  void Attach(TDirectoryWatch &watch)
  {
    watch_ = &watch;
    watch.SetSink([this](TNotificationBatch &&b) {
      std::lock_guard<std::mutex> l(m_);
      pending_.push_back(std::move(b));
      cv_.notify_all();
    });
    watch.OnChange = [this](TDirectoryWatch &, const std::vector<TNotificationItem> &changes) {
      items.insert(items.end(), changes.begin(), changes.end());
    };
  }

  // Delivers batches until pred holds or the time is up; pred's last answer.
  // The limit only bounds a wait for what should come: it is met as soon as
  // it comes, however loaded the machine.
  bool WaitFor(const std::function<bool()> &pred, std::chrono::milliseconds limit = 60s)
  {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (auto &b : TakePending())
        watch_->Deliver(std::move(b));
      if (pred())
        return true;
      std::unique_lock<std::mutex> l(m_);
      if (!cv_.wait_until(l, deadline, [this] { return !pending_.empty(); })) {
        l.unlock();
        for (auto &b : TakePending())
          watch_->Deliver(std::move(b));
        return pred();
      }
    }
  }

  // Waits for a batch without delivering it.
  bool WaitForBatch()
  {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, 60s, [this] { return !pending_.empty(); });
  }

  std::vector<TNotificationBatch> TakePending()
  {
    std::lock_guard<std::mutex> l(m_);
    return std::exchange(pending_, {});
  }

  int Count(TNotifyType event, const std::string &name) const
  {
    int n = 0;
    for (const auto &i : items)
      n += i.event == event && i.name == name;
    return n;
  }
  bool Saw(TNotifyType event, const std::string &name) const { return Count(event, name) > 0; }
  bool Named(const std::string &name) const
  {
    for (const auto &i : items)
      if (i.name == name)
        return true;
    return false;
  }

  std::vector<TNotificationItem> items;

private:
  TDirectoryWatch *watch_ = nullptr;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<TNotificationBatch> pending_;
};

void Write(const std::string &path, const std::string &text = "data")
{
  std::ofstream(path, std::ios::binary) << text;
}

void SetAge(const std::string &path, std::chrono::hours age)
{
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// Begins a file at path as a program writes it, and answers its descriptor,
// still open for writing: made by open with O_CREAT, or made without a name
// and linked to path, as programs save a new file. The nameless one is given
// a modification time after its status change, as a coarse clock leaves a
// write and a link made in one tick: its times do not tell it complete.
int BeginFile(const std::string &path, bool nameless, const std::string &text)
{
  const std::string folder = path.substr(0, path.rfind('/'));
  const int fd = nameless ? ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644)
                          : ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << path << ": " << errno;
    return -1;
  }
  EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  if (nameless) {
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    times[1].tv_sec += 3600;
    EXPECT_EQ(::futimens(fd, times), 0);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW), 0) << errno;
  }
  return fd;
}

void Append(int fd, const std::string &text)
{
  EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
}

// Saves a file at path as a program does that makes its files without a
// name in another folder of the volume (from): written, linked to path, then
// closed. Its writes and its close are reported under from, not path's folder.
void LinkInFrom(const std::string &from, const std::string &path, const std::string &text)
{
  const int fd = ::open(from.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << from << ": " << errno;
    return;
  }
  if (::write(fd, text.data(), text.size()) != ssize_t(text.size()))
    ADD_FAILURE() << path << ": " << errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
    ADD_FAILURE() << path << ": " << errno;
  if (::close(fd) != 0)
    ADD_FAILURE() << path << ": " << errno;
}

class WatchTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    root = fixture::MakeTempDir();
    ASSERT_FALSE(root.empty());
    dir = root + "/shown/";
    outside = root + "/outside/";
    fs::create_directories(dir);
    fs::create_directories(outside);
  }
  void TearDown() override
  {
    watch.reset();
    fixture::RemoveTree(root);
  }

  // Starts a watch of the shown folder and waits until it has its snapshot
  // (deferred: until it watches the folder).
  void Start(bool subdirs = false, bool notifications = true, bool deferred = false)
  {
    watch = std::make_unique<TDirectoryWatch>();
    got.Attach(*watch);
    watch->SetNotifierFactory(ProbedNotifiers(probe, notifications));
    watch->SetDirectory(dir);
    watch->SetWatchSubDirs(subdirs);
    watch->SetDeferSnapshot(deferred);
    watch->SetActive(true);
    if (deferred) {
      ASSERT_TRUE(probe->WaitWatched(dir));
    } else {
      ASSERT_TRUE(probe->WaitReady());
    }
  }

  std::string root, dir, outside;
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  Collector got;  // outlives the watch, whose thread calls it
  std::unique_ptr<TDirectoryWatch> watch;
};

struct Expected {
  TNotifyType event;
  const char *name;  // relative to the shown folder
};

TEST_F(WatchTest, EachChangeOfAFolderIsReportedOnce)
{
  struct Case {
    const char *what;
    std::function<void(const std::string &dir, const std::string &outside)> act;
    std::vector<Expected> expect;
  };
  const Case cases[] = {
      {"write and close", [](auto &d, auto &) { Write(d + "new.txt"); }, {{nCreateFile, "new.txt"}}},
      {"move in", [](auto &d, auto &o) { fs::rename(o + "in.txt", d + "in.txt"); }, {{nCreateFile, "in.txt"}}},
      {"move out", [](auto &d, auto &o) { fs::rename(d + "old.txt", o + "old.txt"); }, {{nDeleteFile, "old.txt"}}},
      {"delete", [](auto &d, auto &) { fs::remove(d + "old.txt"); }, {{nDeleteFile, "old.txt"}}},
      {"rename",
       [](auto &d, auto &) { fs::rename(d + "old.txt", d + "renamed.txt"); },
       {{nDeleteFile, "old.txt"}, {nCreateFile, "renamed.txt"}}},
      {"make folder", [](auto &d, auto &) { fs::create_directory(d + "sub"); }, {{nCreateDir, "sub"}}},
      {"delete folder", [](auto &d, auto &) { fs::remove(d + "empty"); }, {{nDeleteDir, "empty"}}},
      {"symbolic link", [](auto &d, auto &) { fs::create_symlink("old.txt", d + "link"); }, {{nCreateFile, "link"}}},
      {"hard link", [](auto &d, auto &) { fs::create_hard_link(d + "old.txt", d + "twin"); }, {{nCreateFile, "twin"}}},
      {"backup link, then the file replaced",
       [](auto &d, auto &o) {
         fs::create_hard_link(d + "old.txt", d + "old.txt.ba1");
         fs::rename(o + "in.txt", d + "old.txt");
       },
       {{nCreateFile, "old.txt.ba1"}}},
      {"write to a file", [](auto &d, auto &) { Write(d + "old.txt", "longer"); }, {{nChangeFileMTime, "old.txt"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir + "empty");
    Write(dir + "old.txt");
    Write(dir + "OLD.TXT");  // differs only in case: never confused with old.txt
    SetAge(dir + "old.txt", 1h);
    Write(outside + "in.txt");
    got.items.clear();
    Start();
    c.act(dir, outside);
    EXPECT_TRUE(got.WaitFor([&] {
      for (const Expected &e : c.expect)
        if (!got.Saw(e.event, dir + e.name))
          return false;
      return true;
    }));
    watch.reset();
    for (const Expected &e : c.expect)
      EXPECT_EQ(got.Count(e.event, dir + e.name), 1) << e.name;
    EXPECT_FALSE(got.Named(dir + "OLD.TXT"));
    for (const auto &i : got.items) {
      if (i.event == nCreateDir || i.event == nCreateFile) {
        EXPECT_GT(i.mtime, 2400000.0) << i.name;
      }
    }
    fs::remove_all(outside);
    fs::create_directories(outside);
  }
}

// Changes made after the start of a watch that defers its snapshot, but
// before the snapshot, are reported as they came, though the snapshot taken
// afterwards already holds their outcome.
TEST_F(WatchTest, ChangesBeforeADeferredSnapshotAreReported)
{
  struct Case {
    const char *what;
    bool subdirs;
    std::function<void(const std::string &dir)> act;
    std::vector<Expected> expect;
  };
  const Case cases[] = {
      {"write and close", false, [](auto &d) { Write(d + "new.txt"); }, {{nCreateFile, "new.txt"}}},
      {"delete", false, [](auto &d) { fs::remove(d + "old.txt"); }, {{nDeleteFile, "old.txt"}}},
      {"rename",
       false,
       [](auto &d) { fs::rename(d + "old.txt", d + "renamed.txt"); },
       {{nDeleteFile, "old.txt"}, {nCreateFile, "renamed.txt"}}},
      {"write to a file", false, [](auto &d) { Write(d + "old.txt", "longer"); }, {{nChangeFileMTime, "old.txt"}}},
      {"make folder", false, [](auto &d) { fs::create_directory(d + "sub"); }, {{nCreateDir, "sub"}}},
      {"delete folder", false, [](auto &d) { fs::remove(d + "empty"); }, {{nDeleteDir, "empty"}}},
      {"delete folder", true, [](auto &d) { fs::remove(d + "deep/er"); }, {{nDeleteDir, "deep/er"}}},
      {"file in a subfolder", true, [](auto &d) { Write(d + "deep/er/a.txt"); }, {{nCreateFile, "deep/er/a.txt"}}},
      {"new folder with a file",
       true,
       [](auto &d) {
         fs::create_directory(d + "new");
         Write(d + "new/b.txt");
       },
       {{nCreateDir, "new"}, {nCreateFile, "new/b.txt"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.subdirs ? " in subtree mode" : ""));
    fs::remove_all(dir);
    fs::create_directories(dir + "deep/er");
    fs::create_directories(dir + "empty");
    Write(dir + "old.txt");
    SetAge(dir + "old.txt", 1h);
    got.items.clear();
    Start(c.subdirs, true, true);
    if (c.subdirs) {
      ASSERT_TRUE(probe->WaitWatched(dir + "deep/er/"));
    }
    c.act(dir);
    EXPECT_FALSE(probe->Waiting());  // no snapshot and no event read yet
    watch->TakeSnapshot();
    ASSERT_TRUE(probe->WaitReady());
    // Later changes are reported once, as with any watch.
    Write(dir + "after.txt");
    EXPECT_TRUE(got.WaitFor([&] {
      for (const Expected &e : c.expect)
        if (!got.Saw(e.event, dir + e.name))
          return false;
      return got.Saw(nCreateFile, dir + "after.txt");
    }));
    watch.reset();
    for (const Expected &e : c.expect)
      EXPECT_EQ(got.Count(e.event, dir + e.name), 1) << e.name;
    EXPECT_EQ(got.Count(nCreateFile, dir + "after.txt"), 1);
  }
}

// The snapshot finds a file still being written: it is new to whoever
// listed the folder, so its close reports it as created, also the close of a
// file linked from a nameless one.
TEST_F(WatchTest, AFileBegunBeforeADeferredSnapshotIsReportedWhenClosed)
{
  for (const bool nameless : {false, true}) {
    SCOPED_TRACE(nameless ? "linked from a nameless file" : "made with its name");
    fs::remove_all(dir);
    fs::create_directories(dir);
    got.items.clear();
    Start(false, true, true);
    const int writing = BeginFile(dir + "big.bin", nameless, std::string(100000, 'x'));
    watch->TakeSnapshot();
    ASSERT_TRUE(probe->WaitReady());
    Write(dir + "marker");
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "marker"); }));
    EXPECT_FALSE(got.Saw(nCreateFile, dir + "big.bin"));
    Append(writing, "tail");
    ASSERT_EQ(::close(writing), 0);
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "big.bin"); }));
    // Written and closed again later, it is a change like any other.
    SetAge(dir + "big.bin", 1h);
    Write(dir + "big.bin", "rewritten");
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nChangeFileMTime, dir + "big.bin"); }));
    EXPECT_EQ(got.Count(nCreateFile, dir + "big.bin"), 1);
    watch.reset();
  }
}

// Never half written: a new file shows once its writer closes it, whether it
// was made under its name or linked to it from a nameless file, in the shown
// folder or, in subtree mode, deeper down.
TEST_F(WatchTest, AFileIsReportedWhenItsWriterClosesIt)
{
  struct Case {
    const char *what;
    bool nameless;
    bool subdirs;
    const char *name;
  } const cases[] = {
      {"made with its name", false, false, "big.bin"},
      {"linked from a nameless file", true, false, "big.bin"},
      {"made with its name in a subfolder", false, true, "deep/big.bin"},
      {"linked from a nameless file in a subfolder", true, true, "deep/big.bin"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir + "deep");
    got.items.clear();
    Start(c.subdirs);
    const std::string path = dir + c.name;
    const int writing = BeginFile(path, c.nameless, std::string(100000, 'x'));
    Write(dir + "marker");  // its events follow those of the open file
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "marker"); }));
    EXPECT_FALSE(got.Named(path));
    Append(writing, "tail");
    ASSERT_EQ(::close(writing), 0);
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, path); }));
    EXPECT_EQ(got.Count(nCreateFile, path), 1);
    watch.reset();
  }
}

// New files saved as this system and other programs save them, without a
// name until they are linked to theirs, are reported as created, each once.
// Their times may tell them complete already; their close does in any case.
TEST_F(WatchTest, NewFilesSavedThroughANamelessFileAreReportedCreated)
{
  struct Case {
    const char *what;
    bool subdirs;
    std::function<void(const std::string &dir)> act;
    const char *name;
  };
  const auto linked = [](const std::string &path) {
    const std::string folder = path.substr(0, path.rfind('/'));
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << errno;
    Append(fd, "abc");
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW), 0) << errno;
    Append(fd, "def");
    EXPECT_EQ(::close(fd), 0);
  };
  const auto rewrite = [](const std::string &path) {
    EXPECT_EQ(FileRewrite(path, FILE_OPEN_FLAGS_WRITE,
                          [](TBufStream &out) {
                            out.Write("<x:xmpmeta/>", 12);
                            return FILE_STATUS_OK;
                          }),
              FILE_STATUS_OK);
  };
  const Case cases[] = {
      {"another program's", false, [&](auto &d) { linked(d + "new.txt"); }, "new.txt"},
      {"another program's in a subfolder", true, [&](auto &d) { linked(d + "deep/new.txt"); }, "deep/new.txt"},
      {"a new sidecar", false, [&](auto &d) { rewrite(d + "old.xmp"); }, "old.xmp"},
      {"a new sidecar in a subfolder", true, [&](auto &d) { rewrite(d + "deep/old.xmp"); }, "deep/old.xmp"},
      {"a new description file", false,
       [](auto &d) {
         TExtDescription desc(d, false, false);
         desc.Describe(std::string("old.txt"), std::string("A title"));
         desc.Done();
         EXPECT_EQ(desc.status, 0);
       },
       "DESCRIPT.ION"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir + "deep");
    Write(dir + "old.txt");
    got.items.clear();
    Start(c.subdirs);
    c.act(dir);
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + c.name); }));
    Write(dir + "marker");  // whatever the save reported is in by then
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "marker"); }));
    watch.reset();
    EXPECT_EQ(got.Count(nCreateFile, dir + c.name), 1);
    for (const auto &i : got.items)
      EXPECT_EQ(i.name.find('#'), std::string::npos) << i.name;
  }
}

// The name of a nameless file that leaves before the file is closed awaits
// it no more: its close completes nothing, not even a file that took the
// name meanwhile and is still being written.
TEST_F(WatchTest, ANamelessFilesCloseCompletesOnlyTheFileItsNameStillNames)
{
  struct Case {
    const char *what;
    // Acts on the name; answers the descriptor of a file it began there, or -1.
    std::function<int(const std::string &dir)> act;
    std::vector<Expected> expect;  // once the nameless file is closed
  };
  const Case cases[] = {
      {"removed",
       [](auto &d) {
         fs::remove(d + "new.txt");
         return -1;
       },
       {}},
      {"removed, and the name taken by a file being written",
       [](auto &d) {
         fs::remove(d + "new.txt");
         return BeginFile(d + "new.txt", false, "another");
       },
       {}},
      {"renamed",
       [](auto &d) {
         fs::rename(d + "new.txt", d + "renamed.txt");
         return -1;
       },
       {{nCreateFile, "renamed.txt"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    got.items.clear();
    Start();
    const int nameless = BeginFile(dir + "new.txt", true, "begun");
    const int other = c.act(dir);
    Append(nameless, "tail");
    ASSERT_EQ(::close(nameless), 0);
    Write(dir + "marker");
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "marker"); }));
    std::vector<std::pair<TNotifyType, std::string>> reported;
    for (const auto &i : got.items)
      if (i.name != dir + "marker")
        reported.emplace_back(i.event, i.name);
    std::vector<std::pair<TNotifyType, std::string>> expected;
    for (const Expected &e : c.expect)
      expected.emplace_back(e.event, dir + e.name);
    EXPECT_EQ(reported, expected);
    if (other >= 0) {
      ASSERT_EQ(::close(other), 0);
      ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "new.txt"); }));
    }
    watch.reset();
  }
}

// A new file that nothing wrote shows once a program that did not write it
// closes it; one linked in from a nameless file made in another folder,
// whose close is reported there, shows once it stays unchanged. Each once.
TEST_F(WatchTest, NewFilesThatNoCloseAfterWritingCompletesAreReportedCreated)
{
  struct Case {
    const char *what;
    bool subdirs;
    std::function<void(const std::string &path, const std::string &outside)> act;
  };
  const auto readOnly = [](const std::string &path, const std::string &) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << errno;
    EXPECT_EQ(::close(fd), 0);
  };
  const auto linkedIn = [](const std::string &path, const std::string &outside) {
    LinkInFrom(outside, path, "linked in");
  };
  const Case cases[] = {
      {"made without write access", false, readOnly},
      {"made without write access in a subfolder", true, readOnly},
      {"linked in from another folder", false, linkedIn},
      {"linked in from another folder to a subfolder", true, linkedIn},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir + "deep");
    got.items.clear();
    Start(c.subdirs);
    const std::string path = dir + (c.subdirs ? "deep/new.lock" : "new.lock");
    c.act(path, outside);
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, path); }));
    Write(dir + "marker");  // whatever else the file made is in by then
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "marker"); }));
    EXPECT_EQ(got.Count(nCreateFile, path), 1);
    EXPECT_EQ(watch->AwaitedFilesForTests(), 0u);
    watch.reset();
  }
}

// However many files other programs link in from nameless ones made
// elsewhere, each shows once, and what the watch kept for them ends. (The
// number is large enough that the table would plainly hold most of them.)
TEST_F(WatchTest, FilesLinkedInFromElsewhereLeaveNothingAwaited)
{
  constexpr int kFiles = 20000;
  Start();
  for (int i = 0; i < kFiles; ++i)
    LinkInFrom(outside, dir + "n" + std::to_string(i), "x");
  const auto created = [&] {
    return std::count_if(got.items.begin(), got.items.end(),
                         [](const TNotificationItem &i) { return i.event == nCreateFile; });
  };
  ASSERT_TRUE(got.WaitFor([&] { return created() >= kFiles && watch->AwaitedFilesForTests() == 0; }))
      << created() << " reported, " << watch->AwaitedFilesForTests() << " awaited";
  std::map<std::string, int> reported;
  for (const auto &i : got.items)
    if (i.event == nCreateFile)
      ++reported[i.name];
  EXPECT_EQ(reported.size(), std::size_t(kFiles));
  for (const auto &[name, count] : reported)
    EXPECT_EQ(count, 1) << name;
}

// A file that gets a name here while its writer goes on writing it in
// another folder, under a name there or none: looks complete it once it is
// still, which a pause of its writer can make too early, so it is looked at
// again and what its writer wrote later is reported as a complete change
// once it is still again. Created once.
TEST_F(WatchTest, AFileLinkedInWhileWrittenElsewhereShowsItsLastContents)
{
  for (const bool nameless : {false, true}) {
    SCOPED_TRACE(nameless ? "linked from a nameless file" : "a further name");
    fs::remove_all(dir);
    fs::create_directories(dir);
    got.items.clear();
    Start();
    const std::string path = dir + "script";
    const std::string elsewhere = outside + (nameless ? "" : "script");
    const int fd = nameless ? ::open(outside.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644)
                            : ::open(elsewhere.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << errno;
    Append(fd, "#!/bin/sh\n");
    const std::string linked = nameless ? "/proc/self/fd/" + std::to_string(fd) : elsewhere;
    ASSERT_EQ(::linkat(AT_FDCWD, linked.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW), 0) << errno;
    // The writer pauses here until the file shows.
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, path); }));
    Append(fd, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1000, 'x'));
    ASSERT_EQ(::close(fd), 0);
    ASSERT_TRUE(got.WaitFor([&] {
      for (const TNotificationItem &item : got.items)
        if (item.event == nChangeFileMTime && item.name == path && item.written)
          return true;
      return false;
    }));
    EXPECT_EQ(got.Count(nCreateFile, path), 1);
    watch.reset();
    fs::remove_all(outside);
    fs::create_directories(outside);
  }
}

// Reads every file of paths rounds times in another program (cat), as a
// backup, an indexer or cat in a loop does, and waits for it to end. The
// watch's thread runs meanwhile: the reader is started, never forked.
void ReadEveryFile(const std::vector<std::string> &paths, int rounds)
{
  std::vector<std::string> args = {"cat"};
  for (int r = 0; r < rounds; ++r)
    args.insert(args.end(), paths.begin(), paths.end());
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
  ASSERT_EQ(::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0), 0);
  pid_t child = -1;
  const int err = ::posix_spawnp(&child, "cat", &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(err, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Programs that read the files of a watched folder cost the watch nothing:
// closes without writing are asked for only while a file there awaits one
// (a file linked in from elsewhere did, until it showed), so the reads wake
// the watch thread not once and name no file read.
TEST_F(WatchTest, ReadersOfTheFolderDoNotWakeTheWatch)
{
  for (const bool subdirs : {false, true}) {
    SCOPED_TRACE(subdirs ? "a subfolder in subtree mode" : "the shown folder");
    fs::remove_all(dir);
    const std::string folder = dir + (subdirs ? "deep/" : "");
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < 300; ++i) {
      files.push_back(folder + "f" + std::to_string(i));
      Write(files.back());
    }
    got.items.clear();
    Start(subdirs);
    LinkInFrom(outside, folder + "linked", "linked in");
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, folder + "linked"); }));
    probe->ClearCounts();
    ReadEveryFile(files, 4);
    Write(dir + "marker");  // its events come after the reads'
    ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "marker"); }));
    {
      std::lock_guard<std::mutex> l(probe->m);
      EXPECT_EQ(probe->named.size(), probe->named.count("marker")) << *probe->named.begin();
      EXPECT_LE(probe->wakeUps, 3);  // the marker's creation, write and close
      for (const auto &[watched, asked] : probe->closes)
        EXPECT_FALSE(asked) << watched;
    }
    watch.reset();
    fs::remove_all(outside);
    fs::create_directories(outside);
  }
}

// Lost notifications end every file awaited: the comparison reports what is
// new, and a file still written under its name is a change once its writer
// closes it.
TEST_F(WatchTest, AnOverflowLeavesNothingAwaited)
{
  Start();
  const int named = BeginFile(dir + "named.bin", false, "begun");
  const int nameless = BeginFile(dir + "nameless.bin", true, "begun");
  const std::string linked = dir + "linked.bin";
  LinkInFrom(outside, linked, "linked in");
  Write(dir + "marker");
  ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "marker"); }));
  ASSERT_GE(watch->AwaitedFilesForTests(), 2u);  // the files still written
  probe->InjectOverflow();
  ASSERT_TRUE(got.WaitFor([&] {
    return got.Saw(nCreateFile, dir + "named.bin") && got.Saw(nCreateFile, dir + "nameless.bin") &&
           got.Saw(nCreateFile, linked);
  }));
  EXPECT_EQ(watch->AwaitedFilesForTests(), 0u);
  Append(named, "tail");
  Append(nameless, "tail");
  ASSERT_EQ(::close(nameless), 0);
  ASSERT_EQ(::close(named), 0);  // reported after the nameless one's close
  ASSERT_TRUE(got.WaitFor([&] {
    for (const TNotificationItem &item : got.items)
      if (item.event == nChangeFileMTime && item.name == dir + "named.bin" && item.written)
        return true;
    return false;
  }));
  EXPECT_EQ(watch->AwaitedFilesForTests(), 0u);
  for (const char *name : {"named.bin", "nameless.bin", "linked.bin"})
    EXPECT_EQ(got.Count(nCreateFile, dir + name), 1) << name;
}

// A listing of a watched folder may make events (the folder's close, told to
// it and to its parent, where closes are asked for): a walk of a subtree with
// more folders than the system's queue holds events never loses
// notifications to its own listings (nor comes back to the walk for ever).
TEST_F(WatchTest, AWalkOfALargeSubtreeLosesNoNotifications)
{
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  int queued = 0;
  ASSERT_TRUE(limit >> queued);
  const int folders = std::min(queued / 2 + 1000, 100000);
  for (int i = 0; i < folders; ++i)
    fs::create_directory(dir + "f" + std::to_string(i));
  watch = std::make_unique<TDirectoryWatch>();
  got.Attach(*watch);
  watch->SetNotifierFactory(ProbedNotifiers(probe, true));
  watch->SetDirectory(dir);
  watch->SetWatchSubDirs(true);
  watch->SetActive(true);
  ASSERT_TRUE(probe->WaitReady(60s));
  Write(dir + "f0/marker");
  ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "f0/marker"); }));
  std::lock_guard<std::mutex> l(probe->m);
  EXPECT_EQ(probe->overflows, 0) << folders << " folders";
}

// A file closed after writing, or replaced by another, has new contents
// whatever its time says (a coarse clock may leave it as it was): reported as
// a complete change. A change seen while it is written is not complete.
TEST_F(WatchTest, FilesClosedAfterWritingAreCompleteChanges)
{
  Write(dir + "f.txt", "one");
  Write(dir + "g.txt", "one");
  Write(outside + "new.txt", "other");
  const auto time = fs::last_write_time(dir + "f.txt");
  Start();
  Write(dir + "f.txt", "two, longer");
  fs::last_write_time(dir + "f.txt", time);
  fs::last_write_time(outside + "new.txt", time);
  fs::rename(outside + "new.txt", dir + "g.txt");
  auto complete = [&](const std::string &name) {
    for (const TNotificationItem &item : got.items)
      if (item.event == nChangeFileMTime && item.name == name && item.written)
        return true;
    return false;
  };
  EXPECT_TRUE(got.WaitFor([&] { return complete(dir + "f.txt") && complete(dir + "g.txt"); }));

  Write(dir + "h.txt", "begun");
  ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "h.txt"); }));
  std::ofstream writing(dir + "h.txt", std::ios::binary | std::ios::app);
  writing << "more" << std::flush;
  Write(dir + "marker");
  ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "marker"); }));
  EXPECT_FALSE(complete(dir + "h.txt"));
  writing.close();
  EXPECT_TRUE(got.WaitFor([&] { return complete(dir + "h.txt"); }));
}

// Whoever lists the subtree of a watch that defers its snapshot lists each
// folder once the watch follows it; a folder the watch never watches keeps
// no one waiting once the watch has watched all it will, or has stopped.
TEST_F(WatchTest, ASubtreeListerWaitsUntilEachFolderIsWatched)
{
  fs::create_directories(dir + "deep/er");
  Start(false, true, true);
  EXPECT_EQ(watch->WatchProgress(), nullptr);  // the shown folder alone: watched before it is listed
  Start(true, true, false);
  EXPECT_EQ(watch->WatchProgress(), nullptr);  // its snapshot is no listing's
  Start(true, true, true);
  const std::shared_ptr<TWatchProgress> progress = watch->WatchProgress();
  ASSERT_NE(progress, nullptr);
  // Whether the wait for folder ended by itself within a minute; past that
  // it is stopped.
  const auto awaited = [&](const std::string &folder) {
    std::atomic<bool> late = false;
    std::future<void> waiting =
        std::async(std::launch::async, [&] { progress->AwaitWatched(folder, [&] { return late.load(); }); });
    if (waiting.wait_for(60s) == std::future_status::ready)
      return true;
    late = true;
    progress->Wake();
    waiting.wait();
    return false;
  };
  for (const char *folder : {"deep/", "deep/er/"}) {
    ASSERT_TRUE(awaited(dir + folder)) << folder << " was not watched within a minute";
    std::lock_guard<std::mutex> l(probe->m);
    EXPECT_EQ(probe->watched.count(dir + folder), 1u) << folder;
  }
  EXPECT_TRUE(awaited(dir + "elsewhere/")) << "the watch had watched its subtree, yet a folder outside it kept "
                                              "its lister waiting";
  watch.reset();
  EXPECT_TRUE(awaited(dir + "deep/")) << "a folder waited for once already kept its lister waiting once the "
                                         "watch had ended";
}

TEST_F(WatchTest, SubtreeModeFollowsSubfoldersOldAndNew)
{
  fs::create_directories(dir + "deep/er");
  Start(true);
  Write(dir + "deep/er/a.txt");
  fs::create_directory(dir + "new");
  Write(dir + "new/b.txt");
  fs::create_directories(outside + "tree/leaf");
  Write(outside + "tree/leaf/c.txt");
  fs::rename(outside + "tree", dir + "tree");
  ASSERT_TRUE(got.WaitFor([&] {
    return got.Saw(nCreateFile, dir + "deep/er/a.txt") && got.Saw(nCreateDir, dir + "new") &&
           got.Saw(nCreateFile, dir + "new/b.txt") && got.Saw(nCreateDir, dir + "tree") &&
           got.Saw(nCreateDir, dir + "tree/leaf") && got.Saw(nCreateFile, dir + "tree/leaf/c.txt");
  }));
  // A file in a folder that arrived moved in, then the folder moved out again.
  Write(dir + "tree/leaf/d.txt");
  fs::rename(dir + "tree", outside + "tree");
  ASSERT_TRUE(got.WaitFor([&] {
    return got.Saw(nDeleteDir, dir + "tree") && got.Saw(nDeleteDir, dir + "tree/leaf") &&
           got.Saw(nDeleteFile, dir + "tree/leaf/c.txt");
  }));
  // The moved folder is watched no more: a change there is not reported.
  Write(outside + "tree/leaf/e.txt");
  Write(dir + "marker");
  ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "marker"); }));
  EXPECT_FALSE(got.Named(outside + "tree/leaf/e.txt"));
  EXPECT_FALSE(got.Named(dir + "tree/leaf/e.txt"));
  EXPECT_EQ(got.Count(nCreateFile, dir + "new/b.txt"), 1);
}

TEST_F(WatchTest, WithoutSubtreeModeSubfoldersAreNotWatched)
{
  fs::create_directory(dir + "deep");
  Start(false);
  Write(dir + "deep/a.txt");
  Write(dir + "marker");
  ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "marker"); }));
  EXPECT_FALSE(got.Named(dir + "deep/a.txt"));
}

TEST_F(WatchTest, LostNotificationsLeadToAComparison)
{
  Write(dir + "gone.txt");
  Start();
  {
    std::lock_guard<std::mutex> l(probe->m);
    probe->lose = true;  // from now on the kernel's events never arrive
  }
  Write(dir + "new.txt");
  fs::remove(dir + "gone.txt");
  probe->InjectOverflow();
  ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "new.txt") && got.Saw(nDeleteFile, dir + "gone.txt"); }));
  EXPECT_EQ(got.Count(nCreateFile, dir + "new.txt"), 1);
}

TEST_F(WatchTest, RunningOutOfWatchesFallsBackToComparisons)
{
  fs::create_directory(dir + "deep");
  probe->watchesLeft = 1;  // the shown folder only
  Start(true);
  Write(dir + "deep/a.txt");
  EXPECT_TRUE(got.WaitFor([&] { return got.Saw(nCreateFile, dir + "deep/a.txt"); }));
  EXPECT_EQ(got.Count(nCreateFile, dir + "deep/a.txt"), 1);
}

TEST_F(WatchTest, TheSnapshotRoadComparesEveryTwoSeconds)
{
  Write(dir + "old.txt");
  Write(dir + "back.txt");
  Write(dir + "gone.txt");
  fs::create_directory(dir + "deep");
  SetAge(dir + "old.txt", 1h);
  Start(true, false);
  Write(dir + "new.txt");
  Write(dir + "deep/inner.txt");
  fs::remove(dir + "gone.txt");
  fs::create_directory(dir + "sub");
  SetAge(dir + "old.txt", -1h);  // later than it was
  SetAge(dir + "back.txt", 2h);  // earlier: not reported
  ASSERT_TRUE(got.WaitFor(
      [&] {
        return got.Saw(nCreateFile, dir + "new.txt") && got.Saw(nCreateFile, dir + "deep/inner.txt") &&
               got.Saw(nDeleteFile, dir + "gone.txt") && got.Saw(nCreateDir, dir + "sub") &&
               got.Saw(nChangeFileMTime, dir + "old.txt");
      },
      5s));
  EXPECT_FALSE(got.Named(dir + "back.txt"));
}

TEST_F(WatchTest, FiltersLeaveOutOtherEvents)
{
  Write(dir + "old.txt");
  watch = std::make_unique<TDirectoryWatch>();
  watch->SetNotifyFilters({nDeleteFile});
  got.Attach(*watch);
  watch->SetNotifierFactory(ProbedNotifiers(probe, true));
  watch->SetDirectory(dir);
  watch->SetActive(true);
  ASSERT_TRUE(probe->WaitReady());
  Write(dir + "new.txt");
  fs::remove(dir + "old.txt");
  ASSERT_TRUE(got.WaitFor([&] { return got.Saw(nDeleteFile, dir + "old.txt"); }));
  EXPECT_FALSE(got.Named(dir + "new.txt"));
}

TEST_F(WatchTest, BatchesOfAnEarlierWatchAreDropped)
{
  fs::create_directory(root + "/other");
  Start();
  const uint64_t first = watch->Generation();
  Write(dir + "new.txt");
  ASSERT_TRUE(got.WaitForBatch());
  auto early = got.TakePending();
  ASSERT_FALSE(early.empty());
  EXPECT_EQ(early[0].generation, first);

  watch->SetDirectory(root + "/other");  // restarts the watch there
  EXPECT_TRUE(watch->Active());
  EXPECT_NE(watch->Generation(), first);
  for (auto &b : early)
    watch->Deliver(std::move(b));
  EXPECT_TRUE(got.items.empty());

  TNotificationItem item;
  item.name = "x";
  item.event = nCreateFile;
  watch->Deliver({watch->Generation(), {item}});
  EXPECT_EQ(got.items.size(), 1u);
  const uint64_t current = watch->Generation();
  watch->SetActive(false);
  watch->Deliver({current, {item}});
  EXPECT_EQ(got.items.size(), 1u);
}

TEST_F(WatchTest, StoppingWaitsForTheThread)
{
  Start();
  watch->SetActive(false);
  {
    std::lock_guard<std::mutex> l(probe->m);
    EXPECT_TRUE(probe->destroyed);
  }
  // Changing depth or filters while active restarts; the same value does not.
  watch->SetActive(true);
  ASSERT_TRUE(probe->WaitReady());
  uint64_t g = watch->Generation();
  watch->SetWatchSubDirs(false);
  watch->SetNotifyFilters(kDefaultNotifyFilters);
  EXPECT_EQ(watch->Generation(), g);
  watch->SetWatchSubDirs(true);
  EXPECT_EQ(watch->Generation(), g + 1);
  watch->SetNotifyFilters({nCreateFile});
  EXPECT_EQ(watch->Generation(), g + 2);
  ASSERT_TRUE(probe->WaitReady());
  watch.reset();  // the destructor stops and waits too
  {
    std::lock_guard<std::mutex> l(probe->m);
    EXPECT_TRUE(probe->destroyed);
  }
  // Also while the thread waits to take its snapshot.
  Start(true, true, true);
  watch->SetActive(false);
  std::lock_guard<std::mutex> l(probe->m);
  EXPECT_TRUE(probe->destroyed);
}

TEST_F(WatchTest, AMissingFolderIsRefused)
{
  TDirectoryWatch w;
  EXPECT_EQ(w.Directory(), "/");
  EXPECT_FALSE(w.Active());
  try {
    w.SetDirectory(root + "/missing");
    FAIL() << "no exception";
  } catch (const EInvalidDirectory &e) {
    EXPECT_EQ(std::string(e.what()), "Invalid Directory: " + root + "/missing/");
  }
  EXPECT_EQ(w.Directory(), "/");
  w.SetDirectory(dir.substr(0, dir.size() - 1));
  EXPECT_EQ(w.Directory(), dir);
  fs::remove(dir);
  try {
    w.SetActive(true);
    FAIL() << "no exception";
  } catch (const EInvalidDirectory &e) {
    EXPECT_EQ(std::string(e.what()), "Invalid Directory: " + dir);
  }
  EXPECT_FALSE(w.Active());
  w.SetDirectory("");
  EXPECT_EQ(w.Directory(), "");
  EXPECT_FALSE(w.Active());
}

}  // namespace
}  // namespace qiv
