#include "filelib/files/audmp3.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "filelib/files/driverskel.h"
#include "filelib/files/id3.h"
#include "filelib/metadata/storeio.h"

namespace qiv {

namespace {

constexpr std::string_view MP3_FFID = "000000001-22-0011172";
constexpr std::string_view MP3_MIME = "audio/mpeg";
constexpr std::string_view MP3_EXTENSIONS = "mp1,mp2,mp3";

// A tag that may follow the last frame: APE, Lyrics3 or ID3 version 1.
bool TagFollows(TFrameWindow &window, int64_t pos)
{
  std::array<uint8_t, 3> bytes{};
  if (!window.Read(pos, bytes))
    return false;
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  return text == "APE" || text == "LYR" || text == "TAG";
}

// The frames of a stream repeat a few headers, differing in bitrate, padding
// and mode extension; the walk decodes each header once and looks the others
// up by their four bytes. A header found here is one ReadFrameHeader found
// valid, so it would be found again at the same position.
class TFrameCache {
public:
  struct TEntry {
    uint32_t raw = 0;  // no header: a header starts with 0xFF
    TMP3Header header;
    uint32_t length = 0;
    bool continues = false;  // CompareFrameHeader with the first frame
  };

  // The entry of the four bytes at pos, or nil.
  const TEntry *Find(TFrameWindow &window, int64_t pos) const
  {
    std::array<uint8_t, 4> bytes{};
    if (!window.Read(pos, bytes))
      return nullptr;
    const TEntry &entry = entries_[Slot(Raw(bytes))];
    return entry.raw == Raw(bytes) ? &entry : nullptr;
  }

  void Store(TFrameWindow &window, const TMP3Header &header, uint32_t length, bool continues)
  {
    std::array<uint8_t, 4> bytes{};
    if (window.Read(header.offset, bytes))
      entries_[Slot(Raw(bytes))] = TEntry{Raw(bytes), header, length, continues};
  }

private:
  static uint32_t Raw(const std::array<uint8_t, 4> &b)
  {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  // The bits that vary inside a stream: bitrate index, padding, mode extension.
  static std::size_t Slot(uint32_t raw)
  {
    return ((raw >> 12) & 0xF) | ((raw >> 5) & 0x10) | ((raw << 1) & 0x60);
  }

  std::array<TEntry, 128> entries_{};
};

// The average bitrate as the walk keeps it: whenever a frame's bitrate
// differs from the average, the average moves to the mean of all frames read
// so far (integer division). The average is held as the sum and count it was
// last computed from, so that telling whether a frame differs from it needs
// no division: b equals sum div count exactly when b * count <= sum <
// (b + 1) * count.
class TAverageBitrate {
public:
  explicit TAverageBitrate(uint32_t first) : sum_(first), averageSum_(first) {}

  // Adds a frame's bitrate; true when it differed from the average.
  bool Add(uint32_t bitrate)
  {
    sum_ += bitrate;
    ++count_;
    const uint64_t low = uint64_t{bitrate} * averageCount_;
    if (low <= averageSum_ && averageSum_ - low < averageCount_)
      return false;
    averageSum_ = sum_;
    averageCount_ = count_;
    return true;
  }

  uint32_t Value() const { return static_cast<uint32_t>(averageSum_ / averageCount_); }

private:
  uint64_t sum_;
  uint64_t count_ = 1;
  uint64_t averageSum_;
  uint64_t averageCount_ = 1;
};

}  // namespace

bool IdentifyMP3(TStream &InStream, TMP3Header &FirstFrameHeader, uint32_t &AverageBitRate, bool &VBR,
                 uint32_t &seconds, bool idonly, int &code, int validation_count)
{
  code = 0;
  const int64_t start = InStream.GetPos();
  if (start < 0)
    return false;
  TFrameWindow window(InStream);
  int64_t next = ReadFrameHeader(window, FirstFrameHeader, start, false);
  bool valid = next >= 0;
  int64_t FrameCount = 0;
  uint64_t totalSamples = FirstFrameHeader.SamplesPerFrame;
  TAverageBitrate average(FirstFrameHeader.Bitrate);
  VBR = false;
  // Each frame moves the walk on by at least its length, so it ends.
  TFrameCache cache;
  while (valid && (!idonly || FrameCount < validation_count)) {
    TMP3Header header;
    int64_t after;
    bool continues;
    if (const TFrameCache::TEntry *known = cache.Find(window, next)) {
      header = known->header;
      header.offset = next;
      after = next + known->length;
      continues = known->continues;
    } else {
      after = ReadFrameHeader(window, header, next, true);
      continues = after >= 0 && CompareFrameHeader(header, FirstFrameHeader);
      if (after >= 0)
        cache.Store(window, header, static_cast<uint32_t>(after - header.offset), continues);
    }
    if (after == FRAME_NOT_FOUND)
      break;
    if (!continues) {
      // A tag where the next frame should start ends the audio soundly.
      valid = TagFollows(window, next);
      break;
    }
    ++FrameCount;
    if (average.Add(header.Bitrate))
      VBR = true;
    totalSamples += header.SamplesPerFrame;
    next = after;
  }
  AverageBitRate = average.Value();
  if (InStream.Status == stOk)
    InStream.Seek(start);
  if (next < 0)
    return false;
  if (!valid) {
    code = -1;
    return false;
  }
  if (FrameCount < validation_count)
    return false;
  if (!idonly)
    seconds = static_cast<uint32_t>(totalSamples / FirstFrameHeader.SamplesPerSec);
  return true;
}

std::string MP3Description(const TMP3Header &Header, bool VBR)
{
  std::string text = VBR ? "Variable bitrate" : "Constant bitrate";
  text += ' ';
  text += ChannelMode[Header.channelmode];
  text += ' ';
  text += Versions[Header.version];
  text += ' ';
  text += Layers[Header.layer];
  text += " audio file";
  return text;
}

tdhandle mp3_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

namespace {

constexpr int MP3_TEXT_LIMIT = MAX_ID3_STRING_LENGTH;
constexpr int MP3_DATE_LIMIT = 4;
// Bytes of audio copied at a time.
constexpr std::size_t COPY_PIECE = 65536;

// Fills the fields of metadata that it neither sets nor deletes from the
// version 1 tag's values, where the old version 2 tag gives no value for
// them either: a version 1 tag never overrides the version 2 tag.
void FillFromVersion1(TStream &In, bool hasTag, const tmetadata &v1, tmetadata &metadata)
{
  tmetadata v2;
  if (hasTag) {
    In.Seek(0);
    TID3V2Processor processor(&In, true);
    processor.Parse();
    v2.data[FILE_METADATA_TITLE_INDEX] = processor.dctitle;
    v2.data[FILE_METADATA_SOURCE_INDEX] = processor.dcsource;
    v2.data[FILE_METADATA_CREATOR_INDEX] = processor.dccreator;
    v2.data[FILE_METADATA_IDENTIFIER_INDEX] = processor.dcidentifier;
    v2.data[FILE_METADATA_CONTRIBUTOR_INDEX] = processor.dccontributor;
    v2.data[FILE_METADATA_GENRE_INDEX] = processor.dcgenre;
    v2.data[FILE_METADATA_RIGHTS_INDEX] = processor.dcrights;
    v2.data[FILE_METADATA_PUBLISHER_INDEX] = processor.dcpublisher;
    v2.data[FILE_METADATA_TRACKNUMBER_INDEX] = processor.xmpDMTrackNumber;
    v2.data[FILE_METADATA_DATE_INDEX] = processor.dcdate;
  }
  for (int idx = 1; idx <= FILE_MAX_METADATA_ELEMENTS; ++idx) {
    const auto i = static_cast<std::size_t>(idx);
    if (metadata.data[i].empty() && !metadata.data_deleted[i] && v2.data[i].empty())
      metadata.data[i] = v1.data[i];
  }
}

// Copies count bytes from In at its position to Out.
bool CopyBytes(TStream &In, TStream &Out, int64_t count)
{
  std::vector<char> piece(COPY_PIECE);
  while (count > 0 && In.Status == stOk && Out.Status == stOk) {
    const auto n = static_cast<std::size_t>(std::min<int64_t>(count, COPY_PIECE));
    In.Read(piece.data(), n);
    Out.Write(piece.data(), n);
    count -= static_cast<int64_t>(n);
  }
  return In.Status == stOk && Out.Status == stOk;
}

// True when the audio, from its first byte to its last, is one unbroken run
// of frames that continue the first. Such a run is too short to tell an MP3
// file from other bytes by frames alone, but leaves no byte unexplained: the
// audio of a file of less than a second or so, or of one without samples.
bool FramesFillAudio(TStream &In, int64_t audioStart, int64_t audioEnd)
{
  TFrameWindow window(In);
  TMP3Header first;
  int64_t next = ReadFrameHeader(window, first, audioStart, true);
  if (next < 0 || first.offset != audioStart)
    return false;
  // Each frame moves the walk on by at least its header, so it ends.
  while (next < audioEnd) {
    TMP3Header header;
    const int64_t after = ReadFrameHeader(window, header, next, true);
    if (after < 0 || header.offset != next || !CompareFrameHeader(header, first))
      return false;
    next = after;
  }
  return next == audioEnd;
}

// Whether the bytes between the tags are MPEG audio: a run of frames long
// enough to identify the file by, or frames that fill the audio exactly.
bool HoldsMP3Audio(TStream &In, int64_t audioStart, int64_t audioEnd)
{
  In.Seek(audioStart);
  TMP3Header first;
  uint32_t average = 0, seconds = 0;
  bool vbr = false;
  int code = 0;
  if (IdentifyMP3(In, first, average, vbr, seconds, true, code, MIN_COUNT_VALIDATION))
    return true;
  return In.Status == stOk && FramesFillAudio(In, audioStart, audioEnd);
}

// Writes the new file to Out; FILE_STATUS_UPDATE_DENIED, as for any write
// that is not done, when the file holds no MPEG audio that the rewrite could
// keep, when a tag cannot be built or when a stream fails.
int WriteMP3Body(TStream &In, TStream &Out, const tmetadata &metadata, const tfileinfo &fileinfo)
{
  tmetadata v1;
  const bool hasV1 = ExtractID3V1(In, v1);
  int64_t tagOffset = 0, tagSize = 0;
  const bool hasTag = ExtractID3V2(In, tagOffset, tagSize);
  const int64_t audioStart = hasTag ? tagSize : 0;
  const int64_t audioEnd = In.GetSize() - (hasV1 ? ID3V1_SEEK_OFFSET : 0);
  if (audioStart > audioEnd || !HoldsMP3Audio(In, audioStart, audioEnd))
    return FILE_STATUS_UPDATE_DENIED;

  tmetadata merged = metadata;
  if (hasV1)
    FillFromVersion1(In, hasTag, v1, merged);
  TMemoryStream tag(0, 0);
  // The version 1 comment is carried as a comment frame; a description the
  // caller sets is not written into the file.
  const std::string &comment = v1.data[FILE_METADATA_DESCRIPTION_INDEX];
  if (!WriteID3Metadata(hasTag ? &In : nullptr, tag, merged, fileinfo, comment) || tag.Status != stOk)
    return FILE_STATUS_UPDATE_DENIED;
  tag.Seek(0);
  if (!CopyBytes(tag, Out, tag.GetSize()))
    return FILE_STATUS_UPDATE_DENIED;
  In.Seek(audioStart);
  return CopyBytes(In, Out, audioEnd - audioStart) ? FILE_STATUS_OK : FILE_STATUS_UPDATE_DENIED;
}

// WriteMP3Body from the start of In, whose position is restored.
int WriteMP3Status(TStream &InMP3Stream, TStream &OutMP3Stream, const tmetadata &metadata, const tfileinfo &fileinfo)
{
  const int64_t pos = InMP3Stream.GetPos();
  if (pos < 0)
    return FILE_STATUS_UPDATE_DENIED;
  InMP3Stream.Seek(0);
  const int status = WriteMP3Body(InMP3Stream, OutMP3Stream, metadata, fileinfo);
  if (InMP3Stream.Status == stOk)
    InMP3Stream.Seek(pos);
  return status;
}

}  // namespace

bool WriteMP3File(TStream &InMP3Stream, TStream &OutMP3Stream, const tmetadata &metadata, const tfileinfo &fileinfo)
{
  return WriteMP3Status(InMP3Stream, OutMP3Stream, metadata, fileinfo) == FILE_STATUS_OK;
}

int mp3_close(tdhandle fdh)
{
  int err = 0;
  std::string_view why;
  return Mp3CloseTelling(fdh, err, why);
}

int Mp3CloseTelling(tdhandle fdh, int &err, std::string_view &why)
{
  err = 0;
  if (!FileIsValidHandle(fdh) || (fdh->fmode & (FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP)) == 0 ||
      !driver_haswrites(fdh->metadata))
    return driver_close(fdh);
  const int status = FileRewrite(
      fdh->fname, fdh->fmode,
      [fdh](TBufStream &out) {
        TBufStream in(fdh->fname, stOpenRead, 8192);
        if (in.Status != stOk)
          return FILE_STATUS_UPDATE_DENIED;
        const int written = WriteMP3Status(in, out, fdh->metadata, fdh->fileinfo);
        return written == FILE_STATUS_OK && in.Status != stOk ? FILE_STATUS_UPDATE_DENIED : written;
      },
      err);
  if (status != FILE_STATUS_OK)
    why = WriteErrorText(err, fdh->fname);
  const int closed = driver_close(fdh);
  return status != FILE_STATUS_OK ? status : closed;
}

int mp3_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int mp3_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int mp3_getcapabilities(const std::string &fname, tcapabilities &capabilities)
{
  file_getcapabilities(fname, capabilities);
  for (int idx : {FILE_METADATA_TITLE_INDEX, FILE_METADATA_CREATOR_INDEX, FILE_METADATA_SOURCE_INDEX,
                  FILE_METADATA_IDENTIFIER_INDEX, FILE_METADATA_GENRE_INDEX})
    capabilities.write_metadata[static_cast<std::size_t>(idx)] = MP3_TEXT_LIMIT;
  capabilities.write_metadata[FILE_METADATA_DATE_INDEX] = MP3_DATE_LIMIT;
  for (int idx : {FILE_METADATA_TITLE_INDEX, FILE_METADATA_CREATOR_INDEX, FILE_METADATA_SOURCE_INDEX,
                  FILE_METADATA_IDENTIFIER_INDEX, FILE_METADATA_DATE_INDEX, FILE_METADATA_DESCRIPTION_INDEX})
    capabilities.read_metadata[static_cast<std::size_t>(idx)] = FILE_CAPABILITIES_SUPPORTED;
  capabilities.fileinfo_ffid = MP3_FFID;
  return FILE_STATUS_OK;
}

namespace {

tcapabilities Capabilities(tdhandle fdh)
{
  tcapabilities capabilities;
  mp3_getcapabilities(FileIsValidHandle(fdh) ? fdh->fname : std::string(), capabilities);
  return capabilities;
}

int SetText(tdhandle fdh, int idx, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, idx, value, Capabilities(fdh));
}

}  // namespace

int mp3_settitle(tdhandle fdh, const std::optional<std::string> &lang, const std::optional<std::string> &title)
{
  return file_settitle(fdh, lang, title, Capabilities(fdh));
}

int mp3_setcreator(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_CREATOR_INDEX, value);
}

int mp3_setsource(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_SOURCE_INDEX, value);
}

int mp3_setidentifier(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_IDENTIFIER_INDEX, value);
}

int mp3_settype(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_GENRE_INDEX, value);
}

int mp3_setorigin(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_ORIGIN_INDEX, value);
}

int mp3_setdate(tdhandle fdh, const std::optional<std::string> &value)
{
  if (value && value->size() > static_cast<std::size_t>(MP3_DATE_LIMIT))
    return FILE_STATUS_TOOLONG;
  return SetText(fdh, FILE_METADATA_DATE_INDEX, value);
}

int mp3_readinfo(tdhandle fdh, bool idonly)
{
  const int begin = driver_readinfo_begin(fdh, idonly);
  if (begin != FILE_STATUS_NOTTYPE)
    return begin;
  TBufStream stream(fdh->fname, stOpenRead, 4096);
  if (stream.Status != stOk)
    return FILE_STATUS_NOTTYPE;

  // A tag is evidence enough that a shorter run of frames makes the file MP3.
  int validation = NORMAL_COUNT_VALIDATION;
  int64_t tagOffset = 0, tagSize = 0;
  tmetadata discarded;
  if (ExtractID3V2(stream, tagOffset, tagSize)) {
    if (tagSize > stream.GetSize() - tagOffset)
      return FILE_STATUS_NOTTYPE;
    stream.Seek(tagOffset + tagSize);
    validation = MIN_COUNT_VALIDATION;
  } else if (ExtractID3V1(stream, discarded)) {
    validation = MIN_COUNT_VALIDATION;
  }

  TMP3Header first;
  uint32_t average = 0, seconds = 0;
  bool vbr = false;
  int code = 0;
  if (!IdentifyMP3(stream, first, average, vbr, seconds, idonly, code, validation))
    return FILE_STATUS_NOTTYPE;

  driver_setformat(fdh, MP3_FFID, MP3_MIME, MP3Description(first, vbr), MP3_EXTENSIONS, false);
  fdh->fileinfo.compression = FILE_COMPRESSION_LOSSY;
  taudioclass audio;
  initaudioinfo(audio);
  audio.frequency = static_cast<int32_t>(first.SamplesPerSec);
  audio.channels = first.channelmode == SingleChannel ? 1 : 2;
  if (!idonly) {
    audio.bitrate = static_cast<int32_t>(average);
    audio.duration = static_cast<int32_t>(seconds);
  }
  driver_setclassblock(fdh, audio);
  return FILE_STATUS_OK;
}

}  // namespace qiv
