// Shared pieces of the command tests: a message sink that records boxes and
// answers dialogs as a user would, a settings folder of the test's own, and
// files made by the programs users make them with.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "qiv/qivscope/config.h"
#include "qiv/qtcommon/messagesink.h"

namespace qiv::cmdfixtures {

class TRecordingSink : public TMessageSink {
public:
  struct Box {
    QString kind, caption, text;
  };
  std::vector<Box> boxes;
  std::function<int(QDialog &)> answer;
  TRecordingSink() { SetMessageSink(this); }
  ~TRecordingSink() override { SetMessageSink(nullptr); }
  void Information(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"information", caption, text});
  }
  void Critical(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"critical", caption, text});
  }
  int ExecDialog(QDialog &dialog) override { return answer ? answer(dialog) : QDialog::Rejected; }
  QStringList Texts() const
  {
    QStringList texts;
    for (const Box &box : boxes)
      texts << box.text;
    return texts;
  }
};

// Serves events until done() or the deadline; false on the deadline.
inline bool WaitFor(const std::function<bool()> &done, int milliseconds = 10000)
{
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(2);
  }
  return true;
}

inline bool OnPath(const char *tool) { return !QStandardPaths::findExecutable(tool).isEmpty(); }

// Runs a tool to its end; true when it exited with 0.
inline bool RunTool(const QString &tool, const QStringList &args)
{
  QProcess process;
  process.start(tool, args);
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

inline QByteArray ReadBytes(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A settings folder and a work folder of the test's own; the settings start
// from their defaults.
class CommandTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(settings.isValid());
    ASSERT_TRUE(folder.isValid());
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    Configuration = TConfiguration();
  }
  void TearDown() override
  {
    Configuration = TConfiguration();
    qunsetenv("XDG_CONFIG_HOME");
  }
  std::string Path(const char *name) const { return (folder.path() + '/' + name).toStdString(); }
  QString QPath(const char *name) const { return folder.path() + '/' + name; }

  QTemporaryDir settings;
  QTemporaryDir folder;
  TRecordingSink sink;
};

}  // namespace qiv::cmdfixtures
