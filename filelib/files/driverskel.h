// The common skeleton of every format driver.
//
// A driver's init, done, open, close, getinfo and getmetadata are the plain
// forwarding routines below (a driver with a write side commits its file
// before driver_close). Its readinfo starts with driver_readinfo_begin, then
// opens and tests the file itself and, on a full read, fills the handle's
// records with the setters below: each value becomes a string owned by the
// handle, and an empty value leaves its field absent.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/objects.h"
#include "filelib/filebase.h"
#include "filestreams/blockreader.h"

namespace qiv {

// Forward to file_init and file_done: nothing to do, FILE_STATUS_OK.
int driver_init();
int driver_done();

// Forwards to file_open: a new empty handle with handleridx -1, or nil when
// fmode holds the read bit and the file does not exist.
tdhandle driver_open(const std::string &fname, int fmode);

// Forwards to file_close: frees the handle with its records.
int driver_close(tdhandle fdh);

// Whether the record of a write handle asks for the file to be rewritten: a
// value to store or a field to remove (a save that only clears a field
// rewrites the file like any other).
bool driver_haswrites(const tmetadata &metadata);

// The precheck of file_getinfo (file_getmetadata); on FILE_STATUS_OK the
// handle's whole record is copied into the caller's. Any other answer leaves
// the caller's record untouched.
int driver_getinfo(tdhandle fdh, tfileinfo &info);
int driver_getmetadata(tdhandle fdh, tmetadata &metadata);

// Whether driver_readinfo_begin tests that the handle's file still exists.
enum class ExistenceTest { Test, Skip };

// The first steps of every driver's readinfo. Empties and re-initialises the
// handle's records through file_readinfo and returns its refusal unchanged
// (FILE_STATUS_INVALIDFD, FILE_STATUS_UNSUPPORTED_OP). Then, unless told to
// skip the test, FILE_STATUS_NORESOURCE when the handle's file is no longer
// an existing regular file. Otherwise FILE_STATUS_NOTTYPE: the result the
// driver starts from before it tests the file's signature.
int driver_readinfo_begin(tdhandle fdh, bool idonly, ExistenceTest test = ExistenceTest::Test);

// The readinfo of a driver whose reader both tests and walks the file: the
// first steps above, the file as a buffered stream, the reader's signature
// test and, in a full pass, the walk and fill(fdh, reader).
template <class TReader, class TFill>
int ReaderReadinfo(tdhandle fdh, bool idonly, std::uint16_t buffersize, TFill fill,
                   ExistenceTest test = ExistenceTest::Test)
{
  const int result = driver_readinfo_begin(fdh, idonly, test);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TBufStream stream(fdh->fname, stOpenRead, buffersize);
  if (stream.Status != stOk)
    return FILE_STATUS_ACCESS_DENIED;
  TReader reader(&stream, true);
  if (!reader.IdentifyStream())
    return FILE_STATUS_NOTTYPE;
  if (!idonly) {
    reader.Parse();
    fill(fdh, reader);
  }
  return FILE_STATUS_OK;
}

// The first bytes of a file as a driver's signature test sees them, before
// any handle is built: bytes holds the start of the file (all of it when it
// is small) and size is the whole file's. Where bytes end before the part of
// the file a question is about, the answer is "may be": a signature test
// refuses only what the driver's own identification surely refuses.
struct tfilehead {
  std::span<const std::uint8_t> bytes;
  std::int64_t size = 0;

  // True when the first n bytes of the file (or all of a shorter file) are
  // in bytes.
  bool Covers(std::int64_t n) const { return static_cast<std::int64_t>(bytes.size()) >= std::min(n, size); }
  // Whether the file starts with s; true when bytes are too few to tell.
  bool StartsWith(std::string_view s) const;
  // Whether s lies whole within the first `within` bytes of the file; true
  // when bytes are too few to tell.
  bool Contains(std::string_view s, std::int64_t within) const;
};

// A driver's quick test of a file's first bytes: false only when its own
// readinfo would refuse the file as not of its format.
using tsignaturetest = bool (*)(const tfilehead &head);

// Appended to the format description of a file walked with errors or warnings.
inline constexpr std::string_view DRIVER_MALFORMED_SUFFIX = " (MALFORMED)";

// description, followed by DRIVER_MALFORMED_SUFFIX when malformed.
std::string DriverDescription(std::string_view description, bool malformed);

// True when the reader recorded an error or a warning while walking the file:
// the condition under which a reader-based driver marks its description.
bool ReaderFoundFaults(const TBlockReader &reader);

// Stores value as technical string idx (1..10) or metadata field idx (1..19)
// of the handle; an empty value leaves the field absent.
void driver_setfileinfostring(tdhandle fdh, int idx, std::string_view value);
void driver_setmetadatastring(tdhandle fdh, int idx, std::string_view value);

// Stores the identification every driver gives: format identifier, MIME type,
// format description (marked when malformed) and extensions.
void driver_setformat(tdhandle fdh, std::string_view ffid, std::string_view mime,
                      std::string_view description, std::string_view extensions, bool malformed);

// The class blocks a driver fills.
template <class T>
concept DriverClassBlock = std::same_as<T, timageclass> || std::same_as<T, taudioclass> ||
    std::same_as<T, tvideoclass> || std::same_as<T, tcodeclass>;

// Copies a class block, prepared by its reset routine and then filled, whole
// into the class area of the handle's tfileinfo.
template <DriverClassBlock TClass>
void driver_setclassblock(tdhandle fdh, const TClass &block)
{
  fdh->fileinfo.data = block;
}

}  // namespace qiv
