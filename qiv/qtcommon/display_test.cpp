#include "qiv/qtcommon/display.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testsupport/tools.h"
#include "testsupport/xdisplay.h"

extern char **environ;

namespace qiv {
namespace {

// The variables that tell Qt where to show windows.
const char *const DISPLAY_VARIABLES[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                                         "XDG_RUNTIME_DIR"};
constexpr std::size_t VARIABLES = std::size(DISPLAY_VARIABLES);

// Sets the variables that tell Qt where to show windows (nullptr unsets
// one) and puts back what they were.
class TDisplayVariables {
public:
  explicit TDisplayVariables(const std::optional<std::string> (&values)[VARIABLES])
  {
    for (std::size_t i = 0; i < VARIABLES; ++i) {
      const char *was = std::getenv(DISPLAY_VARIABLES[i]);
      saved_[i] = was == nullptr ? std::nullopt : std::optional<std::string>(was);
      Put(DISPLAY_VARIABLES[i], values[i]);
    }
  }
  ~TDisplayVariables()
  {
    for (std::size_t i = 0; i < VARIABLES; ++i)
      Put(DISPLAY_VARIABLES[i], saved_[i]);
  }
  TDisplayVariables(const TDisplayVariables &) = delete;
  TDisplayVariables &operator=(const TDisplayVariables &) = delete;

private:
  static void Put(const char *name, const std::optional<std::string> &value)
  {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::optional<std::string> saved_[VARIABLES];
};

// A Wayland compositor's socket in folder, as XDG_RUNTIME_DIR names it:
// one that takes connections (and answers none), or where not listening
// one that a compositor left when it ended, held for the object's life.
class TWaylandSocket {
public:
  TWaylandSocket(const QString &folder, const std::string &name, bool listening = true)
  {
    const std::string path = folder.toStdString() + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
      return;
    path.copy(address.sun_path, path.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
                     (listening && ::listen(fd_, 8) != 0))) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TWaylandSocket()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  TWaylandSocket(const TWaylandSocket &) = delete;
  TWaylandSocket &operator=(const TWaylandSocket &) = delete;
  bool Valid() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

// Whether this Qt has a Wayland platform: Qt then tries a compositor
// whose socket takes connections before X.
bool QtHasWayland()
{
  return !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms")
              .entryList({"libqwayland*"}, QDir::Files)
              .isEmpty();
}

// The four X servers a display can name, and a folder of Wayland sockets
// ("live" takes connections, "stale" refuses them, "dead" is no socket).
struct TDisplays {
  fixture::TXDisplay x{fixture::TXServer::Welcomes}, gone{fixture::TXServer::None},
      refusing{fixture::TXServer::Refuses}, silent{fixture::TXServer::Silent};
  QTemporaryDir runtime;
  TWaylandSocket live{runtime.path(), "live"}, stale{runtime.path(), "stale", false};

  bool Valid() const
  {
    return x.Valid() && gone.Valid() && refusing.Valid() && silent.Valid() && runtime.isValid() && live.Valid() &&
           stale.Valid();
  }
  std::string Refused(const fixture::TXDisplay &display) const
  {
    return "the X server of " + display.Name() + " refused the connection (" + fixture::TXDisplay::REFUSAL + ")";
  }
  std::string Silent() const { return "the X server of " + silent.Name() + " did not answer"; }
  std::string Stale() const
  {
    return "the Wayland compositor's socket " + runtime.path().toStdString() +
           "/stale refused the connection (Connection refused)";
  }
};

const std::string NONE = "there is none";

struct TSetting {
  std::optional<std::string> display, wayland, platform, session;
  std::vector<std::string> arguments;
  std::string why;  // empty where a window opens
};

std::string Describe(const TSetting &s)
{
  std::string text;
  for (const auto &[name, value] : {std::pair{"DISPLAY", s.display}, std::pair{"WAYLAND_DISPLAY", s.wayland},
                                    std::pair{"QT_QPA_PLATFORM", s.platform}, std::pair{"XDG_SESSION_TYPE", s.session}})
    text += std::string(name) + "=" + (value ? *value : "(unset)") + " ";
  for (const std::string &argument : s.arguments)
    text += argument + " ";
  return text;
}

// Windows open where a platform Qt tries has what it needs: the offscreen
// platform (or any other without a display server) its plugin, also one
// beside the program (the build puts the plugins "qivtest" and
// "wayland-qivtest" beside the test),
// X a server that takes the connection to the screen named, Wayland its
// plugin and a compositor; the first of a list that can start is taken,
// and Qt's own -platform and -display arguments count as Qt counts them.
// Else why not: the X server that refused the connection, with its
// reason, or lacks the screen, or the Wayland socket that refused it. An X server that never answers fails the
// check wherever X comes in the list: Qt would wait for it without end.
TEST(Display, WindowsOpenWhereThePlatformHasWhatItNeeds)
{
  const TDisplays d;
  ASSERT_TRUE(d.Valid());
  const std::string x = d.x.Name(), gone = d.gone.Name();
  const std::string live = QtHasWayland() ? "" : NONE;  // a compositor: Qt's Wayland platform, where it has one
  const std::vector<TSetting> settings = {
      {{}, {}, {}, {}, {}, NONE},
      {"", "", {}, {}, {}, NONE},
      {x, {}, {}, {}, {}, ""},
      {gone, {}, {}, {}, {}, NONE},
      {d.refusing.Name(), {}, {}, {}, {}, d.Refused(d.refusing)},
      {d.silent.Name(), {}, {}, {}, {}, d.Silent()},
      {{}, "live", {}, {}, {}, live},
      {gone, "live", {}, {}, {}, live},
      {gone, "dead", {}, {}, {}, NONE},
      {{}, "dead", {}, {}, {}, NONE},
      {x, "dead", {}, {}, {}, ""},
      {x, "live", {}, {}, {}, ""},
      {gone, {}, {}, "wayland", {}, NONE},
      {x, {}, {}, "wayland", {}, ""},
      {d.refusing.Name(), "dead", {}, {}, {}, d.Refused(d.refusing)},
      {{}, {}, "offscreen", {}, {}, ""},
      {gone, {}, "offscreen", {}, {}, ""},
      {{}, {}, "minimal", {}, {}, ""},
      {{}, {}, "qiv-no-such-platform", {}, {}, NONE},
      {{}, {}, "xcb", {}, {}, NONE},
      {x, {}, "xcb", {}, {}, ""},
      {gone, {}, "xcb", {}, {}, NONE},
      {x, "live", "wayland", {}, {}, live},
      {x, "dead", "wayland", {}, {}, NONE},
      {{}, {}, "wayland;xcb", {}, {}, NONE},
      {x, "dead", "wayland;xcb", {}, {}, ""},
      {gone, {}, "xcb;offscreen", {}, {}, ""},
      {{}, {}, "offscreen:fontengine=freetype", {}, {}, ""},
      {gone, {}, {}, {}, {"-display", x}, ""},
      {{}, {}, {}, {}, {"--display", x}, ""},
      {gone, {}, {}, {}, {"-display=" + x}, NONE},
      {x, {}, {}, {}, {"-display", gone}, NONE},
      {gone, {}, {}, {}, {"-display", d.refusing.Name()}, d.Refused(d.refusing)},
      {{}, {}, {}, {}, {"-platform", "offscreen"}, ""},
      {x + ".5", {}, {}, {}, {}, "the X server of " + x + ".5 has no screen 5"},
      {x + ".5", {}, "xcb;offscreen", {}, {}, ""},
      {x + ".0", {}, {}, {}, {}, ""},
      {d.refusing.Name(), {}, "xcb;offscreen", {}, {}, ""},
      {d.silent.Name(), {}, "xcb;offscreen", {}, {}, d.Silent()},
      {d.silent.Name(), {}, "qiv-no-such-platform;xcb;offscreen", {}, {}, d.Silent()},
      {d.silent.Name(), {}, "offscreen;xcb", {}, {}, ""},
      {{}, {}, {}, {}, {"-display", d.silent.Name(), "-platform", "xcb;offscreen"}, d.Silent()},
      {gone, {}, "qivtest", {}, {}, ""},
      {gone, "live", "wayland-qivtest", {}, {}, ""},
      {gone, "dead", "wayland-qivtest", {}, {}, NONE},
      {gone, "stale", "wayland-qivtest", {}, {}, d.Stale()},
      {x, "stale", "wayland-qivtest;xcb", {}, {}, ""},
      {{}, {}, "offscreen", {}, {"-platform", "xcb"}, NONE},
      {x, {}, "offscreen", {}, {"--platform", "wayland"}, NONE},
  };
  for (const TSetting &s : settings) {
    const std::optional<std::string> runtime = d.runtime.path().toStdString();
    const TDisplayVariables variables({s.display, s.wayland, s.platform, s.session, runtime});
    std::vector<const char *> argv = {"program"};
    for (const std::string &argument : s.arguments)
      argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    EXPECT_EQ(CheckDisplay(static_cast<int>(argv.size()) - 1, argv.data()).why, s.why) << Describe(s);
  }
}

struct TRun {
  int status = -1;
  QByteArray out, err;
};

// A program started with arguments, without the variables that name a
// display or a platform but with those of setting, its output and error
// going to files in folder.
struct TStarted {
  pid_t pid = -1;
  std::string out, err;  // the files
};

TStarted StartProgram(const std::string &program, const TSetting &setting, const QString &runtime,
                      const QString &folder)
{
  std::vector<std::string> environment;
  for (char **variable = environ; *variable != nullptr; ++variable) {
    const std::string name = std::string(*variable).substr(0, std::string(*variable).find('='));
    if (std::find(std::begin(DISPLAY_VARIABLES), std::end(DISPLAY_VARIABLES), name) == std::end(DISPLAY_VARIABLES))
      environment.emplace_back(*variable);
  }
  if (setting.display)
    environment.push_back("DISPLAY=" + *setting.display);
  if (setting.wayland)
    environment.push_back("WAYLAND_DISPLAY=" + *setting.wayland);
  if (setting.platform)
    environment.push_back("QT_QPA_PLATFORM=" + *setting.platform);
  environment.push_back("XDG_RUNTIME_DIR=" + runtime.toStdString());
  std::vector<char *> envp;
  for (std::string &variable : environment)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = {program};
  arguments.insert(arguments.end(), setting.arguments.begin(), setting.arguments.end());
  std::vector<char *> argv;
  for (std::string &argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  TStarted started{-1, (folder + "/out").toStdString(), (folder + "/err").toStdString()};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
    started.pid = pid;
  ::posix_spawn_file_actions_destroy(&actions);
  return started;
}

// Waits for a started program to end: its exit status (128 and the signal
// for one a signal ended), and what it wrote.
TRun Finish(const TStarted &started)
{
  TRun run;
  int status = 0;
  if (started.pid > 0 && ::waitpid(started.pid, &status, 0) == started.pid)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  QFile outFile(QString::fromStdString(started.out)), errFile(QString::fromStdString(started.err));
  if (outFile.open(QIODevice::ReadOnly))
    run.out = outFile.readAll();
  if (errFile.open(QIODevice::ReadOnly))
    run.err = errFile.readAll();
  return run;
}

// Starts program and waits for it to end, which it does by itself.
TRun RunProgram(const std::string &program, const TSetting &setting, const QString &runtime, const QString &folder)
{
  return Finish(StartProgram(program, setting, runtime, folder));
}

// Where no window can open, each program whose window is all it does says
// why in one line and ends with its own failure, before Qt would abort it
// or wait without end: without a display, with one whose server is not
// there, refuses the connection or never answers, and with a Wayland
// display that Qt cannot use.
TEST(Display, TheWindowProgramsSayWhyNoWindowOpens)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const TDisplays d;
  ASSERT_TRUE(d.Valid());
  const std::string gone = d.gone.Name();
  const std::vector<TSetting> settings = {
      {{}, {}, {}, {}, {}, NONE},
      {gone, {}, {}, {}, {}, NONE},
      {{}, "dead", {}, {}, {}, NONE},
      {gone, "dead", {}, {}, {}, NONE},
      {d.refusing.Name(), {}, {}, {}, {}, d.Refused(d.refusing)},
      {d.silent.Name(), {}, {}, {}, {}, d.Silent()},
      {d.x.Name(), {}, {}, {}, {"-display", gone}, NONE},
  };
  const struct {
    const char *program, *name;
  } programs[] = {{QIVSCOPE_PROGRAM, "qivscope"}, {QIVSCRIBE_PROGRAM, "qivscribe"}, {QIVTREE_PROGRAM, "qivtree"}};
  for (const auto &p : programs)
    for (const TSetting &s : settings) {
      const TRun run = RunProgram(p.program, s, d.runtime.path(), folder.path());
      EXPECT_EQ(run.status, 1) << p.name << " " << Describe(s);
      EXPECT_EQ(run.err.toStdString(),
                std::string(p.name) + ": the window needs a display, and " + s.why + "; run it under xvfb-run -a.\n")
          << Describe(s);
      EXPECT_EQ(run.out.toStdString(), "") << p.name << " " << Describe(s);
    }
}

// The -display argument counts as Qt counts it, also where DISPLAY names no
// server: the program goes on to Qt, which connects there (the stand-in
// server then closes the connection, which ends the program in Qt's way).
TEST(Display, TheWindowProgramsTakeTheDisplayArgument)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const TDisplays d;
  ASSERT_TRUE(d.Valid());
  const TSetting setting = {d.gone.Name(), {}, {}, {}, {"-display", d.x.Name()}, ""};
  for (const char *program : {QIVSCOPE_PROGRAM, QIVSCRIBE_PROGRAM, QIVTREE_PROGRAM}) {
    const TRun run = RunProgram(program, setting, d.runtime.path(), folder.path());
    EXPECT_EQ(run.err.indexOf("needs a display"), -1) << program << ": " << run.err.toStdString();
    EXPECT_NE(run.err.indexOf(d.x.Name().c_str()), -1) << program << ": " << run.err.toStdString();
  }
}

// The socket file of a display in /tmp/.X11-unix, where libxcb looks after
// the abstract socket: one that nobody listens on (left by a server that
// ended), or one listened on whose mode keeps others out. Removed at the
// end.
class TXSocketFile {
public:
  TXSocketFile(const fixture::TXDisplay &display, bool listening, mode_t mode)
      : path_("/tmp/.X11-unix/X" + display.Name().substr(1))
  {
    if (::mkdir("/tmp/.X11-unix", 01777) == 0)
      ::chmod("/tmp/.X11-unix", 01777);  // as an X server makes it
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, path_.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
      return;
    if (::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    if ((listening && ::listen(fd_, 8) != 0) || ::chmod(path_.c_str(), mode) != 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
      fd_ = -1;
    }
  }
  ~TXSocketFile()
  {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  TXSocketFile(const TXSocketFile &) = delete;
  TXSocketFile &operator=(const TXSocketFile &) = delete;
  bool Valid() const { return fd_ >= 0; }
  const std::string &Path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
};

std::string Why(const fixture::TXDisplay &display)
{
  const TDisplayVariables variables({display.Name(), {}, {}, {}, {}});
  const char *const argv[] = {"program", nullptr};
  return CheckDisplay(1, argv).why;
}

// A socket of this machine that refuses the connection is said as refused,
// with its reason: one that nobody listens on any more.
TEST(Display, AStaleSocketIsSaidAsRefused)
{
  const fixture::TXDisplay display{fixture::TXServer::None};
  ASSERT_TRUE(display.Valid());
  const TXSocketFile socket(display, false, 0777);
  ASSERT_TRUE(socket.Valid());
  EXPECT_EQ(Why(display), "the X server of " + display.Name() + " refused the connection (" + socket.Path() +
                              ": Connection refused)");
}

// A server's socket that this user may not connect to is said as refused,
// with its reason, not as no server.
TEST(Display, ASocketThisUserMayNotUseIsSaidAsRefused)
{
  if (::geteuid() == 0)
    GTEST_SKIP() << "the mode of a socket does not stop root";
  const fixture::TXDisplay display{fixture::TXServer::None};
  ASSERT_TRUE(display.Valid());
  const TXSocketFile socket(display, true, 0);
  ASSERT_TRUE(socket.Valid());
  EXPECT_EQ(Why(display),
            "the X server of " + display.Name() + " refused the connection (" + socket.Path() + ": Permission denied)");
}

// The four programs that show windows: each started with arguments after
// which it makes its application. The shell host's page takes a file to
// show.
struct TProgram {
  const char *name, *path;
  std::vector<std::string> arguments;
};

std::vector<TProgram> WindowPrograms(const QString &item)
{
  return {{"qivscope", QIVSCOPE_PROGRAM, {}},
          {"qivscribe", QIVSCRIBE_PROGRAM, {}},
          {"qivtree", QIVTREE_PROGRAM, {}},
          {"qivshellhost", QIVSHELLHOST_PROGRAM, {"page", item.toStdString()}}};
}

// A small file in folder for a program to open; empty where it cannot be written.
QString WriteItem(const QTemporaryDir &folder)
{
  const QString item = folder.path() + "/item.txt";
  QFile file(item);
  return file.open(QIODevice::WriteOnly) && file.write("text") == 4 ? item : QString();
}

// The check's connection to the X server is still open when Qt's arrives:
// a server that resets when its last client leaves (a fresh xvfb-run
// server) is never without one in between. Each program takes the display
// from -display as Qt does, the shell host's page too.
TEST(Display, TheCheckHoldsItsConnectionUntilQtHasItsOwn)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString item = WriteItem(folder);
  ASSERT_FALSE(item.isEmpty());
  const fixture::TXDisplay gone{fixture::TXServer::None};
  ASSERT_TRUE(gone.Valid());
  for (const TProgram &p : WindowPrograms(item)) {
    const fixture::TXDisplay server{fixture::TXServer::Records};
    ASSERT_TRUE(server.Valid());
    TSetting setting{gone.Name(), {}, {}, {}, p.arguments, ""};
    setting.arguments.insert(setting.arguments.end(), {"-display", server.Name()});
    const TRun run = RunProgram(p.path, setting, folder.path(), folder.path());
    EXPECT_EQ(server.FirstOpenAtEachLater(), std::vector<bool>{true}) << p.name << ": " << run.err.toStdString();
  }
}

// Busy processes that keep the processors loaded for the object's life.
class TBusyProcesses {
public:
  explicit TBusyProcesses(int count)
  {
    for (int i = 0; i < count; ++i) {
      const char *argv[] = {"sh", "-c", "while :; do :; done", nullptr};
      pid_t pid = 0;
      if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ) == 0)
        pids_.push_back(pid);
    }
  }
  ~TBusyProcesses()
  {
    for (const pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  TBusyProcesses(const TBusyProcesses &) = delete;
  TBusyProcesses &operator=(const TBusyProcesses &) = delete;

private:
  std::vector<pid_t> pids_;
};

// How long a step of a real server's test may take at most before it
// fails: far more than it takes on a loaded machine.
constexpr int STEP_LIMIT_MS = 60'000;

// A fresh Xvfb as xvfb-run starts it: without -noreset, so it resets
// whenever its last client leaves. It logs each client's connection (with
// the client's process) and disconnection. Ended with the object.
class TXvfb {
public:
  TXvfb()
  {
    int number[2], log[2];
    if (::pipe2(number, O_CLOEXEC) != 0)
      return;
    if (::pipe2(log, O_CLOEXEC) != 0) {
      ::close(number[0]), ::close(number[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, log[1], 2);
    ::posix_spawn_file_actions_adddup2(&actions, number[1], 3);
    const char *argv[] = {"Xvfb", "-displayfd", "3", "-audit", "4", "-nolisten", "tcp", nullptr};
    if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ) != 0)
      pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(number[1]);
    ::close(log[1]);
    log_ = log[0];
    std::string text;
    while (pid_ > 0 && text.find('\n') == std::string::npos && Readable(number[0])) {
      char bytes[32];
      const ssize_t got = ::read(number[0], bytes, sizeof bytes);
      if (got <= 0)
        break;
      text.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(number[0]);
    if (text.find('\n') != std::string::npos)
      name_ = ":" + text.substr(0, text.find('\n'));
  }
  ~TXvfb()
  {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (log_ >= 0)
      ::close(log_);
  }
  TXvfb(const TXvfb &) = delete;
  TXvfb &operator=(const TXvfb &) = delete;

  bool Valid() const { return !name_.empty(); }
  const std::string &Name() const { return name_; }

  // Follows the log until the process program has had two connections
  // open at once and has closed one of them while the other stays: true.
  // False where the program ended first (its status then in ended) or the
  // log ended.
  bool WaitForHandOver(pid_t program, std::optional<int> &ended)
  {
    std::set<int> open;  // the program's connections, by the server's client number
    bool both = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(STEP_LIMIT_MS);
    while (std::chrono::steady_clock::now() < limit) {
      for (std::size_t end; (end = text_.find('\n')) != std::string::npos; text_.erase(0, end + 1)) {
        const std::string line = text_.substr(0, end);
        const std::size_t at = line.find(": client ");
        if (at == std::string::npos)
          continue;
        const int client = std::atoi(line.c_str() + at + 9);
        if (line.find(" connected from ") != std::string::npos &&
            line.find(" pid=" + std::to_string(program) + " ") != std::string::npos) {
          open.insert(client);
          both = both || open.size() >= 2;
        } else if (line.find(" disconnected") != std::string::npos && open.erase(client) == 1 && both &&
                   !open.empty()) {
          return true;
        }
      }
      int status = 0;
      if (::waitpid(program, &status, WNOHANG) == program) {
        ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
      }
      pollfd fd{log_, POLLIN, 0};
      if (::poll(&fd, 1, 100) < 0 && errno != EINTR)
        return false;
      if (fd.revents != 0) {
        char bytes[4096];
        const ssize_t got = ::read(log_, bytes, sizeof bytes);
        if (got <= 0)
          return false;
        text_.append(bytes, static_cast<std::size_t>(got));
      }
    }
    return false;
  }

private:
  static bool Readable(int fd)
  {
    pollfd p{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, STEP_LIMIT_MS)) < 0 && errno == EINTR) {
    }
    return ready > 0;
  }

  pid_t pid_ = -1;
  int log_ = -1;
  std::string name_, text_;
};

// Against a fresh Xvfb without -noreset, on processors kept busy, each
// program starts every time: its check hands the server over to Qt's own
// connection (so the server never resets in between), and it never aborts
// in Qt. Each start is then ended.
TEST(Display, TheProgramsStartOnAFreshXvfbBesideLoad)
{
  if (!fixture::OnPath("Xvfb"))
    GTEST_SKIP() << "Xvfb is not installed (scripts/test installs it)";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString item = WriteItem(folder);
  ASSERT_FALSE(item.isEmpty());
  const TBusyProcesses busy(4);
  for (int start = 0; start < 2; ++start)
    for (const TProgram &p : WindowPrograms(item)) {
      TXvfb server;
      ASSERT_TRUE(server.Valid());
      const TStarted started =
          StartProgram(p.path, {server.Name(), {}, {}, {}, p.arguments, ""}, folder.path(), folder.path());
      ASSERT_GT(started.pid, 0) << p.name;
      std::optional<int> ended;
      const bool handedOver = server.WaitForHandOver(started.pid, ended);
      if (!ended)
        ::kill(started.pid, SIGTERM);
      const TRun run = ended ? Finish({-1, started.out, started.err}) : Finish(started);
      const int status = ended ? *ended : run.status;
      EXPECT_TRUE(handedOver) << p.name << " ended with " << status << ": " << run.err.toStdString();
      EXPECT_NE(status, 134) << p.name << ": " << run.err.toStdString();
    }
}

}  // namespace
}  // namespace qiv
