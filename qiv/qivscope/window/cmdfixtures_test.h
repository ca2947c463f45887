// Shared pieces of the command tests: the recording message sink, a settings
// folder of the test's own, and files made by the programs users make them
// with.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "qiv/qivscope/config.h"
#include "qiv/qtcommon/qtfixtures_test.h"

namespace qiv::cmdfixtures {

using qtfixtures::TRecordingSink;
using qtfixtures::WaitFor;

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
