/*
 * Builds and reads CF_HDROP blocks, and offers a name list through a reference-counted data object
 * that builds a fresh block on each GetData. It also reads file status as shell attributes and
 * forwards change notifications to a shell looked up at run time. Both block routines share one
 * layout: a 20-byte header whose first 32-bit field is the names' offset and whose field at byte
 * 16 is the wide flag.
 */
#include "platform/shellext.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/fs.h"

namespace qiv::platform {

const IID IID_IShellExtInit = MakeGUID("{000214E8-0000-0000-C000-000000000046}");
const IID IID_IShellPropSheetExt = MakeGUID("{000214E9-0000-0000-C000-000000000046}");
const IID IID_IColumnProvider = MakeGUID("{E8025004-1C42-11D2-BE2C-00A0C9A83DA1}");

namespace {

constexpr std::size_t DROPFILES_SIZE = 20;

std::uint32_t LE32(const std::uint8_t *p)
{
  // p[3] is widened first, since an int-promoted byte shifted by 24 could overflow into the sign
  // bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

HGLOBAL MakeDropFiles(const std::vector<std::string> &names)
{
  // The extra byte is the empty name that ends the list: {"/a"} gives 20 + 3 + 1 = 24.
  std::size_t size = DROPFILES_SIZE + 1;
  for (const std::string &name : names)
    size += name.size() + 1;
  HGLOBAL block = GlobalAlloc(GHND | GMEM_SHARE, size);
  if (!block)
    return nullptr;
  std::uint8_t *p = GlobalLock(block);
  p[0] = DROPFILES_SIZE;  // offset of the names; point, flags and wide flag stay 0
  std::size_t pos = DROPFILES_SIZE;
  for (const std::string &name : names) {
    std::memcpy(p + pos, name.data(), name.size());
    // The +1 skips each name's terminator, which is not written here: like the header fields, it
    // stays 0.
    pos += name.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

std::vector<std::string> DragQueryFiles(HGLOBAL drop)
{
  std::vector<std::string> names;
  const std::uint8_t *p = GlobalLock(drop);
  const std::size_t size = GlobalSize(drop);
  if (!p || size < DROPFILES_SIZE)
    return names;
  // An offset past the block's end gives no names, since both loops test pos against size first.
  const std::size_t start = LE32(p);
  const bool wide = LE32(p + 16) != 0;
  std::size_t pos = start;
  if (wide) {
    while (pos + 2 <= size) {
      std::u16string name;
      // Units are read only while two bytes remain, so a name whose terminator lies past the end
      // is dropped.
      while (pos + 2 <= size && (p[pos] | p[pos + 1]))
        name.push_back(static_cast<char16_t>(p[pos] | (p[pos + 1] << 8))), pos += 2;
      if (pos + 2 > size || name.empty())
        break;  // cut short, or the empty name that ends the list
      FileNameFromWide(name, names.emplace_back());
      pos += 2;
    }
  } else {
    while (pos < size) {
      const void *end = std::memchr(p + pos, 0, size - pos);
      // No zero before the end means the name is cut short, and an empty name ends the list.
      if (!end || end == p + pos)
        break;
      const std::size_t length = static_cast<const std::uint8_t *>(end) - (p + pos);
      names.emplace_back(reinterpret_cast<const char *>(p + pos), length);
      pos += length + 1;
    }
  }
  GlobalUnlock(drop);
  return names;
}

namespace {

class TSelectionDataObject final : public IDataObject {
public:
  explicit TSelectionDataObject(std::vector<std::string> names) : refs_(1), names_(std::move(names)) {}

  HRESULT QueryInterface(const IID &iid, void **object) override
  {
    if (!object)
      return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IDataObject) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IDataObject *>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.Increment(); }
  // The destructor is private, so the object is freed only here, when the count reaches 0.
  ULONG Release() override
  {
    const ULONG count = refs_.Decrement();
    if (count == 0)
      delete this;
    return count;
  }

  HRESULT GetData(const FORMATETC *formatetc, STGMEDIUM *medium) override
  {
    if (!formatetc || !medium)
      return E_INVALIDARG;
    *medium = STGMEDIUM{};
    if (QueryGetData(formatetc) != S_OK)
      return DV_E_FORMATETC;
    // Any exception from building the block becomes a null handle and is reported as
    // E_OUTOFMEMORY.
    try {
      medium->hGlobal = MakeDropFiles(names_);
    } catch (...) {
      medium->hGlobal = nullptr;
    }
    if (!medium->hGlobal)
      return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    return S_OK;
  }
  HRESULT GetDataHere(const FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
  HRESULT QueryGetData(const FORMATETC *f) override
  {
    if (!f)
      return E_INVALIDARG;
    // tymed is a bit mask, so a request allowing several media matches if TYMED_HGLOBAL is one of
    // them.
    return f->cfFormat == CF_HDROP && f->dwAspect == DVASPECT_CONTENT && (f->tymed & TYMED_HGLOBAL) ? S_OK
                                                                                                    : DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(const FORMATETC *, FORMATETC *) override { return DATA_S_SAMEFORMATETC; }
  HRESULT SetData(const FORMATETC *, STGMEDIUM *, bool) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC **result) override
  {
    if (result)
      *result = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DAdvise(const FORMATETC *, DWORD, IAdviseSink *, DWORD *) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA **result) override
  {
    if (result)
      *result = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }

private:
  ~TSelectionDataObject() = default;
  RefCount refs_;
  std::vector<std::string> names_;
};

}  // namespace

IDataObject *NewSelectionDataObject(const std::vector<std::string> &names)
{
  return new TSelectionDataObject(names);
}

bool GetFileAttributesEx(const std::string &path, WIN32_FILE_ATTRIBUTE_DATA &data)
{
  if (path.find('\0') != std::string::npos)
    return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return false;
  // linked comes from lstat before stat replaces st with the target's status; a dangling link
  // fails.
  data.linked = S_ISLNK(st.st_mode);
  if (data.linked && ::stat(path.c_str(), &st) != 0)
    return false;
  const std::size_t slash = path.rfind('/');
  const std::string_view base = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  data.dwFileAttributes = 0;
  if (S_ISDIR(st.st_mode))
    data.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
  // Dot names are hidden except "." and "..": ".config" is hidden, while a trailing slash leaves
  // an empty base that stays visible.
  if (base.size() > 1 && base[0] == '.' && base != "..")
    data.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
  if (data.dwFileAttributes == 0)
    data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  data.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
  data.modifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  data.changedNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  data.device = st.st_dev;
  data.inode = st.st_ino;
  data.links = st.st_nlink;
  return true;
}

void SHChangeNotify(long event, UINT, const std::string &path)
{
  using TNotify = void (*)(long, const char *);
  // Looked up by name in all loaded objects on each call; without that export, nothing happens.
  if (auto notify = reinterpret_cast<TNotify>(::dlsym(RTLD_DEFAULT, "QivShellChangeNotify")))
    notify(event, path.c_str());
}

}  // namespace qiv::platform
