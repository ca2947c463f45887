#include "filelib/files/family.h"

#include <memory>

#include "common/fileio.h"

namespace qiv {

namespace {

// The member that opened fdh, or nil when the handle cannot be routed. The
// handle is checked to be live before its handleridx is read.
const tfilehandlers *RoutedMember(tfamilymembers members, tdhandle fdh)
{
  if (fdh == nullptr || !FileIsValidHandle(fdh))
    return nullptr;
  const int32_t idx = fdh->handleridx;
  if (idx < 0 || static_cast<std::size_t>(idx) >= members.size())
    return nullptr;
  return &members[static_cast<std::size_t>(idx)];
}

}  // namespace

int family_init(tfamilymembers members)
{
  for (const tfilehandlers &member : members)
    member.init();
  return FILE_STATUS_OK;
}

int family_done(tfamilymembers members)
{
  for (const tfilehandlers &member : members)
    member.done();
  return FILE_STATUS_OK;
}

namespace {

// The first member, in table order, that the signature tests let through
// and whose handle accepted(member, handle) takes; every other handle is
// closed through the member that opened it.
template <class TAccept>
tdhandle FirstAccepting(tfamilymembers members, const std::string &fname, int fmode,
                        tfamilysignatures signatures, TAccept accepted)
{
  const std::shared_ptr<const fileio::SharedFile> shared =
      signatures.empty() ? nullptr : TSharedRead::Find(fname);
  const tfilehead head = shared ? tfilehead{{shared->head.get(), shared->headsize}, shared->size} : tfilehead{};
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (shared && i < signatures.size() && signatures[i] != nullptr && !signatures[i](head))
      continue;
    const tfilehandlers &member = members[i];
    tdhandle fdh = member.open(fname, fmode);
    if (fdh == nullptr)
      continue;
    fdh->handleridx = static_cast<int32_t>(i);
    if (accepted(member, fdh))
      return fdh;
    member.close(fdh);
  }
  return nullptr;
}

}  // namespace

tdhandle family_open(tfamilymembers members, const std::string &fname, int fmode,
                     tfamilysignatures signatures)
{
  return FirstAccepting(members, fname, fmode, signatures, [](const tfilehandlers &member, tdhandle fdh) {
    return member.readinfo(fdh, true) == FILE_STATUS_OK;
  });
}

tdhandle family_openread(tfamilymembers members, const std::string &fname, int fmode,
                         tfamilysignatures signatures, int &status)
{
  int full = FILE_STATUS_NOTTYPE;
  tdhandle fdh = FirstAccepting(members, fname, fmode, signatures, [&](const tfilehandlers &member, tdhandle h) {
    full = member.readinfo(h, false);
    if (full == FILE_STATUS_OK)
      return true;
    if (full == FILE_STATUS_NOTTYPE || member.readinfo(h, true) != FILE_STATUS_OK)
      return false;
    // Recognised, but the full read answered otherwise: read again, so that
    // the records are the full read's and not the quick one's.
    full = member.readinfo(h, false);
    return true;
  });
  if (fdh != nullptr)
    status = full;
  return fdh;
}

int family_readinfo(tfamilymembers members, tdhandle fdh)
{
  const tfilehandlers *member = RoutedMember(members, fdh);
  if (member == nullptr)
    return FILE_STATUS_INVALIDFD;
  return member->readinfo(fdh, false);
}

int family_close(tfamilymembers members, tdhandle fdh)
{
  const tfilehandlers *member = RoutedMember(members, fdh);
  if (member == nullptr)
    return FILE_STATUS_INVALIDFD;
  return member->close(fdh);
}

int family_getinfo(tfamilymembers members, tdhandle fdh, tfileinfo &info)
{
  if (fdh == nullptr)
    return FILE_STATUS_INVALIDFD;
  int result = FILE_STATUS_INVALIDFD;
  for (const tfilehandlers &member : members) {
    result = member.getinfo(fdh, info);
    if (result >= FILE_STATUS_OK)
      break;
  }
  return result;
}

int family_getmetadata(tfamilymembers members, tdhandle fdh, tmetadata &metadata)
{
  if (fdh == nullptr)
    return FILE_STATUS_INVALIDFD;
  int result = FILE_STATUS_INVALIDFD;
  for (const tfilehandlers &member : members) {
    result = member.getmetadata(fdh, metadata);
    if (result >= FILE_STATUS_OK)
      break;
  }
  return result;
}

}  // namespace qiv
