#include "filelib/metadata/describe.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/system.h"
#include "platform/file.h"
#include "platform/fs.h"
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

// The bytes of a stream from its start, read in large pieces; at least one
// entry's worth of them lies ahead of the cursor whenever the stream has it.
class TEntrySource {
public:
  explicit TEntrySource(TStream &S) : S_(S)
  {
    S_.Seek(0);
    left_ = std::max<int64_t>(S_.GetSize(), 0);
  }

  // Bytes ahead of the cursor, after making count of them available when
  // the stream still has them.
  std::size_t Ahead(std::size_t count)
  {
    if (buf_.size() - pos_ < count && left_ > 0 && S_.Status == stOk) {
      buf_.erase(0, pos_);
      pos_ = 0;
      std::size_t take = static_cast<std::size_t>(std::min<int64_t>(left_, CHUNK));
      std::size_t have = buf_.size();
      buf_.resize(have + take);
      S_.Read(buf_.data() + have, take);
      left_ -= static_cast<int64_t>(take);
      if (S_.Status != stOk)
        buf_.resize(have);
    }
    return buf_.size() - pos_;
  }
  char Peek() const { return buf_[pos_]; }
  std::string_view View(std::size_t count) const { return std::string_view(buf_).substr(pos_, count); }
  void Skip(std::size_t count) { pos_ += count; }
  bool Failed() const { return S_.Status != stOk; }

private:
  static constexpr int64_t CHUNK = 65536;  // more than one entry

  TStream &S_;
  int64_t left_ = 0;
  std::string buf_;
  std::size_t pos_ = 0;
};

// Reads one entry: line ends are skipped, then at most DESC_BUFFER_SIZE
// bytes up to the next CR, LF or 26, which is left for the next call. False
// (an empty entry, the end of the reading) when only line ends are left, the
// first other byte is the last of the stream, or a 26 comes first.
bool ReadEntry(TEntrySource &source, std::string_view &entry)
{
  while (source.Ahead(1) > 0 && (source.Peek() == '\r' || source.Peek() == '\n'))
    source.Skip(1);
  if (source.Ahead(2) < 2)
    return false;
  entry = source.View(std::min(source.Ahead(DESC_BUFFER_SIZE), DESC_BUFFER_SIZE));
  entry = entry.substr(0, entry.find_first_of(ENTRY_ENDS));
  source.Skip(entry.size());
  return !entry.empty();
}

void WriteBytes(TStream &S, std::string_view bytes) { S.Write(bytes.data(), bytes.size()); }

// The errno of a stream's failure (its DOS-style code told back), 0 for none.
int StreamErrno(const TStream &S)
{
  if (S.Status == stOk)
    return 0;
  if (S.Status == stError && S.ErrorInfo == 112)
    return ENOSPC;
  if (S.Status == stError && S.ErrorInfo == 5)
    return EACCES;
  return EIO;
}

// The folder's description file: by its exact name, else the first
// case-insensitive match that is not a folder. False when the folder cannot
// be searched, so that whether the file exists is unknown.
bool LocateDescriptionFile(const std::string &DescPath, std::string &name, bool &exists)
{
  name = DESCRIPTION_FILE_NAME;
  exists = false;
  std::unique_ptr<platform::DirSearch> search;
  int err = platform::FindFiles(DescPath + DESCRIPTION_FILE_NAME, search);
  if (err == 0) {
    exists = true;
    return true;
  }
  if (err != ENOENT)
    return false;
  err = platform::FindFiles(DescPath + "DESCRIPT?ION", search);
  if (err == ENOENT)
    return true;
  if (err != 0)
    return false;
  platform::FileInfo info;
  while (search->Next(info)) {
    if (CompareNames(info.name, DESCRIPTION_FILE_NAME) == 0 &&
        (info.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
      name = info.name;
      exists = true;
      break;
    }
  }
  return true;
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
  TEntrySource source(S);
  std::string_view entry;
  std::vector<std::unique_ptr<TNames>> items;
  while (ReadEntry(source, entry)) {
    auto item = std::make_unique<TNames>();
    if (!SplitEntry(entry, item->FileName, item->Description)) {
      if (invalidentry)
        invalidentry();
      continue;
    }
    StripNameQuotes(item->FileName);
    if (!item->FileName.empty())
      items.push_back(std::move(item));
  }
  // Sorted first, so that the table takes even a large file in any order
  // at its end; of equal names the first in the file stays.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto &x, const auto &y) { return CompareNames(x->FileName, y->FileName) < 0; });
  std::string previous;
  for (std::unique_ptr<TNames> &item : items) {
    int32_t index = 0;
    bool repeated = !previous.empty() && CompareNames(previous, item->FileName) == 0;
    previous = item->FileName;
    if (repeated || NameTable.Search(item->FileName, index))
      continue;
    // A table that cannot hold every entry must never be written back.
    if (NameTable.Full())
      return TTableRead::Incomplete;
    NameTable.AtInsert(index, std::move(item));
  }
  return source.Failed() ? TTableRead::Incomplete : TTableRead::Whole;
}

void WriteNameTable(TStream &S, const TNameTable &NameTable)
{
  for (int32_t i = 0; i < NameTable.Count() && S.Status == stOk; ++i) {
    const TNames &item = *NameTable.At(i);
    bool quoted = NeedsQuotes(item.FileName);
    if (quoted)
      WriteBytes(S, "\"");
    WriteBytes(S, item.FileName);
    WriteBytes(S, quoted ? "\" " : " ");
    WriteBytes(S, item.Description);
    WriteBytes(S, "\r\n");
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
  // in this process and in every other.
  if (!ReadOnly)
    lock_.emplace(DescPath);
  std::string name;
  readWhole_ = LocateDescriptionFile(DescPath, name, StreamInit);
  DescriptionFilename = DescPath + name;
  ReadTable();
}

TDescription::~TDescription() = default;

void TDescription::ReadTable()
{
  if (!StreamInit)
    return;
  TBufStream S(DescriptionFilename, stOpenRead, 8192);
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
  if (lock_)
    lock_->Release();
}

void TDescription::WriteFile()
{
  std::string target;
  bool exists = false;
  // Entries that were never read would be lost; without the folder's lock
  // another writer's entries could be; a link would carry the rewrite into
  // another file.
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
  std::string temp;
  int fd = platform::CreateTempFile(DescriptionFilename, exists ? 0600 : 0666, temp);
  if (fd < 0) {
    WriteFailed(-fd);
    return;
  }
  int err = 0;
  {
    // The stream opens the very file just created, whatever happens to its name.
    TBufStream out(platform::DescriptorPath(fd), stOpen, 2048);
    platform::CloseFile(fd);
    if (out.Status == stOk) {
      WriteNameTable(out, NameTable);
      out.Close();
    }
    err = StreamErrno(out);
  }
  if (err == 0)
    err = -platform::ReplaceFile(temp, DescriptionFilename, std::string());
  if (err != 0) {
    std::remove(temp.c_str());
    WriteFailed(err);
    return;
  }
  if (SpecialAttributes &&
      platform::SetAttributes(DescriptionFilename,
                              platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_SYSTEM) != 0)
    Error(err_io_error);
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

PNames TDescription::Find(const std::string &Name)
{
  int32_t index = 0;
  return NameTable.Search(Name, index) ? NameTable.At(index) : nullptr;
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

void TDescription::StoreEntry(const std::string &name, std::string Description, bool rename)
{
  PNames entry = Find(name);
  const std::string &stored = entry && !rename ? entry->FileName : name;
  if (EntryLineLength(stored, Description) > DESC_BUFFER_SIZE) {
    Warning(warn_describe_bufferoverflow);
    return;
  }
  if (entry) {
    entry->FileName = stored;
    entry->Description = std::move(Description);
    return;
  }
  if (NameTable.Full()) {
    Error(err_describe_nomemory);
    return;
  }
  NameTable.Insert(std::make_unique<TNames>(TNames{name, std::move(Description)}));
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
  return !DescStr->empty();
}

void TDescription::Describe(const std::optional<std::string> &Name, const std::optional<std::string> &DescStr)
{
  std::string name;
  if (!AcceptDescription(Name, DescStr, name))
    return;
  std::string text = *DescStr;
  if (!ValidateString(text, true))
    Warning(warn_describe_invalidentry);
  if (PNames entry = Find(name)) {
    std::size_t fields = entry->Description.find(CHR_SEP);
    if (fields != std::string::npos)
      text += entry->Description.substr(fields);
  }
  StoreEntry(name, std::move(text), false);
}

void TDescription::SetRawDescription(const std::optional<std::string> &Name,
                                     const std::optional<std::string> &DescStr)
{
  std::string name;
  if (!AcceptDescription(Name, DescStr, name))
    return;
  // Byte 4 separates the fields; the others would end the line.
  if (DescStr->find_first_of(ENTRY_ENDS) != std::string::npos) {
    Warning(warn_describe_invalidfname);
    return;
  }
  StoreEntry(name, *DescStr, false);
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
  std::string text = *PropStr;
  if (!ValidateString(text, true))
    Warning(warn_describe_invalidentry);
  PNames entry = Find(name);
  if (!entry) {
    StoreEntry(name, std::string(1, CHR_SEP) + static_cast<char>(id) + text, false);
    return;
  }
  std::string description = entry->Description;
  std::size_t pos = 0, len = 0;
  if (FindProprietaryField(description, id, pos, len)) {
    StoreEntry(name, description.replace(pos, len, text), false);
  } else {
    description += CHR_SEP;
    description += static_cast<char>(id);
    StoreEntry(name, description + text, true);
  }
}

void TDescription::GetDescription(const std::optional<std::string> &FileName, std::string &Desc)
{
  GetRawDescription(FileName, Desc);
  std::size_t fields = Desc.find(CHR_SEP);
  if (fields != std::string::npos)
    Desc.resize(fields);
}

void TDescription::GetRawDescription(const std::optional<std::string> &FileName, std::string &Desc)
{
  Desc.clear();
  std::string name = FileName.value_or(std::string());
  if (!FileName || !ValidateString(name, false)) {
    Warning(warn_describe_invalidfname);
    return;
  }
  if (PNames entry = Find(GivenName(name)))
    Desc = entry->Description;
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
  int32_t index = 0;
  if (NameTable.Search(GivenName(*FileName), index)) {
    NameTable.AtFree(index);
    Modified = true;
  }
}

}  // namespace qiv
