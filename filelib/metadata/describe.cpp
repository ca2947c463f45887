#include "filelib/metadata/describe.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/system.h"
#include "filelib/metadata/storeio.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/fsops.h"
#include "platform/replace.h"

namespace qiv {

namespace {

constexpr std::string_view ENTRY_ENDS("\r\n\x1a", 3);
constexpr std::string_view FORBIDDEN_BYTES("\x04\n\r\x1a", 4);

uint8_t UpAscii(char c)
{
  uint8_t b = static_cast<uint8_t>(c);
  return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 'a' + 'A') : b;
}

// A name that begins or ends with a double quote, or holds a blank, is
// written between double quotes: the reader then gives it back whole.
bool NeedsQuotes(std::string_view name)
{
  return name.find(' ') != std::string_view::npos || name.front() == '"' || name.back() == '"';
}

// Splits an entry into its name (quotes still on) and its description;
// false for an entry without a blank after the name, or whose leading quote
// is never closed.
bool SplitEntry(std::string_view entry, std::string &name, std::string &description)
{
  std::size_t sep;
  if (entry.front() == '"') {
    std::size_t close = entry.find('"', 1);
    if (close == std::string_view::npos)
      return false;
    sep = entry.find(' ', close + 1);
  } else {
    sep = entry.find(' ');
  }
  if (sep == std::string_view::npos)
    return false;
  name = entry.substr(0, sep);
  std::size_t text = entry.find_first_not_of(' ', sep);
  description = text == std::string_view::npos ? std::string() : std::string(entry.substr(text));
  return true;
}

// The quotes at the two ends of a name read from the file are not part of it.
void StripNameQuotes(std::string &name)
{
  if (!name.empty() && name.front() == '"')
    name.erase(0, 1);
  if (!name.empty() && name.back() == '"')
    name.pop_back();
}

// True when the line the writer makes of name gives name back to the reader.
bool NameReadsBack(const std::string &name)
{
  if (name.empty() || name.find_first_of(FORBIDDEN_BYTES) != std::string::npos)
    return false;
  std::string line = NeedsQuotes(name) ? '"' + name + "\" " : name + ' ';
  std::string read, description;
  if (!SplitEntry(line, read, description))
    return false;
  StripNameQuotes(read);
  return read == name;
}

// A name given to an operation: in double quotes it stands for the name
// inside them.
std::string GivenName(const std::string &name)
{
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
    return name.substr(1, name.size() - 2);
  return name;
}

// The lines of a stream from its start, read in large pieces: each line is
// its bytes up to the next CR, LF or 26, whatever their number, and the run
// of CR and LF bytes after them. The reading stops at a byte 26.
class TLineSource {
public:
  explicit TLineSource(TStream &S) : S_(S)
  {
    S_.Seek(0);
    left_ = std::max<int64_t>(S_.GetSize(), 0);
  }

  // The next line (content possibly empty), valid until the next call.
  // False at the end of the bytes or at a byte 26. Offsets are counted from
  // the line's start, which More may move.
  bool Next(std::string_view &content, std::string_view &end)
  {
    if ((pos_ == buf_.size() && !More()) || buf_[pos_] == CHR_EOF)
      return false;
    std::size_t stop = 0;
    for (;;) {
      std::size_t found = buf_.find_first_of(ENTRY_ENDS, pos_ + stop);
      stop = (found == std::string::npos ? buf_.size() : found) - pos_;
      if (found != std::string::npos || !More())
        break;
    }
    std::size_t after = stop;
    for (;;) {
      while (pos_ + after < buf_.size() && (buf_[pos_ + after] == '\r' || buf_[pos_ + after] == '\n'))
        ++after;
      if (pos_ + after < buf_.size() || !More())
        break;
    }
    content = std::string_view(buf_).substr(pos_, stop);
    end = std::string_view(buf_).substr(pos_ + stop, after - stop);
    pos_ += after;
    return true;
  }

  // After Next answered false: what follows the byte 26 it stopped at, or
  // none when it stopped at the end.
  std::optional<std::string> AfterEnd()
  {
    buf_.erase(0, pos_);
    pos_ = 0;
    if (buf_.empty())
      return std::nullopt;
    while (More())
      continue;
    return buf_.substr(1);
  }

  bool Failed() const { return S_.Status != stOk; }

private:
  static constexpr int64_t CHUNK = 65536;

  // Appends the next piece of the stream, dropping the bytes before the
  // current line; false when there is none.
  bool More()
  {
    if (left_ <= 0 || S_.Status != stOk)
      return false;
    buf_.erase(0, pos_);
    pos_ = 0;
    std::size_t take = static_cast<std::size_t>(std::min<int64_t>(left_, CHUNK));
    std::size_t have = buf_.size();
    buf_.resize(have + take);
    S_.Read(buf_.data() + have, take);
    left_ -= static_cast<int64_t>(take);
    if (S_.Status != stOk) {
      buf_.resize(have);
      return false;
    }
    return true;
  }

  TStream &S_;
  int64_t left_ = 0;
  std::string buf_;
  std::size_t pos_ = 0;
};

// True when line is exactly what the writer makes of the entry.
bool IsWrittenForm(std::string_view line, std::string_view name, std::string_view description)
{
  if (line.size() != EntryLineLength(name, description))
    return false;
  const bool quoted = NeedsQuotes(name);
  std::size_t p = quoted ? 1 : 0;
  if ((quoted && line.front() != '"') || line.substr(p, name.size()) != name)
    return false;
  p += name.size();
  if (quoted && line[p++] != '"')
    return false;
  return line[p] == ' ' && line.substr(p + 1) == description;
}

// The entry a line holds, read from its first DESC_BUFFER_SIZE bytes, or
// none. The line is kept in the entry when the writer's form of the entry
// would not give it back.
std::unique_ptr<TNames> EntryOf(std::string_view line, const std::function<void()> &invalidentry)
{
  if (line.empty())
    return nullptr;
  auto item = std::make_unique<TNames>();
  if (!SplitEntry(line.substr(0, DESC_BUFFER_SIZE), item->FileName, item->Description)) {
    if (invalidentry)
      invalidentry();
    return nullptr;
  }
  StripNameQuotes(item->FileName);
  if (item->FileName.empty())
    return nullptr;
  if (line.size() > DESC_BUFFER_SIZE || !IsWrittenForm(line, item->FileName, item->Description))
    item->Keep().Line = line;
  return item;
}

// The line end that ends an entry's line (CR LF, else one byte); what is
// left of the run is empty lines.
std::size_t EntryLineEnd(std::string_view end)
{
  if (end.substr(0, 2) == "\r\n")
    return 2;
  return std::min<std::size_t>(end.size(), 1);
}

void WriteBytes(TStream &S, std::string_view bytes) { S.Write(bytes.data(), bytes.size()); }

// The errno of a stream's failure as the system gave it, 0 for none (EIO
// where the system gave none).
int StreamErrno(const TStream &S)
{
  if (S.Status == stOk)
    return 0;
  return S.HostErrno != 0 ? S.HostErrno : EIO;
}

// The folder's description file: by its exact name, else the first
// case-insensitive match that is not a folder. Answers 0, or the error of
// the search that failed, so that whether the file exists is unknown;
// listed is false when that search was the folder's listing.
int LocateDescriptionFile(const std::string &DescPath, std::string &name, bool &exists, bool &listed)
{
  name = DESCRIPTION_FILE_NAME;
  exists = false;
  listed = true;
  std::unique_ptr<platform::DirSearch> search;
  int err = platform::FindFiles(DescPath + DESCRIPTION_FILE_NAME, search);
  if (err == 0)
    exists = true;
  if (err != ENOENT)
    return err;
  err = platform::FindFiles(DescPath + "DESCRIPT?ION", search);
  if (err == ENOENT)
    return 0;
  if (err != 0) {
    listed = false;
    return err;
  }
  platform::FileInfo info;
  while (search->Next(info)) {
    if (CompareNames(info.name, DESCRIPTION_FILE_NAME) == 0 &&
        (info.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
      name = info.name;
      exists = true;
      break;
    }
  }
  return 0;
}

}  // namespace

int CompareNames(std::string_view Name1, std::string_view Name2)
{
  std::size_t n = std::min(Name1.size(), Name2.size());
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t a = UpAscii(Name1[i]);
    uint8_t b = UpAscii(Name2[i]);
    if (a != b)
      return a < b ? -1 : 1;
  }
  return Name1.size() < Name2.size() ? -1 : Name1.size() > Name2.size() ? 1 : 0;
}

TTableRead ReadNameTable(TStream &S, TNameTable &NameTable, const std::function<void()> &invalidentry)
{
  TLineSource source(S);
  std::string_view line, end;
  std::vector<std::unique_ptr<TNames>> items;
  while (source.Next(line, end)) {
    std::unique_ptr<TNames> item = EntryOf(line, invalidentry);
    if (item) {
      end.remove_prefix(EntryLineEnd(end));
      if (!end.empty())
        item->Keep().Following = end;
      items.push_back(std::move(item));
      continue;
    }
    // Kept after the entry it follows, and still a line of its own there.
    std::string &kept = items.empty() ? NameTable.Leading : items.back()->Keep().Following;
    kept.append(line);
    kept.append(end.empty() && !line.empty() ? std::string_view("\r\n") : end);
  }
  NameTable.AfterEnd = source.AfterEnd();
  // Sorted first, so that the table takes even a large file in any order at
  // its end; lines of equal names stay in the file's order.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto &x, const auto &y) { return CompareNames(x->FileName, y->FileName) < 0; });
  const TNames *previous = nullptr;
  for (std::unique_ptr<TNames> &item : items) {
    // The first line of a name is written in the entry's own form (unless
    // that would not read back whole); a later one as it was.
    bool first = !previous || CompareNames(previous->FileName, item->FileName) != 0;
    if (first && item->Kept && item->Kept->Line.size() <= DESC_BUFFER_SIZE &&
        EntryLineLength(item->FileName, item->Description) <= DESC_BUFFER_SIZE)
      item->Kept->Line.clear();
    // A table that cannot hold every entry must never be written back.
    if (NameTable.Full())
      return TTableRead::Incomplete;
    previous = item.get();
    NameTable.AtInsert(NameTable.Count(), std::move(item));
  }
  return source.Failed() ? TTableRead::Incomplete : TTableRead::Whole;
}

void WriteNameTable(TStream &S, const TNameTable &NameTable)
{
  WriteBytes(S, NameTable.Leading);
  for (int32_t i = 0; i < NameTable.Count() && S.Status == stOk; ++i) {
    const TNames &item = *NameTable.At(i);
    if (!item.Line().empty()) {
      WriteBytes(S, item.Line());
    } else {
      bool quoted = NeedsQuotes(item.FileName);
      if (quoted)
        WriteBytes(S, "\"");
      WriteBytes(S, item.FileName);
      WriteBytes(S, quoted ? "\" " : " ");
      WriteBytes(S, item.Description);
    }
    WriteBytes(S, "\r\n");
    WriteBytes(S, item.Following());
  }
  if (NameTable.AfterEnd) {
    WriteBytes(S, std::string_view(&CHR_EOF, 1));
    WriteBytes(S, *NameTable.AfterEnd);
  }
}

std::string DescriptionEntryName(const std::string &FileName)
{
  if (FileName.size() >= 2 && FileName.front() == '"' && FileName.back() == '"')
    return '"' + FileName + '"';
  return FileName;
}

std::size_t EntryLineLength(std::string_view FileName, std::string_view Description)
{
  return FileName.size() + (NeedsQuotes(FileName) ? 2 : 0) + 1 + Description.size();
}

std::string CarriedDescription(const TNames &entry)
{
  std::string name, description;
  if (entry.Line().size() > DESC_BUFFER_SIZE && SplitEntry(entry.Line(), name, description))
    return description;
  return entry.Description;
}

bool FindProprietaryField(std::string_view Description, uint8_t id, std::size_t &pos, std::size_t &len)
{
  for (std::size_t sep = Description.find(CHR_SEP); sep != std::string_view::npos;
       sep = Description.find(CHR_SEP, sep + 1)) {
    if (sep + 1 < Description.size() && static_cast<uint8_t>(Description[sep + 1]) == id) {
      pos = sep + 2;
      std::size_t end = Description.find(CHR_SEP, pos);
      len = (end == std::string_view::npos ? Description.size() : end) - pos;
      return true;
    }
  }
  return false;
}

// ---- TDescription ----------------------------------------------------------

TDescription::TDescription(const std::string &FilePath, bool UseSpecialAttributes, bool RdOnly)
    : SpecialAttributes(UseSpecialAttributes), ReadOnly(RdOnly)
{
  DescPath = FilePath;
  if (!DescPath.empty() && DescPath.back() != '/')
    DescPath += '/';
  // The lock is taken before the file is read, so the whole
  // read-modify-write of a writable object is one step for other writers,
  // in this process and in every other. Where the folder cannot be locked
  // as NFS clients refuse it, the description file, as a writer finds it,
  // carries the lock.
  if (!ReadOnly)
    lock_.emplace(DescPath, [this] { return StandInPath(); });
  Load();
  // A file made after the lock looked for one carries the lock all the same.
  if (StreamInit)
    PrepareToStore();
}

TDescription::~TDescription()
{
  DropMadeFile();
}

void TDescription::Load()
{
  NameTable.FreeAll();
  NameTable.Leading.clear();
  NameTable.AfterEnd.reset();
  std::string name;
  bool listed = true;
  int err = LocateDescriptionFile(DescPath, name, StreamInit, listed);
  readWhole_ = err == 0;
  unlisted_ = listed ? 0 : err;
  DescriptionFilename = DescPath + name;
  ReadTable();
}

std::string TDescription::StandInPath() const
{
  std::string name;
  bool exists = false, listed = true;
  return LocateDescriptionFile(DescPath, name, exists, listed) == 0 ? DescPath + name : std::string();
}

void TDescription::PrepareToStore()
{
  if (!lock_ || !lock_->AwaitsStandIn())
    return;
  // A file whose access its caller gives is its writer's alone till then.
  madeFile_ = lock_->TakeStandIn(MadeFileAccess ? 0600 : 0666);
  // Nothing is stored yet: the file is read as it is now (another writer
  // may have made and written it first); one made here, empty, counts as
  // none, so that it is not written back empty.
  Load();
  StreamInit = StreamInit && !madeFile_;
}

void TDescription::DropMadeFile()
{
  platform::NodeInfo info;
  if (std::exchange(madeFile_, false) && platform::StatNode(DescriptionFilename, false, info) == 0 &&
      info.kind == platform::NodeKind::Regular && info.size == 0)
    std::remove(DescriptionFilename.c_str());
}

void TDescription::ReadTable()
{
  read_ = platform::FileAsRead{};
  if (!StreamInit)
    return;
  // The file is looked at through the descriptor it is read by.
  const int fd = platform::OpenFile(DescriptionFilename, platform::Access::Read);
  if (fd >= 0 && platform::LookAsRead(fd, read_) != 0) {
    platform::CloseFile(fd);
    readWhole_ = false;
    return;
  }
  TBufStream S(fd, DescriptionFilename, 8192);
  if (S.Status != stOk) {
    readWhole_ = false;
    return;
  }
  if (ReadNameTable(S, NameTable, {}) != TTableRead::Whole)
    readWhole_ = false;
}

void TDescription::Done()
{
  WriteErrno = 0;
  if (Modified && !ReadOnly && (StreamInit || NameTable.Count() > 0))
    WriteFile();
  Modified = false;
  DropMadeFile();
  if (lock_)
    lock_->Release();
}

void TDescription::WriteFile()
{
  std::string target;
  bool exists = false;
  // A file of another casing may be there, and would then be left beside a
  // second one; entries that were never read would be lost; without the
  // folder's lock another writer's entries could be; a link would carry the
  // rewrite into another file.
  if (unlisted_ != 0) {
    WriteFailed(unlisted_);
    return;
  }
  if (!readWhole_) {
    WriteFailed(EIO);
    return;
  }
  if (!lock_ || !lock_->Held()) {
    WriteFailed(lock_ && lock_->Error() != 0 ? lock_->Error() : EIO);
    return;
  }
  if (platform::ResolveLink(DescriptionFilename, target, exists) != 0 || target != DescriptionFilename) {
    WriteFailed(EACCES);
    return;
  }
  if (RemoveWhenEmpty && NameTable.Count() == 0 && NameTable.Leading.empty() && !NameTable.AfterEnd) {
    if (const int err = platform::RemoveFile(DescriptionFilename); err != 0 && err != ENOENT)
      WriteFailed(err);
    return;
  }
  // The new file of a caller that gives it its access gets it while it is
  // still its writer's alone and empty; where it replaces the empty file
  // made here to carry the lock, it takes nothing from that one.
  const bool given = MadeFileAccess && (!exists || madeFile_);
  platform::TempFile temp(DescriptionFilename, exists || given ? 0600 : 0666);
  if (temp.Descriptor() < 0) {
    WriteFailed(-temp.Descriptor());
    return;
  }
  if (given) {
    if (const int rc = MadeFileAccess(temp.Descriptor()); rc != 0) {
      temp.Remove();
      WriteFailed(-rc);
      return;
    }
  }
  int err = 0;
  {
    // The stream writes into the very file just made, whatever has its name.
    TBufStream out(platform::DuplicateFile(temp.Descriptor()), DescriptionFilename, 2048);
    if (out.Status == stOk) {
      WriteNameTable(out, NameTable);
      out.Close();
    }
    err = StreamErrno(out);
  }
  // Only the file as read is replaced: an entry another program put in it
  // meanwhile, without the folder's lock, fails the write and stays.
  if (err == 0)
    err = -temp.Place(std::string(), {}, given ? platform::UserAttributes::AllOfTemp : platform::UserAttributes::OfReplaced,
                      read_);
  if (err != 0) {
    temp.Remove();
    WriteFailed(err);
    return;
  }
  if (SpecialAttributes &&
      platform::SetAttributes(DescriptionFilename,
                              platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_SYSTEM) != 0)
    Error(err_io_error);
}

std::string_view TDescription::WriteFailureText() const
{
  if (WriteErrno != 0 && unlisted_ != 0)
    return FOLDER_NOT_LISTED_TEXT;
  if (WriteErrno == EWOULDBLOCK && lock_ && lock_->Error() == EWOULDBLOCK)
    return FOLDER_HELD_TEXT;
  return WriteErrorText(WriteErrno, DescriptionFilename);
}

void TDescription::WriteFailed(int err)
{
  WriteErrno = err;
  Error(err_io_error);
}

void TDescription::Display()
{
  for (int32_t i = 0; i < NameTable.Count(); ++i) {
    const TNames &item = *NameTable.At(i);
    std::string line = item.FileName + ' ' + item.Description + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

void TDescription::Error(TDescribeError) { Assert(false, "describe", 437); }

void TDescription::Warning(TDescribeWarning) { Assert(false, "describe", 443); }

bool TDescription::ValidateString(std::string &text, bool replace)
{
  bool clean = true;
  for (std::size_t i = text.find_first_of(FORBIDDEN_BYTES); i != std::string::npos;
       i = text.find_first_of(FORBIDDEN_BYTES, i + 1)) {
    clean = false;
    if (!replace)
      break;
    text[i] = ' ';
  }
  return clean;
}

int32_t TDescription::FindIndex(const std::string &Name)
{
  int32_t index = 0;
  if (!NameTable.Search(Name, index))
    return -1;
  for (; index < NameTable.Count() && CompareNames(NameTable.At(index)->FileName, Name) == 0; ++index) {
    const std::string &entry = NameTable.At(index)->FileName;
    if (entry == Name || !HeldByAnotherFile(entry, Name))
      return index;
  }
  return -1;
}

PNames TDescription::Find(const std::string &Name)
{
  int32_t index = FindIndex(Name);
  return index >= 0 ? NameTable.At(index) : nullptr;
}

bool TDescription::HeldByAnotherFile(const std::string &EntryName, const std::string &Name) const
{
  if (std::find(CountedFiles.begin(), CountedFiles.end(), EntryName) != CountedFiles.end())
    return true;
  // Same file: a file system that ignores case finds it by either name.
  platform::NodeInfo held, named;
  return EntryName.find('/') == std::string::npos &&
         platform::StatNode(DescPath + EntryName, false, held) == 0 &&
         (platform::StatNode(DescPath + Name, false, named) != 0 || named.dev != held.dev || named.ino != held.ino);
}

bool TDescription::ValidateName(const std::optional<std::string> &Name, std::string &name)
{
  if (Name)
    name = GivenName(*Name);
  if (!Name || !NameReadsBack(name)) {
    Warning(warn_describe_invalidfname);
    return false;
  }
  return true;
}

void TDescription::StoreEntry(int32_t index, const std::string &name, std::string Description, bool rename)
{
  PNames entry = index >= 0 ? NameTable.At(index) : nullptr;
  const std::string &stored = entry && !rename ? entry->FileName : name;
  if (entry && entry->FileName == stored && entry->Description == Description)
    return;
  if (EntryLineLength(stored, Description) > DESC_BUFFER_SIZE) {
    Warning(warn_describe_bufferoverflow);
    return;
  }
  if (entry) {
    entry->FileName = stored;
    entry->Description = std::move(Description);
    if (entry->Kept)
      entry->Kept->Line.clear();
    return;
  }
  InsertEntry(std::make_unique<TNames>(TNames{name, std::move(Description), nullptr}));
}

void TDescription::StoreLongEntry(int32_t index, const std::string &name, const std::string &Description)
{
  const std::string &stored = index >= 0 ? NameTable.At(index)->FileName : name;
  std::string line = (NeedsQuotes(stored) ? '"' + stored + "\" " : stored + ' ') + Description;
  // The line is kept whole; its entry is what the reader takes of it.
  std::unique_ptr<TNames> item = EntryOf(line, {});
  if (!item || item->FileName != stored) {
    Warning(warn_describe_bufferoverflow);
    return;
  }
  if (index < 0) {
    InsertEntry(std::move(item));
    return;
  }
  PNames entry = NameTable.At(index);
  entry->Description = std::move(item->Description);
  entry->Keep().Line = std::move(line);
}

void TDescription::InsertEntry(std::unique_ptr<TNames> item)
{
  if (NameTable.Full()) {
    Error(err_describe_nomemory);
    return;
  }
  int32_t index = 0;
  NameTable.Search(item->FileName, index);
  while (index < NameTable.Count() && CompareNames(NameTable.At(index)->FileName, item->FileName) == 0)
    ++index;
  NameTable.AtInsert(index, std::move(item));
}

bool TDescription::AcceptDescription(const std::optional<std::string> &Name,
                                     const std::optional<std::string> &DescStr, std::string &name)
{
  if (ReadOnly) {
    Warning(warn_read_only);
    return false;
  }
  if (!ValidateName(Name, name))
    return false;
  if (!DescStr) {
    Warning(warn_describe_invalidfname);
    return false;
  }
  Modified = true;
  if (DescStr->empty())
    return false;
  PrepareToStore();
  return true;
}

void TDescription::Describe(const std::optional<std::string> &Name, const std::optional<std::string> &DescStr)
{
  std::string name;
  if (!AcceptDescription(Name, DescStr, name))
    return;
  std::string text = *DescStr;
  if (!ValidateString(text, true))
    Warning(warn_describe_invalidentry);
  int32_t index = FindIndex(name);
  if (index >= 0) {
    const std::string &description = NameTable.At(index)->Description;
    std::size_t fields = description.find(CHR_SEP);
    if (fields != std::string::npos)
      text += description.substr(fields);
  }
  StoreEntry(index, name, std::move(text), false);
}

bool TDescription::AcceptRawDescription(const std::optional<std::string> &Name,
                                        const std::optional<std::string> &DescStr, std::string &name)
{
  if (!AcceptDescription(Name, DescStr, name))
    return false;
  // Byte 4 separates the fields; the others would end the line.
  if (DescStr->find_first_of(ENTRY_ENDS) != std::string::npos) {
    Warning(warn_describe_invalidfname);
    return false;
  }
  return true;
}

void TDescription::SetRawDescription(const std::optional<std::string> &Name,
                                     const std::optional<std::string> &DescStr)
{
  std::string name;
  if (AcceptRawDescription(Name, DescStr, name))
    StoreEntry(FindIndex(name), name, *DescStr, false);
}

void TDescription::SetCarriedDescription(const std::optional<std::string> &Name,
                                         const std::optional<std::string> &DescStr)
{
  std::string name;
  if (!AcceptRawDescription(Name, DescStr, name))
    return;
  int32_t index = FindIndex(name);
  PNames entry = index >= 0 ? NameTable.At(index) : nullptr;
  if (entry && CarriedDescription(*entry) == *DescStr)
    return;  // its line holds it already, and stays as it was
  if (EntryLineLength(entry ? entry->FileName : name, *DescStr) > DESC_BUFFER_SIZE) {
    StoreLongEntry(index, name, *DescStr);
    return;
  }
  // A long line whose first bytes read as this text is still replaced.
  if (entry && entry->Kept)
    entry->Kept->Line.clear();
  StoreEntry(index, name, *DescStr, false);
}

void TDescription::ProprietaryDescribe(uint8_t id, const std::optional<std::string> &FileName,
                                       const std::optional<std::string> &PropStr)
{
  if (ReadOnly) {
    Warning(warn_read_only);
    return;
  }
  Modified = true;
  std::string name;
  if (!ValidateName(FileName, name))
    return;
  // A tag that is a separator or a line end could not be read back.
  if (!PropStr || std::string_view(FORBIDDEN_BYTES).find(static_cast<char>(id)) != std::string_view::npos) {
    Warning(warn_describe_invalidfname);
    return;
  }
  if (PropStr->empty())
    return;
  PrepareToStore();
  std::string text = *PropStr;
  if (!ValidateString(text, true))
    Warning(warn_describe_invalidentry);
  int32_t index = FindIndex(name);
  if (index < 0) {
    StoreEntry(index, name, std::string(1, CHR_SEP) + static_cast<char>(id) + text, false);
    return;
  }
  std::string description = NameTable.At(index)->Description;
  std::size_t pos = 0, len = 0;
  if (FindProprietaryField(description, id, pos, len)) {
    StoreEntry(index, name, description.replace(pos, len, text), false);
  } else {
    description += CHR_SEP;
    description += static_cast<char>(id);
    StoreEntry(index, name, description + text, true);
  }
}

void TDescription::GetDescription(const std::optional<std::string> &FileName, std::string &Desc)
{
  GetRawDescription(FileName, Desc);
  std::size_t fields = Desc.find(CHR_SEP);
  if (fields != std::string::npos)
    Desc.resize(fields);
}

PNames TDescription::FindGiven(const std::optional<std::string> &FileName)
{
  std::string name = FileName.value_or(std::string());
  if (!FileName || !ValidateString(name, false)) {
    Warning(warn_describe_invalidfname);
    return nullptr;
  }
  return Find(GivenName(name));
}

void TDescription::GetRawDescription(const std::optional<std::string> &FileName, std::string &Desc)
{
  Desc.clear();
  if (PNames entry = FindGiven(FileName))
    Desc = entry->Description;
}

void TDescription::GetCarriedDescription(const std::optional<std::string> &FileName, std::string &Desc)
{
  Desc.clear();
  if (PNames entry = FindGiven(FileName))
    Desc = CarriedDescription(*entry);
}

void TDescription::GetProprietaryInfo(const std::optional<std::string> &FileName, uint8_t ID,
                                      std::string &Desc)
{
  std::string raw;
  GetRawDescription(FileName, raw);
  Desc.clear();
  std::size_t pos = 0, len = 0;
  if (FindProprietaryField(raw, ID, pos, len))
    Desc = raw.substr(pos, len);
}

void TDescription::DeleteEntry(const std::optional<std::string> &FileName)
{
  if (!FileName) {
    Warning(warn_describe_invalidfname);
    return;
  }
  const std::string name = GivenName(*FileName);
  for (int32_t index = FindIndex(name); index >= 0; index = FindIndex(name)) {
    std::string_view following = NameTable.At(index)->Following();
    if (!following.empty())
      (index > 0 ? NameTable.At(index - 1)->Keep().Following : NameTable.Leading).append(following);
    NameTable.AtFree(index);
    Modified = true;
  }
}

}  // namespace qiv
