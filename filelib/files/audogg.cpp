/*
 * Identifies the codec inside an Ogg stream and takes its audio parameters and Vorbis comments
 * from the first packets. For each block the base reader hands to ProcessStartBlock, up to 255
 * leading bytes are matched against the FLAC, Speex and Vorbis magics, and the matching header
 * reader fills the public fields. packetnr and the is* flags decide which packet without a magic
 * is taken as the comment packet. A comment block is fed to a TVorbisCommentParser one page at a
 * time and kept in comments_ across the pages that continue its packet. ogg_readinfo identifies
 * the stream, lets the reader parse it, then FillRecords turns the fields into the format,
 * metadata and audio records.
 */
#include "filelib/files/audogg.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "filelib/files/driverskel.h"

namespace qiv {

using namespace audogg;

namespace {

// Bytes of a page looked at for a packet's magic.
constexpr int64_t MAGIC_PREFIX = 255;
// Positions in the first FLAC-in-Ogg packet: the mapping's major version,
// the first metadata block's header, and the STREAMINFO fields after its
// 3-byte length and the 10 bytes of block and frame sizes.
constexpr int64_t FLAC_VERSION_POS = 5;
constexpr int64_t FLAC_BLOCK_POS = 13;
constexpr int64_t FLAC_STREAMINFO_SKIP = 10;
// The Speex header's fields follow the magic and a 20-byte version text.
constexpr int64_t SPEEX_FIELDS_POS = 28;
// The Vorbis header's fields follow the packet type and the magic.
constexpr int64_t VORBIS_FIELDS_POS = 7;

// True when bytes begins with magic. A bytes shorter than magic comes back whole from substr, so
// it compares unequal.
bool StartsWith(std::string_view bytes, std::string_view magic)
{
  return bytes.substr(0, magic.size()) == magic;
}

}  // namespace

TMyOGGReader::TMyOGGReader(TStream *aStream, bool checksig) : TOGGReader(aStream, checksig) {}

// Each byte is shifted in below the ones before it, so count 3 over the bytes 01 02 03 gives
// 0x010203. With a count above 4, only the last four bytes survive.
uint32_t TMyOGGReader::Unpack_Uint32(int count)
{
  uint32_t value = 0;
  for (int i = 0; i < count; ++i)
    value = value << 8 | StreamReadByte();
  return value;
}

bool TMyOGGReader::CommentsCut() const
{
  // A block still held in comments_ when this is asked never reached its end, so it counts as cut,
  // the same as one dropped by ProcessStartBlock.
  return commentsCut_ || comments_.has_value();
}

void TMyOGGReader::ReadCommentPacket(uint64_t limit)
{
  // The block cannot reach past the end of the stream either.
  const int64_t here = OldPosition + StreamGetPos();
  // The block position is added to OldPosition to give the offset in the whole stream. A negative
  // remainder is raised to 0 so the unsigned cast cannot wrap. With limit UINT64_MAX, the cap is
  // just the bytes left in the stream.
  const uint64_t inStream = static_cast<uint64_t>(std::max<int64_t>(StreamGetSize() - here, 0));
  // The parser is created with the byte cap, and ContinueComments at once feeds it the rest of
  // this page.
  comments_.emplace(std::min(limit, inStream));
  ContinueComments();
}

void TMyOGGReader::ContinueComments()
{
  // Takes every byte left in the current block, so a comment packet spread over several pages is
  // fed one page at a time.
  std::string rest(static_cast<std::size_t>(BlockRemaining()), '\0');
  StreamRead(rest.data(), rest.size());
  // On a read error comments_ is left set, so CommentsCut reports the block as cut.
  if (ErrorCode != ok)
    return;
  comments_->Feed(rest);
  // A failed parse is dropped and reported as an invalid size. It does not set commentsCut_.
  if (comments_->Failed()) {
    comments_.reset();
    Error(SEVERITY_ERROR, BlockInvalidSize, "");
    return;
  }
  // While the block is incomplete, comments_ stays set, and the next page flagged as continued
  // resumes it through ProcessStartBlock.
  if (!comments_->Complete())
    return;
  toolname = comments_->vendor;
  const std::array<std::pair<int, std::string *>, 11> fields{{
      {FILE_METADATA_TITLE_INDEX, &title},
      {FILE_METADATA_CREATOR_INDEX, &creator},
      {FILE_METADATA_SOURCE_INDEX, &source},
      {FILE_METADATA_RIGHTS_INDEX, &rights},
      {FILE_METADATA_DATE_INDEX, &date},
      {FILE_METADATA_GENRE_INDEX, &genre},
      {FILE_METADATA_DESCRIPTION_INDEX, &description},
      {FILE_METADATA_PUBLISHER_INDEX, &publisher},
      {FILE_METADATA_ORIGIN_INDEX, &origin},
      {FILE_METADATA_IDENTIFIER_INDEX, &identifier},
      {FILE_METADATA_EULA_INDEX, &eula},
  }};
  // Only non-empty values are copied, so a field the comments leave empty keeps what the reader
  // already held.
  for (const auto &[field, value] : fields)
    if (!comments_->values[static_cast<std::size_t>(field)].empty())
      *value = comments_->values[static_cast<std::size_t>(field)];
  // Resetting marks the block as finished, so later pages go through magic detection again.
  comments_.reset();
}

uint16_t TMyOGGReader::ProcessStartBlock(TBlockHeader &Header)
{
  // While a comment block is pending, a continued page belongs to it and is consumed whole without
  // magic detection. Any other page abandons the block and marks the comments as cut.
  if (comments_) {
    // A comment block that did not end with its page goes on in the pages
    // that continue its packet; a new packet means it was cut short.
    if ((Header.idint & OGG_FLAG_CONTINUED) != 0) {
      ContinueComments();
      return FILTER_ACCEPT;
    }
    comments_.reset();
    commentsCut_ = true;
  }

  // Reads at most the first 255 bytes of the block for matching; a shorter block gives a shorter
  // prefix. The magics are tested in this order: FLAC, then Speex, then Vorbis.
  std::string prefix(static_cast<std::size_t>(std::min(Header.datasize, MAGIC_PREFIX)), '\0');
  StreamRead(prefix.data(), prefix.size());
  if (ErrorCode != ok)
    return FILTER_INTERRUPT;
  if (StartsWith(prefix, FLAC_MAGIC))
    return FlacFirstPage();
  if (StartsWith(prefix, SPEEX_MAGIC)) {
    SpeexHeader();
    return FILTER_ACCEPT;
  }
  // A Vorbis packet opens with a type byte, so the magic is sought at offset 1. The prefix must
  // hold that byte and six more, and the type byte selects the header kind.
  if (prefix.size() > VORBIS_MAGIC.size() && StartsWith(prefix.substr(1), VORBIS_MAGIC)) {
    VorbisHeader(static_cast<uint8_t>(prefix[0]));
    return FILTER_ACCEPT;
  }
  // Speex and FLAC comment packets carry no magic. For Speex, the packet after the header
  // (packetnr 1) is read as comments from the block start to the end of the stream. For FLAC, the
  // packet after the first page is checked for a comment metadata block.
  if (isspeex && packetnr == 1) {
    StreamSeek(0);
    ReadCommentPacket(UINT64_MAX);
    ++packetnr;
  } else if (isflac && packetnr == 1) {
    return FlacCommentPage();
  }
  return FILTER_ACCEPT;
}

uint16_t TMyOGGReader::FlacFirstPage()
{
  // Offsets are within this packet. Offset 5 holds the mapping's major version and offset 13 the
  // first metadata block's header byte, whose top bit is masked off before the type is compared.
  StreamSeek(FLAC_VERSION_POS);
  version = StreamReadByte();
  StreamSeek(FLAC_BLOCK_POS);
  // Error decides whether to go on. When it answers false to the warning the parse stops;
  // otherwise the fields are read anyway.
  if ((StreamReadByte() & 0x7F) != FLAC_HEADER_TYPE_STREAMINFO && !Error(SEVERITY_WARNING, BlockCorrupt, ""))
    return FILTER_INTERRUPT;
  Unpack_Uint32(3);  // the STREAMINFO block's length
  StreamSeek(StreamGetPos() + FLAC_STREAMINFO_SKIP);
  // 20 bits of sampling frequency, 3 of channels - 1 and a bit of the sample size.
  const uint32_t bits = Unpack_Uint32(3);
  if (ErrorCode != ok)
    return FILTER_INTERRUPT;
  // Example: for 44100 Hz stereo, bits is 44100 << 4 with channels - 1 = 1 in bits 1..3. So bits
  // >> 4 gives 44100, and ((bits >> 1) & 7) + 1 gives 2.
  sampling = bits >> 4;
  channels = static_cast<uint8_t>(((bits >> 1) & 7) + 1);
  isflac = true;
  // packetnr 1 makes the next page without a magic be tried as the comment block.
  ++packetnr;
  return FILTER_ACCEPT;
}

void TMyOGGReader::SpeexHeader()
{
  // packetnr becomes 1 here, so the following packet without a magic is taken as the comment
  // packet.
  ++packetnr;
  StreamSeek(SPEEX_FIELDS_POS);
  isspeex = true;
  // Each field is a 32-bit little-endian word. version and channels keep only its low byte.
  version = static_cast<uint8_t>(StreamReadLongLittle());  // version id
  StreamReadLongLittle();                                   // header size
  sampling = StreamReadLongLittle();
  StreamReadLongLittle();  // mode
  StreamReadLongLittle();  // mode bitstream version
  channels = static_cast<uint8_t>(StreamReadLongLittle());
  const auto bitrate = static_cast<int32_t>(StreamReadLongLittle());
  // Both -1 and 0 mean no bitrate is given, so bitrate_average stays 0.
  if (bitrate != -1 && bitrate != 0)
    bitrate_average = bitrate;
  // Frame size, VBR flag and frames per packet follow; nothing uses them.
}

void TMyOGGReader::VorbisHeader(uint8_t packetType)
{
  // Seeks past the type byte and the six magic bytes.
  StreamSeek(VORBIS_FIELDS_POS);
  isvorbis = true;
  // The identification header gives version, channels, rate, then the maximum and nominal
  // bitrates; the nominal one is kept as the average. A comment header is read up to the end of
  // the stream. Any other type only marks the stream as Vorbis.
  if (packetType == IDENTIFICATION_HEADER) {
    version = static_cast<uint8_t>(StreamReadLongLittle());
    channels = StreamReadByte();
    sampling = StreamReadLongLittle();
    StreamReadLongLittle();  // maximum bitrate
    bitrate_average = static_cast<int32_t>(StreamReadLongLittle());
  } else if (packetType == COMMENT_HEADER) {
    ReadCommentPacket(UINT64_MAX);
  }
}

uint16_t TMyOGGReader::FlacCommentPage()
{
  StreamSeek(0);
  // The packet's first byte is a FLAC metadata block header. Its low 7 bits give the type, and the
  // next 3 bytes give the block length, which caps the comment parser.
  if ((StreamReadByte() & 0x7F) != FLAC_HEADER_TYPE_VORBIS_COMMENT) {
    // A block of another type is a warning. packetnr stays 1, so the next page without a magic is
    // tried again.
    if (!Error(SEVERITY_WARNING, BlockCorrupt, ""))
      return FILTER_INTERRUPT;
    return FILTER_ACCEPT;
  }
  ReadCommentPacket(Unpack_Uint32(3));
  ++packetnr;
  return FILTER_ACCEPT;
}

// ---- The driver --------------------------------------------------------------

namespace {

// Holds the per-codec values of the format record and the class block; FillRecords picks one by
// the reader's flags.
struct TOggKind {
  std::string_view name;  // in the description
  std::string_view ffid;
  std::string_view extensions;
  int32_t compression;
  std::string_view codec;
  bool bitrate;  // the class block takes the nominal bitrate
};

constexpr TOggKind VORBIS_KIND{"VORBIS", "000000000-22-0VORBIS", "ogg,vorbis", FILE_COMPRESSION_LOSSY, "vorbis", true};
constexpr TOggKind SPEEX_KIND{"SPEEX", "000000000-22-0000SPX", "ogg,spx", FILE_COMPRESSION_LOSSY, "Speex   ", false};
constexpr TOggKind FLAC_KIND{"FLAC", "000000000-22-0000OGA", "ogg,oga", FILE_COMPRESSION_LOSSLESS, "FLAC", true};

constexpr std::string_view OGG_DESCRIPTION = "OGG Multimedia container transport stream file";
constexpr std::string_view OGG_MIME = "application/ogg";

void FillMetadata(tdhandle fdh, const TMyOGGReader &r)
{
  // All eleven fields are written, empty ones included, in the same index order that
  // ContinueComments fills them.
  const std::array<std::pair<int, const std::string *>, 11> fields{{
      {FILE_METADATA_TITLE_INDEX, &r.title},
      {FILE_METADATA_CREATOR_INDEX, &r.creator},
      {FILE_METADATA_SOURCE_INDEX, &r.source},
      {FILE_METADATA_RIGHTS_INDEX, &r.rights},
      {FILE_METADATA_DATE_INDEX, &r.date},
      {FILE_METADATA_GENRE_INDEX, &r.genre},
      {FILE_METADATA_DESCRIPTION_INDEX, &r.description},
      {FILE_METADATA_PUBLISHER_INDEX, &r.publisher},
      {FILE_METADATA_ORIGIN_INDEX, &r.origin},
      {FILE_METADATA_IDENTIFIER_INDEX, &r.identifier},
      {FILE_METADATA_EULA_INDEX, &r.eula},
  }};
  for (const auto &[field, value] : fields)
    driver_setmetadatastring(fdh, field, *value);
}

void FillRecords(tdhandle fdh, const TMyOGGReader &r)
{
  FillMetadata(fdh, r);
  // A file whose reader found faults, or whose comment block was cut, is still identified but is
  // flagged as malformed.
  const bool malformed = ReaderFoundFaults(r) || r.CommentsCut();
  // Vorbis wins over Speex, and Speex over FLAC, when more than one flag is set. With no flag set
  // the file gets the plain Ogg format, unknown compression and no class block.
  const TOggKind *kind = r.isvorbis ? &VORBIS_KIND : r.isspeex ? &SPEEX_KIND : r.isflac ? &FLAC_KIND : nullptr;
  if (kind == nullptr) {
    driver_setformat(fdh, "000000000-81-0000OGG", OGG_MIME, OGG_DESCRIPTION, "ogg", malformed);
    fdh->fileinfo.compression = FILE_COMPRESSION_UNKNOWN;
    return;
  }
  // Example: a Vorbis stream of version 0 is described as "OGG Multimedia container transport
  // stream file (VORBIS), version 0".
  std::string description(OGG_DESCRIPTION);
  description += " (";
  description += kind->name;
  description += "), version ";
  description += std::to_string(r.version);
  driver_setformat(fdh, kind->ffid, OGG_MIME, description, kind->extensions, malformed);
  fdh->fileinfo.compression = kind->compression;
  taudioclass audio;
  initaudioinfo(audio);
  // A zero value leaves the default from initaudioinfo. sampling is unsigned, so it is capped at
  // INT32_MAX before going into the signed frequency.
  if (r.sampling != 0)
    audio.frequency = static_cast<int32_t>(std::min<uint32_t>(r.sampling, INT32_MAX));
  if (r.channels != 0)
    audio.channels = r.channels;
  if (kind->bitrate && r.bitrate_average != 0)
    audio.bitrate = r.bitrate_average;
  // The codec name is set only when initaudioinfo left it empty.
  if (audio.codec.empty())
    audio.codec = kind->codec;
  driver_setclassblock(fdh, audio);
}

}  // namespace

int ogg_init() { return driver_init(); }

int ogg_done() { return driver_done(); }

tdhandle ogg_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int ogg_close(tdhandle fdh) { return driver_close(fdh); }

int ogg_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int ogg_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int ogg_readinfo(tdhandle fdh, bool idonly)
{
  const int begin = driver_readinfo_begin(fdh, idonly);
  // Any status from the common start other than FILE_STATUS_NOTTYPE is returned unchanged.
  if (begin != FILE_STATUS_NOTTYPE)
    return begin;
  TBufStream stream(fdh->fname, stOpenRead, 4096);
  // The file goes through a 4096-byte buffered stream, and the reader is made with checksig true.
  // The stream's status is checked only after the reader exists.
  TMyOGGReader reader(&stream, true);
  if (stream.Status != stOk)
    return FILE_STATUS_ACCESS_DENIED;
  if (!reader.IdentifyStream())
    return FILE_STATUS_NOTTYPE;
  // An identification stops after IdentifyStream. Only a full read parses the pages and fills the
  // records.
  if (!idonly) {
    reader.Parse();
    FillRecords(fdh, reader);
  }
  return FILE_STATUS_OK;
}

bool ogg_signature(const tfilehead &head)
{
  return head.Contains("OggS", MAX_PAGE_SIZE);
}

}  // namespace qiv
