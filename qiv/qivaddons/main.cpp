// qivshellhost: registers the shell extensions and drives them as the
// desktop shell would.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <set>
#include <string>

#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <QImageWriter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>

#include "platform/fs.h"
#include "platform/process.h"
#include "qiv/qivaddons/shellhost.h"
#include "qiv/qivaddons/shellpage.h"
#include "qiv/qtcommon/display.h"
#include "qiv/qtcommon/messagesink.h"
#include "qiv/qtcommon/qtnotes.h"
#include "qiv/qtcommon/qtthreads.h"

namespace {

// The messages of the pages: shown in boxes when a person drives the sheet,
// written to the standard error when a script does, and counted, so that an
// error an extension showed fails the command.
class THostSink : public qiv::TMessageSink {
public:
  explicit THostSink(bool scripted) : scripted_(scripted) { qiv::SetMessageSink(this); }
  ~THostSink() override { qiv::SetMessageSink(nullptr); }
  THostSink(const THostSink &) = delete;
  THostSink &operator=(const THostSink &) = delete;

  void Information(QWidget *parent, const QString &caption, const QString &text) override
  {
    if (!Print(text))
      TMessageSink::Information(parent, caption, text);
  }
  void Warning(QWidget *parent, const QString &caption, const QString &text) override
  {
    if (!Print(text))
      TMessageSink::Warning(parent, caption, text);
  }
  void Critical(QWidget *parent, const QString &caption, const QString &text) override
  {
    ++errors_;
    if (!Print(text))
      TMessageSink::Critical(parent, caption, text);
  }
  int Errors() const { return errors_; }

private:
  bool Print(const QString &text) const
  {
    if (scripted_)
      std::fprintf(stderr, "qivshellhost: %s\n", text.toUtf8().constData());
    return scripted_;
  }
  bool scripted_;
  int errors_ = 0;
};

// The commands the host takes, on out.
void PrintUsage(std::FILE *out)
{
  std::fputs("usage: qivshellhost register <library>\n"
             "       qivshellhost unregister <library>\n"
             "       qivshellhost columns [--threads N] <folder>\n"
             "       qivshellhost page <item>... [--set ID=TEXT]... [--print] [--screenshot PNG]\n"
             "                         [--ok | --apply | --cancel] [-display NAME]\n"
             "       qivshellhost --help\n"
             "--set, --print, --screenshot, --ok, --apply and --cancel script the page, which needs no display then.\n"
             "Without them the page shows the properties in a window, which needs a display.\n"
             "-display NAME names the X display of that window, as Qt's programs take it.\n"
             "The pages' messages to a script go to the standard error.\n"
             "It exits 1 when a page showed an error or its picture could not be saved.\n"
             "The page of several items shows empty fields and writes nothing: what is typed there is dropped.\n",
             out);
}

// A command line the host does not take: the usage goes to the standard
// error, and the command fails as a usage error.
int Usage()
{
  PrintUsage(stderr);
  return 2;
}

// Each name given that names nothing is said; false when there was one.
bool AllExist(const std::vector<std::string> &names)
{
  bool all = true;
  for (const std::string &name : names) {
    qiv::platform::FileInfo info;
    const int error = qiv::platform::StatFile(name, info);
    if (error == ENOENT || error == ENOTDIR) {
      std::fprintf(stderr, "qivshellhost: %s does not exist.\n", name.c_str());
      all = false;
    }
  }
  return all;
}

bool IsFolder(const std::string &name)
{
  qiv::platform::FileInfo info;
  return qiv::platform::StatFile(name, info) == 0 && (info.attributes & qiv::platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int RegisterCommand(const std::string &library, bool doRegister)
{
  qiv::shellhost::TShellHost host;
  std::string message;
  const qiv::platform::HRESULT hr = host.Register(library, doRegister, message);
  if (qiv::platform::FAILED(hr)) {
    std::fprintf(stderr, "qivshellhost: %s failed (0x%08X)%s%s\n",
                 doRegister ? "registration" : "unregistration", static_cast<unsigned>(hr),
                 message.empty() ? "" : ": ", message.c_str());
    return 1;
  }
  return 0;
}

int ColumnsCommand(int argc, char **argv)
{
  int threads = 1;
  std::string folder;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
      if (threads < 1 || threads > 64)
        return Usage();
    } else if (folder.empty()) {
      folder = argv[i];
    } else {
      return Usage();
    }
  }
  if (folder.empty())
    return Usage();
  if (!AllExist({folder}))
    return 1;
  if (!IsFolder(folder)) {
    std::fprintf(stderr, "qivshellhost: %s is not a folder; columns takes a folder.\n", folder.c_str());
    return 2;
  }
  qiv::shellhost::TShellHost host;
  qiv::shellhost::TColumnTable table;
  std::string message;
  if (!qiv::shellhost::ListColumns(host, folder, threads, table, message)) {
    std::fprintf(stderr, "qivshellhost: %s\n", message.c_str());
    return 1;
  }
  std::fputs(qiv::shellhost::FormatColumns(table).c_str(), stdout);
  return 0;
}

// What a script does with the open sheet, in this order: edits typed into
// controls, the controls' texts printed, a picture taken, a button pressed.
struct TPageScript {
  std::vector<std::pair<std::string, QString>> edits;  // a field's id as given, and its text
  bool print = false;
  QString screenshot;
  QString button;  // "ok", "apply" or "cancel"

  bool Empty() const { return edits.empty() && !print && screenshot.isEmpty() && button.isEmpty(); }
};

// The ids of the pages' fields: the edits a script types into and prints.
std::set<int> FieldIds(qiv::platform::TPropertySheet &sheet)
{
  std::set<int> ids;
  for (int p = 0; p < sheet.PageCount(); ++p)
    for (const int id : sheet.PageAt(p)->ControlIds()) {
      QWidget *control = sheet.PageAt(p)->Control(id);
      if (qobject_cast<QLineEdit *>(control) != nullptr || qobject_cast<QPlainTextEdit *>(control) != nullptr)
        ids.insert(id);
    }
  return ids;
}

// Whether each edit names a field of the pages; else the first that does
// not is said, with the fields there are, before anything is typed.
bool EditsNameFields(qiv::platform::TPropertySheet &sheet, const TPageScript &script)
{
  const std::set<int> ids = FieldIds(sheet);
  for (const auto &[id, text] : script.edits) {
    if (std::any_of(ids.begin(), ids.end(), [&](int field) { return std::to_string(field) == id; }))
      continue;
    std::string fields;
    for (auto field = ids.begin(); field != ids.end(); ++field)
      fields += (field == ids.begin() ? "" : std::next(field) == ids.end() ? " and " : ", ") + std::to_string(*field);
    std::fprintf(stderr, "qivshellhost: the page has no field \"%s\"; --set takes the fields %s.\n", id.c_str(),
                 fields.c_str());
    return false;
  }
  return true;
}

// Types text into the control id of every page; a control that takes less
// keeps what fits, and the user is told.
void TypeInto(qiv::platform::TPropertySheet &sheet, int id, const QString &text)
{
  for (int p = 0; p < sheet.PageCount(); ++p) {
    QWidget *control = sheet.PageAt(p)->Control(id);
    QString kept;
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
      edit->setText(text);
      kept = edit->text();
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
      memo->setPlainText(text);
      kept = memo->toPlainText();
    } else {
      continue;
    }
    if (kept != text)
      std::fprintf(stderr, "qivshellhost: the text for %d was cut to %lld bytes, as much as its field stores\n", id,
                   static_cast<long long>(kept.toUtf8().size()));
  }
}

void PrintControls(qiv::platform::TPropertySheet &sheet)
{
  for (int p = 0; p < sheet.PageCount(); ++p)
    for (const int id : sheet.PageAt(p)->ControlIds()) {
      QString text;
      QWidget *control = sheet.PageAt(p)->Control(id);
      if (auto *edit = qobject_cast<QLineEdit *>(control))
        text = edit->text();
      else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
        text = memo->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\\n"));
      else
        continue;
      std::printf("%d=%s\n", id, text.toUtf8().constData());
    }
}

// Saves a picture of the sheet as name, in the image format its ending
// names, replacing a file of that name only once the picture is written
// whole; false, with why said, where it could not be.
bool SavePicture(qiv::platform::TPropertySheet &sheet, const QString &name)
{
  const QByteArray format = QFileInfo(name).suffix().toLower().toLatin1();
  QString why;
  if (!QImageWriter::supportedImageFormats().contains(format)) {
    why = QStringLiteral("its name does not end in an image format, such as .png");
  } else {
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || !sheet.grab().save(&file, format.constData()) || !file.commit())
      why = file.errorString();
  }
  if (why.isEmpty())
    return true;
  std::fprintf(stderr, "qivshellhost: the picture could not be saved as %s: %s.\n", name.toLocal8Bit().constData(),
               why.toUtf8().constData());
  return false;
}

// Runs the script on the open sheet; false where a step could not be done.
bool RunScript(QApplication &app, qiv::platform::TPropertySheet &sheet, const TPageScript &script)
{
  sheet.show();
  app.processEvents();
  for (const auto &[id, text] : script.edits)
    TypeInto(sheet, std::stoi(id), text);
  app.processEvents();
  if (script.print)
    PrintControls(sheet);
  const bool saved = script.screenshot.isEmpty() || SavePicture(sheet, script.screenshot);
  if (script.button == "ok")
    sheet.OkButton()->click();
  else if (script.button == "apply")
    sheet.ApplyButton()->click();
  else if (script.button == "cancel")
    sheet.CancelButton()->click();
  app.processEvents();
  return saved;
}

// Where the page's window goes: the display the host was given with Qt's
// -display, as the window programs take it, checked as Qt would try it.
// A script needs no window on a screen: without a display (none named, or
// one whose server is not there, refuses the connection or does not
// answer) it runs on Qt's offscreen platform, unless a platform was asked
// for. False, with why said, where the page cannot be shown.
bool PlaceThePage(int &qtArgc, std::vector<char *> &qtArgv, const TPageScript &script, qiv::TDisplayHold &hold)
{
  qtArgc = static_cast<int>(qtArgv.size());
  qtArgv.push_back(nullptr);
  qiv::TDisplayCheck display = qiv::CheckDisplay(qtArgc, qtArgv.data());
  if (display.why.empty()) {
    hold = std::move(display.hold);
  } else if (script.Empty()) {
    std::fprintf(stderr,
                 "qivshellhost: the page's window needs a display, and %s; run it under xvfb-run -a, or script the "
                 "page with --print, --set and --ok, which need no display.\n",
                 display.why.c_str());
    return false;
  } else if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "qivshellhost: the page needs a display for the platforms QT_QPA_PLATFORM names, and %s.\n",
                 display.why.c_str());
    return false;
  } else {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  }
  return true;
}

int PageCommand(int argc, char **argv)
{
  std::vector<std::string> items;
  TPageScript script;
  std::vector<char *> qtArgv = {argv[0]};  // what Qt is given: the program and Qt's own arguments
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-display" || arg == "--display") {
      if (i + 1 == argc)
        return Usage();
      qtArgv.insert(qtArgv.end(), {argv[i], argv[i + 1]});
      ++i;
    } else if (arg == "--set" && i + 1 < argc) {
      const std::string edit = argv[++i];
      const std::size_t eq = edit.find('=');
      if (eq == std::string::npos)
        return Usage();
      script.edits.emplace_back(edit.substr(0, eq), QString::fromStdString(edit.substr(eq + 1)));
    } else if (arg == "--print") {
      script.print = true;
    } else if (arg == "--screenshot" && i + 1 < argc) {
      script.screenshot = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == "--ok" || arg == "--apply" || arg == "--cancel") {
      script.button = QString::fromStdString(arg.substr(2));
    } else if (arg.starts_with("--")) {
      return Usage();
    } else {
      items.push_back(arg);
    }
  }
  if (items.empty())
    return Usage();
  if (!AllExist(items))
    return 1;
  int qtArgc = 0;
  qiv::TDisplayHold display;
  if (!PlaceThePage(qtArgc, qtArgv, script, display))
    return 1;
  qiv::LeaveOutRuntimeFolderNote();
  QApplication app(qtArgc, qtArgv.data());
  display.Release();  // the application has its own connection now
  THostSink sink(!script.Empty());
  qiv::shellhost::TShellHost host;
  std::string message;
  bool done = true;
  {
    std::unique_ptr<qiv::platform::TPropertySheet> sheet = qiv::shellhost::OpenProperties(host, items, message);
    if (!sheet) {
      std::fprintf(stderr, "qivshellhost: %s\n", message.c_str());
      return 1;
    }
    if (!EditsNameFields(*sheet, script))
      return 2;
    if (script.Empty())
      sheet->exec();
    else
      done = RunScript(app, *sheet, script);
  }
  host.FreeUnusedLibraries();
  for (const std::string &event : qiv::shellhost::ChangeNotifications())
    std::printf("notify %s\n", event.c_str());
  return sink.Errors() == 0 && done ? 0 : 1;
}

int Command(int argc, char **argv)
{
  try {
    if (argc < 2)
      return Usage();
    const std::string command = argv[1];
    if (command == "--help" && argc == 2) {
      PrintUsage(stdout);
      return 0;
    }
    if ((command == "register" || command == "unregister") && argc == 3)
      return RegisterCommand(argv[2], command == "register");
    if (command == "columns")
      return ColumnsCommand(argc, argv);
    if (command == "page")
      return PageCommand(argc, argv);
    return Usage();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "qivshellhost: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char **argv)
{
  qiv::platform::IgnoreFileSizeLimitSignal();
  const qiv::TWaitForQtThreads qtThreads;  // goes after the page's application
  const int status = Command(argc, argv);
  // What a command printed is written out before it ends; output that could
  // not be written fails it.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "qivshellhost: the output could not be written: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}
