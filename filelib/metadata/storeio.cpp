#include "filelib/metadata/storeio.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "common/dos.h"
#include "filestreams/xmlutils.h"
#include "platform/folderlock.h"
#include "platform/fs.h"
#include "platform/replace.h"

namespace qiv {

std::unique_ptr<TMemoryStream> ReadWholeFile(const std::string &fname)
{
  TBufStream in(fname, stOpenRead, 8192);
  int64_t size = in.GetSize();
  if (in.Status != stOk || size < 0)
    return nullptr;
  auto out = std::make_unique<TMemoryStream>(size, 8192);
  if (out->Status != stOk)
    return nullptr;
  out->CopyFrom(in, size);
  if (in.Status != stOk || out->Status != stOk || out->GetSize() != size)
    return nullptr;
  out->Seek(0);
  return out;
}

bool ItemPresent(const std::string &path)
{
  platform::FileInfo info;
  return platform::StatFile(path, info) == 0;
}

std::string_view WriteErrorText(int err)
{
  switch (err) {
  case EACCES:
  case EPERM:
    return "Writing there is not permitted.";
  case EROFS:
    return "The file system is read-only.";
  case ENOSPC:
    return "The disk is full.";
  case EDQUOT:
    return "The disk quota is used up.";
  case EFBIG:
    return "The file would be larger than the file-size limit allows.";
  case ENOENT:
    return ITEM_GONE_TEXT;
  case ESTALE:
    return CHANGED_MEANWHILE_TEXT;
  case ENOTSUP:
    return ACCESS_NOT_KEPT_TEXT;
  case platform::GROUP_NOT_KEPT:
    return GROUP_NOT_KEPT_TEXT;
  default:
    return {};
  }
}

namespace {

// text, kept for the rest of the program: the reasons a store tells live as
// long as the program, and the texts naming a character, or a file and its
// group, are few.
std::string_view Kept(std::string text)
{
  static std::mutex lock;
  static std::set<std::string, std::less<>> texts;
  std::lock_guard<std::mutex> guard(lock);
  return *texts.insert(std::move(text)).first;
}

}  // namespace

std::string_view WriteErrorText(int err, const std::string &file)
{
  if (err != platform::GROUP_NOT_KEPT)
    return WriteErrorText(err);
  const std::string group = platform::FileGroup(file);
  if (group.empty())
    return GROUP_NOT_KEPT_TEXT;
  std::string dir, name, ext;
  FSplit(file, dir, name, ext);
  return Kept("The file " + name + ext + " belongs to the group \"" + group +
              "\": only a member of that group or an administrator can save it without changing its group, so it "
              "was left as it was.");
}

namespace {

// The first value of values that XML cannot carry.
template <typename Values>
std::optional<TXMLCharFault> FirstFault(const Values &values)
{
  for (const std::string &value : values)
    if (std::optional<TXMLCharFault> fault = FindCharXMLCannotCarry(value))
      return fault;
  return std::nullopt;
}

}  // namespace

std::string_view XMLRefusalText(const tmetadata &metadata, const tfileinfo &fileinfo)
{
  std::optional<TXMLCharFault> fault = FirstFault(metadata.data);
  for (const tlanguagearray *extra : {&metadata.title_extra, &metadata.description_extra,
                                      &metadata.shortdescription_extra, &metadata.eula_extra})
    if (!fault)
      fault = FirstFault(*extra);
  if (!fault)
    fault = FirstFault(fileinfo.data_string);
  if (!fault)
    return {};
  const std::string what = fault->utf8
                               ? "the character " + XMLCharFaultName(*fault) + ", which XML metadata cannot carry"
                               : XMLCharFaultName(*fault) + ", which is not UTF-8 text";
  return Kept("A value holds " + what + ": remove it and save again.");
}

std::string_view XMLStoredRefusalText(std::string_view xml)
{
  // Bytes that are not UTF-8 may be text in another encoding, which the
  // store reads as such: only a character is named.
  const std::optional<TXMLCharFault> fault = FindCharXMLCannotCarry(xml);
  if (!fault || !fault->utf8)
    return {};
  return Kept("The metadata stored there already holds the character " + XMLCharFaultName(*fault) +
              ", which XML cannot carry, so it was left as it was.");
}

std::string_view XMLStoredRefusalText(TStream &xml)
{
  xml.Seek(0);
  std::string text(static_cast<std::size_t>(std::max<int64_t>(xml.GetSize(), 0)), '\0');
  xml.Read(text.data(), text.size());
  return xml.Status == stOk ? XMLStoredRefusalText(text) : std::string_view();
}

int CloseForItem(tdhandle fdh, TItemCheck check, const TCloseTelling &close, std::string_view &why)
{
  why = {};
  std::optional<platform::FolderLock> lock;
  if (check == TItemCheck::MustExist && FileIsValidHandle(fdh) &&
      (fdh->fmode & (FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP)) != 0) {
    std::string folder, name, ext;
    FSplit(fdh->fname, folder, name, ext);
    lock.emplace(folder);
    if (!lock->Held() || !ItemPresent(fdh->fname)) {
      why = lock->Held() ? ITEM_GONE_TEXT : WriteErrorText(lock->Error());
      (void)file_close(fdh);
      return FILE_STATUS_UPDATE_DENIED;
    }
  }
  int err = 0;
  const int status = close(fdh, err, why);
  if (status != FILE_STATUS_OK && why.empty())
    why = WriteErrorText(err);
  return status;
}

}  // namespace qiv
