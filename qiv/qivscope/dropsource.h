// The explorer's drag source: a drag-source and data object that offers a
// list of files in five clipboard formats and can put them on the clipboard.
// It needs no display: the clipboard is reached through TDropClipboard, which
// the window implements.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/shell.h"

namespace qiv::dropsource {

using platform::CLIPFORMAT;
using platform::DWORD;
using platform::FORMATETC;
using platform::HGLOBAL;
using platform::HRESULT;
using platform::IID;
using platform::STGMEDIUM;
using platform::ULONG;

enum TDragType { dtCopy = 0, dtMove = 1, dtLink = 2 };
using TDragTypes = std::uint8_t;  // bit (1 << TDragType) per member
constexpr TDragTypes DragTypeSet(TDragType t) { return static_cast<TDragTypes>(1u << t); }

enum TDragResult { drDropCopy = 0, drDropMove = 1, drDropLink = 2, drCancel = 3, drOutMemory = 4, drUnknown = 5 };

constexpr int MAXFORMATS = 20;

// The clipboard formats the unit registers, in the order it registers them.
struct TClipFormats {
  CLIPFORMAT CF_FILECONTENTS;
  CLIPFORMAT CF_FILEGROUPDESCRIPTOR;
  CLIPFORMAT CF_IDLIST;
  CLIPFORMAT CF_PREFERREDDROPEFFECT;
  CLIPFORMAT CF_URL;
  CLIPFORMAT CF_FILENAMEMAP;
  CLIPFORMAT CF_FILENAMEMAPW;
};
// Registered once, on first use.
const TClipFormats &ClipFormats();

// The system clipboard as the drag source uses it. Open and Close bracket the
// data given in between; SetData takes the block over (the clipboard frees
// it).
class TDropClipboard {
public:
  virtual ~TDropClipboard() = default;
  [[nodiscard]] virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual void SetData(CLIPFORMAT format, HGLOBAL block) = 0;
};

// An image list as far as the drag source looks at it.
class TDragImageList {
public:
  virtual ~TDragImageList() = default;
  virtual int Count() const = 0;
};

class TDropSource;
using TFeedbackEvent = std::function<void(TDropSource &sender, DWORD effect, bool &useDefaultCursors)>;
using TDropEvent = std::function<void(TDropSource &sender, TDragType dragType, bool &continueDrop)>;

// Drag source and data object. The component belongs to its owner, who
// destroys it; the reference it holds on itself keeps Release from ever
// freeing it.
class TDropSource : public platform::IDropSource, public platform::IDataObject {
public:
  explicit TDropSource(TDropClipboard *clipboard = nullptr);
  virtual ~TDropSource() = default;
  TDropSource(const TDropSource &) = delete;
  TDropSource &operator=(const TDropSource &) = delete;

  // IUnknown
  HRESULT QueryInterface(const IID &iid, void **object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDropSource
  HRESULT QueryContinueDrag(bool escapePressed, DWORD keyState) override;
  HRESULT GiveFeedback(DWORD effect) override;

  // IDataObject
  HRESULT GetData(const FORMATETC *formatetc, STGMEDIUM *medium) override;
  HRESULT GetDataHere(const FORMATETC *formatetc, STGMEDIUM *medium) override;
  HRESULT QueryGetData(const FORMATETC *formatetc) override;
  HRESULT GetCanonicalFormatEtc(const FORMATETC *in, FORMATETC *out) override;
  HRESULT SetData(const FORMATETC *formatetc, STGMEDIUM *medium, bool release) override;
  HRESULT EnumFormatEtc(DWORD direction, platform::IEnumFORMATETC **result) override;
  HRESULT DAdvise(const FORMATETC *formatetc, DWORD advf, platform::IAdviseSink *sink,
                  DWORD *connection) override;
  HRESULT DUnadvise(DWORD connection) override;
  HRESULT EnumDAdvise(platform::IEnumSTATDATA **result) override;

  // Appends a format to the offered ones; ignored when MAXFORMATS are offered.
  void AddFormatEtc(CLIPFORMAT cfFmt, platform::DVTARGETDEVICE *ptd, DWORD dwAspect,
                    std::int32_t lindex, DWORD tymed);

  bool CutToClipboard();
  bool CopyToClipboard();

  TDragTypes Dragtypes = DragTypeSet(dtCopy);
  TFeedbackEvent OnFeedback;
  TDropEvent OnDrop;

  DWORD FeedbackEffect() const { return feedbackEffect_; }
  int FormatCount() const { return static_cast<int>(formats_.size()); }

  TDragImageList *Images() const { return images_; }
  void SetImages(TDragImageList *images);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  bool ShowImage() const { return showImage_; }
  void SetShowImage(bool show);
  int ImageHotSpotX = 16;
  int ImageHotSpotY = 16;
  // The image list is going away.
  void Notification(const TDragImageList *removed);

protected:
  virtual bool CutOrCopyToClipboard();
  virtual HRESULT DoGetData(const FORMATETC &formatetc, STGMEDIUM &medium) = 0;
  TDropClipboard *Clipboard() const { return clipboard_; }

private:
  bool InternalCutCopyToClipboard(DWORD effect);

  platform::RefCount refs_;
  DWORD feedbackEffect_ = 0;
  std::vector<FORMATETC> formats_;
  TDragImageList *images_ = nullptr;
  int imageIndex_ = 0;
  bool showImage_ = false;
  TDropClipboard *clipboard_;
};

// Offers Files (UTF-8 paths) and their MappedNames.
class TDropFileSource : public TDropSource {
public:
  explicit TDropFileSource(TDropClipboard *clipboard = nullptr);

  std::vector<std::string> Files;
  std::vector<std::string> MappedNames;

protected:
  bool CutOrCopyToClipboard() override;
  HRESULT DoGetData(const FORMATETC &formatetc, STGMEDIUM &medium) override;
};

// Enumerates a copy of the offered formats.
class TEnumFormatEtc final : public platform::IEnumFORMATETC {
public:
  TEnumFormatEtc(std::vector<FORMATETC> formats, std::size_t index);

  HRESULT QueryInterface(const IID &iid, void **object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Next(ULONG celt, FORMATETC *elt, ULONG *fetched) override;
  HRESULT Skip(ULONG celt) override;
  HRESULT Reset() override;
  HRESULT Clone(platform::IEnumFORMATETC **result) override;

private:
  ~TEnumFormatEtc() = default;
  platform::RefCount refs_;
  std::vector<FORMATETC> formats_;
  std::size_t index_;
};

// Byte size of the item-ID list at the start of pidl, its terminator
// included; 0 when the bytes end before the terminator.
std::size_t GetSizeOfPidl(std::span<const std::uint8_t> pidl);
// The full item-ID list of path, or nothing when the desktop cannot parse it.
std::optional<platform::ItemIDList> GetFullPIDLFromPath(const std::string &path);
// The shell item-ID list array of files in a new block, or nullptr.
HGLOBAL ConvertFilesToShellIDListInHGlobal(const std::vector<std::string> &files);

}  // namespace qiv::dropsource
