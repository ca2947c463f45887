#include "qiv/qtcommon/display.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QFile>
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

const char *const DISPLAY_VARIABLES[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// Sets the variables that tell Qt where to show windows (nullptr unsets
// one) and puts back what they were.
class TDisplayVariables {
public:
  TDisplayVariables(const char *display, const char *wayland, const char *platform)
  {
    const char *values[] = {display, wayland, platform};
    for (int i = 0; i < 3; ++i) {
      const char *was = std::getenv(DISPLAY_VARIABLES[i]);
      saved_[i] = was == nullptr ? std::nullopt : std::optional<std::string>(was);
      Put(DISPLAY_VARIABLES[i], values[i]);
    }
  }
  ~TDisplayVariables()
  {
    for (int i = 0; i < 3; ++i)
      Put(DISPLAY_VARIABLES[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  TDisplayVariables(const TDisplayVariables &) = delete;
  TDisplayVariables &operator=(const TDisplayVariables &) = delete;

private:
  static void Put(const char *name, const char *value)
  {
    if (value == nullptr)
      ::unsetenv(name);
    else
      ::setenv(name, value, 1);
  }
  std::optional<std::string> saved_[3];
};

// Windows open where the platform asked for has what it needs: the offscreen
// platform (or any without a display server) always, X where its server
// answers, Wayland with its display; the first of a list that can start is
// taken. A display whose server is not there (a DISPLAY left from another
// session) opens none.
TEST(Display, WindowsOpenWhereThePlatformHasWhatItNeeds)
{
  const fixture::TXDisplay server(true), none(false);
  ASSERT_TRUE(server.Valid() && none.Valid());
  const char *const x = server.Name().c_str(), *const gone = none.Name().c_str();
  const struct {
    const char *display, *wayland, *platform;
    bool opens;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"", "", nullptr, false},
      {x, nullptr, nullptr, true},
      {gone, nullptr, nullptr, false},
      {gone, "wayland-0", nullptr, true},
      {nullptr, "wayland-0", nullptr, true},
      {nullptr, nullptr, "offscreen", true},
      {gone, nullptr, "offscreen", true},
      {nullptr, nullptr, "minimal", true},
      {nullptr, nullptr, "xcb", false},
      {x, nullptr, "xcb", true},
      {gone, nullptr, "xcb", false},
      {x, nullptr, "wayland", false},
      {nullptr, "wayland-0", "wayland-egl", true},
      {nullptr, nullptr, "wayland;xcb", false},
      {x, nullptr, "wayland;xcb", true},
      {gone, nullptr, "xcb;offscreen", true},
      {nullptr, nullptr, "offscreen:fontengine=freetype", true},
  };
  for (const auto &c : cases) {
    const TDisplayVariables variables(c.display, c.wayland, c.platform);
    EXPECT_EQ(CanOpenWindows(), c.opens) << (c.display ? c.display : "(unset)") << " "
                                         << (c.wayland ? c.wayland : "(unset)") << " "
                                         << (c.platform ? c.platform : "(unset)");
  }
}

struct TRun {
  int status = -1;
  QByteArray out, err;
};

// Starts program without the variables that name a display or a platform,
// but with display as DISPLAY where given, its output and error going to
// files in folder; waits for it to end.
TRun RunWithoutDisplay(const std::string &program, const QString &folder, const std::string &display = "")
{
  std::vector<char *> environment;
  for (char **variable = environ; *variable != nullptr; ++variable) {
    const std::string name = std::string(*variable).substr(0, std::string(*variable).find('='));
    if (std::find(std::begin(DISPLAY_VARIABLES), std::end(DISPLAY_VARIABLES), name) == std::end(DISPLAY_VARIABLES))
      environment.push_back(*variable);
  }
  std::string displayVariable = "DISPLAY=" + display;
  if (!display.empty())
    environment.push_back(displayVariable.data());
  environment.push_back(nullptr);
  const std::string out = (folder + "/out").toStdString(), err = (folder + "/err").toStdString();
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string name = program;
  char *argv[] = {name.data(), nullptr};
  pid_t pid = 0;
  TRun run;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment.data()) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      run.status = WEXITSTATUS(status);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  QFile outFile(QString::fromStdString(out)), errFile(QString::fromStdString(err));
  if (outFile.open(QIODevice::ReadOnly))
    run.out = outFile.readAll();
  if (errFile.open(QIODevice::ReadOnly))
    run.err = errFile.readAll();
  return run;
}

// Started without a display, or with one whose server is not there, each
// program whose window is all it does says so in one line and ends with its
// own failure, before Qt would abort it.
TEST(Display, TheWindowProgramsSayTheyNeedADisplay)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const fixture::TXDisplay gone(false);
  ASSERT_TRUE(gone.Valid());
  const struct {
    const char *program, *name;
  } programs[] = {{QIVSCOPE_PROGRAM, "qivscope"}, {QIVSCRIBE_PROGRAM, "qivscribe"}, {QIVTREE_PROGRAM, "qivtree"}};
  for (const auto &p : programs)
    for (const std::string &display : {std::string(), gone.Name()}) {
      const TRun run = RunWithoutDisplay(p.program, folder.path(), display);
      EXPECT_EQ(run.status, 1) << p.name << " " << display;
      EXPECT_EQ(run.err.toStdString(),
                std::string(p.name) + ": the window needs a display, and there is none; run it under xvfb-run -a.\n")
          << display;
      EXPECT_EQ(run.out.toStdString(), "") << p.name << " " << display;
    }
}

}  // namespace
}  // namespace qiv
