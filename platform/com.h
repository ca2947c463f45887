// The small component-object layer the explorer's drag source and the shell
// extensions are written against: identities, result codes, interface
// reference counting, the data-transfer shapes (formats, storage media,
// global memory blocks, registered clipboard formats) and the interfaces the
// programs implement or call.
//
// Interfaces are C++ abstract classes: both sides of every call are built
// from this project, so no binary layout of another system is needed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv::platform {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using CLIPFORMAT = std::uint16_t;

// --- Identities ---

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  friend bool operator==(const GUID &, const GUID &) = default;
};
using IID = GUID;
using CLSID = GUID;

// Reads the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex
// digits in either case); false, with guid untouched, for any other text.
[[nodiscard]] bool GUIDFromString(std::string_view text, GUID &guid);
// The registry form, upper-case hex digits inside braces.
std::string GUIDToString(const GUID &guid);
// A GUID written as a constant in the registry form; stops the program when
// the text is malformed (a programming error in a constant).
GUID MakeGUID(std::string_view text);

// --- Result codes ---

constexpr HRESULT MakeHResult(std::uint32_t code) { return static_cast<HRESULT>(code); }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = MakeHResult(0x80040003);
constexpr HRESULT DV_E_FORMATETC = MakeHResult(0x80040064);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201);
constexpr HRESULT DATA_S_SAMEFORMATETC = MakeHResult(0x00040130);
constexpr HRESULT DRAGDROP_S_DROP = MakeHResult(0x00040100);
constexpr HRESULT DRAGDROP_S_CANCEL = MakeHResult(0x00040101);
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = MakeHResult(0x00040102);

// --- IUnknown and its reference count ---

class IUnknown {
public:
  // On success *object holds the interface, with a reference added.
  virtual HRESULT QueryInterface(const IID &iid, void **object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

protected:
  ~IUnknown() = default;  // objects go through Release, never delete
};

extern const IID IID_IUnknown;

// Makes the objects of one class.
class IClassFactory : public IUnknown {
public:
  // outer must be null: aggregation is not supported.
  virtual HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

protected:
  ~IClassFactory() = default;
};

class IPersist : public IUnknown {
public:
  virtual HRESULT GetClassID(CLSID *classID) = 0;

protected:
  ~IPersist() = default;
};

extern const IID IID_IClassFactory;
extern const IID IID_IPersist;

// The interlocked count behind AddRef and Release.
class RefCount {
public:
  explicit RefCount(ULONG initial = 0) : count_(initial) {}
  ULONG Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // A count already at 0 stays 0 (an unbalanced Release is not wrapped round).
  ULONG Decrement();
  ULONG Value() const { return count_.load(std::memory_order_acquire); }

private:
  std::atomic<ULONG> count_;
};

// --- Global memory blocks ---

// A block of bytes whose handle passes between a data object, its consumer and
// the clipboard; the last holder frees it.
struct GlobalMemoryBlock;
using HGLOBAL = GlobalMemoryBlock *;

constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;
constexpr std::uint32_t GMEM_SHARE = 0x2000;
constexpr std::uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A zero-filled block of size bytes (every block is zero-filled, whatever the
// flags); nullptr when the memory is not there.
[[nodiscard]] HGLOBAL GlobalAlloc(std::uint32_t flags, std::size_t size);
// The block's bytes (nullptr for a null handle).
std::uint8_t *GlobalLock(HGLOBAL block);
void GlobalUnlock(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
// Frees the block; a null handle is ignored. Always nullptr.
HGLOBAL GlobalFree(HGLOBAL block);

// --- Clipboard formats ---

constexpr CLIPFORMAT CF_TEXT = 1;
constexpr CLIPFORMAT CF_HDROP = 15;

// The code of a named format, the same for the same name (compared without
// regard to ASCII case) for the life of the process; registered names get
// codes from 0xC000 on. 0 for an empty name.
CLIPFORMAT RegisterClipboardFormat(std::string_view name);
// The name a registered code stands for, empty for any other code.
std::string GetClipboardFormatName(CLIPFORMAT format);

// --- Data transfer ---

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_FILE = 2;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD DATADIR_GET = 1;
constexpr DWORD DATADIR_SET = 2;

constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;

// Key and button state bits of a drag.
constexpr DWORD MK_LBUTTON = 0x0001;
constexpr DWORD MK_RBUTTON = 0x0002;
constexpr DWORD MK_SHIFT = 0x0004;
constexpr DWORD MK_CONTROL = 0x0008;
constexpr DWORD MK_MBUTTON = 0x0010;

struct DVTARGETDEVICE;  // rendering device; the programs always pass none
class IAdviseSink;      // advise connections are not supported here
class IEnumSTATDATA;

struct FORMATETC {
  CLIPFORMAT cfFormat = 0;
  DVTARGETDEVICE *ptd = nullptr;
  DWORD dwAspect = 0;
  std::int32_t lindex = -1;
  DWORD tymed = TYMED_NULL;
};

struct STGMEDIUM {
  DWORD tymed = TYMED_NULL;
  HGLOBAL hGlobal = nullptr;
  IUnknown *pUnkForRelease = nullptr;
};

// Frees what the medium holds (or releases its release object instead) and
// empties it.
void ReleaseStgMedium(STGMEDIUM &medium);

class IEnumFORMATETC : public IUnknown {
public:
  virtual HRESULT Next(ULONG celt, FORMATETC *elt, ULONG *fetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC **result) = 0;

protected:
  ~IEnumFORMATETC() = default;
};

class IDataObject : public IUnknown {
public:
  virtual HRESULT GetData(const FORMATETC *formatetc, STGMEDIUM *medium) = 0;
  virtual HRESULT GetDataHere(const FORMATETC *formatetc, STGMEDIUM *medium) = 0;
  virtual HRESULT QueryGetData(const FORMATETC *formatetc) = 0;
  virtual HRESULT GetCanonicalFormatEtc(const FORMATETC *in, FORMATETC *out) = 0;
  virtual HRESULT SetData(const FORMATETC *formatetc, STGMEDIUM *medium, bool release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC **result) = 0;
  virtual HRESULT DAdvise(const FORMATETC *formatetc, DWORD advf, IAdviseSink *sink,
                          DWORD *connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA **result) = 0;

protected:
  ~IDataObject() = default;
};

class IDropSource : public IUnknown {
public:
  virtual HRESULT QueryContinueDrag(bool escapePressed, DWORD keyState) = 0;
  virtual HRESULT GiveFeedback(DWORD effect) = 0;

protected:
  ~IDropSource() = default;
};

extern const IID IID_IDataObject;
extern const IID IID_IDropSource;
extern const IID IID_IEnumFORMATETC;

// --- Strings and variants ---

// A length-counted UTF-16 string with a terminating zero, from SysAllocString
// and freed with SysFreeString.
using BSTR = char16_t *;

// nullptr when the memory is not there.
[[nodiscard]] BSTR SysAllocString(std::u16string_view text);
void SysFreeString(BSTR text);
// Code units, without the terminator; 0 for a null string.
std::size_t SysStringLen(BSTR text);

using VARTYPE = std::uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_BSTR = 8;

// The variant kinds the programs exchange: empty or a string.
struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  BSTR bstrVal = nullptr;
};

void VariantInit(VARIANT &v);
// Frees what the variant holds and makes it empty.
void VariantClear(VARIANT &v);

// --- Text ---

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string WideFromUtf8(std::string_view text);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::u16string_view text);
// The same into out, whose storage is reused: a caller converting many names
// allocates only for the longest.
void Utf8FromWide(std::u16string_view text, std::string &out);

// A file name, which may hold any bytes, as UTF-16 and back without loss, as
// the shell hands the names of items to its extensions: UTF-8 as its
// characters, and each byte that starts no well-formed sequence as the lone
// surrogate U+DC00 + the byte (U+DC80..U+DCFF), which no text holds.
std::u16string WideFromFileName(std::string_view name);
// The name back into out, whose storage is reused; any other lone surrogate
// becomes U+FFFD, as in Utf8FromWide.
void FileNameFromWide(std::u16string_view name, std::string &out);

}  // namespace qiv::platform
