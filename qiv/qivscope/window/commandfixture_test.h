// What the tests of the file commands and the search share: a message sink
// that answers as a user would, a window on a folder of its own, and ways
// to select rows and wait for commands.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "qiv/qivscope/config.h"
#include "qiv/qivscope/window/filecommands.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qtcommon/messagesink.h"
#include "qiv/qivscope/window/qdirectoryextreeview.h"
#include "qiv/qivscope/window/qivform.h"

namespace qiv::commandfixture {

// Records every box and answers every question from what the test set.
class TAnsweringSink : public TMessageSink {
public:
  struct Box {
    QString kind, caption, text;
  };
  std::vector<Box> boxes;
  std::function<int(QDialog &)> dialog;
  bool questionAnswer = true;
  std::deque<std::optional<QString>> inputs;  // nullopt cancels the box
  std::vector<QString> inputProposals;
  QString directory;  // the folder chosen; empty cancels
  std::vector<QString> directoryCaptions;

  TAnsweringSink() { SetMessageSink(this); }
  ~TAnsweringSink() override { SetMessageSink(nullptr); }

  void Information(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"information", caption, text});
  }
  void Critical(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"critical", caption, text});
  }
  int ExecDialog(QDialog &d) override { return dialog ? dialog(d) : int(QDialog::Rejected); }
  bool Question(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"question", caption, text});
    return questionAnswer;
  }
  bool InputQuery(QWidget *, const QString &caption, const QString &prompt, QString &value) override
  {
    boxes.push_back({"input", caption, prompt});
    inputProposals.push_back(value);
    if (inputs.empty() || !inputs.front()) {
      if (!inputs.empty())
        inputs.pop_front();
      return false;
    }
    value = *inputs.front();
    inputs.pop_front();
    return true;
  }
  QString SelectDirectory(QWidget *, const QString &caption) override
  {
    directoryCaptions.push_back(caption);
    return directory;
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
  TAnsweringSink sink;
};

}  // namespace qiv::commandfixture
