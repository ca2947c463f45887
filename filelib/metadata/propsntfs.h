// The summary-information property set (title, author, keywords, comments,
// revision number) kept beside a file's content.
//
// The set lives in its standard serialized form, the property-set stream that
// begins with the bytes FE FF, in the file's extended attribute
// PROPS_XATTR_NAME, where Linux NTFS drivers expose that stream. Reading
// decodes the stream; writing is read-modify-write, so every property and set
// this store does not map survives byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filelib/filebase.h"

namespace qiv {

// Property identifiers of the summary-information set.
constexpr uint32_t PID_CODEPAGE = 1;
constexpr uint32_t PID_TITLE = 2;
constexpr uint32_t PID_SUBJECT = 3;
constexpr uint32_t PID_AUTHOR = 4;
constexpr uint32_t PID_KEYWORDS = 5;
constexpr uint32_t PID_COMMENTS = 6;
constexpr uint32_t PID_TEMPLATE = 7;
constexpr uint32_t PID_LASTAUTHOR = 8;
constexpr uint32_t PID_REVNUMBER = 9;
constexpr uint32_t PID_EDITTIME = 10;
constexpr uint32_t PID_LASTPRINTED = 11;
constexpr uint32_t PID_CREATE_DTM = 12;
constexpr uint32_t PID_LASTSAVE_DTM = 13;
constexpr uint32_t PID_PAGECOUNT = 14;
constexpr uint32_t PID_WORDCOUNT = 15;
constexpr uint32_t PID_CHARCOUNT = 16;
constexpr uint32_t PID_THUMBNAIL = 17;
constexpr uint32_t PID_APPNAME = 18;
constexpr uint32_t PID_SECURITY = 19;

// Storage formats of the classic interface; only the file format is used.
constexpr int STGFMT_FILE = 3;
constexpr int STGFMT_ANY = 4;

// Value types of the property-set stream this store reads and writes.
constexpr uint16_t VT_I2 = 2;
constexpr uint16_t VT_LPSTR = 30;
constexpr uint16_t VT_LPWSTR = 31;

// The attribute that holds the summary-information stream.
inline const std::string PROPS_XATTR_NAME = std::string("user.\005SummaryInformation");

using TFormatId = std::array<uint8_t, 16>;
// {F29F85E0-4FF9-1068-AB91-08002B27B3D9} as stored in a stream.
extern const TFormatId FmtID_SummaryInformation;

namespace propsntfs {

// One property as stored: its identifier and its value bytes from the type
// word up to the next property (padding included), kept unchanged.
struct TStoredProperty {
  uint32_t id = 0;
  std::string value;
};

struct TStoredPropertySet {
  TFormatId fmtid{};
  std::vector<TStoredProperty> properties;
};

struct TPropertySetStream {
  uint16_t version = 0;
  uint32_t systemid = 0;
  TFormatId clsid{};
  std::vector<TStoredPropertySet> sets;
};

// Decodes a whole stream; false when it is not a well-formed property-set
// stream (nothing outside the bytes is ever read).
[[nodiscard]] bool DecodePropertySetStream(std::string_view bytes, TPropertySetStream &stream);

// The stream's bytes; each value is padded to a multiple of four bytes.
std::string EncodePropertySetStream(const TPropertySetStream &stream);

// The summary-information set of the stream, or nullptr.
TStoredPropertySet *FindSummarySet(TPropertySetStream &stream);

// The text of property id as UTF-8: a wide string as it is, an 8-bit string
// converted from the set's code page (Windows-1252 when the set gives none),
// empty for an absent property. Nothing for a value that cannot be read as
// text: another type, one that does not hold what its length announces, a
// code page the system's converter does not know, or bytes that are no text
// of the code page.
std::optional<std::string> DecodedPropertyText(const TStoredPropertySet &set, uint32_t id);

// DecodedPropertyText, empty where it gives nothing.
std::string PropertyText(const TStoredPropertySet &set, uint32_t id);

// Stores text as a wide-string value of property id, replacing any value it
// had; an empty text removes the property.
void SetPropertyText(TStoredPropertySet &set, uint32_t id, std::string_view text);

}  // namespace propsntfs

// The store driver.
tdhandle props_open(const std::string &fname, int fmode);
int props_readinfo(tdhandle fdh);
int props_getinfo(tdhandle fdh, tfileinfo &info);
int props_getmetadata(tdhandle fdh, tmetadata &metadata);
// Writes the handle's record into the file's set when the handle was opened
// for writing and the record sets or clears a field, then releases the
// handle. Only the fields the record sets or clears change; every other
// property (the revision number among them) and set stays. The set is read
// anew under the file's lock and written only while the attribute still
// holds it as read: one another program set meanwhile stays, and the answer
// is FILE_STATUS_NOTTYPE.
int props_close(tdhandle fdh);

int props_getcapabilities(const std::string &fname, tcapabilities &capabilities);
int props_settitle(tdhandle fdh, const std::optional<std::string> &lang,
                   const std::optional<std::string> &title);
int props_setcreator(tdhandle fdh, const std::optional<std::string> &creator);
int props_setsubject(tdhandle fdh, const std::optional<std::string> &subject);
int props_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                         const std::optional<std::string> &description);

}  // namespace qiv
