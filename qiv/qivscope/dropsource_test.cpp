/*
 * Tests for the drag source and its file subclass, the format enumerator and the item-ID list
 * helpers, all driven through their public COM-style methods. Data requests go through Fetch,
 * which asks GetData for one format, copies the returned block's bytes and frees the medium, so
 * each test compares plain byte strings. FakeClipboard stands in for TDropClipboard, takes over
 * each block as the real clipboard would, and records format and bytes in call order. TempFolder
 * makes real files, because item-ID lists come from parsing existing paths.
 */
#include "qiv/qivscope/dropsource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace qiv::dropsource {
namespace {

using namespace platform;
namespace fs = std::filesystem;
using namespace std::string_literals;

// Copies GlobalSize bytes, so the string includes every terminator the block holds.
std::string BlockBytes(HGLOBAL block)
{
  return std::string(reinterpret_cast<const char *>(GlobalLock(block)), GlobalSize(block));
}

// Reads four bytes as a little-endian 32-bit value, building it from the highest byte down; for
// example, bytes 10 00 00 00 give 16. at() throws when the string is too short, so a truncated
// block fails the test instead of reading past the end.
uint32_t LE32(const std::string &bytes, std::size_t pos)
{
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(bytes.at(pos + i));
  return v;
}

// Asks the source for format and returns the block's bytes; empty with the
// result in hr when it fails.
std::string Fetch(TDropSource &source, CLIPFORMAT format, HRESULT &hr,
                  DWORD aspect = DVASPECT_CONTENT, DWORD tymed = TYMED_HGLOBAL)
{
  // Asks for the whole data, with no target device, in the given aspect and media mask.
  const FORMATETC request{format, nullptr, aspect, -1, tymed};
  STGMEDIUM medium;
  hr = source.GetData(&request, &medium);
  if (hr != S_OK)
    return {};
  EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
  std::string bytes = BlockBytes(medium.hGlobal);
  // The bytes are copied first because freeing the medium frees the block the source allocated, so
  // no block outlives the call.
  ReleaseStgMedium(medium);
  return bytes;
}

// For requests the test expects to succeed; any other result is reported as a failure.
std::string Fetch(TDropSource &source, CLIPFORMAT format)
{
  HRESULT hr;
  std::string bytes = Fetch(source, format, hr);
  EXPECT_EQ(hr, S_OK);
  return bytes;
}

// A uniquely named directory under the system temp path, removed with its contents on destruction,
// so tests that need existing files leave nothing behind.
class TempFolder {
public:
  TempFolder()
  {
    std::mt19937_64 random{std::random_device{}()};
    path_ = fs::temp_directory_path() / ("qivdrop" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  // Writes one byte so the file exists when the desktop parses its path, and returns the path in
  // native form.
  std::string File(const std::string &name) const
  {
    const fs::path p = path_ / fs::u8path(name);
    std::ofstream(p) << "x";
    return p.string();
  }
  std::string Path() const { return path_.string(); }

private:
  fs::path path_;
};

// The struct lists the formats in registration order, and the test expects their values to rise in
// that order for each pair it checks.
TEST(ClipFormats, RegisteredInOrderUnderTheirNames)
{
  const TClipFormats &cf = ClipFormats();
  EXPECT_EQ(GetClipboardFormatName(cf.CF_IDLIST), "Shell IDList Array");
  EXPECT_EQ(GetClipboardFormatName(cf.CF_FILENAMEMAPW), "FileNameMapW");
  EXPECT_EQ(cf.CF_PREFERREDDROPEFFECT, RegisterClipboardFormat("preferred dropeffect"));
  EXPECT_LT(cf.CF_FILECONTENTS, cf.CF_FILEGROUPDESCRIPTOR);
  EXPECT_LT(cf.CF_URL, cf.CF_FILENAMEMAP);
  EXPECT_LT(cf.CF_FILENAMEMAP, cf.CF_FILENAMEMAPW);
}

// The block is a 20-byte header whose first field is the offset of the list, which is 20 and
// stored little-endian. The other header fields are zero, including the wide flag, so paths are
// stored as 8-bit bytes. Each path is followed by a NUL, and one more NUL ends the list. For
// example, {"/x"} gives 20 + 3 + 1 = 24 bytes.
TEST(DropFileSource, HDropListsEveryPathAfterTheHeader)
{
  struct Case {
    std::vector<std::string> files;
    std::string list;  // after the 20-byte header
  };
  const Case cases[] = {
      {{"/a.txt", "/b.txt"}, "/a.txt\0/b.txt\0\0"s},
      {{"/tmp/Größe ß.txt"}, "/tmp/Größe ß.txt\0\0"s},
      {{"/x"}, "/x\0\0"s},
  };
  for (const Case &c : cases) {
    TDropFileSource source;
    source.Files = c.files;
    const std::string bytes = Fetch(source, CF_HDROP);
    // 20 header bytes plus the final NUL; each path then adds its length plus its own NUL.
    std::size_t expectedSize = 21;
    for (const std::string &f : c.files)
      expectedSize += f.size() + 1;
    ASSERT_EQ(bytes.size(), expectedSize);
    EXPECT_EQ(bytes.substr(0, 20), std::string("\x14\0\0\0", 4) + std::string(16, '\0'));
    EXPECT_EQ(bytes.substr(20), c.list);
  }
}

// Both maps hold one NUL-terminated name per file plus a closing NUL. The wide form stores the
// same text as UTF-16 code units, each rebuilt here from two bytes, low byte first.
TEST(DropFileSource, NameMapsInEightBitAndWideForm)
{
  TDropFileSource source;
  source.Files = {"/d/a.txt", "/d/b.txt"};
  source.MappedNames = {"Kopie a.txt", "é€.txt"};
  EXPECT_EQ(Fetch(source, ClipFormats().CF_FILENAMEMAP), "Kopie a.txt\0é€.txt\0\0"s);
  const std::string wide = Fetch(source, ClipFormats().CF_FILENAMEMAPW);
  ASSERT_EQ(wide.size() % 2, 0u);
  std::u16string got;
  for (std::size_t i = 0; i < wide.size(); i += 2)
    got.push_back(static_cast<char16_t>(static_cast<uint8_t>(wide[i]) | (static_cast<uint8_t>(wide[i + 1]) << 8)));
  EXPECT_EQ(got, u"Kopie a.txt\0é€.txt\0\0"s);
}

// A mapped name that is not UTF-8 comes back byte for byte from its wide form.
TEST(DropFileSource, WideNameMapKeepsBytesThatAreNotUtf8)
{
  TDropFileSource source;
  source.Files = {"/d/a.txt"};
  source.MappedNames = {"\xFF\xFE.txt"};
  const std::string wide = Fetch(source, ClipFormats().CF_FILENAMEMAPW);
  std::u16string got;
  // The bound i + 1 < size keeps an odd trailing byte from being read.
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2)
    got.push_back(static_cast<char16_t>(static_cast<uint8_t>(wide[i]) | (static_cast<uint8_t>(wide[i + 1]) << 8)));
  ASSERT_GE(got.size(), 2u);
  std::string name;
  // Converts the first name, up to its NUL, back to 8-bit form; the original bytes must come back
  // unchanged.
  FileNameFromWide(got.substr(0, got.find(u'\0')), name);
  EXPECT_EQ(name, "\xFF\xFE.txt");
}

// The block starts with the count of files, followed by count + 1 offsets. The first offset points
// to the desktop's empty list, which is two zero bytes placed right after the offsets at (2 + 2) x
// 4 = 16. Each file's full list follows the one before it, so with two files the offsets are 16,
// 18 and 18 plus the first list's size. The block must end exactly after the last list.
TEST(DropFileSource, ItemIdListArrayHoldsTheDesktopThenEachFile)
{
  TempFolder folder;
  const std::vector<std::string> files = {folder.File("one.txt"), folder.File("Übersicht.txt")};
  TDropFileSource source;
  source.Files = files;
  const std::string bytes = Fetch(source, ClipFormats().CF_IDLIST);
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(LE32(bytes, 0), 2u);
  EXPECT_EQ(LE32(bytes, 4), 16u);  // (count + 2) x 4: the desktop's empty list
  EXPECT_EQ(bytes.substr(16, 2), std::string(2, '\0'));
  std::size_t expectedOffset = 18;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(LE32(bytes, 8 + 4 * i), expectedOffset);
    const std::optional<ItemIDList> list = GetFullPIDLFromPath(files[i]);
    ASSERT_TRUE(list);
    EXPECT_EQ(bytes.substr(expectedOffset, list->size()), std::string(list->begin(), list->end()));
    expectedOffset += list->size();
  }
  EXPECT_EQ(bytes.size(), expectedOffset);

  // The last item ID of the second list is its UTF-16 name.
  const std::optional<ItemIDList> second = GetFullPIDLFromPath(files[1]);
  const std::u16string name = u"Übersicht.txt";
  // The last item sits just before the 2-byte terminator. Its size field counts itself plus the
  // name's 13 UTF-16 units with no NUL: 2 + 26 = 28 bytes.
  const std::size_t lastItem = second->size() - 2 - (2 + 2 * name.size());
  EXPECT_EQ((*second)[lastItem], 2 + 2 * name.size());
  EXPECT_EQ((*second)[lastItem + 2], 0xDC);  // Ü, low byte first
  EXPECT_EQ((*second)[lastItem + 3], 0x00);
}

// A file whose name is not UTF-8 gets the list of its own name.
TEST(DropFileSource, ItemIdListOfANameThatIsNotUtf8)
{
  TempFolder folder;
  const std::string file = folder.File("\xFF\xFE.txt");
  // The path is parsed through its wide form, so the helper must give exactly what the desktop
  // parse gives for that form.
  EXPECT_EQ(GetFullPIDLFromPath(file), DesktopParseDisplayName(WideFromFileName(file)));
  EXPECT_TRUE(GetFullPIDLFromPath(file));
}

// A path that cannot be parsed leaves the list unbuilt, and GetData reports E_OUTOFMEMORY, the
// same result as a failed allocation.
TEST(DropFileSource, ItemIdListOfAMissingFileIsOutOfMemory)
{
  TDropFileSource source;
  source.Files = {"/no/such/file/anywhere"};
  HRESULT hr;
  Fetch(source, ClipFormats().CF_IDLIST, hr);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
}

// No feedback yet, so the effect is zero. After feedback the block holds the last effect as a
// little-endian DWORD: move (2) | link (4) = 6.
TEST(DropFileSource, PreferredDropEffectIsTheLastFeedback)
{
  TDropFileSource source;
  source.Files = {"/a"};
  EXPECT_EQ(Fetch(source, ClipFormats().CF_PREFERREDDROPEFFECT), std::string(4, '\0'));
  source.GiveFeedback(DROPEFFECT_MOVE | DROPEFFECT_LINK);
  EXPECT_EQ(Fetch(source, ClipFormats().CF_PREFERREDDROPEFFECT), std::string("\x06\0\0\0", 4));
}

// A source with no files refuses even a format it offers. A wrong aspect or medium gets
// DV_E_FORMATETC, as does a name map shorter than Files and a registered format the source does
// not offer.
TEST(DropFileSource, RefusedRequests)
{
  const TClipFormats &cf = ClipFormats();
  struct Case {
    const char *what;
    std::vector<std::string> files, mapped;
    CLIPFORMAT format;
    DWORD aspect, tymed;
    HRESULT expected;
  };
  const Case cases[] = {
      {"no files", {}, {}, CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL, E_UNEXPECTED},
      {"icon aspect", {"/a"}, {}, CF_HDROP, DVASPECT_ICON, TYMED_HGLOBAL, DV_E_FORMATETC},
      {"stream medium", {"/a"}, {}, CF_HDROP, DVASPECT_CONTENT, TYMED_ISTREAM, DV_E_FORMATETC},
      {"short name map", {"/a", "/b"}, {"a"}, cf.CF_FILENAMEMAP, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC},
      {"short wide map", {"/a", "/b"}, {"a"}, cf.CF_FILENAMEMAPW, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC},
      {"file contents", {"/a"}, {}, cf.CF_FILECONTENTS, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC},
  };
  for (const Case &c : cases) {
    TDropFileSource source;
    source.Files = c.files;
    source.MappedNames = c.mapped;
    HRESULT hr;
    Fetch(source, c.format, hr, c.aspect, c.tymed);
    EXPECT_EQ(hr, c.expected) << c.what;
  }
  // tymed is a bit mask, so a request whose mask includes global memory is served.
  TDropFileSource source;
  // Several media asked for at once: global memory among them is enough.
  source.Files = {"/a"};
  HRESULT hr;
  Fetch(source, CF_HDROP, hr, DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_ISTREAM);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(source.GetData(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(source.GetDataHere(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(source.SetData(nullptr, nullptr, false), E_NOTIMPL);
  EXPECT_EQ(source.GetCanonicalFormatEtc(nullptr, nullptr), DATA_S_SAMEFORMATETC);
  DWORD connection = 0;
  EXPECT_EQ(source.DAdvise(nullptr, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(source.DUnadvise(0), OLE_E_ADVISENOTSUPPORTED);
  // Preset to a non-null value so the test can see that EnumDAdvise clears it.
  IEnumSTATDATA *advises = reinterpret_cast<IEnumSTATDATA *>(&connection);
  EXPECT_EQ(source.EnumDAdvise(&advises), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(advises, nullptr);
}

// Unlike GetData, a mismatch here gives E_FAIL. A medium mask matches when it includes global
// memory, so TYMED_FILE alone fails but combined with TYMED_HGLOBAL it succeeds.
TEST(DropFileSource, QueryGetDataMatchesFormatAspectAndMedium)
{
  const TClipFormats &cf = ClipFormats();
  TDropFileSource source;
  struct Case {
    CLIPFORMAT format;
    DWORD aspect, tymed;
    HRESULT expected;
  };
  const Case cases[] = {
      {cf.CF_PREFERREDDROPEFFECT, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
      {CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_FILE, S_OK},
      {cf.CF_FILENAMEMAPW, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
      {cf.CF_FILECONTENTS, DVASPECT_CONTENT, TYMED_HGLOBAL, E_FAIL},
      {cf.CF_URL, DVASPECT_CONTENT, TYMED_HGLOBAL, E_FAIL},
      {CF_HDROP, DVASPECT_THUMBNAIL, TYMED_HGLOBAL, E_FAIL},
      {CF_HDROP, DVASPECT_CONTENT, TYMED_FILE, E_FAIL},
  };
  for (const Case &c : cases) {
    const FORMATETC request{c.format, nullptr, c.aspect, -1, c.tymed};
    EXPECT_EQ(source.QueryGetData(&request), c.expected) << c.format;
  }
}

// Collects the format of each of the first count elements, which gives the order the enumerator
// returned them in.
std::vector<CLIPFORMAT> Formats(const FORMATETC *elts, ULONG count)
{
  std::vector<CLIPFORMAT> formats;
  for (ULONG i = 0; i < count; ++i)
    formats.push_back(elts[i].cfFormat);
  return formats;
}

// The file source offers five formats in this order. Next returns S_OK only when it fills every
// requested slot and S_FALSE when fewer are left. Clone copies the current position, and Skip past
// the end stops at the end and returns S_FALSE. Trace: Next(2) leaves the position at 2, Clone
// starts at 2, Skip(2) moves to 4, and Next(8) finds one format left.
TEST(EnumFormatEtc, WalksTheOfferedFormats)
{
  const TClipFormats &cf = ClipFormats();
  const std::vector<CLIPFORMAT> offered = {CF_HDROP, cf.CF_IDLIST, cf.CF_PREFERREDDROPEFFECT,
                                           cf.CF_FILENAMEMAP, cf.CF_FILENAMEMAPW};
  TDropFileSource source;
  IEnumFORMATETC *e = nullptr;
  EXPECT_EQ(source.EnumFormatEtc(DATADIR_SET, &e), E_NOTIMPL);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(source.EnumFormatEtc(7, &e), E_INVALIDARG);
  EXPECT_EQ(e, nullptr);
  ASSERT_EQ(source.EnumFormatEtc(DATADIR_GET, &e), S_OK);

  FORMATETC elts[8];
  ULONG fetched = 99;
  EXPECT_EQ(e->Next(2, elts, &fetched), S_OK);
  EXPECT_EQ(Formats(elts, fetched), std::vector<CLIPFORMAT>(offered.begin(), offered.begin() + 2));
  EXPECT_EQ(elts[0].dwAspect, DVASPECT_CONTENT);
  EXPECT_EQ(elts[0].lindex, -1);
  EXPECT_EQ(elts[0].tymed, TYMED_HGLOBAL);

  IEnumFORMATETC *clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  EXPECT_EQ(e->Next(8, elts, &fetched), S_FALSE);  // only one was left
  EXPECT_EQ(Formats(elts, fetched), std::vector<CLIPFORMAT>{cf.CF_FILENAMEMAPW});
  // fetched may be null when one element is requested; at the end this returns S_FALSE.
  EXPECT_EQ(e->Next(1, elts, nullptr), S_FALSE);

  // The clone goes on from where it was taken.
  EXPECT_EQ(clone->Next(3, elts, &fetched), S_OK);
  EXPECT_EQ(Formats(elts, fetched), std::vector<CLIPFORMAT>(offered.begin() + 2, offered.end()));
  EXPECT_EQ(clone->Skip(1), S_FALSE);  // past the end: stays at the end
  EXPECT_EQ(clone->Next(1, elts, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Next(5, elts, &fetched), S_OK);
  EXPECT_EQ(Formats(elts, fetched), offered);
  EXPECT_EQ(clone->Skip(9), S_FALSE);
  EXPECT_EQ(clone->Reset(), S_OK);
  // Skipping exactly to the end counts as success.
  EXPECT_EQ(clone->Skip(5), S_OK);

  // A count of zero means the enumerator has freed itself; its destructor is private, so Release
  // is the only way to destroy it.
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(e->Release(), 0u);  // both freed: the leak checker watches
}

TEST(EnumFormatEtc, AnswersItsInterfacesOnly)
{
  TDropFileSource source;
  IEnumFORMATETC *e = nullptr;
  ASSERT_EQ(source.EnumFormatEtc(DATADIR_GET, &e), S_OK);
  void *other = nullptr;
  // QueryInterface adds a reference on success, which is why two Releases are needed to reach zero
  // at the end of this test.
  EXPECT_EQ(e->QueryInterface(IID_IEnumFORMATETC, &other), S_OK);
  EXPECT_EQ(other, e);
  EXPECT_EQ(e->QueryInterface(IID_IDataObject, &other), E_NOINTERFACE);
  // On a refused interface the out pointer is cleared.
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(e->Release(), 1u);
  EXPECT_EQ(e->Release(), 0u);
}

// The count starts at 1 for the component's own reference. Three successful QueryInterface calls
// raise it to 4 and AddRef raises it to 5. Releases bring it down to 1 and never to 0, so the
// stack object is never deleted.
TEST(DropSource, ReferenceCountingNeverFreesTheComponent)
{
  TDropFileSource source;  // owned here; Release must never delete it
  void *data = nullptr, *drop = nullptr, *unknown = nullptr;
  ASSERT_EQ(source.QueryInterface(IID_IDataObject, &data), S_OK);
  ASSERT_EQ(source.QueryInterface(IID_IDropSource, &drop), S_OK);
  ASSERT_EQ(source.QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(data, static_cast<IDataObject *>(&source));
  EXPECT_EQ(drop, static_cast<IDropSource *>(&source));
  EXPECT_EQ(source.AddRef(), 5u);
  EXPECT_EQ(static_cast<IDataObject *>(data)->Release(), 4u);
  EXPECT_EQ(static_cast<IDropSource *>(drop)->Release(), 3u);
  EXPECT_EQ(source.Release(), 2u);
  EXPECT_EQ(source.Release(), 1u);  // the component's own reference remains
  void *none = &source;
  EXPECT_EQ(source.QueryInterface(IID_IEnumFORMATETC, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // A null out pointer is refused with E_POINTER before any interface is looked up.
  EXPECT_EQ(source.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// Escape cancels the drag, and any mouse button still held lets it continue. With no button down,
// a drag type is chosen from the keys and Dragtypes and handed to OnDrop, which can still cancel.
// When Dragtypes is empty, the drag is cancelled without calling OnDrop. With Control held and
// move and link allowed, move is chosen; with link alone allowed, link is chosen.
TEST(DropSource, QueryContinueDragDecidesFromKeysAndDragTypes)
{
  struct Case {
    bool escape;
    DWORD keys;
    TDragTypes types;
    bool refuse;  // OnDrop says no
    HRESULT expected;
    int droppedAs;  // drag type handed to OnDrop, -1 when not called
  };
  const Case cases[] = {
      {true, MK_LBUTTON, DragTypeSet(dtCopy), false, DRAGDROP_S_CANCEL, -1},
      {false, MK_LBUTTON, DragTypeSet(dtCopy), false, S_OK, -1},
      {false, MK_RBUTTON | MK_SHIFT, DragTypeSet(dtCopy), false, S_OK, -1},
      {false, 0, DragTypeSet(dtCopy), false, DRAGDROP_S_DROP, dtCopy},
      {false, MK_CONTROL, DragTypeSet(dtMove) | DragTypeSet(dtLink), false, DRAGDROP_S_DROP, dtMove},
      {false, 0, DragTypeSet(dtLink), false, DRAGDROP_S_DROP, dtLink},
      {false, 0, 0, false, DRAGDROP_S_CANCEL, -1},
      {false, 0, DragTypeSet(dtCopy), true, DRAGDROP_S_CANCEL, dtCopy},
  };
  for (const Case &c : cases) {
    TDropFileSource source;
    source.Dragtypes = c.types;
    int droppedAs = -1;
    source.OnDrop = [&](TDropSource &sender, TDragType type, bool &go) {
      EXPECT_EQ(&sender, &source);
      droppedAs = type;
      if (c.refuse)
        go = false;
    };
    EXPECT_EQ(source.QueryContinueDrag(c.escape, c.keys), c.expected) << c.keys;
    EXPECT_EQ(droppedAs, c.droppedAs) << c.keys;
  }
  TDropFileSource silent;  // without a handler a drop goes ahead
  EXPECT_EQ(silent.QueryContinueDrag(false, 0), DRAGDROP_S_DROP);
}

// The effect is stored whether or not a handler exists. The default cursors are used unless the
// handler clears its flag, in which case GiveFeedback returns S_OK.
TEST(DropSource, GiveFeedbackLetsTheHandlerTakeTheCursors)
{
  TDropFileSource source;
  EXPECT_EQ(source.GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
  EXPECT_EQ(source.FeedbackEffect(), DROPEFFECT_COPY);
  DWORD seen = 0;
  source.OnFeedback = [&](TDropSource &, DWORD effect, bool &useDefault) {
    seen = effect;
    useDefault = false;
  };
  EXPECT_EQ(source.GiveFeedback(DROPEFFECT_MOVE), S_OK);
  EXPECT_EQ(seen, DROPEFFECT_MOVE);
  EXPECT_EQ(source.FeedbackEffect(), DROPEFFECT_MOVE);
}

// Five formats are already offered, so only 15 of the 30 appended fit: formats 100 to 114 are
// added and 115 onward are dropped.
TEST(DropSource, AddFormatEtcStopsAtTwentyFormats)
{
  TDropFileSource source;
  EXPECT_EQ(source.FormatCount(), 5);
  for (int i = 0; i < 30; ++i)
    source.AddFormatEtc(static_cast<CLIPFORMAT>(100 + i), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL);
  EXPECT_EQ(source.FormatCount(), MAXFORMATS);
  const FORMATETC last{114, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  const FORMATETC dropped{115, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(source.QueryGetData(&last), S_OK);
  EXPECT_EQ(source.QueryGetData(&dropped), E_FAIL);
}

// Takes over every block it is given, as the real clipboard does, and frees them when destroyed.
// It records each format with a copy of its bytes in call order, and SetData expects to be called
// between Open and Close.
class FakeClipboard : public TDropClipboard {
public:
  bool openable = true;
  bool open = false;
  int opens = 0, closes = 0;
  std::vector<std::pair<CLIPFORMAT, std::string>> data;

  ~FakeClipboard() override
  {
    for (HGLOBAL block : blocks_)
      GlobalFree(block);
  }
  bool Open() override
  {
    ++opens;
    open = openable;
    return openable;
  }
  void Close() override
  {
    ++closes;
    open = false;
  }
  void SetData(CLIPFORMAT format, HGLOBAL block) override
  {
    EXPECT_TRUE(open);
    blocks_.push_back(block);
    data.emplace_back(format, BlockBytes(block));
  }

private:
  std::vector<HGLOBAL> blocks_;
};

// Exactly two blocks are set, the file list and then the effect, with copy stored as 1 and cut as
// 2. FeedbackEffect takes the same value, and the clipboard is closed once.
TEST(DropFileSource, CopyAndCutPutTheFilesAndTheEffectOnTheClipboard)
{
  const CLIPFORMAT effectFormat = ClipFormats().CF_PREFERREDDROPEFFECT;
  for (const bool cut : {false, true}) {
    FakeClipboard clipboard;
    TDropFileSource source(&clipboard);
    source.Files = {"/a"};
    EXPECT_TRUE(cut ? source.CutToClipboard() : source.CopyToClipboard());
    EXPECT_EQ(source.FeedbackEffect(), cut ? DROPEFFECT_MOVE : DROPEFFECT_COPY);
    ASSERT_EQ(clipboard.data.size(), 2u);
    EXPECT_EQ(clipboard.data[0].first, CF_HDROP);
    EXPECT_EQ(clipboard.data[0].second.substr(20), std::string("/a\0\0", 4));
    EXPECT_EQ(clipboard.data[1].first, effectFormat);
    EXPECT_EQ(clipboard.data[1].second, std::string(cut ? "\x02\0\0\0" : "\x01\0\0\0", 4));
    EXPECT_EQ(clipboard.closes, 1);
  }
}

// With no files, nothing is set, every Open is matched by a Close and the effect stays zero. A
// clipboard that will not open also yields false, and so does a source built without a clipboard.
TEST(DropFileSource, NothingToCopyLeavesTheClipboardClosedAndEmpty)
{
  FakeClipboard clipboard;
  TDropFileSource empty(&clipboard);
  EXPECT_FALSE(empty.CopyToClipboard());
  EXPECT_TRUE(clipboard.data.empty());
  EXPECT_EQ(clipboard.opens, clipboard.closes);
  EXPECT_EQ(empty.FeedbackEffect(), 0u);

  FakeClipboard busy;
  busy.openable = false;
  TDropFileSource source(&busy);
  source.Files = {"/a"};
  EXPECT_FALSE(source.CutToClipboard());
  EXPECT_TRUE(busy.data.empty());

  TDropFileSource detached;  // no clipboard given
  detached.Files = {"/a"};
  EXPECT_FALSE(detached.CopyToClipboard());
}

// Stub image lists that report a fixed number of images.
class TwoImages : public TDragImageList {
public:
  int Count() const override { return 2; }
};
class NoImages : public TDragImageList {
public:
  int Count() const override { return 0; }
};

// Without an image list, both the index and ShowImage stay at their defaults. Once SetImages gives
// a list with images, ShowImage becomes true, following the earlier refused request. An index at
// or beyond Count is ignored. A negative index resets to 0 and turns ShowImage off. Notification
// for the current list clears the list, the index and ShowImage together.
TEST(DropSource, ImageSettingsFollowTheImageList)
{
  TDropFileSource source;
  source.SetImageIndex(1);
  EXPECT_EQ(source.ImageIndex(), 0);
  EXPECT_FALSE(source.ShowImage());
  source.SetShowImage(true);
  EXPECT_FALSE(source.ShowImage());
  EXPECT_EQ(source.ImageHotSpotX, 16);
  EXPECT_EQ(source.ImageHotSpotY, 16);

  TwoImages images;
  source.SetImages(&images);
  EXPECT_TRUE(source.ShowImage());
  source.SetImageIndex(1);
  EXPECT_EQ(source.ImageIndex(), 1);
  source.SetImageIndex(2);  // beyond the list: ignored
  EXPECT_EQ(source.ImageIndex(), 1);
  source.SetImageIndex(-1);
  EXPECT_EQ(source.ImageIndex(), 0);
  EXPECT_FALSE(source.ShowImage());
  source.SetShowImage(true);
  source.SetImageIndex(1);
  source.Notification(&images);
  EXPECT_EQ(source.Images(), nullptr);
  EXPECT_EQ(source.ImageIndex(), 0);
  EXPECT_FALSE(source.ShowImage());

  NoImages none;
  source.SetImages(&none);
  source.SetImageIndex(0);
  // With an empty list, ShowImage stays false even at index 0.
  EXPECT_FALSE(source.ShowImage());
}

// Each item starts with a little-endian 16-bit size that counts itself, and two zero bytes end the
// list. {4,0,'a',0,0,0} has one 4-byte item plus the terminator, so its size is 6. A size of 1 is
// less than the size field itself, and 0xFFFF runs past the bytes, so both give 0.
TEST(Pidl, SizeIsBoundedByTheBytes)
{
  const std::vector<uint8_t> list = {4, 0, 'a', 0, 0, 0};
  EXPECT_EQ(GetSizeOfPidl(list), 6u);
  EXPECT_EQ(GetSizeOfPidl(std::vector<uint8_t>{0, 0}), 2u);
  EXPECT_EQ(GetSizeOfPidl(std::vector<uint8_t>{4, 0, 'a', 0}), 0u);        // no terminator
  EXPECT_EQ(GetSizeOfPidl(std::vector<uint8_t>{1, 0, 0, 0}), 0u);          // impossible size
  EXPECT_EQ(GetSizeOfPidl(std::vector<uint8_t>{0xFF, 0xFF, 0, 0}), 0u);    // runs past the end
}

}  // namespace
}  // namespace qiv::dropsource
