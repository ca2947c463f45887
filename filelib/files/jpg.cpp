/*
 * Reads the metadata of a JPEG file and rewrites the file with changed metadata. While reading,
 * TMyJPEGReader walks the segments: its ProcessStartBlock sends frame headers, JFIF, APP1 (an XMP
 * packet or an Exif block) and comments into size, density, format and metadata fields, and
 * FillRecords merges them into the handle. On close, JpgCloseTelling checks a handle that is in
 * write mode and holds changes, and calls RewriteJPEGFile. That streams the file through
 * TmyJPEGReaderForWrite, which copies segments, drops META blocks, turns comments into the title,
 * and inserts one merged XMP segment before the first segment that is not a leading one. The
 * jpg_set functions hand values to generic setters with the limits from jpg_getcapabilities.
 */
#include "filelib/files/jpg.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "common/charsets.h"
#include "common/unicode.h"
#include "common/utils.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/imgutils.h"
#include "filelib/files/tiff.h"
#include "filelib/metadata/storeio.h"
#include "filelib/metadata/xmp.h"
#include "filestreams/writeblk.h"

namespace qiv {

namespace {

constexpr std::uint16_t JPEG_BUFFER_SIZE = 4096;
// Longer than any identifier compared with.
constexpr std::size_t JPEG_MAX_IDENTIFIER = 64;

std::string ReadIdentifier(TBlockReader &reader)
{
  bool terminated = false;
  // A longer identifier is cut at the limit but still consumed through its NUL, leaving the reader
  // just after it; a cut or unterminated identifier simply compares unequal, so terminated is not
  // needed.
  return ReadBlockText(reader, JPEG_MAX_IDENTIFIER, terminated);
}

// "1.02": the minor version has at least two digits.
std::string JFIFVersion(std::uint8_t major, std::uint8_t minor)
{
  return decstr(major, 0) + "." + decstr(minor, 2);
}

}  // namespace

TMyJPEGReader::TMyJPEGReader(TStream *aStream, bool checksig) : TJPEGReader(aStream, checksig) {}

void TMyJPEGReader::ReadFrameHeader(std::uint8_t marker)
{
  // The format is relabelled before the length check, so even a short frame header records it.
  if (marker == JPEG_ID_SOF55) {
    FileComment = "Joint Photographic Experts Group lossless (JPEG-LS) image file";
    FileMime.clear();
    FileExtensions = "jls";
  }
  // Six bytes: precision 1, height 2, width 2, components 1; a shorter segment leaves the
  // dimensions as they were.
  if (BlockRemaining() < 6)
    return;
  TJPEGHeader h;
  h.precision = StreamReadByte();
  h.height = StreamReadShortBig();
  h.width = StreamReadShortBig();
  h.components = StreamReadByte();
  XRes = h.width;
  YRes = h.height;
  // Example: 3 components of 8-bit precision give 24.
  bpp = h.components * h.precision;
}

void TMyJPEGReader::ReadJFIF()
{
  // Only an APP0 segment with this identifier sets the MIME type and lossy compression; any other
  // APP0 segment changes nothing.
  if (ReadIdentifier(*this) != "JFIF")
    return;
  FileMime = "image/jpeg";
  compression = FILE_COMPRESSION_LOSSY;
  if (BlockRemaining() < 3)
    return;
  const std::uint8_t major = StreamReadByte();
  const std::uint8_t minor = StreamReadByte();
  const std::uint8_t units = StreamReadByte();
  // Densities are read only for the two unit codes and only when four bytes remain; otherwise they
  // stay unset, while the version is still appended.
  if ((units == JPG_UNITS_DPI || units == JPG_UNITS_DCM) && BlockRemaining() >= 4) {
    DensityX = StreamReadShortBig();
    DensityY = StreamReadShortBig();
    if (units == JPG_UNITS_DCM) {
      DensityX = DensityPerCentimetreToDPI(DensityX);
      DensityY = DensityPerCentimetreToDPI(DensityY);
    }
  }
  FileComment += ", JFIF stream version " + JFIFVersion(major, minor);
}

void TMyJPEGReader::ReadExif()
{
  if (BlockRemaining() > 0)
    StreamReadByte();  // the padding after the identifier's NUL
  // The rest of the block goes into its own memory stream, so the TIFF reader parses the Exif data
  // as a stream that starts at position zero.
  const std::string block = ReadBlockBytes(*this, static_cast<std::size_t>(BlockRemaining()));
  TMemoryStream stream(0, 0);
  stream.Write(block.data(), block.size());
  stream.Seek(0);
  TMyTIFFReader exif(&stream, true);
  // Data that is not a TIFF stream records nothing, not even the Exif note in the comment.
  if (!exif.IdentifyStream())
    return;
  FileComment += ", EXIF";
  FileComment += " stream";
  exif.Parse();
  if (!exif.XMPData.empty())
    (void)ReadXMPPacket(exif.XMPData, Metadata, FileInfo);
  // The Exif tags take precedence over the packet they carry.
  exif.CollectionsToMetadata(Metadata);
  std::string &identifier = Metadata.data[FILE_METADATA_IDENTIFIER_INDEX];
  // The identifier and the date fall back to Exif values only when the packet and the tags left
  // them empty.
  if (identifier.empty())
    identifier = exif.UniqueID;
  // An empty conversion leaves both records untouched.
  if (const std::string modified = TIFFDateToISO(exif.mtime); !modified.empty()) {
    FileInfo.data_string[FILE_FILEINFO_STRING_MTIME_INDEX] = modified;
    std::string &date = Metadata.data[FILE_METADATA_DATE_INDEX];
    if (date.empty())
      date = modified;
  }
  if (const std::string created = TIFFDateToISO(exif.ctime); !created.empty())
    FileInfo.data_string[FILE_FILEINFO_STRING_CTIME_INDEX] = created;
}

void TMyJPEGReader::ReadApplication1()
{
  const std::string id = ReadIdentifier(*this);
  // The packet is kept whole for FillRecords; a later XMP segment replaces an earlier one.
  if (id == JPEG_XMP_SIGNATURE)
    XMPData = ReadBlockBytes(*this, static_cast<std::size_t>(BlockRemaining()));
  else if (id == "Exif")
    ReadExif();
}

void TMyJPEGReader::ReadComment()
{
  // Only the first comment segment is kept.
  if (!ComSegmentTitle.empty())
    return;
  std::string text = ReadBlockBytes(*this, static_cast<std::size_t>(BlockRemaining()));
  // Trailing NULs are removed. On an all-NUL text, find_last_not_of gives npos, and npos + 1 wraps
  // to 0, which erases everything.
  text.erase(text.find_last_not_of('\0') + 1);
  ComSegmentTitle = text;
}

uint16_t TMyJPEGReader::ProcessStartBlock(TBlockHeader &Header)
{
  // The marker code is the low byte of the block id.
  const auto marker = static_cast<std::uint8_t>(Header.idint);
  switch (marker) {
  case JPEG_ID_SOF0:
  case JPEG_ID_SOF3:
  case JPEG_ID_SOF55:
    ReadFrameHeader(marker);
    break;
  case JPEG_ID_APP0:
    ReadJFIF();
    break;
  case JPEG_ID_APP1:
    ReadApplication1();
    break;
  case JPEG_ID_COM:
    ReadComment();
    break;
  default:
    break;
  }
  // Every segment is accepted, including ones not handled here, so parsing runs to the end of the
  // file.
  return FILTER_ACCEPT;
}

namespace {

// Marks a comment written in UTF-8: one without it is ISO-8859-1.
constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string CommentToUTF8(std::string_view comment)
{
  if (comment.starts_with(UTF8_BYTE_ORDER_MARK))
    return ImageTextToUTF8(comment.substr(UTF8_BYTE_ORDER_MARK.size()), "UTF-8");
  return ImageTextToUTF8(comment, "ISO-8859-1");
}

// Precedence per field: the packet of the XMP segment, then the Exif tags,
// then the packet inside the Exif block, then (title only) the first comment.
void FillRecords(tdhandle fdh, TMyJPEGReader &reader)
{
  // The XMP segment's packet is parsed into fresh, empty records, as ReadXMPPacket expects, and
  // merged before the reader's own records.
  tmetadata packet;
  tfileinfo packetinfo;
  if (!reader.XMPData.empty() && ReadXMPPacket(reader.XMPData, packet, packetinfo))
    CompleteMetadata(packet, fdh->metadata);
  std::string &title = reader.Metadata.data[FILE_METADATA_TITLE_INDEX];
  // A comment becomes the title only when no other source gave one.
  if (title.empty())
    title = CommentToUTF8(reader.ComSegmentTitle);
  CompleteMetadata(reader.Metadata, fdh->metadata);
  newfileinfo(reader.FileInfo, fdh->fileinfo);
  driver_setformat(fdh, "000001305-31-000JPEG", reader.FileMime, reader.FileComment, reader.FileExtensions,
                   ReaderFoundFaults(reader));
  fdh->fileinfo.compression = reader.compression;
  timageclass image;
  initimginfo(image);
  image.xresolution = reader.XRes;
  image.yresolution = reader.YRes;
  image.bpp = reader.bpp;
  image.XDensity = reader.DensityX;
  image.YDensity = reader.DensityY;
  driver_setclassblock(fdh, image);
}

}  // namespace

int jpg_init() { return driver_init(); }

int jpg_done() { return driver_done(); }

tdhandle jpg_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }


int jpg_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int jpg_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

// ---- Writing metadata back ------------------------------------------------------

namespace {

constexpr std::uint16_t JPEG_REWRITE_BUFFER_SIZE = 8192;
// Bytes copied at a time: image data runs to megabytes.
constexpr std::int64_t JPEG_COPY_PIECE = 65536;
// Room a new packet leaves in its wrapper for later edits in place.
constexpr int32_t JPEG_XMP_PACKET_SIZE = 4096;
// Write limits of a JPEG file's fields.
constexpr int32_t JPEG_MAX_FIELD = 255;
constexpr int32_t JPEG_MAX_DESCRIPTION = 4095;

// Writer elements are named by marker code alone.
TWriterElementId Marker(std::uint8_t code) { return TWriterElementId{nullptr, code}; }

// Segments that may stand before the new XMP segment: the start of the
// image, the application segments and comments.
bool IsLeadingSegment(std::uint8_t marker)
{
  // Leading segments are passed over before the XMP segment goes in, so the new segment lands
  // after the run of APPn and COM segments and before any other segment.
  return marker == JPEG_ID_SOI || (marker >= JPEG_ID_APP0 && marker <= JPEG_ID_APP15) || marker == JPEG_ID_COM;
}

// A META block repeats the metadata the XMP packet now holds. The Photoshop
// block stays: its IPTC values (caption, by-line, keywords, copyright,
// credit...) are more than the packet takes, and nothing here rewrites them.
bool IsDroppedIdentifier(const std::string &id)
{
  return id == "META";
}

// Either write flag counts.
bool IsWriteMode(int fmode) { return (fmode & (FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP)) != 0; }

tcapabilities JPEGCapabilities()
{
  tcapabilities capabilities;
  jpg_getcapabilities(std::string(), capabilities);
  return capabilities;
}

}  // namespace

TmyJPEGReaderForWrite::TmyJPEGReaderForWrite(TStream *InStream, TStream *OutStream, const tmetadata &md,
                                             const tfileinfo &fi)
    : TJPEGReader(InStream, true), metadata(md), fileinfo(fi)
{
  // This may give no writer; CopyFile checks for that before parsing.
  JPEGWriter = BlockWriterInitStream("JPEG", OutStream, 0);
}

TmyJPEGReaderForWrite::~TmyJPEGReaderForWrite()
{
  // Finishes a writer that CopyFile did not reach; CopyFile nulls the pointer after finishing, so
  // the writer is never finished twice.
  if (JPEGWriter)
    (void)BlockWriterDone(JPEGWriter);
}

uint16_t TmyJPEGReaderForWrite::Fail()
{
  // The flag makes CopyFile fail, because interrupting the filter only stops parsing.
  writererror = true;
  return FILTER_INTERRUPT;
}

bool TmyJPEGReaderForWrite::handleError(const TErrorInfo &ErrorInfo)
{
  // Data after the end of the image is only a warning: it is noted here and copied by
  // CopyDataAfterEOI once parsing ends. Any other error fails the rewrite.
  if (ErrorInfo.severity == SEVERITY_WARNING && ErrorInfo.code == BlockExtraData) {
    dataAfterEOI = true;
    return true;
  }
  readerror = true;
  return false;
}

bool TmyJPEGReaderForWrite::WriteMarker(std::uint8_t marker)
{
  // A marker without a length is written as an empty element.
  return BlockWriterBeginElement(JPEGWriter, BLOCK_CHUNK_TYPE, Marker(marker), nullptr) &&
         BlockWriterEndElement(JPEGWriter, Marker(marker));
}

bool TmyJPEGReaderForWrite::CopyBytes(std::int64_t count)
{
  std::string piece;
  while (count > 0) {
    // Copies in pieces of at most JPEG_COPY_PIECE bytes; for example, 150000 bytes go as 65536,
    // 65536 and 18928.
    piece.resize(static_cast<std::size_t>(std::min(count, JPEG_COPY_PIECE)));
    StreamRead(piece.data(), piece.size());
    // ErrorCode is checked after each read, so a failed read stops the copy before its piece is
    // written.
    if (ErrorCode != ok || !BlockWriteOctetString(JPEGWriter, piece.data(), piece.size()))
      return false;
    count -= static_cast<std::int64_t>(piece.size());
  }
  return true;
}

bool TmyJPEGReaderForWrite::CopySegment(std::uint8_t marker)
{
  // Copies what remains of the block from the current position, so callers that read an identifier
  // first seek back.
  return BlockWriterBeginElement(JPEGWriter, BLOCK_CHUNK_TYPE, Marker(marker), nullptr) &&
         CopyBytes(BlockRemaining()) && BlockWriterEndElement(JPEGWriter, Marker(marker));
}

bool TmyJPEGReaderForWrite::KeepXMPPacket()
{
  // A packet met after the new one was written, or a second one, could not
  // be merged and would be lost.
  if (xmpwritten || XMPMemStream)
    return false;
  const std::string packet = ReadBlockBytes(*this, static_cast<std::size_t>(BlockRemaining()));
  // The merge writes UTF-8 only: a packet in another encoding is read but
  // never rewritten.
  std::size_t mark = 0;
  if (XMPPacketEncoding(packet, mark) != CHAR_ENCODING_UTF8) {
    // RewriteJPEGFile checks this flag before any other outcome and reports an unsupported form.
    unsupportedpacket = true;
    return false;
  }
  auto stream = std::make_unique<TMemoryStream>(0, 0);
  stream->Write(packet.data(), packet.size());
  // ErrorCode covers the block read, and Status covers the copy into memory.
  if (ErrorCode != ok || stream->Status != stOk)
    return false;
  XMPMemStream = std::move(stream);
  return true;
}

bool TmyJPEGReaderForWrite::WriteXMPSegment()
{
  // Set first, so ProcessStartBlock never tries again, even when this write fails.
  xmpwritten = true;
  TMemoryStream packet(0, 0);
  bool merged = false;
  try {
    if (XMPMemStream)
      XMPMemStream->Seek(0);
    merged = WriteXMPMetadata(XMPMemStream.get(), &packet, metadata, fileinfo, sig_xmp_packet_rw, true,
                              JPEG_XMP_PACKET_SIZE);
  } catch (const std::exception &) {
    merged = false;  // the old packet holds what the document tree refuses
  }
  // The refusal text comes from the old packet, and only when a merge failed with one present;
  // RewriteJPEGFile reports it as FILE_STATUS_INVALIDPARAM.
  if (!merged && XMPMemStream)
    refusal = XMLStoredRefusalText(*XMPMemStream, metadata);
  if (!merged || packet.Status != stOk)
    return false;
  std::string bytes(static_cast<std::size_t>(packet.GetSize()), '\0');
  packet.Seek(0);
  packet.Read(bytes.data(), bytes.size());
  // The segment body is the signature, one NUL byte, then the packet.
  return packet.Status == stOk &&
         BlockWriterBeginElement(JPEGWriter, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_APP1), nullptr) &&
         BlockWriteOctetString(JPEGWriter, JPEG_XMP_SIGNATURE.data(), JPEG_XMP_SIGNATURE.size()) &&
         BlockWriteOctetString(JPEGWriter, "", 1) && BlockWriteOctetString(JPEGWriter, bytes.data(), bytes.size()) &&
         BlockWriterEndElement(JPEGWriter, Marker(JPEG_ID_APP1));
}

namespace {

// The comment bytes of a title, chosen as the MP3 writer chooses a text
// frame's encoding: ISO-8859-1 where it holds every character, else the
// UTF-8 text behind its byte-order mark, so no character is lost.
std::string TitleComment(const std::string &title)
{
  // UTF-8 lead bytes from C4 on start characters beyond U+00FF.
  const bool latin1 =
      std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0xC4; });
  // Example: "café" is C3 A9 in UTF-8, below C4, so it is written as the single byte E9; a title
  // holding Ω (CE A9) keeps its UTF-8 bytes behind the mark.
  if (!latin1)
    return std::string(UTF8_BYTE_ORDER_MARK) + title;
  std::string text;
  utf8strpastoISO8859_1(title.c_str(), text);
  return text;
}

}  // namespace

bool TmyJPEGReaderForWrite::WriteComment()
{
  if (metadata.data_deleted[FILE_METADATA_TITLE_INDEX])
    return true;  // the title is removed: so are the comments
  if (!BlockWriterBeginElement(JPEGWriter, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_COM), nullptr))
    return false;
  const std::string &title = metadata.data[FILE_METADATA_TITLE_INDEX];
  bool written = true;
  // Only when the title is not set do the comment bytes survive; otherwise every comment segment
  // is replaced by the title.
  if (title.empty()) {
    written = CopyBytes(BlockRemaining());
  } else {
    const std::string text = TitleComment(title);
    if (!text.empty())
      written = BlockWriteOctetString(JPEGWriter, text.c_str(), text.size() + 1);
  }
  return written && BlockWriterEndElement(JPEGWriter, Marker(JPEG_ID_COM));
}

uint16_t TmyJPEGReaderForWrite::ProcessStartBlock(TBlockHeader &Header)
{
  const auto marker = static_cast<std::uint8_t>(Header.idint);
  // The XMP segment is inserted once, before the first segment that is not a leading one; a
  // failure stops the parse.
  if (!xmpwritten && !IsLeadingSegment(marker) && !WriteXMPSegment())
    return Fail();
  bool done = true;
  // Markers without a length, other than the data marker, are written back bare.
  if (marker != JPEG_ID_DATA && JPEGMarkerHasNoLength(marker)) {
    done = WriteMarker(marker);
  } else if (marker == JPEG_ID_APP1) {
    // An XMP segment is never copied: its packet is kept for the merge, or the rewrite fails. Any
    // other APP1 segment is rewound and copied whole.
    if (ReadIdentifier(*this) == JPEG_XMP_SIGNATURE) {
      done = KeepXMPPacket();
    } else {
      StreamSeek(0);
      done = CopySegment(marker);
    }
  } else if (marker == JPEG_ID_APP3 || marker == JPEG_ID_APP13) {
    // A META block is dropped by writing nothing, and done stays true.
    if (!IsDroppedIdentifier(ReadIdentifier(*this))) {
      StreamSeek(0);
      done = CopySegment(marker);
    }
  } else if (marker == JPEG_ID_COM) {
    done = WriteComment();
  } else {
    done = CopySegment(marker);
  }
  return done ? FILTER_ACCEPT : Fail();
}

bool TmyJPEGReaderForWrite::CopyDataAfterEOI()
{
  StreamSeek(ChunkPos);
  return BlockWriterBeginElement(JPEGWriter, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_DATA), nullptr) &&
         CopyBytes(BlockRemaining()) && BlockWriterEndElement(JPEGWriter, Marker(JPEG_ID_DATA));
}

bool TmyJPEGReaderForWrite::CopyFile()
{
  if (!JPEGWriter)
    return false;
  Parse();
  // Also requires xmpwritten: a file made only of leading segments never received its XMP segment
  // and fails.
  bool copied = ErrorCode == ok && !readerror && !writererror && xmpwritten;
  if (copied && dataAfterEOI)
    copied = CopyDataAfterEOI();
  // The writer is finished even after a failed copy, then nulled so the destructor does not finish
  // it again.
  const bool finished = BlockWriterDone(JPEGWriter);
  JPEGWriter = nullptr;
  return copied && finished;
}

bool WriteJPEGFile(TStream &InJPEGStream, TStream &OutJPEGStream, const tmetadata &metadata,
                   const tfileinfo &fileinfo)
{
  TmyJPEGReaderForWrite reader(&InJPEGStream, &OutJPEGStream, metadata, fileinfo);
  return reader.CopyFile();
}

namespace {

// Writes the file anew beside itself and puts the copy in its place; err
// tells why the replacement failed (FileRewrite), why the reason of a
// FILE_STATUS_INVALIDPARAM.
int RewriteJPEGFile(const std::string &fname, const tmetadata &metadata, const tfileinfo &fileinfo, int fmode,
                    int &err, std::string_view &why)
{
  return FileRewrite(fname, fmode, [&](TBufStream &output) {
    // The input is opened separately from the output that FileRewrite supplies.
    TBufStream input(fname, stOpenRead, JPEG_REWRITE_BUFFER_SIZE);
    if (input.Status != stOk)
      return FILE_STATUS_UPDATE_DENIED;
    TmyJPEGReaderForWrite writer(&input, &output, metadata, fileinfo);
    const bool copied = writer.CopyFile() && input.Status == stOk;
    if (writer.unsupportedpacket)
      return FILE_STATUS_UNSUPPORTED_FORM;
    if (!copied && !writer.refusal.empty()) {
      why = writer.refusal;
      return FILE_STATUS_INVALIDPARAM;
    }
    return copied ? FILE_STATUS_OK : FILE_STATUS_UPDATE_DENIED;
  }, err);
}

}  // namespace

int jpg_close(tdhandle fdh)
{
  int err = 0;
  std::string_view why;
  return JpgCloseTelling(fdh, err, why);
}

int JpgCloseTelling(tdhandle fdh, int &err, std::string_view &why)
{
  err = 0;
  if (FileIsValidHandle(fdh) && IsWriteMode(fdh->fmode) && driver_haswrites(fdh->metadata)) {
    // A refusal is checked before the file is touched; if there is one, the status is
    // FILE_STATUS_INVALIDPARAM and no rewrite is tried.
    why = XMLRefusalText(fdh->metadata, fdh->fileinfo);
    const int status =
        why.empty() ? RewriteJPEGFile(fdh->fname, fdh->metadata, fdh->fileinfo, fdh->fmode, err, why)
                    : FILE_STATUS_INVALIDPARAM;
    if (status != FILE_STATUS_OK) {
      // When no reason came from the metadata, the reason is taken from the write error.
      if (why.empty())
        why = WriteErrorText(err, fdh->fname);
      // The handle is closed on failure too, and the failure status is returned instead of the
      // close status.
      driver_close(fdh);
      return status;
    }
  }
  return driver_close(fdh);
}

int jpg_getcapabilities(const std::string &fname, tcapabilities &capabilities)
{
  const int status = xmp_getcapabilities(fname, capabilities);
  if (status != FILE_STATUS_OK)
    return status;
  // Indexes run from 1 through FILE_MAX_METADATA_ELEMENTS inclusive. Writable fields get the JPEG
  // limits, unsupported fields stay unwritable, and every field is marked readable.
  for (int idx = 1; idx <= FILE_MAX_METADATA_ELEMENTS; ++idx) {
    int32_t &write = capabilities.write_metadata[static_cast<std::size_t>(idx)];
    if (write != FILE_CAPABILITIES_UNSUPPORTED)
      write = idx == FILE_METADATA_DESCRIPTION_INDEX ? JPEG_MAX_DESCRIPTION : JPEG_MAX_FIELD;
    capabilities.read_metadata[static_cast<std::size_t>(idx)] = FILE_CAPABILITIES_SUPPORTED;
  }
  capabilities.read_fileinfo_length_metadatadate = FILE_CAPABILITIES_SUPPORTED;
  capabilities.read_fileinfo_length_comment = FILE_CAPABILITIES_SUPPORTED;
  capabilities.fileinfo_ffid = "000001305-31-000JPEG";
  return FILE_STATUS_OK;
}

int jpg_settitle(tdhandle fdh, const std::optional<std::string> &lang, const std::optional<std::string> &title)
{
  return file_settitle(fdh, lang, title, JPEGCapabilities());
}

int jpg_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                       const std::optional<std::string> &summary)
{
  return file_setdescription(fdh, lang, summary, JPEGCapabilities());
}

int jpg_setcreator(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_CREATOR_INDEX, value, JPEGCapabilities());
}

int jpg_setsubject(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_SUBJECT_INDEX, value, JPEGCapabilities());
}

int jpg_setsource(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_SOURCE_INDEX, value, JPEGCapabilities());
}

int jpg_setidentifier(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_IDENTIFIER_INDEX, value, JPEGCapabilities());
}

int jpg_setdate(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_DATE_INDEX, value, JPEGCapabilities());
}

int jpg_setorigin(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_ORIGIN_INDEX, value, JPEGCapabilities());
}

int jpg_settype(tdhandle fdh, const std::optional<std::string> &type) { return file_settype(fdh, type); }

int jpg_readinfo(tdhandle fdh, bool idonly)
{
  return ReaderReadinfo<TMyJPEGReader>(fdh, idonly, JPEG_BUFFER_SIZE,
                            [](tdhandle h, TMyJPEGReader &reader) { FillRecords(h, reader); });
}

bool jpg_signature(const tfilehead &head)
{
  return head.StartsWith("\xFF\xD8");
}

}  // namespace qiv
