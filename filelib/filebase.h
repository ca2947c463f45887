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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/collections.h"
#include "common/shortstring.h"
#include "filelib/filelimits.h"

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
// A rewrite refused because the file keeps its metadata in a form (such as
// an XMP packet in UTF-16) that this program reads but does not rewrite; the
// file is left as it was.
constexpr int FILE_STATUS_UNSUPPORTED_FORM = -15;

// Open modes (a set of flags).
constexpr int FILE_OPEN_FLAGS_READ = 1;
constexpr int FILE_OPEN_FLAGS_WRITE = 2;
constexpr int FILE_OPEN_FLAGS_WRITE_BACKUP = 4;
constexpr int FILE_PARSE_HARDER = 8;

constexpr uint32_t FILE_MAGIC_SIGNATURE = 0x55555555;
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

// Technical information of a file. A field added here is also reset by
// initfileinfo.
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

// The descriptive record. A field added here is also reset by initmetadata.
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

// Routine types of the store drivers' field setters and of their
// capabilities routine (not part of tfilehandlers). A value or language given
// as std::nullopt is nil, which a setter may answer differently from an empty
// text.
using xxx_settitle = int (*)(tdhandle fdh, const std::optional<std::string> &lang,
                             const std::optional<std::string> &title);
using xxx_setshortdescription = int (*)(tdhandle fdh, const std::optional<std::string> &lang,
                                        const std::optional<std::string> &shortdesc);
using xxx_setdescription = int (*)(tdhandle fdh, const std::optional<std::string> &lang,
                                   const std::optional<std::string> &summary);
using xxx_setcreator = int (*)(tdhandle fdh, const std::optional<std::string> &value);
using xxx_setsource = int (*)(tdhandle fdh, const std::optional<std::string> &value);
using xxx_setidentifier = int (*)(tdhandle fdh, const std::optional<std::string> &value);
using xxx_setdate = int (*)(tdhandle fdh, const std::optional<std::string> &value);
using xxx_settype = int (*)(tdhandle fdh, const std::optional<std::string> &value);
using xxx_setmetadata = int (*)(tdhandle fdh, const std::optional<std::string> &value);
using xxx_setorigin = int (*)(tdhandle fdh, const std::optional<std::string> &value);
using xxx_setsubject = int (*)(tdhandle fdh, const std::optional<std::string> &value);
using xxx_getcapabilities = int (*)(const std::string &fname, tcapabilities &capabilities);

// One language alternative read from a file: the value and its language tag
// (empty for the default language).
struct TDCInfo {
  std::string value;
  shortstring<10> lang;
};
using PDCInfo = TDCInfo *;

// The alternatives of one field, in the order read; owns its items.
class TDCInfoCollection : public TExtendedCollection<TDCInfo> {
public:
  using TExtendedCollection<TDCInfo>::TExtendedCollection;
};

// ---- Base services shared by every driver ----------------------------------
//
// Every routine that takes a handle first checks that it is a live handle made
// by file_open (a registry of open handles, guarded by a mutex) carrying
// FILE_MAGIC_SIGNATURE; a nil, foreign or closed handle answers
// FILE_STATUS_INVALIDFD without its memory being read.

int file_init();
int file_done();

// A new handle with an empty record of each kind, fmode and handleridx -1;
// nil when fmode holds the read bit and the file does not exist. The path is
// kept whole. Release it with file_close.
tdhandle file_open(const std::string &fname, int fmode);

// Unregisters and frees the handle (and its driver data).
int file_close(tdhandle fdh);

// True for a live handle of file_open that carries the signature.
bool FileIsValidHandle(tdhandle fdh);

// Every read and write limit FILE_CAPABILITIES_UNSUPPORTED and no format
// identifier; the two length fields stay as they are. The name is not used.
int file_getcapabilities(const std::string &fname, tcapabilities &capabilities);

// Prechecks of a driver's getinfo and getmetadata; they copy nothing.
// file_getinfo refuses a handle holding either write bit; file_getmetadata
// only a handle opened with exactly FILE_OPEN_FLAGS_WRITE or exactly
// FILE_OPEN_FLAGS_WRITE_BACKUP.
int file_getinfo(tdhandle fdh, tfileinfo &info);
int file_getmetadata(tdhandle fdh, tmetadata &metadata);

// Empties both records of the handle (refused as by file_getinfo).
int file_readinfo(tdhandle fdh, bool idonly);

// Precheck of the setters: -9 bad handle, -10 nil param, -11 read mode, else 1.
int FileSetCheckValidity(tdhandle fdh, const std::optional<std::string> &param);

// Sets the title (field 13) or, with a language, adds "tag=title" to the
// first free slot of title_extra, the tag as FileLangTagToStored gives it
// ("en", "en-GB"; "eng" is stored as "en"); a language it refuses answers
// -10.
int file_settitle(tdhandle fdh, const std::optional<std::string> &lang,
                  const std::optional<std::string> &title, const tcapabilities &capabilities);
// The same on the description (field 12) and description_extra.
int file_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                        const std::optional<std::string> &summary,
                        const tcapabilities &capabilities);

// The short description (field 16) or, with a language, a tagged value in
// the first free slot of shortdescription_extra. A nil value answers -10;
// without a language a value longer than FILE_MAX_SHORTDESC_CHARS bytes
// answers -10 and leaves the field as it was.
int file_setshortdescription(tdhandle fdh, const std::optional<std::string> &lang,
                             const std::optional<std::string> &shortdesc,
                             const tcapabilities &capabilities);
// The usage terms (field 19) and eula_extra as file_settitle does; a nil
// value answers -10.
int file_setusageterms(tdhandle fdh, const std::optional<std::string> &lang,
                       const std::optional<std::string> &usageterms,
                       const tcapabilities &capabilities);
// The licence type (field 17) := the name of index licensetype (0..7, else
// -10). No capability check.
int file_setlicensetype(tdhandle fdh, int licensetype);
// The slot 1..7 (FILE_LANG_INDEX_EN..FILE_LANG_INDEX_ZH) of the primary
// language of a tagged value ("en=text", "en-GB=text"); -1 for anything else.
int getlangindex(std::string_view value);

// Sets metadata field idx (1..19) after the capability, length and validator
// checks. A nil or empty value removes the field and marks it deleted.
int file_setmetadatatext(tdhandle fdh, int idx, const std::optional<std::string> &data,
                         const tcapabilities &capabilities);

// Sets technical string idx (1..10) after its validator; capabilities unused.
int file_setfileinfotext(tdhandle fdh, int idx, const std::optional<std::string> &data,
                         const tcapabilities &capabilities);

// Sets the type (genre, field 6); a nil value answers -10.
int file_settype(tdhandle fdh, const std::optional<std::string> &type);

// Marks the whole record for removal from its store.
int file_deletemetadata(tdhandle fdh);

// The two-letter code under which language-tagged values of lang are stored:
// lang itself for a two-letter ISO 639 code, the two-letter code of the same
// language for a three-letter one. False when lang is not an ISO 639 code or
// its language has no two-letter code.
bool FileLangCodeToTwoLetters(std::string_view lang, std::string &code);

// The tag under which language-tagged values of the language tag lang are
// stored: its primary language as FileLangCodeToTwoLetters gives it, then
// its subtags as given ("eng-GB" gives "en-GB"). The whole tag is kept so
// that a store rewrites the very item a value was read from. False when the
// primary language is refused or a subtag is not ASCII letters and digits.
bool FileLangTagToStored(std::string_view lang, std::string &tag);

// Record resets.
void initfileinfo(tfileinfo &fileinfo);
void initmetadata(tmetadata &metadata);
void initimginfo(timageclass &info);
void initaudioinfo(taudioclass &info);
void initvideoinfo(tvideoclass &info);
void initcodeinfo(tcodeclass &info);

// Copies of whole records owned by the caller.
void newmetadata(const tmetadata &src, tmetadata &metadata);
void newfileinfo(const tfileinfo &src, tfileinfo &fileinfo);

// Empties the fields, language slots, per-field deleted flags and rating
// (the record's deleted flag stays).
void freemetadata(tmetadata &metadata);
// Empties the ten strings and their deleted flags (class area, compression
// and CRC stay).
void freefileinfo(tfileinfo &fileinfo);

// True when no field, no language slot and no rating is set.
bool isemptymetadata(const tmetadata &metadata);

// Fills the gaps of tofill from src.
void CompleteMetadata(const tmetadata &src, tmetadata &tofill);

// "xx=text" from the first two characters of lang; empty (nil) for nil text.
std::string createlangstring(std::string_view lang, const std::optional<std::string> &text);

// The language code of a tagged value: its first two characters.
std::string getlangstring(std::string_view intext);

// The two parts of a tagged value "en-GB=text": its whole language tag, and
// its text; both empty for a value without "=".
std::string getlangtag(std::string_view intext);
std::string getlangtext(std::string_view intext);

// Puts the written temporary file currentfilename in the place of
// finalfilename with a single rename. With FILE_OPEN_FLAGS_WRITE_BACKUP in
// flags the replaced file is kept first under its name with ".ba1" appended.
// The temporary file takes the replaced file's mode, owner (where permitted),
// user extended attributes and access list (platform::ReplaceFile); a
// symbolic link is followed and its target rewritten. FILE_STATUS_OK or
// FILE_STATUS_ACCESS_DENIED.
int FileCreateBackup(const std::string &currentfilename, const std::string &finalfilename,
                     int flags);

class TBufStream;

// Creates the temporary file of a rewrite of finalname beside the file that
// finalname stands for (a symbolic link resolved): a short hidden random
// name in its folder (platform::TempFileName), a name that no file has (an
// existing file is never removed, reused or followed; two writers never
// share one), opened as
// a buffered stream of 8192 bytes. tempname receives the name; nil when the
// file cannot be created.
std::unique_ptr<TBufStream> FileCreateTemp(const std::string &finalname, std::string &tempname);

// Rewrites the file that finalname stands for through a temporary file made
// beside it (platform::TempFile: a name it gets only as it takes the file's
// place, where the file system allows). write receives the temporary stream,
// reads what it needs (the old file too) and answers FILE_STATUS_OK when it
// wrote the new file whole, or the failure status of the rewrite; the stream
// is then closed and its status checked, and the new file is put in place as
// FileCreateBackup (with flags) puts it. The whole rewrite holds the file's
// lock (its folder's while no file has the name; platform/folderlock.h), so
// rewrites in this process and in every other follow one another and each
// starts from what the one before wrote. The file as read is the file the
// name gives once the lock is held, with its size and modification time,
// looked at just before write is called. As the last step before the new
// file takes its place (flushed, with the old file's attributes and access
// list) the name is checked to still name that file (or still none), its
// data unchanged since: a file written into, moved, copied, renamed or
// erased meanwhile by a program whose lock did not shut it out is never
// brought back, nor is a file put in its place replaced, nor another
// program's write lost. On any failure the temporary file is removed,
// wherever its folder has gone, and the file stays as it was.
// FILE_STATUS_OK, write's failure, FILE_STATUS_UPDATE_DENIED (the lock not
// had within its wait, a file or folder that left its name or a file that
// was changed before or during the rewrite, no temporary file, or one not
// written whole) or FILE_STATUS_ACCESS_DENIED (the new file cannot be put in
// place).
[[nodiscard]] int FileRewrite(const std::string &finalname, int flags,
                              const std::function<int(TBufStream &)> &write);
// FileRewrite that also tells, in err, the errno of the system call that
// made it fail (EWOULDBLOCK for a lock another holder kept past the wait,
// ENOENT for a file that left its name while it waited or whose folder was
// moved meanwhile, ESTALE for one written into, moved or replaced by the
// last check, ENOTSUP for an access list the new file cannot be given,
// platform::GROUP_NOT_KEPT for a group it cannot be given, EACCES, EROFS,
// ENOSPC, EFBIG...), or 0 when none did (a success, or
// write's own failure).
[[nodiscard]] int FileRewrite(const std::string &finalname, int flags, const std::function<int(TBufStream &)> &write,
                              int &err);

// For tests: when set, called by FileRewrite once write has returned (the
// old file read, the new one written) and before the new file is flushed
// and takes the old file's attributes. A test makes another program write
// into the file there, after the rewrite read it.
void SetFileRewriteReadHook(std::function<void()> hook);

// For tests: when set, called with "placing" by FileRewrite once the new file
// is written whole, flushed and has the old file's attributes, just before
// the name is checked and the file put in place (the lock still held); and
// by the property-set store once the new set is made, just before it checks
// the name and writes the set. A test makes another program act on the file
// there.
void SetFileRewriteStepHook(std::function<void(const std::string &step)> hook);

// Calls the hook SetFileRewriteStepHook set, if any, with step.
void FileRewriteStep(const std::string &step);

// The CRC-32 of the whole file; crccallback (may be empty) is called between
// blocks. False when the file cannot be opened or read whole (crc32 is then
// left unchanged).
bool FileCalculateCrc32(const std::string &fname, const std::function<void()> &crccallback,
                        uint32_t &crc32);

// Licence-type vocabulary (forwarded to qivutils).
bool FileIsValidLicenseType(std::string_view licensetype);
std::string FileGetlicensetypestring(int license);

// The index 1..19 of a qualified metadata field name of metadata_terms; an
// unknown name stops the program (the terms are constants of the callers).
int MetadataTermsToIndex(std::string_view term);

}  // namespace qiv
