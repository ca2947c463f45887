#include "qiv/qivscope/window/filecommands.h"

#include <QAction>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>
#include <algorithm>

#include "common/files.h"
#include "common/system.h"
#include "platform/fsops.h"
#include "qiv/common/fileops.h"
#include "qiv/qivscope/config.h"
#include "qiv/qivscope/window/clipboard.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qtcommon/busywait.h"
#include "qiv/qtcommon/messagesink.h"
#include "qiv/qivscope/window/overwritedlg.h"
#include "qiv/qivscope/window/progressinfo.h"
#include "qiv/qivscope/window/qdirectoryextreeview.h"
#include "qiv/qivscope/window/qivform.h"
#include "qiv/qivscope/window/synccall.h"

namespace qiv {

namespace {

// True when path names an entry, a dangling link included. The file
// operations expand a name without an entry as a wildcard, so a vanished
// file named "*" must never reach them.
bool EntryExists(const std::string &path)
{
  platform::NodeInfo info;
  return platform::StatNode(path, false, info) == 0;
}

bool IsFolder(const std::string &path)
{
  platform::NodeInfo info;
  return platform::StatNode(path, true, info) == 0 && info.kind == platform::NodeKind::Directory;
}

// A FIFO, socket or device (a link not followed).
bool IsSpecial(const std::string &path)
{
  platform::NodeInfo info;
  return platform::StatNode(path, false, info) == 0 && info.kind == platform::NodeKind::Special;
}

QString Text(const std::string &s) { return QString::fromUtf8(s); }

}  // namespace

int OverwriteCallback(const std::string &name, bool afile, void *param)
{
  Q_UNUSED(afile);
  Assert(param != nullptr, "qivform", 773);
  TQivApp &form = *static_cast<TQivApp *>(param);
  if (form.OverwriteAnswer == 0) {
    const std::size_t slash = name.rfind('/');
    form.FileCommands->OverwriteDialog->LabelText->setText(
        Text(slash == std::string::npos ? name : name.substr(slash + 1)));
    form.OverwriteAnswer = MessageSink().ExecDialog(*form.FileCommands->OverwriteDialog);
  }
  switch (form.OverwriteAnswer) {
  case mrCancel:
  case mrNo:
    // Every later conflict of the command is answered No without asking.
    form.OverwriteAnswer = mrNo;
    return OVERWRITE_NO;
  case mrYes:
    form.OverwriteAnswer = 0;
    return OVERWRITE_YES;
  case mrYesToAll:
    return OVERWRITE_ALL;
  default:
    Assert(false, "qivform", 804);
    return OVERWRITE_NO;
  }
}

bool ErrorCallback(const std::string &s, int code, void *param)
{
  Q_UNUSED(s);
  Assert(param != nullptr, "qivform", 817);
  static_cast<TQivApp *>(param)->FileOpError = code;
  return true;
}

bool ErrorEraseCallback(const std::string &s, int code, void *param)
{
  Q_UNUSED(s);
  *static_cast<int *>(param) = code;
  return true;
}

std::vector<std::string> SplitParameters(std::string_view parameters)
{
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : parameters) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord)
        words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord)
    words.push_back(std::move(word));
  return words;
}

bool IsRefusedFolderName(const QString &name)
{
  return name.isEmpty() || name == "." || name == ".." || name.contains('/');
}

TFileCommands::TFileCommands(TQivApp &form) : form_(form)
{
  ProgressDialog = new TProgressDialog(&form);
  OverwriteDialog = new TOverwriteDialog(&form);
  connect(form.ActionCut, &QAction::triggered, this, &TFileCommands::ActionCutExecute);
  connect(form.ActionCopy, &QAction::triggered, this, &TFileCommands::ActionCopyExecute);
  connect(form.ActionPaste, &QAction::triggered, this, &TFileCommands::ActionPasteExecute);
  connect(form.ActionCopyToDirectory, &QAction::triggered, this, &TFileCommands::ActionCopyToDirectoryExecute);
  connect(form.ActionMoveToDirectory, &QAction::triggered, this, &TFileCommands::ActionMoveToDirectoryExecute);
  connect(form.ActionDelete, &QAction::triggered, this, &TFileCommands::ActionDeleteExecute);
  connect(form.ActionRename, &QAction::triggered, this, &TFileCommands::ActionRenameExecute);
  connect(form.ActionNewFolder, &QAction::triggered, this, &TFileCommands::ActionNewFolderExecute);
  connect(form.ActionOpen, &QAction::triggered, this, &TFileCommands::ActionOpenExecute);
  connect(form.ActionEdit, &QAction::triggered, this, &TFileCommands::ActionEditExecute);
  connect(form.MainFileExListView, &QAbstractItemView::doubleClicked, this, &TFileCommands::ActionOpenExecute);
  form.installEventFilter(this);
}

TFileCommands::~TFileCommands() { Stop(); }

std::vector<TFileCommands::TSelected> TFileCommands::SelectedItems() const
{
  // Only rows the list shows can be selected: rows a search hides are not
  // the user's choice and are never acted on.
  QModelIndexList rows = form_.MainFileExListView->selectionModel()->selectedRows(0);
  std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
  std::vector<TSelected> selected;
  selected.reserve(static_cast<std::size_t>(rows.size()));
  for (const QModelIndex &row : rows) {
    const TResourceItem &item = form_.FileList->Item(form_.FileListProxy->mapToSource(row).row());
    selected.push_back({item.PathName + item.FileName, item.FileName, item.PathName.str()});
  }
  return selected;
}

std::string TFileCommands::CurrentFolder() const
{
  return PathBytes(WideIncludeTrailingPathDelimiter(form_.DirectoryExTreeView->Directory()));
}

void TFileCommands::UpdateActions()
{
  const qsizetype count = form_.MainFileExListView->selectionModel()->selectedRows(0).size();
  const bool idle = !running_;
  for (QAction *some : {form_.ActionCut, form_.ActionCopy, form_.ActionCopyToDirectory,
                        form_.ActionMoveToDirectory, form_.ActionDelete})
    some->setEnabled(idle && count >= 1);
  form_.ActionPaste->setEnabled(idle && FileopClipboard != nullptr);
  form_.ActionRename->setEnabled(idle && count == 1);
  form_.ActionNewFolder->setEnabled(idle && count == 0 && !Configuration.FlatMode);
  form_.ActionOpen->setEnabled(count == 1);
  form_.ActionEdit->setEnabled(EditAllowed());
}

bool TFileCommands::EditAllowed() const
{
  const std::vector<TSelected> selected = SelectedItems();
  return selected.size() == 1 && AnsiFileExists(selected.front().path) && !Configuration.EditorApplication.empty();
}

// ---- Running a command --------------------------------------------------------

void TFileCommands::Run(std::function<void()> work, std::function<void()> finished)
{
  running_ = true;
  ++generation_;
  {
    std::lock_guard lock(enabledMutex_);
    stopping_ = false;
  }
  finished_ = std::move(finished);
  // The last command's channel may still be running a step further down
  // this thread's stack (a question left open while the window closed); it
  // goes once that step is done.
  if (channel_)
    channel_.release()->deleteLater();
  channel_ = std::make_unique<TSyncChannel>();
  ProgressDialog->Start();
  UpdateActions();
  thread_ = std::thread([this, work = std::move(work), generation = generation_] {
    work();
    // Dropped when the commands are gone meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
          if (generation == generation_)
            Finish();
        },
        Qt::QueuedConnection);
  });
}

void TFileCommands::Finish()
{
  if (!running_)
    return;
  if (thread_.joinable())
    thread_.join();
  ProgressDialog->Finish();
  running_ = false;
  if (finished_)
    finished_();
  finished_ = nullptr;
  UpdateActions();
}

void TFileCommands::Stop()
{
  if (!running_)
    return;
  {
    std::lock_guard lock(enabledMutex_);
    stopping_ = true;
  }
  enabledChanged_.notify_all();
  channel_->Close();
  Finish();
}

bool TFileCommands::Gui(const std::function<void()> &step) { return channel_->Call(step); }

bool TFileCommands::Ask(std::function<void()> step)
{
  // A stopped command stops waiting while its box may still be open, so
  // what the step sets lands in storage of its own.
  auto asked = std::make_shared<bool>(false);
  for (;;) {
    if (!Gui([this, asked, step] {
          if (form_.isEnabled()) {
            step();
            *asked = true;
          } else {
            std::lock_guard lock(enabledMutex_);
            enabled_ = false;
          }
        }))
      return false;
    if (*asked)
      return true;
    std::unique_lock lock(enabledMutex_);
    enabledChanged_.wait(lock, [this] { return enabled_ || stopping_; });
    if (stopping_)
      return false;
  }
}

bool TFileCommands::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == &form_ && event->type() == QEvent::EnabledChange && form_.isEnabled()) {
    {
      std::lock_guard lock(enabledMutex_);
      enabled_ = true;
    }
    enabledChanged_.notify_all();
  }
  return false;
}

void TFileCommands::ShowStatus(const QString &text)
{
  Gui([&] { ProgressDialog->SetStatus(text); });
}

bool TFileCommands::CopyOrMove(int optype, const std::string &src, const std::string &dst)
{
  if (!EntryExists(src)) {
    Ask([this, optype, src] { form_.DisplayStatusError(optype, Text(src), ERR_NOENT); });
    return true;
  }
  if (!Gui([&] { form_.FileOpError = 0; }))
    return true;
  // The questions and the error record belong to the GUI thread; a command
  // being stopped is answered No and stops at its next error.
  auto overwrite = [this](const std::string &name, bool afile, void *param) {
    auto answer = std::make_shared<int>(OVERWRITE_NO);
    return Ask([answer, name, afile, param] { *answer = OverwriteCallback(name, afile, param); }) ? *answer
                                                                                                  : OVERWRITE_NO;
  };
  // The name of the last error: the code shown is the last one too.
  std::string failed;
  auto error = [this, &failed](const std::string &s, int code, void *param) {
    bool goOn = false;
    failed = s;
    Gui([&] { goOn = ErrorCallback(s, code, param); });
    return goOn;
  };
  // The trailing '/' has the operations refuse a folder gone meanwhile,
  // which they would otherwise take for the name of a new file.
  const std::string into = dst.empty() || dst.back() != '/' ? dst + '/' : dst;
  const std::string folder = into.size() > 1 ? into.substr(0, into.size() - 1) : into;
  if (optype == OPERATION_COPY)
    ResourceCopy(src, into, overwrite, error, nullptr, &form_, true);
  else
    ResourceMove(src, into, overwrite, error, nullptr, &form_);
  int code = 0;
  if (!Gui([&] { code = form_.FileOpError; }) || code == 0)
    return true;
  if ((code == ERR_NOENT || code == ERR_DSTNOTDIR) && failed == folder) {
    Ask([this, optype, src, folder] {
      const TStatusError error = MissingFolderText(optype, Text(src), Text(folder));
      MessageSink().Critical(&form_, error.caption, error.text);
    });
    return false;
  }
  // Not supported: a FIFO, socket or device, as the source or in the
  // target's place, is named with why it was left.
  if (code == ERR_NOTSUP && IsSpecial(failed)) {
    Ask([this, optype, failed] {
      const TStatusError error = SpecialFileText(optype, Text(failed));
      MessageSink().Critical(&form_, error.caption, error.text);
    });
    return true;
  }
  // A file left out as temporary-shaped, a source another program changed,
  // and a file whose access list or property set the target cannot keep
  // are one item inside what was chosen: the message names it.
  const bool inside = code == ERR_TEMPNAME || code == ERR_CHANGED || code == ERR_NOACL ||
                      (code & ERR_PROPSETSTAYED) != 0;
  const std::string named = inside ? failed : src;
  Ask([this, optype, named, code] { form_.DisplayStatusError(optype, Text(named), code); });
  return true;
}

void TFileCommands::DeleteResource(const std::string &path)
{
  int code = EntryExists(path) ? 0 : ERR_NOENT;
  if (code == 0)
    ResourceErase(path, true, ErrorEraseCallback, &code, nullptr);
  if (code != 0)
    Ask([this, path, code] { form_.DisplayStatusError(OPERATION_ERASE, Text(path), code); });
}

// ---- Cut, copy and paste ------------------------------------------------------

void TFileCommands::FillClipboard(tfileop op)
{
  const std::vector<TSelected> selected = SelectedItems();
  if (selected.empty())
    return;
  FileopClipboard = std::make_unique<TClipboardList>();
  for (const TSelected &item : selected)
    FileopClipboard->Add({item.path, op});
  UpdateActions();
}

void TFileCommands::ActionCutExecute() { FillClipboard(op_move); }

void TFileCommands::ActionCopyExecute() { FillClipboard(op_copy); }

void TFileCommands::ActionPasteExecute()
{
  if (!FileopClipboard || running_)
    return;
  form_.OverwriteAnswer = 0;
  const std::vector<TFileopClip> entries = FileopClipboard->Items();
  const std::string destination = CurrentFolder();
  const bool moves = std::any_of(entries.begin(), entries.end(), [](const TFileopClip &c) { return c.op == op_move; });
  Run(
      [this, entries, destination] {
        for (const TFileopClip &entry : entries) {
          ShowStatus("Copying " + Text(entry.src));
          if (!CopyOrMove(entry.op == op_copy ? OPERATION_COPY : OPERATION_MOVE, entry.src, destination))
            break;
        }
      },
      [this, moves] {
        // The names of a move are gone from where they were; a list of
        // copies stays for further pastes.
        if (moves)
          FileopClipboard.reset();
        form_.OverwriteAnswer = 0;
      });
}

// ---- Copy and move to a folder ------------------------------------------------

void TFileCommands::CopyOrMoveToDirectory(bool move)
{
  if (running_)
    return;
  const std::vector<TSelected> selected = SelectedItems();
  const QString destination =
      MessageSink().SelectDirectory(&form_, move ? "Select move destinaiton" : "Select copy destinaiton");
  if (destination.isEmpty() || selected.empty())
    return;
  form_.OverwriteAnswer = 0;
  // The folder's name bytes as they are, also where they are not UTF-8.
  const std::string dst = PathBytes(destination);
  Run(
      [this, selected, dst, move] {
        for (const TSelected &item : selected) {
          ShowStatus((move ? "Moving " : "Copying ") + Text(item.path));
          if (!CopyOrMove(move ? OPERATION_MOVE : OPERATION_COPY, item.path, dst))
            break;
        }
      },
      [this] { form_.OverwriteAnswer = 0; });
}

void TFileCommands::ActionCopyToDirectoryExecute() { CopyOrMoveToDirectory(false); }

void TFileCommands::ActionMoveToDirectoryExecute() { CopyOrMoveToDirectory(true); }

// ---- Delete -------------------------------------------------------------------

void TFileCommands::ActionDeleteExecute()
{
  UpdateActions();
  const std::vector<TSelected> selected = SelectedItems();
  if (selected.empty() || running_)
    return;
  if (!MessageSink().Question(&form_, "Warning!", "Are you sure you want to delete the selected resources?"))
    return;
  Run(
      [this, selected] {
        for (const TSelected &item : selected) {
          ShowStatus("Deleting " + Text(item.path));
          DeleteResource(item.path);
        }
      },
      nullptr);
}

// ---- Rename and new folder ----------------------------------------------------

void TFileCommands::ActionRenameExecute()
{
  const std::vector<TSelected> selected = SelectedItems();
  if (selected.size() != 1 || running_)
    return;
  const TSelected item = selected.front();
  if (!EntryExists(item.path))
    return;
  QString answer = PathText(item.name);
  if (!MessageSink().InputQuery(&form_, "Rename", "Enter new name for resource", answer) ||
      PathBytes(answer) == item.name)
    return;
  // The rename runs here on the GUI thread; a wait for another program's
  // lock keeps the window painted and takes no input meanwhile.
  int result = ERR_OK;
  {
    TBusyWait wait;
    result = ResourceRename(item.path, item.folder + PathBytes(answer));
  }
  if (result == ERR_EXIST)
    MessageSink().Critical(&form_, "Error", "Resource " + Text(item.name) + " already exists.");
  else if (result != ERR_OK)
    MessageSink().Critical(&form_, "Error", "Error executing resource rename.");
}

void TFileCommands::ActionNewFolderExecute()
{
  if (running_)
    return;
  const std::string folder = CurrentFolder();
  QString name;
  // Cancelling the question is the user's way out, not an error.
  if (!MessageSink().InputQuery(&form_, "New folder", "Enter new name for resource", name))
    return;
  if (IsRefusedFolderName(name) || ResourceCreateDir(folder + PathBytes(name)) != ERR_OK)
    MessageSink().Critical(&form_, "Error", "Error creating folder.");
}

// ---- Open and edit ------------------------------------------------------------

void TFileCommands::ActionOpenExecute()
{
  const std::vector<TSelected> selected = SelectedItems();
  if (selected.size() != 1)
    return;
  const TSelected &item = selected.front();
  if (IsFolder(item.path)) {
    form_.SetActiveDirectory(PathText(item.path + '/'));
    return;
  }
  if (ResourceOpen(item.path) != ERR_OK)
    MessageSink().Critical(&form_, "Error", "Error executing file association for " + Text(item.path));
}

void TFileCommands::ActionEditExecute()
{
  if (!EditAllowed())
    return;
  // The file is one argument of its own, never part of a command line; an
  // absolute path never reads as an option.
  std::vector<std::string> args{SelectedItems().front().path};
  for (std::string &parameter : SplitParameters(Configuration.EditorParameters))
    args.push_back(std::move(parameter));
  if (exec_separate(Configuration.EditorApplication, args) != 0)
    MessageSink().Critical(&form_, "Error", "Error executing editor ");
}

}  // namespace qiv
