/*
 * Supplies dragged or copied files to the shell as a COM drag source and data object. Each request
 * builds a fresh zero-filled shared global block in the asked-for format: a CF_HDROP path list, a
 * shell ID list array, narrow or UTF-16 name maps, or a four-byte preferred drop effect.
 * TDropSource holds the offered FORMATETC list, the drag callbacks, the last feedback effect and
 * the drag image state. TDropFileSource registers its five formats when constructed and renders
 * them from Files and MappedNames. Clipboard cut and copy open the clipboard, let the subclass
 * place its data, then add the preferred drop effect. TEnumFormatEtc walks its own copy of the
 * format list.
 */
#include "qiv/qivscope/dropsource.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qiv::dropsource {

using namespace platform;

const TClipFormats &ClipFormats()
{
  // The names are registered once, on the first call, and every later call returns the same IDs.
  static const TClipFormats formats = [] {
    TClipFormats f;
    f.CF_FILECONTENTS = RegisterClipboardFormat("FileContents");
    f.CF_FILEGROUPDESCRIPTOR = RegisterClipboardFormat("FileGroupDescriptor");
    f.CF_IDLIST = RegisterClipboardFormat("Shell IDList Array");
    f.CF_PREFERREDDROPEFFECT = RegisterClipboardFormat("Preferred DropEffect");
    f.CF_URL = RegisterClipboardFormat("UniformResourceLocator");
    f.CF_FILENAMEMAP = RegisterClipboardFormat("FileNameMap");
    f.CF_FILENAMEMAPW = RegisterClipboardFormat("FileNameMapW");
    return f;
  }();
  return formats;
}

namespace {

void PutLE32(std::uint8_t *p, std::uint32_t value)
{
  // Lowest byte first, so 20 becomes the bytes 14 00 00 00.
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLE16(std::uint8_t *p, std::uint16_t value)
{
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

// A zero-filled shared block, or nullptr.
HGLOBAL NewBlock(std::size_t size)
{
  // The builders below never write terminators; the zero fill supplies every terminating zero byte
  // or unit.
  return GlobalAlloc(GMEM_SHARE | GHND, size);
}

constexpr std::uint32_t DROPFILES_HEADER_SIZE = 20;

// The file list of CF_HDROP: a header, then each path with its zero byte,
// then one more zero byte.
HGLOBAL MakeHDrop(const std::vector<std::string> &files)
{
  // For the files "a.txt" and "b" this gives 20 + 1 + 6 + 2 = 29 bytes: "a.txt" at 20–24, zeros at
  // 25, 27 and 28, and "b" at 26.
  std::size_t size = DROPFILES_HEADER_SIZE + 1;
  for (const std::string &file : files)
    size += file.size() + 1;
  HGLOBAL block = NewBlock(size);
  if (!block)
    return nullptr;
  std::uint8_t *p = GlobalLock(block);
  PutLE32(p, DROPFILES_HEADER_SIZE);  // offset of the list; point, flags and wide flag stay 0
  std::size_t pos = DROPFILES_HEADER_SIZE;
  for (const std::string &file : files) {
    std::memcpy(p + pos, file.data(), file.size());
    pos += file.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

// Names each with its zero byte, then one more.
HGLOBAL MakeNameMap(const std::vector<std::string> &names)
{
  // With no names the block is one zero byte, an empty list.
  std::size_t size = 1;
  for (const std::string &name : names)
    size += name.size() + 1;
  HGLOBAL block = NewBlock(size);
  if (!block)
    return nullptr;
  std::uint8_t *p = GlobalLock(block);
  std::size_t pos = 0;
  for (const std::string &name : names) {
    std::memcpy(p + pos, name.data(), name.size());
    pos += name.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

// Names in UTF-16LE each with its zero unit, then one more; bytes of a name
// that are not UTF-8 travel as lone surrogates, so the name comes back whole.
HGLOBAL MakeNameMapW(const std::vector<std::string> &names)
{
  std::vector<std::u16string> wide;
  wide.reserve(names.size());
  std::size_t units = 1;
  for (const std::string &name : names) {
    wide.push_back(WideFromFileName(name));
    units += wide.back().size() + 1;
  }
  // Each UTF-16 unit takes two bytes. The loop below skips over each terminator, which the zero
  // fill has already written.
  HGLOBAL block = NewBlock(units * 2);
  if (!block)
    return nullptr;
  std::uint8_t *p = GlobalLock(block);
  std::size_t pos = 0;
  for (const std::u16string &name : wide) {
    for (const char16_t unit : name) {
      PutLE16(p + pos, unit);
      pos += 2;
    }
    pos += 2;
  }
  GlobalUnlock(block);
  return block;
}

HGLOBAL MakeDropEffect(DWORD effect)
{
  HGLOBAL block = NewBlock(4);
  if (!block)
    return nullptr;
  PutLE32(GlobalLock(block), effect);
  GlobalUnlock(block);
  return block;
}

}  // namespace

// --- Item-ID lists ---

std::size_t GetSizeOfPidl(std::span<const std::uint8_t> pidl)
{
  std::size_t pos = 0;
  while (pos + 2 <= pidl.size()) {
    // Each item ID starts with its little-endian byte count, including these two bytes. A lone
    // 6-byte item followed by 00 00 returns 8. A list that runs past the span without a zero count
    // returns 0.
    const std::size_t cb = pidl[pos] | (pidl[pos + 1] << 8);
    if (cb == 0)
      return pos + 2;
    if (cb < 2)
      return 0;  // an item ID that cannot hold its own size would never end
    pos += cb;
  }
  return 0;
}

std::optional<ItemIDList> GetFullPIDLFromPath(const std::string &path)
{
  return DesktopParseDisplayName(WideFromFileName(path));
}

HGLOBAL ConvertFilesToShellIDListInHGlobal(const std::vector<std::string> &files)
{
  std::vector<ItemIDList> lists;
  lists.reserve(files.size());
  // The header holds the count and one offset for the parent plus one per file. With 2 files it is
  // 16 bytes, the parent's empty list sits at 16–17, and the first file's list starts at 18.
  const std::size_t headerSize = (files.size() + 2) * 4;
  std::size_t size = headerSize + 2;  // the desktop's empty list follows the offsets
  for (const std::string &file : files) {
    std::optional<ItemIDList> list = GetFullPIDLFromPath(file);
    // One path that cannot be parsed fails the whole format.
    if (!list)
      return nullptr;
    size += GetSizeOfPidl(*list);
    lists.push_back(std::move(*list));
  }
  // Offsets in the block are 32-bit, so a larger block could not be addressed.
  if (size > UINT32_MAX)
    return nullptr;
  HGLOBAL block = NewBlock(size);
  if (!block)
    return nullptr;
  std::uint8_t *p = GlobalLock(block);
  PutLE32(p, static_cast<std::uint32_t>(files.size()));
  std::size_t offset = headerSize;
  // The parent is the desktop, whose list is just the two zero bytes already left by the zero
  // fill.
  PutLE32(p + 4, static_cast<std::uint32_t>(offset));
  offset += 2;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    PutLE32(p + 8 + 4 * i, static_cast<std::uint32_t>(offset));
    const std::size_t listSize = GetSizeOfPidl(lists[i]);
    std::memcpy(p + offset, lists[i].data(), listSize);
    offset += listSize;
  }
  GlobalUnlock(block);
  return block;
}

// --- TDropSource ---

TDropSource::TDropSource(TDropClipboard *clipboard) : refs_(1), clipboard_(clipboard)
{
  // Forces format registration so the IDs exist before any format list or request uses them.
  ClipFormats();
}

HRESULT TDropSource::QueryInterface(const IID &iid, void **object)
{
  if (!object)
    return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDropSource)
    *object = static_cast<IDropSource *>(this);
  else if (iid == IID_IDataObject)
    *object = static_cast<IDataObject *>(this);
  else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG TDropSource::AddRef()
{
  return refs_.Increment();
}

ULONG TDropSource::Release()
{
  return refs_.Decrement();
}

HRESULT TDropSource::QueryContinueDrag(bool escapePressed, DWORD keyState)
{
  if (escapePressed)
    return DRAGDROP_S_CANCEL;
  // The drag goes on while either mouse button is held.
  if (keyState & (MK_LBUTTON | MK_RBUTTON))
    return S_OK;
  std::optional<TDragType> dragType;
  // The checking order makes copy win over move, and move over link, when Dragtypes allows more
  // than one.
  for (const TDragType t : {dtCopy, dtMove, dtLink})
    if (Dragtypes & DragTypeSet(t)) {
      dragType = t;
      break;
    }
  bool drop = dragType.has_value();
  // OnDrop may clear drop to turn the release into a cancel.
  if (drop && OnDrop)
    OnDrop(*this, *dragType, drop);
  return drop ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
}

HRESULT TDropSource::GiveFeedback(DWORD effect)
{
  // Kept for the preferred drop effect that TDropFileSource reports.
  feedbackEffect_ = effect;
  bool useDefaultCursors = true;
  if (OnFeedback)
    OnFeedback(*this, effect, useDefaultCursors);
  // A handler sets useDefaultCursors to false when it sets the cursor itself.
  return useDefaultCursors ? DRAGDROP_S_USEDEFAULTCURSORS : S_OK;
}

HRESULT TDropSource::GetData(const FORMATETC *formatetc, STGMEDIUM *medium)
{
  if (!formatetc || !medium)
    return E_INVALIDARG;
  try {
    // Exceptions are turned into HRESULTs here so none leaves through the COM interface.
    return DoGetData(*formatetc, *medium);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TDropSource::GetDataHere(const FORMATETC *, STGMEDIUM *)
{
  return E_NOTIMPL;
}

HRESULT TDropSource::QueryGetData(const FORMATETC *formatetc)
{
  if (!formatetc)
    return E_INVALIDARG;
  const bool offered = std::any_of(formats_.begin(), formats_.end(), [&](const FORMATETC &f) {
    // tymed is a bit mask, so one shared medium bit is enough. lindex and ptd are not compared.
    return f.cfFormat == formatetc->cfFormat && f.dwAspect == formatetc->dwAspect &&
           (f.tymed & formatetc->tymed) != 0;
  });
  return offered ? S_OK : E_FAIL;
}

HRESULT TDropSource::GetCanonicalFormatEtc(const FORMATETC *, FORMATETC *)
{
  return DATA_S_SAMEFORMATETC;
}

HRESULT TDropSource::SetData(const FORMATETC *, STGMEDIUM *, bool)
{
  return E_NOTIMPL;
}

HRESULT TDropSource::EnumFormatEtc(DWORD direction, IEnumFORMATETC **result)
{
  if (!result)
    return E_POINTER;
  *result = nullptr;
  if (direction == DATADIR_SET)
    return E_NOTIMPL;
  if (direction != DATADIR_GET)
    return E_INVALIDARG;
  try {
    // The enumerator gets its own copy of formats_, so formats added later do not reach it.
    auto *enumerator = new TEnumFormatEtc(formats_, 0);
    enumerator->AddRef();
    *result = enumerator;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT TDropSource::DAdvise(const FORMATETC *, DWORD, IAdviseSink *, DWORD *)
{
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TDropSource::DUnadvise(DWORD)
{
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TDropSource::EnumDAdvise(IEnumSTATDATA **result)
{
  if (result)
    *result = nullptr;
  return OLE_E_ADVISENOTSUPPORTED;
}

void TDropSource::AddFormatEtc(CLIPFORMAT cfFmt, DVTARGETDEVICE *ptd, DWORD dwAspect,
                               std::int32_t lindex, DWORD tymed)
{
  // Formats past MAXFORMATS are dropped without any error.
  if (formats_.size() >= MAXFORMATS)
    return;
  formats_.push_back(FORMATETC{cfFmt, ptd, dwAspect, lindex, tymed});
}

bool TDropSource::CutToClipboard()
{
  return InternalCutCopyToClipboard(DROPEFFECT_MOVE);
}

bool TDropSource::CopyToClipboard()
{
  return InternalCutCopyToClipboard(DROPEFFECT_COPY);
}

bool TDropSource::CutOrCopyToClipboard()
{
  // The base class has no data to place, so cut and copy through it fail.
  return false;
}

bool TDropSource::InternalCutCopyToClipboard(DWORD effect)
{
  if (!clipboard_ || !clipboard_->Open())
    return false;
  // The subclass places its own data first, while the clipboard is open. feedbackEffect_ is then
  // set before the GetData call because TDropFileSource reads it to build the effect block.
  bool result = CutOrCopyToClipboard();
  if (result) {
    feedbackEffect_ = effect;
    const FORMATETC request{ClipFormats().CF_PREFERREDDROPEFFECT, nullptr, DVASPECT_CONTENT, -1,
                            TYMED_HGLOBAL};
    STGMEDIUM medium;
    result = GetData(&request, &medium) == S_OK;
    if (result)
      clipboard_->SetData(request.cfFormat, medium.hGlobal);
  }
  // Once open, the clipboard is closed on both success and failure.
  clipboard_->Close();
  return result;
}

void TDropSource::SetImages(TDragImageList *images)
{
  images_ = images;
  imageIndex_ = 0;
  showImage_ = images != nullptr;
}

void TDropSource::SetImageIndex(int index)
{
  // A negative index, a missing list or an empty list hides the image. An index past the end is
  // ignored and the previous index stays.
  if (index < 0 || !images_ || images_->Count() == 0) {
    imageIndex_ = 0;
    showImage_ = false;
  } else if (index < images_->Count()) {
    imageIndex_ = index;
  }
}

void TDropSource::SetShowImage(bool show)
{
  showImage_ = show && images_ != nullptr;
}

void TDropSource::Notification(const TDragImageList *removed)
{
  // Only the list in use is forgotten; removing any other list changes nothing.
  if (removed && removed == images_) {
    images_ = nullptr;
    imageIndex_ = 0;
    showImage_ = false;
  }
}

// --- TDropFileSource ---

TDropFileSource::TDropFileSource(TDropClipboard *clipboard) : TDropSource(clipboard)
{
  const TClipFormats &cf = ClipFormats();
  // All five formats are offered as content in HGLOBAL.
  for (const CLIPFORMAT format : {CF_HDROP, cf.CF_IDLIST, cf.CF_PREFERREDDROPEFFECT,
                                  cf.CF_FILENAMEMAP, cf.CF_FILENAMEMAPW})
    AddFormatEtc(format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL);
}

HRESULT TDropFileSource::DoGetData(const FORMATETC &formatetc, STGMEDIUM &medium)
{
  // Cleared first so that every failure return leaves no stale handle in the caller's medium.
  medium = STGMEDIUM{};
  if (Files.empty())
    return E_UNEXPECTED;
  if (formatetc.dwAspect != DVASPECT_CONTENT || !(formatetc.tymed & TYMED_HGLOBAL))
    return DV_E_FORMATETC;
  const TClipFormats &cf = ClipFormats();
  const CLIPFORMAT format = formatetc.cfFormat;
  // Name maps are served only when there is exactly one mapped name per file. Otherwise their
  // requests fall through to the final DV_E_FORMATETC.
  const bool mapped = MappedNames.size() == Files.size();
  HGLOBAL block;
  if (format == CF_HDROP)
    block = MakeHDrop(Files);
  else if (mapped && format == cf.CF_FILENAMEMAP)
    block = MakeNameMap(MappedNames);
  else if (mapped && format == cf.CF_FILENAMEMAPW)
    block = MakeNameMapW(MappedNames);
  else if (format == cf.CF_IDLIST)
    block = ConvertFilesToShellIDListInHGlobal(Files);
  else if (format == cf.CF_PREFERREDDROPEFFECT)
    block = MakeDropEffect(FeedbackEffect());
  else
    return DV_E_FORMATETC;
  // A null block also comes from a path that fails to parse or an oversized ID list, and both are
  // reported as E_OUTOFMEMORY.
  if (!block)
    return E_OUTOFMEMORY;
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  return S_OK;
}

bool TDropFileSource::CutOrCopyToClipboard()
{
  if (Files.empty())
    return false;
  const FORMATETC request{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium;
  if (GetData(&request, &medium) != S_OK)
    return false;
  // Only the file list is placed here; InternalCutCopyToClipboard adds the preferred drop effect
  // after this returns.
  Clipboard()->SetData(CF_HDROP, medium.hGlobal);
  return true;
}

// --- TEnumFormatEtc ---

TEnumFormatEtc::TEnumFormatEtc(std::vector<FORMATETC> formats, std::size_t index)
    : formats_(std::move(formats)), index_(index)
{
}

HRESULT TEnumFormatEtc::QueryInterface(const IID &iid, void **object)
{
  if (!object)
    return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IEnumFORMATETC) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = static_cast<IEnumFORMATETC *>(this);
  AddRef();
  return S_OK;
}

ULONG TEnumFormatEtc::AddRef()
{
  return refs_.Increment();
}

ULONG TEnumFormatEtc::Release()
{
  // The enumerator deletes itself when its last reference is released.
  const ULONG count = refs_.Decrement();
  if (count == 0)
    delete this;
  return count;
}

HRESULT TEnumFormatEtc::Next(ULONG celt, FORMATETC *elt, ULONG *fetched)
{
  // A null elt is accepted only when nothing is asked for.
  if (!elt && celt > 0)
    return E_POINTER;
  ULONG copied = 0;
  while (copied < celt && index_ < formats_.size())
    elt[copied++] = formats_[index_++];
  if (fetched)
    *fetched = copied;
  // With 5 formats, index 3 and celt 4, two are copied and S_FALSE is returned.
  return copied == celt ? S_OK : S_FALSE;
}

HRESULT TEnumFormatEtc::Skip(ULONG celt)
{
  // Comparing what remains avoids overflow in index_ + celt; index_ never passes formats_.size().
  if (formats_.size() - index_ < celt) {
    index_ = formats_.size();
    return S_FALSE;
  }
  index_ += celt;
  return S_OK;
}

HRESULT TEnumFormatEtc::Reset()
{
  index_ = 0;
  return S_OK;
}

HRESULT TEnumFormatEtc::Clone(IEnumFORMATETC **result)
{
  if (!result)
    return E_POINTER;
  try {
    // The clone has its own copy of the list and resumes at the same position.
    auto *clone = new TEnumFormatEtc(formats_, index_);
    clone->AddRef();
    *result = clone;
    return S_OK;
  } catch (...) {
    *result = nullptr;
    return E_OUTOFMEMORY;
  }
}

}  // namespace qiv::dropsource
