// EBML files (Matroska, WebM and other document types): the EBML header names
// the document type and its version; a Matroska segment's Info element gives
// the title and date, its Tracks element the picture size and the sound's
// rate and channels.
//
// The file is read directly. Element identifiers and sizes are variable-length
// integers; every size is checked against the element that holds it and
// against the file before anything is read, skipped or allocated, and a size
// of "unknown" is never followed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/dates.h"
#include "common/posread.h"
#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"

namespace qiv {

namespace genebml {

constexpr uint32_t EBML_CLASS_HEADER = 0x1A45DFA3;
constexpr uint32_t EBML_CLASS_DOCTYPE = 0x4282;
constexpr uint32_t EBML_CLASS_DOCTYPEVERSION = 0x4287;
constexpr uint32_t EBML_CLASS_SEGMENT = 0x18538067;
constexpr uint32_t EBML_CLASS_INFO = 0x1549A966;
constexpr uint32_t EBML_CLASS_DATEUTC = 0x4461;
constexpr uint32_t EBML_CLASS_TITLE = 0x7BA9;
constexpr uint32_t EBML_CLASS_WRITING_APP = 0x5741;
constexpr uint32_t EBML_CLASS_TAGS = 0x1254C367;
constexpr uint32_t EBML_CLASS_TAG = 0x7373;
constexpr uint32_t EBML_CLASS_TRACKS = 0x1654AE6B;
constexpr uint32_t EBML_CLASS_TRACKENTRY = 0xAE;
// Inside a track entry.
constexpr uint32_t EBML_CLASS_VIDEO = 0xE0;
constexpr uint32_t EBML_CLASS_PIXELWIDTH = 0xB0;
constexpr uint32_t EBML_CLASS_PIXELHEIGHT = 0xBA;
constexpr uint32_t EBML_CLASS_AUDIO = 0xE1;
constexpr uint32_t EBML_CLASS_SAMPLINGFREQUENCY = 0xB5;
constexpr uint32_t EBML_CLASS_CHANNELS = 0x9F;

// 2001-01-01T00:00:00 UTC as a Julian day: the origin of Matroska dates.
constexpr double EBML_EPOCH_JD = 2451910.5;

// The document type version of a header that does not give it.
constexpr uint64_t EBML_DEFAULT_DOCTYPEVERSION = 1;
// The longest document type accepted.
constexpr uint64_t EBML_MAX_DOCTYPE = 255;

// A Matroska date, a signed count of nanoseconds from EBML_EPOCH_JD, as a
// Julian day whose fraction is rounded to 1/10000 of a day. Always true;
// UTC := true.
bool TryFileTimeToDateTimeExt(int64_t value, TDatetime &DateTime, bool &UTC);

}  // namespace genebml

// The file of an EBML driver: opened, read with bounds and a small read-ahead
// window, closed.
class TEBMLFile {
public:
  TEBMLFile() = default;
  ~TEBMLFile();
  TEBMLFile(const TEBMLFile &) = delete;
  TEBMLFile &operator=(const TEBMLFile &) = delete;

  // False when the file cannot be opened or its size taken.
  [[nodiscard]] bool Open(const std::string &FileName);
  void Close();

  int64_t Size() const { return File.Size(); }
  int64_t Pos() const { return Position; }
  // False for a position outside the file.
  [[nodiscard]] bool Seek(int64_t pos);
  // Reads count bytes at the current position; false, with the position
  // unchanged, when they do not all lie in the file or cannot be read.
  [[nodiscard]] bool Read(void *buf, std::size_t count);

  // An element identifier with its length-marker bits (one to four bytes);
  // 0 for a first byte that marks no such length, -1 when nothing can be read.
  int64_t ReadClass();
  // An element size (one to eight bytes) without its marker bits; nothing
  // for a first byte of 0 or a failed read. unknown tells whether every value
  // bit is set: the size of an element that runs to the end of its parent.
  std::optional<uint64_t> ReadSize(bool &unknown);
  // The EBML header signature followed by a size that is not 0:
  // FILE_STATUS_OK with the header's size, else FILE_STATUS_NOTTYPE.
  int ReadHeader(uint64_t &HeaderSize);

private:
  TFileReader File;
  int64_t Position = 0;
};

int ebml_init();
int ebml_done();
tdhandle ebml_open(const std::string &fname, int fmode);
int ebml_close(tdhandle fdh);
int ebml_getinfo(tdhandle fdh, tfileinfo &info);
int ebml_getmetadata(tdhandle fdh, tmetadata &metadata);
int ebml_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool ebml_signature(const tfilehead &head);

}  // namespace qiv
