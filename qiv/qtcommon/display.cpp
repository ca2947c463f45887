#include "qiv/qtcommon/display.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPluginLoader>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <xcb/xcb.h>

#include "platform/displayprobe.h"

namespace qiv {

namespace {

// How long an X server has to take a connection: a live one answers at
// once, even on a busy machine; a frozen one (a forwarded display whose
// link hangs) never does, and Qt would wait for it without end.
constexpr std::chrono::seconds X_ANSWER_TIME{5};

// What Qt reads from the command line and its variables to choose where
// windows go, read as Qt reads them: an argument's "--" stands for "-".
struct TQtChoice {
  QString platforms;     // a list separated by ';', each with its options after a ':'
  QString platformPath;  // a folder of platform plugins tried first
  QByteArray display;    // the X display
};

TQtChoice QtChoice(int argc, const char *const *argv)
{
  TQtChoice choice;
  choice.platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (choice.platforms.isEmpty()) {
    const bool wayland =
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
    choice.platforms = wayland ? QStringLiteral("wayland;xcb") : QStringLiteral("xcb");
  }
  choice.platformPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  choice.display = qgetenv("DISPLAY");
  for (int i = 1; i + 1 < argc; ++i) {
    const char *arg = argv[i];
    if (std::strncmp(arg, "--", 2) == 0)
      ++arg;
    if (std::strcmp(arg, "-platform") == 0)
      choice.platforms = QString::fromLocal8Bit(argv[++i]);
    else if (std::strcmp(arg, "-platformpluginpath") == 0)
      choice.platformPath = QString::fromLocal8Bit(argv[++i]);
    else if (std::strcmp(arg, "-display") == 0)
      choice.display = argv[++i];
  }
  return choice;
}

// Whether a platform plugin of Qt's goes by name: one in platformPath, or
// in the platforms folder of a folder Qt takes plugins from. Only the
// plugins' descriptions are read; none is loaded.
bool HasPlatformPlugin(const QString &name, const QString &platformPath)
{
  QStringList folders;
  if (!platformPath.isEmpty())
    folders << platformPath;
  for (const QString &path : QCoreApplication::libraryPaths())
    folders << path + QStringLiteral("/platforms");
  for (const QString &folder : folders)
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
      const QJsonObject description = QPluginLoader(file.absoluteFilePath()).metaData();
      if (!description.value(QStringLiteral("IID"))
               .toString()
               .startsWith(QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface")))
        continue;
      for (const QJsonValue key :
           description.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray())
        if (key.toString().compare(name, Qt::CaseInsensitive) == 0)
          return true;
    }
  return false;
}

// Whether the Wayland compositor that Qt's Wayland platform would connect
// to takes a connection.
bool WaylandAnswers()
{
  QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
  if (!socket.startsWith(QLatin1Char('/'))) {
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
      return false;
    socket = folder + QLatin1Char('/') + socket;
  }
  return platform::UnixSocketAccepts(socket.toStdString());
}

// One line of what a server said: its control characters as blanks, the
// blanks around it left out.
std::string OneLine(std::string text)
{
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = ' ';
  const std::size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The end of an X connection tried in a thread of its own, which may
// outlive the wait for it (a server that never answers): shared by both.
struct TXAttempt {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  bool connected = false;
};

// Whether the X server of display takes a connection, as Qt's X platform
// makes one; where it does not, why, if more is known than that no server
// is there. libxcb writes a server's refusal on the standard error,
// without a line's end: that is taken as its reason, and not shown.
struct TXServer {
  bool answers = false;
  std::string why;
};

TXServer AskXServer(const QByteArray &display)
{
  if (display.isEmpty())
    return {};
  const auto attempt = std::make_shared<TXAttempt>();
  platform::TStandardErrorCapture said;
  std::thread([attempt, name = display.toStdString()] {
    xcb_connection_t *connection = xcb_connect(name.c_str(), nullptr);  // never null: a failed one tells its error
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    const std::lock_guard<std::mutex> hold(attempt->lock);
    attempt->done = true;
    attempt->connected = connected;
    attempt->ended.notify_one();
  }).detach();
  std::unique_lock<std::mutex> hold(attempt->lock);
  const bool ended = attempt->ended.wait_for(hold, X_ANSWER_TIME, [&] { return attempt->done; });
  const std::string reason = OneLine(said.Text());
  const std::string server = "the X server of " + display.toStdString();
  if (!ended)
    return {false, server + " did not answer"};
  if (attempt->connected || reason.empty())
    return {attempt->connected, {}};
  return {false, server + " refused the connection (" + reason + ")"};
}

}  // namespace

std::string WhyWindowsCannotOpen(int argc, const char *const *argv)
{
  const TQtChoice choice = QtChoice(argc, argv);
  std::string why;
  for (const QString &platform : choice.platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString name = platform.section(QLatin1Char(':'), 0, 0);
    if (!HasPlatformPlugin(name, choice.platformPath))
      continue;
    if (name == QLatin1String("xcb")) {
      const TXServer server = AskXServer(choice.display);
      if (server.answers)
        return {};
      if (why.empty())
        why = server.why;
    } else if (!name.startsWith(QLatin1String("wayland")) || WaylandAnswers()) {
      return {};
    }
  }
  return why.empty() ? "there is none" : why;
}

bool WindowsCanOpen(const char *program, int argc, const char *const *argv)
{
  const std::string why = WhyWindowsCannotOpen(argc, argv);
  if (why.empty())
    return true;
  std::fprintf(stderr, "%s: the window needs a display, and %s; run it under xvfb-run -a.\n", program, why.c_str());
  return false;
}

}  // namespace qiv
