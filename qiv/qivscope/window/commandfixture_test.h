// What the tests of the file commands and the search share: the recording
// message sink, a window on a folder of its own, and ways to select rows and
// wait for commands.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "qiv/qivscope/config.h"
#include "qiv/qivscope/window/filecommands.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qtcommon/qtfixtures_test.h"
#include "qiv/qivscope/window/qdirectoryextreeview.h"
#include "qiv/qivscope/window/qivform.h"

namespace qiv::commandfixture {

using qtfixtures::TRecordingSink;
using qtfixtures::WaitFor;

inline void WriteFile(const QString &path, const QByteArray &bytes)
{
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

inline QByteArray ReadFile(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The names of the files in folder, in byte order.
inline QStringList FilesIn(const QString &folder)
{
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  names.sort();
  return names;
}

// Fresh settings and trash per test, so no test touches the user's.
class CommandTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath("config"));
    ASSERT_TRUE(QDir(home.path()).mkpath("data"));
    ASSERT_TRUE(QDir(home.path()).mkpath("work"));
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    work = home.path() + "/work";
  }
  void TearDown() override
  {
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
  }

  // A folder under the work folder, made when missing.
  QString Folder(const QString &name)
  {
    QDir(work).mkpath(name);
    return work + "/" + name;
  }
  bool Completed(TQivApp &form)
  {
    return form.StatusPanels[STATUSBAR_THREAD_STATUS_IDX]->text() == "Extraction completed." &&
           form.FileListThread && form.FileListThread->Finished();
  }
  void ListFolder(TQivApp &form, const QString &path)
  {
    form.SetActiveDirectory(path);
    ASSERT_EQ(form.DirectoryExTreeView->Directory(), path);
    ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  }
  // The names of the rows the list shows, in list order.
  QStringList Shown(TQivApp &form)
  {
    QStringList names;
    for (int row = 0; row < form.FileListProxy->rowCount(); ++row)
      names << form.FileListProxy->index(row, 0).data().toString();
    return names;
  }
  // Selects exactly the shown rows with these names.
  void Select(TQivApp &form, const QStringList &names)
  {
    QItemSelectionModel *selection = form.MainFileExListView->selectionModel();
    selection->clearSelection();
    for (int row = 0; row < form.FileListProxy->rowCount(); ++row) {
      if (names.contains(form.FileListProxy->index(row, 0).data().toString()))
        selection->select(form.FileListProxy->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    ASSERT_EQ(selection->selectedRows().size(), names.size());
  }
  // Triggers action and waits until the command it started has ended.
  void RunCommand(TQivApp &form, QAction *action)
  {
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    action->trigger();
    ASSERT_TRUE(WaitFor([&] { return !form.FileCommands->Running(); }));
  }

  QTemporaryDir home;
  QString work;
  TRecordingSink sink;
};

}  // namespace qiv::commandfixture
