#include "qiv/qivscope/window/reportcmds.h"
// The main window first: its folder watcher's name comparer shares its name
// with a routine of the description-file unit.
#include "qiv/qivscope/window/qivform.h"

#include <QFileDialog>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <thread>

#include "common/files.h"
#include "qiv/common/extract.h"
#include "qiv/common/propsave.h"
#include "qiv/qivscope/config.h"
#include "qiv/qivscope/window/background.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qivscope/window/listfileinfo.h"
#include "qiv/qivscope/window/optionsdlg.h"
#include "qiv/qtcommon/messagesink.h"
#include "qiv/qivscope/window/progressbardlg.h"
#include "qiv/qivscope/window/qdirectoryextreeview.h"

namespace qiv {

namespace {

// The progress window stays up at least this long before the first item, so
// that a short report does not merely flash it.
constexpr std::chrono::milliseconds PROGRESS_PAUSE{500};

// Shows position on the progress bar from a worker.
void PostProgress(QProgressBar *bar, int position)
{
  QMetaObject::invokeMethod(bar, [bar, position] { bar->setValue(position); }, Qt::QueuedConnection);
}

// The items the command works on, as rows of the list model: the selected
// ones, or with allWhenNone and nothing selected every item, in view order.
std::vector<int> Scope(const TQivApp &form, bool allWhenNone)
{
  std::vector<int> rows = SelectedRows(*form.MainFileExListView, *form.FileListProxy);
  if (!rows.empty() || !allWhenNone)
    return rows;
  for (int row = 0; row < form.FileListProxy->rowCount(); ++row)
    rows.push_back(form.FileListProxy->mapToSource(form.FileListProxy->index(row, 0)).row());
  return rows;
}

// One item as the report writers take it, copied out of the list so that
// the worker never reads the list.
struct TReportEntry {
  std::string PathName;
  std::string FullName;
  bool folder = false;
  bool skipped = false;  // hidden, system or temporary
  tfileinfo fileinfo;
  TCompactMetadata metadata;  // made a full record only while the writer takes it
};

TReportEntry EntryOf(const TResourceItem &item, TReportKind kind)
{
  TReportEntry entry;
  entry.PathName = item.PathName;
  entry.FullName = item.PathName + item.FileName;
  entry.folder = item.Attributes.contains(attr_directory);
  entry.skipped = item.Attributes.contains(attr_hidden) || item.Attributes.contains(attr_system) ||
                  item.Attributes.contains(attr_temporary);
  initfileinfo(entry.fileinfo);
  auto &strings = entry.fileinfo.data_string;
  strings[FILE_FILEINFO_STRING_FILENAME_INDEX] = item.FileName;
  strings[FILE_FILEINFO_STRING_FFID_INDEX] = item.ffid.str();
  strings[FILE_FILEINFO_STRING_COMMENT_INDEX] = item.FileComment.str();
  if (kind == TReportKind::CSV) {
    strings[FILE_FILEINFO_STRING_MIME_INDEX] = item.Mime.str();
    strings[FILE_FILEINFO_STRING_FILEEXT_INDEX] = item.FileExtensions.str();
  }
  entry.fileinfo.crc_info = item.Crc_info;
  entry.metadata = item.metadata;
  return entry;
}

// The checksum of a file listed without one; the list keeps none of it.
void ComputeCrc(TReportEntry &entry, bool keepFileDates)
{
  TDatetime atime = 0;
  const bool atimeRead = keepFileDates && GetFileATime(entry.FullName, atime) == 0;
  uint32_t crc = 0;
  if (FileCalculateCrc32(entry.FullName, {}, crc)) {
    entry.fileinfo.crc_info.crc = crc;
    entry.fileinfo.crc_info.valid = true;
  }
  if (atimeRead)
    (void)SetFileATime(entry.FullName, atime);
}

// Feeds the entries to the writer until it reports an error.
template <typename Writer>
void Walk(Writer &writer, std::vector<TReportEntry> &entries, bool checksums, bool keepFileDates,
          QProgressBar *bar)
{
  std::this_thread::sleep_for(PROGRESS_PAUSE);
  int count = 0;
  for (TReportEntry &entry : entries) {
    PostProgress(bar, count++);
    if (writer.error != cat_noerror)
      return;
    if (entry.skipped)
      continue;
    const tmetadata metadata = entry.metadata.Record();
    if (entry.folder) {
      writer.adddirectory(entry.PathName, &entry.fileinfo, &metadata);
      continue;
    }
    if (checksums && !entry.fileinfo.crc_info.valid)
      ComputeCrc(entry, keepFileDates);
    writer.addfile(entry.PathName, &entry.fileinfo, &metadata);
  }
}

// The report walk with one writer: the items go to the writer on a worker;
// the report is closed before its error is looked at, so that a failure to
// write it out is never taken for success.
template <typename Writer>
void RunReport(TQivApp &form, Writer &writer, TReportKind kind, const QString &title, const QString &errorText)
{
  const std::vector<int> rows = Scope(form, true);
  if (writer.error == cat_noerror && !rows.empty()) {
    std::vector<TReportEntry> entries;
    entries.reserve(rows.size());
    for (int row : rows)
      entries.push_back(EntryOf(form.FileList->Item(row), kind));
    form.StartProgressBar(title, static_cast<int>(entries.size()));
    const bool keepFileDates = Configuration.KeepFileDates;
    QProgressBar *bar = form.FormProgressBarDialog->ProgressBar;
    RunInBackground([&] { Walk(writer, entries, kind == TReportKind::SFV, keepFileDates, bar); });
    form.EndProgressBar();
  }
  writer.done();
  if (writer.error != cat_noerror)
    MessageSink().Information(&form, QString(), errorText);
}

// An import's findings for one item.
struct TImportItem {
  std::string path;
  TImported found;
};

// The list item of path, if it is still listed, takes the findings: the
// identified format and the entry as it now stands.
void TakeImported(TFileListModel &list, const TImportItem &one)
{
  const int row = list.FindPath(one.path);
  if (row < 0)
    return;
  TResourceItem item = list.Item(row);
  if (one.found.identified) {
    const auto &s = one.found.fileinfo.data_string;
    item.metadata = one.found.metadata;
    AssignText(item.Mime, s[FILE_FILEINFO_STRING_MIME_INDEX]);
    AssignText(item.FileComment, s[FILE_FILEINFO_STRING_COMMENT_INDEX]);
    AssignText(item.ffid, s[FILE_FILEINFO_STRING_FFID_INDEX]);
    AssignText(item.FileExtensions, s[FILE_FILEINFO_STRING_FILEEXT_INDEX]);
  }
  list.Replace(row, std::move(item));
}

// One box for the entries an import could not write, naming the first ten.
void SayFailedImports(TQivApp &form, QStringList failed)
{
  constexpr qsizetype SHOWN = 10;
  if (failed.isEmpty())
    return;
  const qsizetype more = failed.size() - SHOWN;
  if (more > 0) {
    failed.resize(SHOWN);
    failed << QString("(%1 more)").arg(more);
  }
  MessageSink().Critical(&form, "Error", failed.join('\n'));
}

// "description|patterns" as the file dialog's "description (patterns)".
QStringList NameFilters(const QString &Mask)
{
  const QStringList parts = Mask.split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    filters << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + patterns + ")");
  }
  return filters;
}

}  // namespace

std::vector<int> SelectedRows(const QTreeView &view, const TFileListProxy &proxy)
{
  std::vector<int> viewRows;
  for (const QModelIndex &index : view.selectionModel()->selectedRows())
    viewRows.push_back(index.row());
  std::sort(viewRows.begin(), viewRows.end());
  std::vector<int> rows;
  rows.reserve(viewRows.size());
  for (int row : viewRows)
    rows.push_back(proxy.mapToSource(proxy.index(row, 0)).row());
  return rows;
}

tmetadata_indexes CsvMetadataTerms(const std::string &text)
{
  tmetadata_indexes terms{};
  const std::vector<int> listed = ReportTermIndexes(text);
  std::copy_n(listed.begin(), std::min(listed.size(), terms.size()), terms.begin());
  return terms;
}

tfileinfo_indexes CsvFileinfoTerms()
{
  return {FILE_FILEINFO_STRING_COMMENT_INDEX, FILE_FILEINFO_STRING_MIME_INDEX, FILE_FILEINFO_STRING_FFID_INDEX,
          FILE_FILEINFO_STRING_FILEEXT_INDEX};
}

QString SelectOutputFile(QWidget *owner, const QString &Mask, const QString &DefaultFilename)
{
  QFileDialog dialog(owner);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(NameFilters(Mask));
  dialog.selectFile(DefaultFilename);
  if (MessageSink().ExecDialog(dialog) != QDialog::Accepted)
    return {};
  return dialog.selectedFiles().value(0);
}

void ExportReport(TQivApp &form, TReportKind kind)
{
  const std::string root = PathBytes(form.DirectoryExTreeView->Directory());
  const TConfiguration &c = Configuration;
  switch (kind) {
  case TReportKind::HTML: {
    TSimpleHTMLWriter writer("en", root, ResolveDataFile(c.CSSFilePath), c.ReportAbsolutePaths);
    RunReport(form, writer, kind, "Generating HTML listing...", "Error writing report. Access denied.");
    break;
  }
  case TReportKind::SFV: {
    TSFVFileWriter writer("en", root, c.ReportAbsolutePaths);
    RunReport(form, writer, kind, "Generating SFV listing...", "Error writing SFV. Access denied.");
    break;
  }
  case TReportKind::CSV: {
    const QString output = SelectOutputFile(&form, "CSV files (*.csv)|*.csv", "Report.csv");
    TCSVFileWriter writer(PathBytes(output), "en", root, c.ReportAbsolutePaths,
                          CsvMetadataTerms(c.ReportExportTerms), CsvFileinfoTerms());
    RunReport(form, writer, kind, "Generating CSV Report...", "Error writing report. Access denied.");
    break;
  }
  }
}

void ImportToQiv(TQivApp &form)
{
  const std::vector<int> rows = Scope(form, false);
  if (rows.empty())
    return;
  std::vector<TImportItem> found(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TResourceItem &item = form.FileList->Item(rows[i]);
    found[i].path = item.PathName + item.FileName;
  }
  {
    form.StartProgressBar("Import to QIV", static_cast<int>(found.size()));
    const bool keepFileDates = Configuration.KeepFileDates;
    QProgressBar *bar = form.FormProgressBarDialog->ProgressBar;
    RunInBackground([&] {
      int count = 0;
      for (TImportItem &one : found) {
        PostProgress(bar, count++);
        one.found = ImportToEntry(one.path, DEFAULT_EXTRACT_OPTIONS, keepFileDates);
      }
    });
    form.EndProgressBar();
  }
  QStringList failed;
  for (const TImportItem &one : found) {
    TakeImported(*form.FileList, one);
    if (!one.found.identified || one.found.stored)
      continue;
    // One box a file: why, where the fixed words do not tell it, follows.
    std::string text = "Error modifying " + one.path + " metadata database";
    if (!one.found.why.empty())
      text.append("\n").append(one.found.why);
    failed << QString::fromStdString(text);
  }
  SayFailedImports(form, failed);
}

}  // namespace qiv
