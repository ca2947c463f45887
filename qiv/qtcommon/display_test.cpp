#include "qiv/qtcommon/display.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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
// one that takes connections (and answers none), held for the object's life.
class TWaylandSocket {
public:
  TWaylandSocket(const QString &folder, const std::string &name)
  {
    const std::string path = folder.toStdString() + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
      return;
    path.copy(address.sun_path, path.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 &&
        (::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0)) {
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
// ("live" takes connections, "dead" is no socket).
struct TDisplays {
  fixture::TXDisplay x{fixture::TXServer::Welcomes}, gone{fixture::TXServer::None},
      refusing{fixture::TXServer::Refuses}, silent{fixture::TXServer::Silent};
  QTemporaryDir runtime;
  TWaylandSocket live{runtime.path(), "live"};

  bool Valid() const
  {
    return x.Valid() && gone.Valid() && refusing.Valid() && silent.Valid() && runtime.isValid() && live.Valid();
  }
  std::string Refused(const fixture::TXDisplay &display) const
  {
    return "the X server of " + display.Name() + " refused the connection (" + fixture::TXDisplay::REFUSAL + ")";
  }
  std::string Silent() const { return "the X server of " + silent.Name() + " did not answer"; }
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
// platform (or any other without a display server) its plugin, X a server
// that takes the connection, Wayland its plugin and a compositor; the
// first of a list that can start is taken, and Qt's own -platform and
// -display arguments count as Qt counts them. Else why not: the X server
// that refused the connection, with its reason, or that did not answer.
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
    EXPECT_EQ(WhyWindowsCannotOpen(static_cast<int>(argv.size()) - 1, argv.data()), s.why) << Describe(s);
  }
}

struct TRun {
  int status = -1;
  QByteArray out, err;
};

// Starts program with arguments, without the variables that name a display
// or a platform but with those of setting, its output and error going to
// files in folder; waits for it to end, which it does by itself.
TRun RunProgram(const std::string &program, const TSetting &setting, const QString &runtime, const QString &folder)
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
  const std::string out = (folder + "/out").toStdString(), err = (folder + "/err").toStdString();
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  TRun run;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid)
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  QFile outFile(QString::fromStdString(out)), errFile(QString::fromStdString(err));
  if (outFile.open(QIODevice::ReadOnly))
    run.out = outFile.readAll();
  if (errFile.open(QIODevice::ReadOnly))
    run.err = errFile.readAll();
  return run;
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

}  // namespace
}  // namespace qiv
