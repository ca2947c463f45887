#include "filelib/files/genebml.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "filelib/files/driverskel.h"
#include "filelib/files/genutils.h"

namespace qiv {

namespace genebml {

bool TryFileTimeToDateTimeExt(int64_t value, TDatetime &DateTime, bool &UTC)
{
  constexpr double NANOSECONDS_PER_DAY = 8.64e13;
  UTC = true;
  const double jd = static_cast<double>(value) / NANOSECONDS_PER_DAY + EBML_EPOCH_JD;
  const double whole = std::floor(jd);
  DateTime = whole + std::round((jd - whole) * 10000.0) / 10000.0;
  return true;
}

}  // namespace genebml

using namespace genebml;

namespace {

constexpr std::array<uint8_t, 4> EBML_SIGNATURE = {0x1A, 0x45, 0xDF, 0xA3};
// The longest description a record keeps, before the mark of a damaged file.
constexpr std::size_t MAX_DESCRIPTION = 255;

}  // namespace

TEBMLFile::~TEBMLFile() { Close(); }

bool TEBMLFile::Open(const std::string &FileName)
{
  Position = 0;
  return File.Open(FileName);
}

void TEBMLFile::Close() { File.Close(); }

bool TEBMLFile::Seek(int64_t pos)
{
  if (!File.Holds(pos, 0))
    return false;
  Position = pos;
  return true;
}

bool TEBMLFile::Read(void *buf, std::size_t count)
{
  if (!File.IsOpen() || !File.ReadAt(Position, buf, count))
    return false;
  Position += static_cast<int64_t>(count);
  return true;
}

int64_t TEBMLFile::ReadClass()
{
  uint8_t b = 0;
  if (!Read(&b, 1))
    return -1;
  // The length marker is the first set bit among the top four.
  const int length = std::countl_zero(b) + 1;
  if (length > 4)
    return 0;
  int64_t id = b;
  for (int i = 1; i < length; ++i) {
    if (!Read(&b, 1))
      return -1;
    id = id << 8 | b;
  }
  return id;
}

std::optional<uint64_t> TEBMLFile::ReadSize(bool &unknown)
{
  uint8_t b = 0;
  if (!Read(&b, 1) || b == 0)
    return std::nullopt;
  const int length = std::countl_zero(b) + 1;
  const uint8_t mask = static_cast<uint8_t>(0xFF >> length);
  uint64_t value = b & mask;
  bool allOnes = value == mask;
  for (int i = 1; i < length; ++i) {
    if (!Read(&b, 1))
      return std::nullopt;
    value = value << 8 | b;
    allOnes = allOnes && b == 0xFF;
  }
  unknown = allOnes;
  return value;
}

int TEBMLFile::ReadHeader(uint64_t &HeaderSize)
{
  std::array<uint8_t, 4> signature{};
  bool unknown = false;
  if (!Seek(0) || !Read(signature.data(), signature.size()) || signature != EBML_SIGNATURE)
    return FILE_STATUS_NOTTYPE;
  const std::optional<uint64_t> size = ReadSize(unknown);
  if (!size || *size == 0)
    return FILE_STATUS_NOTTYPE;
  HeaderSize = *size;
  return FILE_STATUS_OK;
}

namespace {

// One element: its identifier, where its data starts and how long it is.
struct TElement {
  int64_t id = 0;
  int64_t data = 0;
  uint64_t size = 0;
};

enum class Step { Element, End, Bad };

// The element at the current position, which must lie whole before end.
Step NextElement(TEBMLFile &f, int64_t end, TElement &e)
{
  if (f.Pos() >= end)
    return Step::End;
  bool unknown = false;
  e.id = f.ReadClass();
  const std::optional<uint64_t> size = e.id > 0 ? f.ReadSize(unknown) : std::nullopt;
  e.data = f.Pos();
  if (!size || unknown || e.data > end || *size > static_cast<uint64_t>(end - e.data))
    return Step::Bad;
  e.size = *size;
  return Step::Element;
}

// Calls visit for each child of the region from the current position to end,
// with the file at the child's data, and goes on after the child. Stops when
// visit answers false. False when a child is damaged or runs past end.
bool WalkChildren(TEBMLFile &f, int64_t end, const std::function<bool(const TElement &)> &visit)
{
  for (;;) {
    TElement e;
    switch (NextElement(f, end, e)) {
    case Step::End:
      return true;
    case Step::Bad:
      return false;
    case Step::Element:
      break;
    }
    const bool more = visit(e);
    if (!f.Seek(e.data + static_cast<int64_t>(e.size)))
      return false;
    if (!more)
      return true;
  }
}

// An unsigned integer element of one to eight bytes.
std::optional<uint64_t> ReadUnsigned(TEBMLFile &f, const TElement &e)
{
  std::array<uint8_t, 8> b{};
  if (e.size == 0 || e.size > b.size() || !f.Read(b.data(), e.size))
    return std::nullopt;
  uint64_t value = 0;
  for (std::size_t i = 0; i < e.size; ++i)
    value = value << 8 | b[i];
  return value;
}

// A float element of four or eight bytes.
std::optional<double> ReadFloat(TEBMLFile &f, const TElement &e)
{
  if (e.size != 4 && e.size != 8)
    return std::nullopt;
  const std::optional<uint64_t> bits = ReadUnsigned(f, e);
  if (!bits)
    return std::nullopt;
  if (e.size == 4)
    return std::bit_cast<float>(static_cast<uint32_t>(*bits));
  return std::bit_cast<double>(*bits);
}

// A count kept in a class block: a value no int32 holds is not taken.
int32_t ClassValue(std::optional<double> value)
{
  if (!value || !(*value > 0) || *value > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(*value);
}

int32_t ClassValue(std::optional<uint64_t> value)
{
  return value ? ClassValue(std::optional<double>(static_cast<double>(*value))) : 0;
}

// What the Matroska segment says.
struct TMatroskaInfo {
  std::string Title;
  std::string Date;
  genutils::TCollectedValues values;
  bool Malformed = false;
};

bool ReadInfo(TEBMLFile &f, const TElement &info, TMatroskaInfo &out)
{
  return WalkChildren(f, info.data + static_cast<int64_t>(info.size), [&](const TElement &e) {
    if (e.id == EBML_CLASS_DATEUTC && e.size == 8) {
      if (const std::optional<uint64_t> value = ReadUnsigned(f, e)) {
        TDatetime when = 0;
        bool utc = false;
        TryFileTimeToDateTimeExt(static_cast<int64_t>(*value), when, utc);
        out.Date = DateTimeToStrExt(when, utc);
      }
    } else if (e.id == EBML_CLASS_TITLE) {
      std::string bytes(static_cast<std::size_t>(std::min<uint64_t>(e.size, genutils::MAX_TEXT_BYTES)), '\0');
      if (f.Read(bytes.data(), bytes.size()))
        out.Title = genutils::CharsetToUTF8(bytes, "UTF-8");
    }
    return true;
  });
}

// The picture size of the first video track and the rate and channels of
// the first audio track.
bool ReadTracks(TEBMLFile &f, const TElement &tracks, TMatroskaInfo &out)
{
  genutils::TCollectedValues &v = out.values;
  bool haveVideo = false, haveAudio = false;
  const auto readVideo = [&](const TElement &video) {
    haveVideo = true;
    return WalkChildren(f, video.data + static_cast<int64_t>(video.size), [&](const TElement &e) {
      if (e.id == EBML_CLASS_PIXELWIDTH)
        v.x = ClassValue(ReadUnsigned(f, e));
      else if (e.id == EBML_CLASS_PIXELHEIGHT)
        v.y = ClassValue(ReadUnsigned(f, e));
      return true;
    });
  };
  const auto readAudio = [&](const TElement &audio) {
    haveAudio = true;
    return WalkChildren(f, audio.data + static_cast<int64_t>(audio.size), [&](const TElement &e) {
      if (e.id == EBML_CLASS_SAMPLINGFREQUENCY)
        v.freq = ClassValue(ReadFloat(f, e));
      else if (e.id == EBML_CLASS_CHANNELS)
        v.channels = ClassValue(ReadUnsigned(f, e));
      return true;
    });
  };
  bool sound = true;
  const bool walked =
      WalkChildren(f, tracks.data + static_cast<int64_t>(tracks.size), [&](const TElement &entry) {
        if (entry.id != EBML_CLASS_TRACKENTRY)
          return true;
        sound = WalkChildren(f, entry.data + static_cast<int64_t>(entry.size), [&](const TElement &e) {
          if (e.id == EBML_CLASS_VIDEO && !haveVideo)
            return readVideo(e);
          if (e.id == EBML_CLASS_AUDIO && !haveAudio)
            return readAudio(e);
          return true;
        });
        return sound && !(haveVideo && haveAudio);
      });
  return walked && sound;
}

// Walks the segment that follows the EBML header up to its Info and Tracks
// elements.
void ReadSegment(TEBMLFile &f, int64_t headerEnd, TMatroskaInfo &out)
{
  if (!f.Seek(headerEnd) || f.Pos() == f.Size())
    return;
  if (f.ReadClass() != EBML_CLASS_SEGMENT)
    return;
  bool unknown = false;
  const std::optional<uint64_t> size = f.ReadSize(unknown);
  if (!size) {
    out.Malformed = true;
    return;
  }
  // A segment of unknown size (a live stream) runs to the end of the file.
  int64_t end = f.Size();
  if (!unknown && *size <= static_cast<uint64_t>(f.Size() - f.Pos()))
    end = f.Pos() + static_cast<int64_t>(*size);
  else if (!unknown)
    out.Malformed = true;
  bool haveInfo = false, haveTracks = false, sound = true;
  const bool walked = WalkChildren(f, end, [&](const TElement &e) {
    if (e.id == EBML_CLASS_INFO && !haveInfo) {
      haveInfo = true;
      sound = ReadInfo(f, e, out);
    } else if (e.id == EBML_CLASS_TRACKS && !haveTracks) {
      haveTracks = true;
      sound = ReadTracks(f, e, out);
    }
    return sound && !(haveInfo && haveTracks);
  });
  if (!walked || !sound)
    out.Malformed = true;
}

// A document type names a format: printable ASCII, as every registered one.
bool IsDocType(const std::string &doctype)
{
  return !doctype.empty() &&
         std::all_of(doctype.begin(), doctype.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The document type and version of the EBML header. Every element of the
// header is looked at, in any order: writers leave out the elements whose
// values are the defaults and may begin with a CRC-32 or Void element. An
// absent DocTypeVersion is 1, its default; an absent, damaged or foreign
// (not a printable name) document type refuses the file.
int ReadHeaderElements(TEBMLFile &f, int64_t end, std::string &doctype, uint64_t &version)
{
  version = EBML_DEFAULT_DOCTYPEVERSION;
  bool readable = true;
  const bool walked = WalkChildren(f, end, [&](const TElement &e) {
    if (e.id == EBML_CLASS_DOCTYPE) {
      std::string text(static_cast<std::size_t>(std::min(e.size, EBML_MAX_DOCTYPE + 1)), '\0');
      readable = e.size <= EBML_MAX_DOCTYPE && f.Read(text.data(), text.size());
      doctype = genutils::StripTrailingZeros(text);
    } else if (e.id == EBML_CLASS_DOCTYPEVERSION) {
      version = ReadUnsigned(f, e).value_or(0);
    }
    return readable;
  });
  return walked && readable && IsDocType(doctype) ? FILE_STATUS_OK : FILE_STATUS_NOTTYPE;
}

void FillRecords(tdhandle fdh, const std::string &doctype, uint64_t version, const TMatroskaInfo &info)
{
  const bool matroska = doctype == "matroska";
  const std::string kind =
      matroska ? "matroska audio/video" : genutils::CharsetToUTF8(doctype, "ISO-8859-1");
  const std::string description = genutils::CutUTF8(
      "Extensible Binary Meta Language file, " + kind + " document type, version " + std::to_string(version),
      MAX_DESCRIPTION);
  driver_setformat(fdh, matroska ? "000100139-81-0000MKV" : "000100139-F9-000EBML", "", description,
                   matroska ? "mkv, mka" : "ebml, ebm", info.Malformed);
  driver_setclassblock(fdh, genutils::VideoBlock(info.values));
  driver_setmetadatastring(fdh, FILE_METADATA_TITLE_INDEX, info.Title);
  driver_setmetadatastring(fdh, FILE_METADATA_DATE_INDEX, info.Date);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, info.Date);
}

}  // namespace

int ebml_init() { return driver_init(); }

int ebml_done() { return driver_done(); }

tdhandle ebml_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int ebml_close(tdhandle fdh) { return driver_close(fdh); }

int ebml_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int ebml_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int ebml_readinfo(tdhandle fdh, bool idonly)
{
  const int result = driver_readinfo_begin(fdh, idonly);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TEBMLFile f;
  uint64_t headerSize = 0;
  if (!f.Open(fdh->fname) || f.ReadHeader(headerSize) != FILE_STATUS_OK)
    return FILE_STATUS_NOTTYPE;
  // The header's elements are read inside the header, and inside the file.
  const int64_t headerEnd = f.Pos() + static_cast<int64_t>(std::min<uint64_t>(headerSize, f.Size() - f.Pos()));
  std::string doctype;
  uint64_t version = 0;
  if (ReadHeaderElements(f, headerEnd, doctype, version) != FILE_STATUS_OK)
    return FILE_STATUS_NOTTYPE;
  TMatroskaInfo info;
  if (!idonly && doctype == "matroska")
    ReadSegment(f, headerEnd, info);
  FillRecords(fdh, doctype, version, info);
  return FILE_STATUS_OK;
}

bool ebml_signature(const tfilehead &head)
{
  return head.StartsWith(std::string_view(reinterpret_cast<const char *>(EBML_SIGNATURE.data()), EBML_SIGNATURE.size()));
}

}  // namespace qiv
