#include "filelib/metadata/storeio.h"

#include <cerrno>
#include <optional>

#include "common/dos.h"
#include "platform/folderlock.h"
#include "platform/fs.h"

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
  default:
    return {};
  }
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
  const int status = close(fdh, err);
  if (status != FILE_STATUS_OK)
    why = WriteErrorText(err);
  return status;
}

}  // namespace qiv
