// JPEG and JPEG-LS: the frame header, the JFIF header, the Exif block, the
// XMP packet and the comment of a JPEG file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filestreams/readjpg.h"
#include "filestreams/writetyp.h"

namespace qiv {

// Units of the JFIF header's densities.
constexpr std::uint8_t JPG_UNITS_DPI = 1;
constexpr std::uint8_t JPG_UNITS_DCM = 2;
constexpr std::uint8_t JPG_UNITS_PIXEL = 3;

// The start of a frame header (big-endian); the component table that
// follows is not read.
struct TJPEGHeader {
  std::uint8_t precision = 0;
  std::uint16_t height = 0;
  std::uint16_t width = 0;
  std::uint8_t components = 0;
};

// The identifier of the APP1 segments that carry an XMP packet.
inline constexpr std::string_view JPEG_XMP_SIGNATURE = "http://ns.adobe.com/xap/1.0/";

// Collects the values of the segments while the reader walks the file.
class TMyJPEGReader : public readjpg::TJPEGReader {
public:
  TMyJPEGReader(TStream *aStream, bool checksig);

  // Reads the frame headers SOF0, SOF3 and SOF55, the JFIF APP0, the Exif
  // and XMP APP1 and the first COM; every segment is accepted.
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;

  std::int32_t XRes = -1;
  std::int32_t YRes = -1;
  std::int32_t bpp = -1;
  double DensityX = -1.0;
  double DensityY = -1.0;
  // What the Exif block gives (the creation and modification times, and
  // the file's own description of itself).
  tfileinfo FileInfo;
  tmetadata Metadata;
  std::string FileComment = "Joint Photographic Experts Group (JPEG) image file";
  std::string FileExtensions = "jpeg,jpe,jpg";
  std::string FileMime;
  std::int32_t compression = FILE_COMPRESSION_UNKNOWN;
  std::string ComSegmentTitle;  // the first comment, as the file gives it
  std::string XMPData;          // the packet of the last XMP APP1; empty when none

private:
  void ReadFrameHeader(std::uint8_t marker);
  void ReadJFIF();
  void ReadApplication1();
  void ReadExif();
  void ReadComment();
};

// Copies a JPEG file segment by segment through the "JPEG" block writer,
// with new metadata: the XMP packet of the file (merged with the metadata)
// goes into a new APP1 segment before the first segment that is neither an
// application segment nor a comment, the comments take the new title, and
// the META application segments are left out. Everything else, the
// Photoshop segment with its IPTC values, the image data and the bytes after
// the end of the image included, is copied byte for byte. The copy is refused rather than made partly: any
// fault of the file, an XMP packet that cannot be merged (unreadable, a
// second one, or one after the new packet's place) or a write that fails
// ends the walk with the copy marked failed.
class TmyJPEGReaderForWrite : public readjpg::TJPEGReader {
public:
  // The writer works on OutStream (borrowed); the records are copied.
  TmyJPEGReaderForWrite(TStream *InStream, TStream *OutStream, const tmetadata &md, const tfileinfo &fi);
  ~TmyJPEGReaderForWrite() override;

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  // Bytes after the end of the image are accepted (they are copied after
  // the walk); every other error or warning fails the copy and ends the walk.
  bool handleError(const TErrorInfo &ErrorInfo) override;

  // The walk, then the bytes after the end of the image, then the end of
  // the writer. True when the whole file was copied.
  [[nodiscard]] bool CopyFile();

  std::unique_ptr<TMemoryStream> XMPMemStream;  // the file's XMP packet; nil when none
  TWriterHandle *JPEGWriter = nullptr;
  tmetadata metadata;
  tfileinfo fileinfo;
  bool xmpwritten = false;    // the new XMP segment has its place
  bool writererror = false;   // a step of the copy failed
  bool readerror = false;     // the reader met a fault of the file
  bool dataAfterEOI = false;  // the file goes on after its end of image
  bool unsupportedpacket = false;  // its XMP packet is in a form not rewritten (UTF-16, UTF-32)
  // Why the new XMP packet could not be made: the file's packet holds, in
  // a value the merge keeps, what XML cannot carry (XMLStoredRefusalText);
  // empty otherwise.
  std::string_view refusal;

private:
  // A segment copied whole: marker, data, length.
  [[nodiscard]] bool CopySegment(std::uint8_t marker);
  [[nodiscard]] bool WriteMarker(std::uint8_t marker);
  [[nodiscard]] bool WriteXMPSegment();
  [[nodiscard]] bool WriteComment();
  [[nodiscard]] bool KeepXMPPacket();
  [[nodiscard]] bool CopyDataAfterEOI();
  // Copies count bytes from the reader's position into the open segment.
  [[nodiscard]] bool CopyBytes(std::int64_t count);
  // writererror, and the answer that ends the walk.
  uint16_t Fail();
};

// Copies the JPEG file on InJPEGStream to OutJPEGStream with the new
// metadata and the file information (see TmyJPEGReaderForWrite). True when
// the whole file was copied without a fault of the file or of a write.
[[nodiscard]] bool WriteJPEGFile(TStream &InJPEGStream, TStream &OutJPEGStream, const tmetadata &metadata,
                                 const tfileinfo &fileinfo);

int jpg_init();
int jpg_done();
// A handle for reading, or (FILE_OPEN_FLAGS_WRITE, FILE_OPEN_FLAGS_WRITE_BACKUP)
// for writing metadata back into the file.
tdhandle jpg_open(const std::string &fname, int fmode);
// Releases the handle. A write handle whose record holds a value first
// rewrites the file through a temporary file that then takes its place
// (keeping the old file as ".ba1" with FILE_OPEN_FLAGS_WRITE_BACKUP):
// FILE_STATUS_UPDATE_DENIED when the copy fails, the answer of the
// replacement otherwise; FILE_STATUS_UNSUPPORTED_FORM when the file's XMP
// packet is in an encoding other than UTF-8, which is read but not
// rewritten; FILE_STATUS_INVALIDPARAM, without reading the file, for a value
// that the XMP packet cannot carry (XMLRefusalText), and for a file whose
// packet already holds one in a value the save keeps (XMLStoredRefusalText).
// On any failure the file is left byte for byte as it was and the temporary
// file is removed.
int jpg_close(tdhandle fdh);
// jpg_close that also tells, in err, the errno of the system call that made
// the rewrite fail (FileRewrite), or 0, and in why the reason of a -10
// (XMLRefusalText) or the WriteErrorText of a failed rewrite, naming the
// file (else it is left alone).
int JpgCloseTelling(tdhandle fdh, int &err, std::string_view &why);
int jpg_getinfo(tdhandle fdh, tfileinfo &info);
int jpg_getmetadata(tdhandle fdh, tmetadata &metadata);
int jpg_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool jpg_signature(const tfilehead &head);

// What a JPEG file takes: the fields of an XMP packet, written up to 255
// bytes each (the description up to 4095), read up to 65535. The name is not
// used.
int jpg_getcapabilities(const std::string &fname, tcapabilities &capabilities);

// Setters of a write handle; the values reach the file at jpg_close.
int jpg_settitle(tdhandle fdh, const std::optional<std::string> &lang, const std::optional<std::string> &title);
int jpg_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                       const std::optional<std::string> &summary);
int jpg_setcreator(tdhandle fdh, const std::optional<std::string> &value);
int jpg_setsubject(tdhandle fdh, const std::optional<std::string> &value);
int jpg_setsource(tdhandle fdh, const std::optional<std::string> &value);
int jpg_setidentifier(tdhandle fdh, const std::optional<std::string> &value);
int jpg_setdate(tdhandle fdh, const std::optional<std::string> &value);
int jpg_setorigin(tdhandle fdh, const std::optional<std::string> &value);
int jpg_settype(tdhandle fdh, const std::optional<std::string> &type);

}  // namespace qiv
