// File records, status codes, open modes and the driver protocol shared by
// every metadata store and format driver.
//
// A driver carries one file from open to close in a handle that owns one
// tfileinfo and one tmetadata. Records are values: an empty string stands for
// an absent value, with the deleted flags beside it telling writers to remove
// a field. Field arrays are indexed from 1 by the *_INDEX constants; element 0
// is unused.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/shortstring.h"

namespace qiv {

// Status codes: a value of 1 or more is success.
constexpr int FILE_STATUS_OK = 1;
constexpr int FILE_STATUS_INCOMPLETE = 2;
constexpr int FILE_STATUS_NORESOURCE = 3;
constexpr int FILE_STATUS_CORRUPT = -3;
constexpr int FILE_STATUS_TOOLONG = -4;
constexpr int FILE_STATUS_NOTTYPE = -5;
constexpr int FILE_STATUS_NOMEMORY = -6;
constexpr int FILE_STATUS_INTERNAL_ERROR = -7;
constexpr int FILE_STATUS_UNSUPPORTED = -8;
constexpr int FILE_STATUS_INVALIDFD = -9;
constexpr int FILE_STATUS_INVALIDPARAM = -10;
constexpr int FILE_STATUS_UNSUPPORTED_OP = -11;
constexpr int FILE_STATUS_ACCESS_DENIED = -13;
constexpr int FILE_STATUS_UPDATE_DENIED = -14;

// Open modes (a set of flags).
constexpr int FILE_OPEN_FLAGS_READ = 1;
constexpr int FILE_OPEN_FLAGS_WRITE = 2;
constexpr int FILE_OPEN_FLAGS_WRITE_BACKUP = 4;
constexpr int FILE_PARSE_HARDER = 8;

constexpr uint32_t FILE_MAGIC_SIGNATURE = 0x55555555;
constexpr int FILE_MAX_METADATA_ELEMENTS = 19;
constexpr int FILE_MAX_FILEINFO_STRING_ELEMENTS = 10;
constexpr int FILE_MAX_LANG = 7;
constexpr int FILE_MIN_LANG_INDEX = 1;
constexpr int FILE_MAX_LANG_INDEX = 7;
constexpr int FILE_LANG_INDEX_DEFAULT = 0;
constexpr int FILE_LANG_INDEX_EN = 1;
constexpr int FILE_LANG_INDEX_ES = 2;
constexpr int FILE_LAMG_INDEX_DE = 3;
constexpr int FILE_LANG_INDEX_FR = 4;
constexpr int FILE_LANG_INDEX_JA = 5;
constexpr int FILE_LANG_INDEX_RU = 6;
constexpr int FILE_LANG_INDEX_ZH = 7;
constexpr int FILE_FFID_LENGTH = 20;
constexpr int FILE_MAX_SHORTDESC_CHARS = 250;
constexpr int FILE_CAPABILITIES_SUPPORTED = 65535;
constexpr int FILE_CAPABILITIES_UNSUPPORTED = -1;
constexpr int CRC32_BUFFER_SIZE = 4096;
constexpr int FILE_UNITS_CM_PER_INCH = 25400;
constexpr int FILE_UNITS_INCHES_PER_METER = 393700;

constexpr int FILE_COMPRESSION_UNKNOWN = 0;
constexpr int FILE_COMPRESSION_NONE = 1;
constexpr int FILE_COMPRESSION_LOSSY = 2;
constexpr int FILE_COMPRESSION_LOSSLESS = 4;

// Licence types (names in license_types of the validators unit).
constexpr int FILE_LICENSE_UNKNOWN = 0;
constexpr int FILE_LICENSE_ADWARE = 1;
constexpr int FILE_LICENSE_COMMERCIAL = 2;
constexpr int FILE_LICENSE_DEMO = 3;
constexpr int FILE_LICENSE_FREEWARE = 4;
constexpr int FILE_LICENSE_OPENSOURCE = 5;
constexpr int FILE_LICENSE_PUBLIC_DOMAIN = 6;
constexpr int FILE_LICENSE_SHAREWARE = 7;
constexpr int FILE_MIN_LICENSE_INDEX = 0;
constexpr int FILE_MAX_LICENSE_INDEX = 7;

// Indexes of tfileinfo::data_string.
constexpr int FILE_FILEINFO_STRING_FFID_INDEX = 1;
constexpr int FILE_FILEINFO_STRING_MIME_INDEX = 2;
constexpr int FILE_FILEINFO_STRING_CTIME_INDEX = 3;
constexpr int FILE_FILEINFO_STRING_MTIME_INDEX = 4;
constexpr int FILE_FILEINFO_STRING_METADATADATE_INDEX = 5;
constexpr int FILE_FILEINFO_STRING_COMMENT_INDEX = 6;
constexpr int FILE_FILEINFO_STRING_FILENAME_INDEX = 7;
constexpr int FILE_FILEINFO_STRING_DEPENDENCIES_INDEX = 8;
constexpr int FILE_FILEINFO_STRING_FILEEXT_INDEX = 9;
constexpr int FILE_FILEINFO_STRING_LANGUAGES_INDEX = 10;

// Indexes of tmetadata::data; also the column and property identifiers.
constexpr int FILE_METADATA_CREATOR_INDEX = 1;
constexpr int FILE_METADATA_SUBJECT_INDEX = 2;
constexpr int FILE_METADATA_SOURCE_INDEX = 3;
constexpr int FILE_METADATA_RIGHTS_INDEX = 4;
constexpr int FILE_METADATA_IDENTIFIER_INDEX = 5;
constexpr int FILE_METADATA_GENRE_INDEX = 6;
constexpr int FILE_METADATA_DATE_INDEX = 7;
constexpr int FILE_METADATA_CONTRIBUTOR_INDEX = 8;
constexpr int FILE_METADATA_PUBLISHER_INDEX = 9;
constexpr int FILE_METADATA_RELATION_INDEX = 10;
constexpr int FILE_METADATA_COVERAGE_INDEX = 11;
constexpr int FILE_METADATA_DESCRIPTION_INDEX = 12;
constexpr int FILE_METADATA_TITLE_INDEX = 13;
constexpr int FILE_METADATA_VERSION_INDEX = 14;
constexpr int FILE_METADATA_ORIGIN_INDEX = 15;
constexpr int FILE_METADATA_SHORTDESCRIPTION_INDEX = 16;
constexpr int FILE_METADATA_LICENSETYPE_INDEX = 17;
constexpr int FILE_METADATA_TRACKNUMBER_INDEX = 18;
constexpr int FILE_METADATA_EULA_INDEX = 19;

// Operating systems and processors of tcodeclass::os.
constexpr int FILE_SHIFT_OS = 16;
constexpr int FILE_SHIFT_CPU = 0;
constexpr int FILE_OS_MAX = 31;
constexpr int FILE_OS_UNKNOWN = 0;
constexpr int FILE_OS_DOS = 1;
constexpr int FILE_OS_WIN16 = 2;
constexpr int FILE_OS_WIN32 = 3;
constexpr int FILE_OS_WINNT32 = 4;
constexpr int FILE_OS_WIN64 = 5;
constexpr int FILE_OS_AMIGA = 6;
constexpr int FILE_OS_BE = 7;
constexpr int FILE_OS_QNX = 8;
constexpr int FILE_OS_SUN = 9;
constexpr int FILE_OS_OS2 = 10;
constexpr int FILE_OS_PALM = 11;
constexpr int FILE_OS_LINUX = 12;
constexpr int FILE_OS_GEMDOS = 13;
constexpr int FILE_OS_MACOS = 14;
constexpr int FILE_OS_MACOSX = 15;
constexpr int FILE_OS_AIX = 16;
constexpr int FILE_OS_OSF1 = 17;
constexpr int FILE_OS_VMS = 18;
constexpr int FILE_OS_SYMBIAN = 19;
constexpr int FILE_OS_IRIX = 20;
constexpr int FILE_OS_RISCOS = 21;
constexpr int FILE_OS_WINCE = 22;
constexpr int FILE_OS_HPUX = 23;
constexpr int FILE_OS_BSD = 24;
constexpr int FILE_OS_NETWARE = 25;
constexpr int FILE_OS_JAVA = 26;
constexpr int FILE_OS_NET_MANAGED = 27;
constexpr int FILE_OS_NET_UNMANAGED = 28;
constexpr int FILE_OS_ECOS = 29;
constexpr int FILE_OS_MINIX = 30;
constexpr int FILE_MAX_CPU = 27;
constexpr int FILE_CPU_UNKNOWN = 0;
constexpr int FILE_CPU_80X86 = 1;
constexpr int FILE_CPU_MIPS = 2;
constexpr int FILE_CPU_POWERPC = 3;
constexpr int FILE_CPU_ALPHA = 4;
constexpr int FILE_CPU_ITANIUM = 5;
constexpr int FILE_CPU_ARM = 6;
constexpr int FILE_CPU_DSP56000 = 7;
constexpr int FILE_CPU_680X0 = 8;
constexpr int FILE_CPU_SPARC = 9;
constexpr int FILE_CPU_HPPA = 10;
constexpr int FILE_CPU_JAVA = 11;
constexpr int FILE_CPU_NET_MANAGED = 12;
constexpr int FILE_CPU_NET_UNMANAGED = 13;
constexpr int FILE_CPU_6502 = 14;
constexpr int FILE_CPU_6809 = 15;
constexpr int FILE_CPU_68HCXX = 16;
constexpr int FILE_CPU_AVR = 17;
constexpr int FILE_CPU_8051 = 18;
constexpr int FILE_CPU_PIC12XXX = 19;
constexpr int FILE_CPU_PIC16XXX = 20;
constexpr int FILE_CPU_SLE88 = 21;
constexpr int FILE_CPU_Z80 = 22;
constexpr int FILE_CPU_TMS320 = 23;
constexpr int FILE_CPU_SH = 24;
constexpr int FILE_CPU_COLDFIRE = 25;
constexpr int FILE_CPU_ST20 = 26;

// Class blocks: technical values of one kind of file. A value the file does
// not give keeps the reset value set by the matching init routine.
struct timageclass {
  int32_t xresolution = 0;
  int32_t yresolution = 0;
  int32_t bpp = 0;
  double XDensity = 0.0;  // dots per inch
  double YDensity = 0.0;
  shortstring<32> codec;
};

struct taudioclass {
  int32_t frequency = 0;
  int32_t channels = 0;
  int32_t bitrate = 0;
  int32_t duration = 0;
  shortstring<32> codec;
};

struct tvideoclass {
  timageclass image;
  taudioclass audio;
};

struct tcodeclass {
  uint32_t os = 0;  // (FILE_OS_* << FILE_SHIFT_OS) | (FILE_CPU_* << FILE_SHIFT_CPU)
  int32_t datasize = 0;
  int32_t bsssize = 0;
  int32_t codesize = 0;
  bool lineinfo = false;
  bool symbolinfo = false;
};

// The class area of tfileinfo: empty when the file has no class block.
using tclassblock = std::variant<std::monostate, timageclass, taudioclass, tvideoclass, tcodeclass>;

struct tcrcinfo {
  bool valid = false;
  uint32_t crc = 0;
};

// Technical information of a file.
struct tfileinfo {
  std::array<std::string, FILE_MAX_FILEINFO_STRING_ELEMENTS + 1> data_string{};
  std::array<bool, FILE_MAX_FILEINFO_STRING_ELEMENTS + 1> data_string_deleted{};
  int32_t compression = FILE_COMPRESSION_UNKNOWN;
  tclassblock data;
  tcrcinfo crc_info;
};
using pfileinfo = tfileinfo *;

// Language variants: slots 0..6, each empty or "xx=text"; filled first-free.
using tlanguagearray = std::array<std::string, FILE_MAX_LANG>;

// The descriptive record.
struct tmetadata {
  bool deleted = false;
  std::array<bool, FILE_MAX_METADATA_ELEMENTS + 1> data_deleted{};
  std::array<std::string, FILE_MAX_METADATA_ELEMENTS + 1> data{};
  tlanguagearray title_extra{};
  tlanguagearray shortdescription_extra{};
  tlanguagearray eula_extra{};
  tlanguagearray description_extra{};
  int32_t rating = 0;
};
using pmetadata = tmetadata *;

// What a store or format accepts per metadata field (lengths in UTF-8 bytes).
struct tcapabilities {
  std::array<int32_t, FILE_MAX_METADATA_ELEMENTS + 1> write_metadata{};
  std::array<int32_t, FILE_MAX_METADATA_ELEMENTS + 1> read_metadata{};
  int32_t read_fileinfo_length_metadatadate = 0;
  int32_t read_fileinfo_length_comment = 0;
  std::string fileinfo_ffid;
};
using pcapabilities = tcapabilities *;
using capabilities_t = tcapabilities;

// Driver-private state kept in a handle; each driver derives its own.
struct tdriverdata {
  virtual ~tdriverdata() = default;
};

// The handle of every driver, from its open to its close. The path is kept
// whole (never cut).
struct tfilehandle {
  uint32_t signature = 0;
  std::string fname;
  int32_t fmode = 0;
  tfileinfo fileinfo;
  tmetadata metadata;
  int32_t handleridx = -1;
  std::unique_ptr<tdriverdata> data;
};
using tdhandle = tfilehandle *;

// The seven routines of every driver and family dispatcher.
using xxx_init = int (*)();
using xxx_done = int (*)();
using xxx_open = tdhandle (*)(const std::string &fname, int fmode);
using xxx_close = int (*)(tdhandle fdh);
using xxx_getinfo = int (*)(tdhandle fdh, tfileinfo &info);
using xxx_getmetadata = int (*)(tdhandle fdh, tmetadata &metadata);
using xxx_readinfo = int (*)(tdhandle fdh, bool idonly);

struct tfilehandlers {
  xxx_init init;
  xxx_done done;
  xxx_open open;
  xxx_close close;
  xxx_getinfo getinfo;
  xxx_getmetadata getmetadata;
  xxx_readinfo readinfo;
};

}  // namespace qiv
