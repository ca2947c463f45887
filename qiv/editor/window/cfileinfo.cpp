/*
 * Fills the file-information tree with caption and value rows: file-system facts first, then an
 * optional CRC-32 row, then what extract_getinfo identifies, picked by the file's major category.
 * The CRC runs on a TCrcJob thread, owned by the tree as a child named "crcjob". The worker posts
 * its finished text back through a queued call on the job. ClearTheView deletes the jobs before it
 * clears the rows, so a late CRC cannot reach a deleted row. FillTheView reads the access time
 * before anything opens the file, so that it can be set back afterwards.
 */
#include "qiv/editor/window/cfileinfo.h"

#include <QFile>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "common/dates.h"
#include "common/ffid.h"
#include "common/files.h"
#include "platform/fs.h"
#include "qiv/common/extract.h"
#include "qiv/editor/window/extdos.h"
#include "qiv/editor/window/filebase.h"
#include "qiv/qtcommon/messagesink.h"

namespace qiv {

namespace {

// The CRC-32 of one file, computed on its own thread. Deleting the job stops
// the computation at the next block and waits for the thread; the result
// reaches the row only while the job lives.
class TCrcJob : public QObject {
public:
  static constexpr const char *JOB_NAME = "crcjob";

  // atime, when given, is set back once the file has been read.
  TCrcJob(QTreeWidget *list, QTreeWidgetItem *row, std::string fname, std::optional<platform::FileTime> atime)
      : QObject(list), row_(row)
  {
    setObjectName(JOB_NAME);
    // The thread starts in the body, after row_ and stop_ are initialised, so Run never sees them
    // unset.
    thread_ = std::thread([this, fname = std::move(fname), atime] { Run(fname, atime); });
  }
  ~TCrcJob() override
  {
    // Setting stop_ before join makes the worker throw at its next block check, so the join waits
    // for at most one block rather than the whole file.
    stop_ = true;
    thread_.join();
  }

private:
  struct TStopped {};

  void Run(const std::string &fname, const std::optional<platform::FileTime> &atime)
  {
    uint32_t crc = 0;
    bool stopped = false;
    try {
      // Throwing from the progress callback is how the computation is cut short; TStopped exists
      // only to be caught here.
      FileCalculateCrc32(fname, [this] { if (stop_) throw TStopped{}; }, crc);
    } catch (const TStopped &) {
      stopped = true;
    }
    // The access time is set back even when stopped, because the file was still partly read.
    if (atime)
      (void)platform::SetAccessTime(fname, atime->sec, atime->nsec);
    if (stopped)
      return;
    // The CRC is shown as eight upper-case, zero-padded hex digits: 0x1a2b gives "00001A2B".
    const QString text = QString("%1").arg(crc, 8, 16, QChar('0')).toUpper();
    // row_ belongs to the GUI thread, so the text is set through a queued call run there. With the
    // job as context, Qt drops the call if the job is deleted first.
    QMetaObject::invokeMethod(this, [this, text] { row_->setText(1, text); }, Qt::QueuedConnection);
  }

  QTreeWidgetItem *row_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

QString FromUtf8(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

void AddRow(QTreeWidget *list, const QString &caption, const QString &value)
{
  new QTreeWidgetItem(list, QStringList{caption, value});
}

void AddRowIf(QTreeWidget *list, const char *caption, const std::string &value)
{
  if (!value.empty())
    AddRow(list, caption, FromUtf8(value));
}

QString Time(TDatetime t) { return QString::fromStdString(DateTimeToStrExt(t, true)); }

void AddFileSystemRows(QTreeWidget *list, const QString &Fname, const std::string &fname)
{
  TFileStats stats;
  GetFilestats(fname, stats);
  AddRow(list, "Filename", Fname);
  // A size of -1 or times of 0 or less count as unknown and leave out their rows; hard links show
  // only when there is more than one link.
  if (stats.size != -1)
    AddRow(list, "File size", QString::number(stats.size));
  if (stats.ctime > 0)
    AddRow(list, "Creation time", Time(stats.ctime));
  if (stats.mtime > 0)
    AddRow(list, "Modification time", Time(stats.mtime));
  if (stats.atime > 0)
    AddRow(list, "Last access time", Time(stats.atime));
  AddRowIf(list, "File owner", stats.owner);
  if (stats.nlink > 1)
    AddRow(list, "Hard links", QString::number(stats.nlink));
  AddRowIf(list, "Shell comment", stats.comment);
  AddRowIf(list, "Shell application", stats.association.appname);
}

void AddIdentificationRows(QTreeWidget *list, const tfileinfo &fileinfo)
{
  const auto &s = fileinfo.data_string;
  const std::string &ffid = s[FILE_FILEINFO_STRING_FFID_INDEX];
  AddRowIf(list, "File comment", s[FILE_FILEINFO_STRING_COMMENT_INDEX]);
  AddRowIf(list, "File Format ID", ffid);
  // The category is looked up only when there is a format ID to look it up by.
  if (!ffid.empty())
    AddRowIf(list, "File category", FileGetCategory("", ffid));
  AddRowIf(list, "File extensions", s[FILE_FILEINFO_STRING_FILEEXT_INDEX]);
  AddRowIf(list, "MIME Type", s[FILE_FILEINFO_STRING_MIME_INDEX]);
  AddRowIf(list, "Embedded file creation time", s[FILE_FILEINFO_STRING_CTIME_INDEX]);
  AddRowIf(list, "Embedded file modification time", s[FILE_FILEINFO_STRING_MTIME_INDEX]);
}

void AddImageRows(QTreeWidget *list, const std::string &resolution, const std::string &bpp,
                  const std::string &density, const char *densitysuffix)
{
  if (!resolution.empty())
    AddRow(list, "Image resolution", FromUtf8(resolution + (bpp.empty() ? "" : "x" + bpp + "bpp")));
  if (!density.empty())
    AddRow(list, "Image density", FromUtf8(density + densitysuffix));
}

void AddAudioRows(QTreeWidget *list, const std::string &frequency, const std::string &channels)
{
  AddRowIf(list, "Audio frequency (Hz)", frequency);
  AddRowIf(list, "Audio channels", channels);
}

// The technical rows of the file's class.
void AddClassRows(QTreeWidget *list, const tfileinfo &fileinfo)
{
  const int major = FileGetMajorCategory(fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX]);
  std::string a, b, c, d, e, f;
  // Each range of major category reads one alternative of fileinfo.data; if the variant holds a
  // different class, the file gets no technical rows.
  if (major >= 16 && major <= 19) {
    if (const auto *code = std::get_if<tcodeclass>(&fileinfo.data)) {
      GetCodeFileInfoAsString(*code, a, b, c, d, e);
      AddRowIf(list, "code size", a);
      AddRowIf(list, "bss size", b);
      AddRowIf(list, "data size", c);
    }
  } else if (major >= 32 && major <= 34) {
    if (const auto *audio = std::get_if<taudioclass>(&fileinfo.data)) {
      GetAudioFileInfoAsString(*audio, a, b, c);
      AddAudioRows(list, a, b);
      AddRowIf(list, "Bitrate (kbps)", c);
    }
  } else if (major >= 48 && major <= 51) {
    if (const auto *image = std::get_if<timageclass>(&fileinfo.data)) {
      GetImageFileInfoAsString(*image, true, a, b, c);
      AddImageRows(list, a, b, c, " dpi");
    }
  } else if (major >= 128 && major <= 130) {
    if (const auto *video = std::get_if<tvideoclass>(&fileinfo.data)) {
      // The outputs come in this order: audio frequency and channels, bitrate, then resolution,
      // bit depth and density. Video density is shown without the " dpi" suffix.
      GetVideoFileInfoAsString(*video, true, a, b, c, d, e, f);
      AddAudioRows(list, a, b);
      AddImageRows(list, d, e, f, "");
      AddRowIf(list, "Bitrate (kbps)", c);
    }
  }
}

// The longest captions ("Embedded file modification time") would be cut at
// the usual width of the first column; it grows to show them whole, taking
// the room from the values so that no sideways scrolling appears.
void FitCaptions(QTreeWidget *list)
{
  // sizeHintForColumn is protected in QTreeView but public in QAbstractItemView, so the cast makes
  // it callable while the virtual call still reaches the tree's own version.
  const int grow = static_cast<QAbstractItemView *>(list)->sizeHintForColumn(0) - list->columnWidth(0);
  if (grow <= 0)
    return;
  list->setColumnWidth(0, list->columnWidth(0) + grow);
  // For example, a hint of 260 with a width of 200 gives a grow of 60, so a 300-pixel value column
  // shrinks to 240; it is never set below 0.
  list->setColumnWidth(1, std::max(list->columnWidth(1) - grow, 0));
}

}  // namespace

void ClearTheView(QTreeWidget *list)
{
  // Only direct children named "crcjob" are deleted. Each destructor joins its thread, so this can
  // wait for a block to finish, and it must come before clear() while the rows still exist.
  qDeleteAll(list->findChildren<QObject *>(TCrcJob::JOB_NAME, Qt::FindDirectChildrenOnly));
  list->clear();
}

void FillTheView(QTreeWidget *list, const QString &Fname, tfileinfo &fileinfo, tmetadata &metadata,
                 bool calculatecrc, bool keepfiledates)
{
  // encodeName gives the local file-system encoding that the std::string file calls expect.
  const std::string fname = QFile::encodeName(Fname).toStdString();
  if (!FileExists(fname))
    return;
  // Taken before anything reads the file: the CRC, read while the chain
  // runs, leaves the access time as the whole open does.
  platform::FileTime atime;
  // If the access time cannot be read, the CRC job gets no time to set back.
  const bool keepatime = keepfiledates && platform::GetAccessTime(fname, atime) == 0;
  AddFileSystemRows(list, Fname, fname);
  if (calculatecrc) {
    auto *row = new QTreeWidgetItem(list, QStringList{CRC_ROW_CAPTION, CRC_PENDING_TEXT});
    // The tree owns the job as its QObject parent, so no pointer is kept; ClearTheView or the
    // tree's deletion ends it.
    new TCrcJob(list, row, fname, keepatime ? std::optional(atime) : std::nullopt);
  }
  const int status = extract_getinfo(fname, EXTRACT_OPTION_STANDARD, keepfiledates, metadata, fileinfo);
  if (status == FILE_STATUS_INCOMPLETE)
    MessageSink().Warning(list, "Warning", "Only partial metadata extraction could be done.");
  // A status below 1 stops here, leaving only the file-system rows and the CRC row; an incomplete
  // extraction that reaches 1 or more still adds its rows after the warning.
  if (status < 1)
    return;
  AddIdentificationRows(list, fileinfo);
  AddClassRows(list, fileinfo);
  // Fitting comes last because the width hint depends on every caption that was added.
  FitCaptions(list);
}

}  // namespace qiv
