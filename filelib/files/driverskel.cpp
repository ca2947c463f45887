/*
 * Shared parts of every format driver. The lifecycle calls pass straight to the file_ layer.
 * getinfo and getmetadata copy the handle's records only after the file_ precheck succeeds.
 * driver_readinfo_begin runs the common start of a readinfo. tfilehead answers signature questions
 * from a file's first bytes. The setters write strings into the handle's records by index.
 */
#include "filelib/files/driverskel.h"

#include <algorithm>

#include "common/files.h"
#include "common/system.h"

namespace qiv {

int driver_init() { return file_init(); }

int driver_done() { return file_done(); }

tdhandle driver_open(const std::string &fname, int fmode) { return file_open(fname, fmode); }

int driver_close(tdhandle fdh) { return file_close(fdh); }

bool driver_haswrites(const tmetadata &metadata)
{
  // A rewrite is needed when the record holds any value, or when any field is flagged for
  // deletion, even if every value is empty.
  return !isemptymetadata(metadata) ||
         std::any_of(metadata.data_deleted.begin(), metadata.data_deleted.end(), [](bool d) { return d; });
}

int driver_getinfo(tdhandle fdh, tfileinfo &info)
{
  const int result = file_getinfo(fdh, info);
  // The precheck's own output in info is replaced by the handle's full record, so a caller never
  // sees a partial copy.
  if (result == FILE_STATUS_OK)
    info = fdh->fileinfo;
  return result;
}

int driver_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  const int result = file_getmetadata(fdh, metadata);
  if (result == FILE_STATUS_OK)
    metadata = fdh->metadata;
  return result;
}

int driver_readinfo_begin(tdhandle fdh, bool idonly, ExistenceTest test)
{
  const int result = file_readinfo(fdh, idonly);
  if (result != FILE_STATUS_OK)
    return result;
  // This runs after file_readinfo has emptied the records, so a vanished file still leaves the
  // handle with empty records.
  if (test == ExistenceTest::Test && !AnsiFileExists(fdh->fname)) {
    return FILE_STATUS_NORESOURCE;
  }
  return FILE_STATUS_NOTTYPE;
}

bool tfilehead::StartsWith(std::string_view s) const
{
  const auto length = static_cast<std::int64_t>(s.size());
  // With too few bytes held, the answer is "may be". For example, 3 bytes of a 1000-byte file
  // cannot refute "%PDF-".
  if (!Covers(length))
    return true;
  // The range is covered but the file is shorter than s, so the answer is false. The size check
  // also keeps std::equal from reading past bytes.
  return size >= length && std::equal(s.begin(), s.end(), bytes.begin(),
                                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool tfilehead::Contains(std::string_view s, std::int64_t within) const
{
  if (!Covers(within))
    return true;
  // Covers guarantees bytes holds at least n bytes. s must end within those n bytes: "<html>"
  // ending at byte 15 is not found within 14.
  const auto n = static_cast<std::size_t>(std::min(within, size));
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()), n);
  return text.find(s) != std::string_view::npos;
}

std::string DriverDescription(std::string_view description, bool malformed)
{
  std::string text(description);
  if (malformed)
    text += DRIVER_MALFORMED_SUFFIX;
  return text;
}

bool ReaderFoundFaults(const TBlockReader &reader)
{
  return reader.ErrorCode != ok || reader.WarningCode != ok;
}

void driver_setfileinfostring(tdhandle fdh, int idx, std::string_view value)
{
  Assert(idx >= 1 && idx <= FILE_MAX_FILEINFO_STRING_ELEMENTS, __FILE__, __LINE__);
  // idx is used as the array index without any shift.
  fdh->fileinfo.data_string[static_cast<std::size_t>(idx)] = value;
}

void driver_setmetadatastring(tdhandle fdh, int idx, std::string_view value)
{
  Assert(idx >= 1 && idx <= FILE_MAX_METADATA_ELEMENTS, __FILE__, __LINE__);
  fdh->metadata.data[static_cast<std::size_t>(idx)] = value;
}

void driver_setformat(tdhandle fdh, std::string_view ffid, std::string_view mime,
                      std::string_view description, std::string_view extensions, bool malformed)
{
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_FFID_INDEX, ffid);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_MIME_INDEX, mime);
  // The description gets DRIVER_MALFORMED_SUFFIX only when malformed is true.
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_COMMENT_INDEX,
                           DriverDescription(description, malformed));
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_FILEEXT_INDEX, extensions);
}

}  // namespace qiv
