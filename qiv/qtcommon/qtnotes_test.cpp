#include "qiv/qtcommon/qtnotes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace qiv {
namespace {

// What the process writes on its standard error while it lives, kept in a
// file of folder.
class TStandardError {
public:
  explicit TStandardError(const QString &folder) : path_((folder + "/err").toStdString())
  {
    std::fflush(stderr);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_ = ::dup(2);
    if (file >= 0 && saved_ >= 0)
      ::dup2(file, 2);
    if (file >= 0)
      ::close(file);
  }
  ~TStandardError() { Restore(); }
  TStandardError(const TStandardError &) = delete;
  TStandardError &operator=(const TStandardError &) = delete;

  // What was written; the standard error is the process's own again.
  std::string Written()
  {
    Restore();
    QFile file(QString::fromStdString(path_));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(not written)");
  }

private:
  void Restore()
  {
    if (saved_ < 0)
      return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// Without XDG_RUNTIME_DIR, Qt's note that it chose the runtime folder itself
// is left out, and the folder is there for whoever asks for it; any other
// warning of Qt is still written. Without the filter the note is written:
// it is Qt's note, as Qt words it, that the filter leaves out.
TEST(QtNotes, TheRuntimeFolderNoteAloneIsLeftOut)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto take = [](const char *name) {
    const char *was = std::getenv(name);
    return was ? std::optional<std::string>(was) : std::nullopt;
  };
  const std::optional<std::string> saved = take("XDG_RUNTIME_DIR"), tmpdir = take("TMPDIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  // Qt makes the folder it defaults to in the temporary folder: this test's
  // own, so that none is left on the machine.
  ::setenv("TMPDIR", folder.path().toLocal8Bit().constData(), 1);
  QString runtime;
  // What Qt writes on the standard error while it tells the runtime
  // folder and warns of something else.
  const auto written = [&] {
    TStandardError err(folder.path());
    runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    qWarning("A warning of another kind");
    return err.Written();
  };
  const QtMessageHandler before = qInstallMessageHandler(nullptr);  // Qt's own
  const std::string unfiltered = written();
  qInstallMessageHandler(before);
  LeaveOutRuntimeFolderNote();
  LeaveOutRuntimeFolderNote();  // a second call changes nothing
  const std::string filtered = written();
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  if (tmpdir)
    ::setenv("TMPDIR", tmpdir->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_NE(unfiltered.find("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to "), std::string::npos)
      << "Qt no longer writes the note as the filter knows it: " << unfiltered;
  EXPECT_TRUE(runtime.startsWith(folder.path())) << runtime.toStdString();
  EXPECT_EQ(filtered.find("XDG_RUNTIME_DIR"), std::string::npos) << filtered;
  EXPECT_NE(filtered.find("A warning of another kind"), std::string::npos) << filtered;
}

}  // namespace
}  // namespace qiv
