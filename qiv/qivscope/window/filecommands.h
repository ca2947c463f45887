// The explorer's commands that act on files: cut, copy and paste through the
// program's own list of names, copy and move to a chosen folder, delete,
// rename, new folder, open with the associated program and edit with the
// external editor of the settings.
//
// Copies, moves and deletes run on a thread of their own while the window
// stays responsive; the file being handled is shown in the progress window.
// Each command takes a snapshot of its items and its destination before it
// starts, so a listing or a watcher batch arriving meanwhile changes nothing
// it acts on. Questions and error boxes of a running command are shown in
// the GUI thread through synchronised calls. Names reach the file
// operations as absolute paths, which they take as they are: blanks and
// quotes in a name need no quoting. No command updates the list:
// the folder watcher reports what changed.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qiv/qivscope/window/clipboard.h"

namespace qiv {

class TOverwriteDialog;
class TProgressDialog;
class TQivApp;
class TSyncChannel;

// The overwrite question of a copy or move, asked through the overwrite
// dialog unless the command's earlier answer stands; param is the main
// window. GUI thread only.
int OverwriteCallback(const std::string &name, bool afile, void *param);
// Stores code as the main window's FileOpError and asks the operation to go
// on; param is the main window. GUI thread only.
bool ErrorCallback(const std::string &s, int code, void *param);
// Stores code into the int param points to and asks the erase to go on.
bool ErrorEraseCallback(const std::string &s, int code, void *param);

// The editor's parameters as separate arguments: words split at blanks; a
// part in double quotes keeps its blanks.
std::vector<std::string> SplitParameters(std::string_view parameters);

// A new folder's name that is refused before anything is created: empty, or
// naming a path rather than one folder ("/", ".", "..", any '/').
bool IsRefusedFolderName(const QString &name);

class TFileCommands : public QObject {
  Q_OBJECT

public:
  // Connects the window's file-command actions and the list's double click.
  explicit TFileCommands(TQivApp &form);
  // Stops a running command.
  ~TFileCommands() override;

  // True while a copy, move, paste or delete runs.
  bool Running() const { return running_; }
  // Ends a running command and waits for it: its remaining questions are
  // answered No, its next error stops it.
  void Stop();
  // The enabling rules of the file-command actions.
  void UpdateActions();

  TProgressDialog *ProgressDialog;
  TOverwriteDialog *OverwriteDialog;

public slots:
  void ActionCutExecute();
  void ActionCopyExecute();
  void ActionPasteExecute();
  void ActionCopyToDirectoryExecute();
  void ActionMoveToDirectoryExecute();
  void ActionDeleteExecute();
  void ActionRenameExecute();
  void ActionNewFolderExecute();
  void ActionOpenExecute();
  void ActionEditExecute();

private:
  // A selected item as it was when the command started.
  struct TSelected {
    std::string path;  // folder and name
    std::string name;
    std::string folder;  // ends in '/'
  };
  std::vector<TSelected> SelectedItems() const;
  std::string CurrentFolder() const;
  void FillClipboard(tfileop op);
  void CopyOrMoveToDirectory(bool move);

  // Runs work on the command thread; finished runs in the GUI thread after it.
  void Run(std::function<void()> work, std::function<void()> finished);
  void Finish();
  // From the command thread: runs step in the GUI thread; false (step not
  // run) once the command is being stopped.
  bool Gui(const std::function<void()> &step);
  // From the command thread: runs step, which shows a box, in the GUI thread
  // once the window takes input. A long pass elsewhere that disabled the
  // window would leave the box disabled and unanswerable; the command waits
  // until it is over. False (step not run) once the command is being
  // stopped.
  bool Ask(std::function<void()> step);
  // Wakes a command waiting to ask once the window takes input again.
  bool eventFilter(QObject *watched, QEvent *event) override;
  void ShowStatus(const QString &text);
  // One copy (OPERATION_COPY) or move (OPERATION_MOVE) of src into the
  // folder dst (ending in '/'), its failure shown in an error box. False
  // when dst is no folder (gone meanwhile): nothing was made, the box names
  // it, and the command goes no further.
  bool CopyOrMove(int optype, const std::string &src, const std::string &dst);
  void DeleteResource(const std::string &path);
  bool EditAllowed() const;

  TQivApp &form_;
  std::unique_ptr<TSyncChannel> channel_;
  std::thread thread_;
  std::function<void()> finished_;
  bool running_ = false;
  int generation_ = 0;
  std::mutex enabledMutex_;
  std::condition_variable enabledChanged_;
  bool enabled_ = true;    // the window took input again since a question found it disabled
  bool stopping_ = false;  // the command is being stopped  // counts commands, so a late end notice of one never ends the next
};

}  // namespace qiv
