/*
 * Collects ASF header data object by object. ProcessStartBlock overrides the base reader's hook
 * and picks a reader by the object's GUID. Each reader takes fixed-size parts through ReadFixed
 * and stores stream formats, the creation date and texts in the reader's public fields.
 * asf_readinfo hands the reader type and FillRecords to ReaderReadinfo, and FillRecords turns
 * those fields into the format record, a class block and metadata strings.
 */
#include "filelib/files/genasf.h"

#include <array>
#include <string_view>

#include "common/bytereader.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/genutils.h"
#include "filestreams/asfutils.h"

namespace qiv {

using namespace asfutils;

namespace {

// Stream Properties Object: the two GUIDs, time offset, the two data lengths,
// flags and reserved field before the type-specific data.
constexpr int64_t STREAM_PROPERTIES_FIXED = 54;
// The audio format data kept: channels are read at offset 2 and the rate at offset 4 in
// FillRecords.
constexpr int64_t AUDIO_HEADER_SIZE = 16;
// Encoded width and height, reserved byte and format data size before the
// bitmap header of a video stream.
constexpr int64_t VIDEO_FORMAT_PREFIX = 11;
// The bitmap header: width at offset 4, height at 8 and bit count at 14, as FillRecords reads
// them.
constexpr int64_t BITMAPINFO_SIZE = 40;
// The creation time is the 64-bit little-endian value at offset 24 of these bytes.
constexpr int64_t FILE_PROPERTIES_SIZE = 80;
// Five 16-bit lengths; the loop in ReadContentDescription reads only the first four, at offsets 0,
// 2, 4 and 6.
constexpr int64_t CONTENT_LENGTHS_SIZE = 10;

}  // namespace

TMyASFRead::TMyASFRead(TStream *aStream, bool checksig) : TASFReader(aStream, checksig) {}

uint16_t TMyASFRead::ProcessStartBlock(TBlockHeader &Header)
{
  const std::string_view guid = Header.idstr.view();
  // Any other GUID is passed over and accepted. Only the extended content description can answer
  // something other than FILTER_ACCEPT.
  if (guid == ASF_Header_Object) {
    if (BlockRemaining() >= 4)
      StreamReadLongLittle();  // the object count, not needed to walk
  } else if (guid == ASF_Stream_Properties_Object) {
    ReadStreamProperties(Header);
  } else if (guid == ASF_File_Properties_Object) {
    ReadFileProperties(Header);
  } else if (guid == ASF_Content_Description_Object) {
    ReadContentDescription(Header);
  } else if (guid == ASF_Extended_Content_Description_Object) {
    return ReadExtendedContentDescription(Header);
  }
  return FILTER_ACCEPT;
}

bool TMyASFRead::ReadFixed(const TBlockHeader &Header, std::string &bytes, int64_t count)
{
  if (BlockRemaining() < count) {
    Error(SEVERITY_WARNING, BlockCorrupt, Header.idstr.str());
    return false;
  }
  // The buffer is resized to count each time, so the same string can be reused for fields of
  // different sizes.
  bytes.assign(static_cast<std::size_t>(count), '\0');
  StreamRead(bytes.data(), bytes.size());
  return true;
}

void TMyASFRead::ReadStreamProperties(const TBlockHeader &Header)
{
  std::string fixed;
  if (!ReadFixed(Header, fixed, STREAM_PROPERTIES_FIXED))
    return;
  // The stream type is the first GUID of the fixed part. It is read again through StreamReadUUID
  // so it compares with the type constants. The seek to STREAM_PROPERTIES_FIXED then resumes just
  // past the fixed part.
  StreamSeek(0);
  const std::string type = StreamReadUUID();
  StreamSeek(STREAM_PROPERTIES_FIXED);
  std::string data;
  if (type == ASF_Audio_Media) {
    if (ReadFixed(Header, data, AUDIO_HEADER_SIZE))
      AudioHeader = data;
  } else if (type == ASF_Video_Media) {
    // 11 + 40 = 51 bytes are read, and substr drops the 11-byte prefix so that only the bitmap
    // header is kept.
    if (ReadFixed(Header, data, VIDEO_FORMAT_PREFIX + BITMAPINFO_SIZE))
      VideoHeader = data.substr(VIDEO_FORMAT_PREFIX);
  }
}

void TMyASFRead::ReadFileProperties(const TBlockHeader &Header)
{
  std::string data;
  if (!ReadFixed(Header, data, FILE_PROPERTIES_SIZE))
    return;
  const TByteReader r(data);
  // A failed read of the offset yields 0, which counts as no date.
  const uint64_t created = r.U64LE(24).value_or(0);
  // A zero time means the date was not set, not 1601-01-01.
  HasCreationDate = created != 0;
  if (HasCreationDate) {
    bool utc = false;
    // The success flag and the utc result are not used; FileCreationDate holds whatever the
    // conversion wrote.
    TryFileTimeToDateTimeExt(created, FileCreationDate, utc);
  }
}

void TMyASFRead::ReadContentDescription(const TBlockHeader &Header)
{
  std::string lengths;
  if (!ReadFixed(Header, lengths, CONTENT_LENGTHS_SIZE))
    return;
  const TByteReader r(lengths);
  std::array<std::string *, 4> texts = {&Title, &Creator, &Copyright, &Description};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const uint16_t length = r.U16LE(2 * i).value_or(0);
    // An overlong length is only reported; the text is still read through ReadBlockBytes with that
    // length.
    if (length > BlockRemaining())
      Error(SEVERITY_WARNING, BlockCorrupt, Header.idstr.str());
    *texts[i] = genutils::UTF16LEToUTF8(genutils::ReadBlockBytes(*this, length));
  }
}

uint16_t TMyASFRead::ReadExtendedContentDescription(const TBlockHeader &Header)
{
  std::string bytes;
  if (!ReadFixed(Header, bytes, 2))
    return FILTER_ACCEPT;
  // Each descriptor is a name length, the name, a type and a value length (2 bytes each in that
  // order), then the value. A short read at any point stops the object with FILTER_ACCEPT, after
  // ReadFixed has already warned.
  const uint16_t count = TByteReader(bytes).U16LE(0).value_or(0);
  for (uint16_t i = 0; i < count; ++i) {
    if (!ReadFixed(Header, bytes, 2))
      return FILTER_ACCEPT;
    std::string name;
    // bytes is reused: it held the count, here the name length, and next the type and value
    // length.
    if (!ReadFixed(Header, name, TByteReader(bytes).U16LE(0).value_or(0)) || !ReadFixed(Header, bytes, 4))
      return FILTER_ACCEPT;
    const TByteReader r(bytes);
    const uint16_t type = r.U16LE(0).value_or(0), length = r.U16LE(2).value_or(0);
    std::string value;
    if (!ReadFixed(Header, value, length))
      return FILTER_ACCEPT;
    // Every value is passed by its stated length, so that a wrong length
    // cannot shift the descriptors that follow.
    bool fits = true;
    // Only UTF-16 strings are kept. Byte and QWORD values are taken at any length, BOOLEAN and
    // DWORD must be 4 bytes, WORD must be 2, and an unknown type counts as not fitting.
    switch (type) {
    case ASF_TYPE_UTF16:
      KeepAttribute(genutils::UTF16LEToUTF8(name), genutils::UTF16LEToUTF8(value));
      break;
    case ASF_TYPE_BYTE:
    case ASF_TYPE_QWORD:
      break;
    case ASF_TYPE_BOOLEAN:
    case ASF_TYPE_DWORD:
      fits = length == 4;
      break;
    case ASF_TYPE_WORD:
      fits = length == 2;
      break;
    default:
      fits = false;
      break;
    }
    // If Error answers false on a misfit, the whole walk is interrupted rather than only this
    // object.
    if (!fits && !Error(SEVERITY_WARNING, BlockCorrupt, Header.idstr.str()))
      return FILTER_INTERRUPT;
  }
  return FILTER_ACCEPT;
}

void TMyASFRead::KeepAttribute(const std::string &name, const std::string &value)
{
  struct TAttribute {
    std::string_view name;
    std::string TMyASFRead::*field;
  };
  // Maps the attribute name to the member it fills through a pointer to member. Matching is exact
  // and case-sensitive, and names not in the table are dropped.
  static constexpr std::array<TAttribute, 11> attributes = {{
      {"WM/ContentDistributor", &TMyASFRead::WMContentDistributor},
      {"WM/Period", &TMyASFRead::WMPeriod},
      {"WM/MediaStationName", &TMyASFRead::WMMediaStationName},
      {"WM/Composer", &TMyASFRead::WMComposer},
      {"WM/OriginalAlbumTitle", &TMyASFRead::WMOriginalAlbumTitle},
      {"WM/Conductor", &TMyASFRead::WMConductor},
      {"WM/ISRC", &TMyASFRead::WMISRC},
      {"WM/Director", &TMyASFRead::WMDirector},
      {"WM/Producer", &TMyASFRead::WMProducer},
      {"WM/AlbumTitle", &TMyASFRead::WMAlbumTitle},
      {"WM/Writer", &TMyASFRead::WMWriter},
  }};
  // WM/Year is kept only when it is a valid ISO date string; otherwise the earlier value stays.
  if (name == "WM/Year") {
    if (IsValidISODateTimeString(value, false))
      WMYear = value;
    return;
  }
  // A repeated name overwrites the earlier value, so the last descriptor wins.
  for (const TAttribute &a : attributes)
    if (a.name == name)
      this->*a.field = value;
}

namespace {

// Skips empty parts: Writer "A", Composer "" and Director "B" give "A, B". If every part is empty
// the result is empty.
std::string JoinNonEmpty(std::initializer_list<const std::string *> parts)
{
  std::string out;
  for (const std::string *p : parts) {
    if (p->empty())
      continue;
    if (!out.empty())
      out += ", ";
    out += *p;
  }
  return out;
}

void FillRecords(tdhandle fdh, TMyASFRead &reader)
{
  std::string ffid, description = "Microsoft Advanced Streaming format multimedia file", extensions = "asf";
  genutils::TCollectedValues values;
  if (!reader.AudioHeader.empty()) {
    const TByteReader audio(reader.AudioHeader);
    values.channels = audio.U16LE(2).value_or(0);
    values.freq = static_cast<int32_t>(audio.U32LE(4).value_or(0));
  }
  // Video takes precedence for the identifier, description and extensions. With both streams the
  // format is video, yet the audio channels and rate are still kept.
  if (!reader.VideoHeader.empty()) {
    const TByteReader video(reader.VideoHeader);
    values.x = static_cast<int32_t>(video.U32LE(4).value_or(0));
    values.y = static_cast<int32_t>(video.U32LE(8).value_or(0));
    values.bpp = video.U16LE(14).value_or(0);
    // With neither stream the identifier stays empty.
    ffid = "000001001-81-0000ASF";
    description += ", video";
    extensions += ",wmv";
  } else if (!reader.AudioHeader.empty()) {
    ffid = "000001001-22-0000ASF";
    description += ", audio";
    extensions += ",wma";
  }
  driver_setformat(fdh, ffid, "", description, extensions, ReaderFoundFaults(reader));
  genutils::SetClassBlockByCategory(fdh, ffid, values);

  driver_setmetadatastring(fdh, FILE_METADATA_TITLE_INDEX, reader.Title);
  driver_setmetadatastring(fdh, FILE_METADATA_CREATOR_INDEX, reader.Creator);
  driver_setmetadatastring(fdh, FILE_METADATA_DESCRIPTION_INDEX, reader.Description);
  driver_setmetadatastring(fdh, FILE_METADATA_RIGHTS_INDEX, reader.Copyright);
  driver_setmetadatastring(fdh, FILE_METADATA_PUBLISHER_INDEX, reader.WMContentDistributor);
  driver_setmetadatastring(fdh, FILE_METADATA_SOURCE_INDEX, reader.WMAlbumTitle);
  const std::string created = reader.HasCreationDate ? DateTimeToStr(reader.FileCreationDate) : "";
  // WM/Year wins over the file creation date, but the creation-time field always gets the creation
  // date.
  driver_setmetadatastring(fdh, FILE_METADATA_DATE_INDEX, reader.WMYear.empty() ? created : reader.WMYear);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, created);
  // The media station name is used when present, else the original album title.
  driver_setmetadatastring(fdh, FILE_METADATA_RELATION_INDEX,
                           reader.WMMediaStationName.empty() ? reader.WMOriginalAlbumTitle
                                                             : reader.WMMediaStationName);
  driver_setmetadatastring(fdh, FILE_METADATA_CONTRIBUTOR_INDEX,
                           JoinNonEmpty({&reader.WMWriter, &reader.WMComposer, &reader.WMDirector,
                                         &reader.WMProducer}));
  driver_setmetadatastring(fdh, FILE_METADATA_COVERAGE_INDEX, reader.WMPeriod);
}

}  // namespace

// These entry points only forward to the shared driver skeleton; the format-specific work is in
// asf_readinfo and asf_signature.
int asf_init() { return driver_init(); }

int asf_done() { return driver_done(); }

tdhandle asf_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int asf_close(tdhandle fdh) { return driver_close(fdh); }

int asf_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int asf_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int asf_readinfo(tdhandle fdh, bool idonly)
{
  // No test that the file still exists: a vanished file fails to open.
  return ReaderReadinfo<TMyASFRead>(fdh, idonly, 8192, FillRecords, ExistenceTest::Skip);
}

// The explicit length of 16 keeps the embedded zero bytes; without it the view would end at the
// first zero.
bool asf_signature(const tfilehead &head)
{
  // The header object's GUID as it is stored.
  return head.StartsWith(std::string_view("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16));
}

}  // namespace qiv
