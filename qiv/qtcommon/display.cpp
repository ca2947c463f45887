#include "qiv/qtcommon/display.h"

#include <cerrno>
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

// The folders where Qt looks for platform plugins, as it will once the
// application is made: platformPath, then the "platforms" folder of each
// folder Qt takes plugins from, which holds the program's own folder only
// once an application exists.
QStringList PlatformFolders(const QString &platformPath)
{
  QStringList folders;
  if (!platformPath.isEmpty())
    folders << platformPath;
  QStringList paths = QCoreApplication::libraryPaths();
  // As Qt finds the program's file: through the link the system keeps.
  const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  if (!program.isEmpty() && !paths.contains(program))
    paths << program;
  for (const QString &path : paths)
    folders << path + QStringLiteral("/platforms");
  return folders;
}

// Whether a platform plugin of Qt's goes by name in one of folders. Only
// the plugins' descriptions are read; none is loaded.
bool HasPlatformPlugin(const QString &name, const QStringList &folders)
{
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

// Whether a socket's error on connecting is a refusal: one this user may
// not use, or one nobody listens on any more.
bool Refusal(int error)
{
  return error == EACCES || error == EPERM || error == ECONNREFUSED;
}

// Whether the Wayland compositor that Qt's Wayland platform would connect
// to takes a connection; where its socket refuses it, refused says why.
bool WaylandAnswers(std::string &refused)
{
  QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
  if (!socket.startsWith(QLatin1Char('/'))) {
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
      return false;
    socket = folder + QLatin1Char('/') + socket;
  }
  const std::string path = socket.toStdString();
  const int error = platform::UnixSocketConnectError(path);
  if (Refusal(error))
    refused = "the Wayland compositor's socket " + path + " refused the connection (" + std::strerror(error) + ")";
  return error == 0;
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
// The connection goes to the waiting side, or is closed by the thread where
// that side has given up on it.
struct TXAttempt {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  bool abandoned = false;
  xcb_connection_t *connection = nullptr;
  int screen = 0;  // the screen the display names
};

// What the X server of a display did with the connection Qt's X platform
// would make: took it (the connection kept), never answered (Qt would wait
// without end), or neither, with why where more is known than that no
// server is there.
struct TXServer {
  enum { Answers, Silent, Fails } outcome = Fails;
  std::string why;
  TDisplayHold hold;
};

// The Unix socket through which libxcb reaches a display of this machine
// (":N" or "unix:N", a screen after a '.'); empty for another host's.
std::string LocalXSocket(const std::string &display)
{
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos)
    return {};
  const std::string host = display.substr(0, colon);
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if ((!host.empty() && host != "unix") || number.empty() ||
      number.find_first_not_of("0123456789") != std::string::npos)
    return {};
  return "/tmp/.X11-unix/X" + number;
}

// Why a connection that failed with error, the server having said nothing,
// failed: the screen the server lacks, or a socket of this machine that
// refused it; empty where no server is there.
std::string WhyXFailed(const std::string &display, int error, int screen)
{
  const std::string server = "the X server of " + display;
  if (error == XCB_CONN_CLOSED_INVALID_SCREEN)
    return server + " has no screen " + std::to_string(screen);
  const std::string socket = LocalXSocket(display);
  const int refusal = platform::UnixSocketConnectError(socket);
  if (!Refusal(refusal))
    return {};
  return server + " refused the connection (" + socket + ": " + std::strerror(refusal) + ")";
}

// Connects to the X server of display as Qt's X platform would, keeping the
// connection where the server takes it. libxcb writes a server's refusal
// on the standard error, without a line's end: that is taken as its
// reason, and not shown.
TXServer AskXServer(const QByteArray &display)
{
  if (display.isEmpty())
    return {};
  const auto attempt = std::make_shared<TXAttempt>();
  platform::TStandardErrorCapture said;
  std::thread([attempt, name = display.toStdString()] {
    int named = 0;
    xcb_connection_t *connection = xcb_connect(name.c_str(), &named);  // never null: a failed one tells its error
    std::unique_lock<std::mutex> hold(attempt->lock);
    if (attempt->abandoned) {
      hold.unlock();
      xcb_disconnect(connection);
      return;
    }
    attempt->screen = named;
    attempt->connection = connection;
    attempt->done = true;
    attempt->ended.notify_one();
  }).detach();
  std::unique_lock<std::mutex> hold(attempt->lock);
  const bool ended = attempt->ended.wait_for(hold, X_ANSWER_TIME, [&] { return attempt->done; });
  attempt->abandoned = !ended;
  hold.unlock();
  const std::string reason = OneLine(said.Text());
  const std::string name = display.toStdString();
  if (!ended)
    return {TXServer::Silent, "the X server of " + name + " did not answer", {}};
  TDisplayHold connection(attempt->connection);
  const int error = xcb_connection_has_error(attempt->connection);
  if (error == 0)
    return {TXServer::Answers, {}, std::move(connection)};
  if (!reason.empty())
    return {TXServer::Fails, "the X server of " + name + " refused the connection (" + reason + ")", {}};
  return {TXServer::Fails, WhyXFailed(name, error, attempt->screen), {}};
}

}  // namespace

TDisplayHold &TDisplayHold::operator=(TDisplayHold &&other) noexcept
{
  if (this != &other) {
    Release();
    connection_ = other.connection_;
    other.connection_ = nullptr;
  }
  return *this;
}

void TDisplayHold::Release()
{
  if (connection_ != nullptr)
    xcb_disconnect(connection_);
  connection_ = nullptr;
}

TDisplayCheck CheckDisplay(int argc, const char *const *argv)
{
  const TQtChoice choice = QtChoice(argc, argv);
  const QStringList folders = PlatformFolders(choice.platformPath);
  std::string why;
  for (const QString &platform : choice.platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString name = platform.section(QLatin1Char(':'), 0, 0);
    if (!HasPlatformPlugin(name, folders))
      continue;
    if (name == QLatin1String("xcb")) {
      TXServer server = AskXServer(choice.display);
      if (server.outcome == TXServer::Answers)
        return {{}, std::move(server.hold)};
      if (server.outcome == TXServer::Silent)
        return {server.why, {}};
      if (why.empty())
        why = server.why;
    } else if (!name.startsWith(QLatin1String("wayland"))) {
      return {};
    } else if (std::string refused; WaylandAnswers(refused)) {
      return {};
    } else if (why.empty()) {
      why = refused;
    }
  }
  return {why.empty() ? "there is none" : why, {}};
}

bool WindowsCanOpen(const char *program, int argc, const char *const *argv, TDisplayHold &hold)
{
  TDisplayCheck check = CheckDisplay(argc, argv);
  if (check.why.empty()) {
    hold = std::move(check.hold);
    return true;
  }
  std::fprintf(stderr, "%s: the window needs a display, and %s; run it under xvfb-run -a.\n", program,
               check.why.c_str());
  return false;
}

}  // namespace qiv
