/*
 * Identifies OLE2 compound files and reads the SummaryInformation property set in their root.
 * TOLEReader walks the directory, calling ProcessStartBlock and ProcessEndBlock around each entry
 * so DirectoryLevel tracks the storage depth. A root VisioDocument entry switches the
 * identification to Visio. A root SummaryInformation stream is decoded by ReadSummaryInformation
 * into texts and two dates, using the helpers above to pick properties by id. FillRecords then
 * moves these into the driver handle.
 */
#include "filelib/files/genole2.h"

#include "common/bytereader.h"
#include "common/charsets.h"
#include "common/dates.h"
#include "common/ffid.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/genutils.h"
#include "filelib/metadata/propsntfs.h"
#include "filestreams/ole2.h"

namespace qiv {

using namespace genole2;

namespace {

// Windows code pages for UTF-16LE and UTF-8, which need no charset conversion check.
constexpr uint16_t CP_WINUNICODE = 1200;
constexpr uint16_t CP_UTF8 = 65001;

// The stored bytes of property id: its type word, padding, then the value.
const propsntfs::TStoredProperty *FindProperty(const propsntfs::TStoredPropertySet &set, uint32_t id)
{
  // Returns the first property with the id, or null when the set has none.
  for (const propsntfs::TStoredProperty &p : set.properties)
    if (p.id == id)
      return &p;
  return nullptr;
}

uint16_t PropertyType(const propsntfs::TStoredProperty *p)
{
  // The little-endian type word at offset 0; null or a value under two bytes gives 0, which no
  // caller here accepts.
  return p ? TByteReader(p->value).U16LE(0).value_or(0) : 0;
}

// The set's code page (property 1, a 16-bit integer); 0 without one.
uint16_t SetCodePage(const propsntfs::TStoredPropertySet &set)
{
  const propsntfs::TStoredProperty *p = FindProperty(set, ole2::PID_SUMMARY_INFO_CODE_PAGE);
  if (PropertyType(p) != ole2::VT_I2)
    return 0;
  // The 16-bit value follows the type word and two bytes of padding, hence offset 4.
  return TByteReader(p->value).U16LE(4).value_or(0);
}

// False for a text property whose stated length runs past its value.
bool TextFits(const propsntfs::TStoredProperty &p)
{
  const TByteReader r(p.value);
  const uint16_t type = PropertyType(&p);
  if (type != ole2::VT_LPSTR && type != ole2::VT_LPWSTR)
    return true;
  const std::optional<uint32_t> length = r.U32LE(4);
  // Length at offset 4, text from offset 8, LPWSTR counting 2-byte units: an LPSTR of length 5
  // needs 13 value bytes. Widening to 64 bits keeps 0xFFFFFFFF * 2 from wrapping.
  return length && r.Holds(8, uint64_t{*length} * (type == ole2::VT_LPWSTR ? 2 : 1));
}

// The ISO 8601 text of a file-time property; empty for another type, for a
// value cut short, and, when the low half must be set, for one whose low
// 32 bits are 0.
std::string FileTimeText(const propsntfs::TStoredPropertySet &set, uint32_t id, bool needLow)
{
  const propsntfs::TStoredProperty *p = FindProperty(set, id);
  if (PropertyType(p) != ole2::VT_FILETIME)
    return {};
  const TByteReader r(p->value);
  const std::optional<uint32_t> low = r.U32LE(4), high = r.U32LE(8);
  if (!low || !high || (needLow && *low == 0))
    return {};
  TDatetime when = 0;
  bool utc = false;
  // The two halves form the 64-bit FILETIME count of 100-nanosecond intervals since 1601.
  TryFileTimeToDateTimeExt((uint64_t{*high} << 32) | *low, when, utc);
  return DateTimeToStrExt(when, utc);
}

}  // namespace

TMyOLE2Reader::TMyOLE2Reader(TStream *aStream, bool checksig) : TOLEReader(aStream, checksig) {}

uint16_t TMyOLE2Reader::ProcessStartBlock(TBlockHeader &Header)
{
  // Checked before DirectoryLevel is raised, so any root entry of this name, storage or stream,
  // sets the format.
  if (DirectoryLevel == 0 && Header.idstr == "VisioDocument") {
    FileExtensions = "vsd,ole";
    CommentStr = "Visio document image file";
    FFID = FileMakeFFID(0, 0x32, "0000000");
  }
  // ProcessEndBlock lowers what this raises, so 0 means the root; streams leave the level
  // unchanged.
  if (Header.idint == readole::OLE_TYPE_STORAGE)
    ++DirectoryLevel;
  else if (Header.idint == readole::OLE_TYPE_STREAM && DirectoryLevel == 0 &&
           Header.idstr == SUMMARY_INFORMATION_NAME && Header.datasize > 0)
    ReadSummaryInformation(Header);
  return FILTER_ACCEPT;
}

uint16_t TMyOLE2Reader::ProcessEndBlock(TBlockHeader &Header)
{
  if (Header.idint == readole::OLE_TYPE_STORAGE)
    --DirectoryLevel;
  return FILTER_ACCEPT;
}

void TMyOLE2Reader::ReadSummaryInformation(const TBlockHeader &Header)
{
  // A stream never holds more than the file: a larger size is not allocated.
  if (Header.datasize > StreamGetSize()) {
    Error(SEVERITY_WARNING, BlockInvalidSize, Header.idstr.str());
    return;
  }
  std::string bytes(static_cast<std::size_t>(Header.datasize), '\0');
  StreamRead(bytes.data(), bytes.size());
  const TByteReader r(bytes);
  // A stream without the two expected magic words is ignored silently, unlike one that fails to
  // decode.
  if (r.U16LE(0) != ole2::PROP_MAGIC1 || r.U16LE(2) != ole2::PROP_MAGIC2)
    return;
  propsntfs::TPropertySetStream stream;
  if (!propsntfs::DecodePropertySetStream(bytes, stream)) {
    Error(SEVERITY_WARNING, BlockCorrupt, Header.idstr.str());
    return;
  }
  // Only the first set is used, and only when it is the SummaryInformation set.
  if (stream.sets.empty() || stream.sets.front().fmtid != FmtID_SummaryInformation)
    return;
  const propsntfs::TStoredPropertySet &set = stream.sets.front();
  CodePage = SetCodePage(set);
  // 8-bit texts in a code page this system cannot convert are dropped.
  const bool narrowKnown = CodePage == 0 || CodePage == CP_WINUNICODE || CodePage == CP_UTF8 ||
                           genutils::CanConvertCharset(MicrosoftCodePageToMIMECharset(CodePage));
  // The error is recorded but reading goes on, so UTF-16 texts and the dates are still taken.
  if (!narrowKnown)
    Error(SEVERITY_ERROR, Unsupported, Header.idstr.str());
  // An overlong text is flagged but still passed to PropertyText; only 8-bit texts are emptied for
  // an unknown code page.
  const auto text = [&](uint32_t id) -> std::string {
    const propsntfs::TStoredProperty *p = FindProperty(set, id);
    if (p && !TextFits(*p))
      Error(SEVERITY_WARNING, BlockCorrupt, Header.idstr.str());
    if (!narrowKnown && PropertyType(p) == ole2::VT_LPSTR)
      return {};
    return genutils::CutUTF8(propsntfs::PropertyText(set, id));
  };
  Title = text(ole2::PID_SUMMARY_INFO_TITLE);
  Author = text(ole2::PID_SUMMARY_INFO_AUTHOR);
  Keywords = text(ole2::PID_SUMMARY_INFO_KEYWORDS);
  Description = text(ole2::PID_SUMMARY_INFO_COMMENTS);
  Revision = text(ole2::PID_SUMMARY_INFO_REVNUMBER);
  CreateDate = FileTimeText(set, ole2::PID_SUMMARY_INFO_CREATE_DTM, false);
  ModifyDate = FileTimeText(set, ole2::PID_SUMMARY_INFO_LASTSAVE_DTM, true);
}

namespace {

void FillRecords(tdhandle fdh, TMyOLE2Reader &reader)
{
  driver_setformat(fdh, reader.FFID, "", reader.CommentStr, reader.FileExtensions,
                   ReaderFoundFaults(reader));
  // The texts from ReadSummaryInformation are copied as they are, with no further conversion.
  driver_setmetadatastring(fdh, FILE_METADATA_TITLE_INDEX, reader.Title);
  driver_setmetadatastring(fdh, FILE_METADATA_CREATOR_INDEX, reader.Author);
  driver_setmetadatastring(fdh, FILE_METADATA_DESCRIPTION_INDEX, reader.Description);
  driver_setmetadatastring(fdh, FILE_METADATA_SUBJECT_INDEX, reader.Keywords);
  driver_setmetadatastring(fdh, FILE_METADATA_VERSION_INDEX, reader.Revision);
  // The last save time is the document's date; the creation time only
  // stands in for it.
  std::string &date = fdh->metadata.data[FILE_METADATA_DATE_INDEX];
  // A date already in the handle is kept; each time also fills its own file-info string, mtime or
  // ctime.
  if (!reader.ModifyDate.empty()) {
    if (date.empty())
      date = reader.ModifyDate;
    driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_MTIME_INDEX, reader.ModifyDate);
  }
  if (!reader.CreateDate.empty()) {
    if (date.empty())
      date = reader.CreateDate;
    driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, reader.CreateDate);
  }
}

}  // namespace

int ole2_init() { return driver_init(); }

int ole2_done() { return driver_done(); }

tdhandle ole2_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int ole2_close(tdhandle fdh) { return driver_close(fdh); }

int ole2_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int ole2_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int ole2_readinfo(tdhandle fdh, bool idonly)
{
  // ReaderReadinfo gets the reader type, a 4096-byte buffer size and FillRecords for the results.
  return ReaderReadinfo<TMyOLE2Reader>(fdh, idonly, 4096, FillRecords);
}

bool ole2_signature(const tfilehead &head)
{
  // A file is a candidate only when its header starts with the whole OLE2 magic string.
  return head.StartsWith(std::string_view(reinterpret_cast<const char *>(readole::magic_string.data()),
                                          readole::magic_string.size()));
}

}  // namespace qiv
