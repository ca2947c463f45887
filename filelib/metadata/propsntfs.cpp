#include "filelib/metadata/propsntfs.h"

#include <algorithm>
#include <cerrno>

#include "common/bytereader.h"
#include "common/charsets.h"
#include "common/files.h"
#include "common/unicode.h"
#include "platform/charconv.h"
#include "platform/file.h"
#include "platform/folderlock.h"
#include "platform/replace.h"
#include "platform/xattr.h"

namespace qiv {

const TFormatId FmtID_SummaryInformation = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                            0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};

namespace propsntfs {

namespace {

constexpr uint16_t BYTE_ORDER_MARK = 0xFFFE;  // stored as FE FF
constexpr std::size_t STREAM_HEADER_SIZE = 28;
constexpr std::size_t SET_ENTRY_SIZE = 20;     // format identifier and offset
constexpr std::size_t SET_HEADER_SIZE = 8;     // size and property count
constexpr std::size_t PROPERTY_ENTRY_SIZE = 8;  // identifier and offset
constexpr uint32_t MAX_SETS = 2;
constexpr uint16_t CP_WINUNICODE = 1200;

void PutU16(std::string &out, uint16_t v)
{
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void PutU32(std::string &out, uint32_t v)
{
  for (int shift = 0; shift < 32; shift += 8)
    out += static_cast<char>((v >> shift) & 0xFF);
}

void PutU32At(std::string &out, std::size_t pos, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    out[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PadToFour(std::string &out)
{
  out.append((4 - out.size() % 4) % 4, '\0');
}

TFormatId FormatIdAt(std::string_view bytes)
{
  TFormatId id{};
  std::copy_n(bytes.begin(), id.size(), id.begin());
  return id;
}

// The properties of the set that occupies the bytes of set. Each value runs
// from its offset to the next offset any property uses, or to the set's end,
// so that values of types this store does not know are kept whole.
bool DecodeSet(std::string_view set, std::vector<TStoredProperty> &properties)
{
  TByteReader r(set);
  std::optional<uint32_t> count = r.U32LE(4);
  if (!count || *count > (set.size() - SET_HEADER_SIZE) / PROPERTY_ENTRY_SIZE)
    return false;
  uint64_t valuesStart = SET_HEADER_SIZE + uint64_t{*count} * PROPERTY_ENTRY_SIZE;
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // identifier, offset
  for (uint32_t i = 0; i < *count; ++i) {
    uint64_t at = SET_HEADER_SIZE + uint64_t{i} * PROPERTY_ENTRY_SIZE;
    uint32_t id = r.U32LE(at).value_or(0);
    uint32_t offset = r.U32LE(at + 4).value_or(0);
    if (offset < valuesStart || offset >= set.size())
      return false;
    entries.emplace_back(id, offset);
  }
  std::vector<uint32_t> offsets;
  for (const auto &e : entries)
    offsets.push_back(e.second);
  std::sort(offsets.begin(), offsets.end());
  for (const auto &[id, offset] : entries) {
    auto next = std::upper_bound(offsets.begin(), offsets.end(), offset);
    std::size_t end = next == offsets.end() ? set.size() : *next;
    properties.push_back({id, std::string(set.substr(offset, end - offset))});
  }
  return true;
}

std::string EncodeSet(const TStoredPropertySet &set)
{
  std::string out;
  PutU32(out, 0);  // size, filled in at the end
  PutU32(out, static_cast<uint32_t>(set.properties.size()));
  std::size_t table = out.size();
  out.append(set.properties.size() * PROPERTY_ENTRY_SIZE, '\0');
  for (std::size_t i = 0; i < set.properties.size(); ++i) {
    PutU32At(out, table + i * PROPERTY_ENTRY_SIZE, set.properties[i].id);
    PutU32At(out, table + i * PROPERTY_ENTRY_SIZE + 4, static_cast<uint32_t>(out.size()));
    out += set.properties[i].value;
    PadToFour(out);
  }
  PutU32At(out, 0, static_cast<uint32_t>(out.size()));
  return out;
}

const TStoredProperty *FindProperty(const TStoredPropertySet &set, uint32_t id)
{
  for (const TStoredProperty &p : set.properties)
    if (p.id == id)
      return &p;
  return nullptr;
}

void AppendUTF8(ucs4char c, std::string &out)
{
  std::string one;
  if (convertUCS4toUTF8(c, one) != UNICODE_ERR_OK)
    convertUCS4toUTF8(UNI_REPLACEMENT_CHAR, one);
  out += one;
}

// UTF-8 of UTF-16LE bytes up to the first NUL; a lone surrogate becomes U+FFFD.
std::string UTF16LEToUTF8(std::string_view bytes)
{
  TByteReader r(bytes);
  std::string out;
  for (std::size_t i = 0; r.Holds(i, 2); i += 2) {
    ucs4char c = r.U16LE(i).value_or(0);
    if (c == 0)
      break;
    if (c >= UNI_SUR_HIGH_START && c <= UNI_SUR_HIGH_END) {
      ucs4char low = r.U16LE(i + 2).value_or(0);
      if (low >= UNI_SUR_LOW_START && low <= UNI_SUR_LOW_END) {
        c = 0x10000 + ((c - UNI_SUR_HIGH_START) << 10) + (low - UNI_SUR_LOW_START);
        i += 2;
      } else {
        c = UNI_REPLACEMENT_CHAR;
      }
    } else if (c >= UNI_SUR_LOW_START && c <= UNI_SUR_LOW_END) {
      c = UNI_REPLACEMENT_CHAR;
    }
    AppendUTF8(c, out);
  }
  return out;
}

std::string UTF8ToUTF16LE(std::string_view text)
{
  std::string out;
  pucs4char chars = ucs4strnewstr(text, "UTF-8");
  for (std::size_t i = 0; chars && chars[i] != 0; ++i) {
    ucs4char c = chars[i];
    if (c > UNI_MAX_BMP) {
      c -= 0x10000;
      PutU16(out, static_cast<uint16_t>(UNI_SUR_HIGH_START + (c >> 10)));
      PutU16(out, static_cast<uint16_t>(UNI_SUR_LOW_START + (c & 0x3FF)));
    } else {
      PutU16(out, static_cast<uint16_t>(c));
    }
  }
  return out;
}

// UTF-8 of 8-bit text (up to its first NUL) in the given Windows code page
// (Windows-1252 when the set names none); nothing when the system's
// converter knows no such code page or the bytes are no text of it.
std::optional<std::string> CodePageToUTF8(std::string_view bytes, uint16_t codepage)
{
  if (codepage == CP_WINUNICODE)
    return UTF16LEToUTF8(bytes);
  bytes = bytes.substr(0, bytes.find('\0'));
  const int cp = codepage == 0 ? 1252 : codepage;
  // The converter's name of the Windows code page is the exact set ("CP932"
  // rather than Shift_JIS); the MIME name serves the pages it lacks.
  std::string utf8;
  for (const std::string &charset : {"CP" + std::to_string(cp), MicrosoftCodePageToMIMECharset(cp)}) {
    const int rc = platform::ConvertToUTF8(bytes, charset, utf8);
    if (rc == 0)
      return utf8;
    if (rc != -EINVAL)
      return std::nullopt;
  }
  return std::nullopt;
}

uint16_t SetCodePage(const TStoredPropertySet &set)
{
  const TStoredProperty *p = FindProperty(set, PID_CODEPAGE);
  if (!p)
    return 0;
  TByteReader r(p->value);
  if (r.U16LE(0).value_or(0) != VT_I2)
    return 0;
  return r.U16LE(4).value_or(0);
}

}  // namespace

bool DecodePropertySetStream(std::string_view bytes, TPropertySetStream &stream)
{
  stream = {};
  TByteReader r(bytes);
  if (!r.Holds(0, STREAM_HEADER_SIZE) || r.U16LE(0) != BYTE_ORDER_MARK)
    return false;
  stream.version = r.U16LE(2).value_or(0);
  stream.systemid = r.U32LE(4).value_or(0);
  stream.clsid = FormatIdAt(bytes.substr(8));
  uint32_t sets = r.U32LE(24).value_or(0);
  if (sets == 0 || sets > MAX_SETS || !r.Holds(STREAM_HEADER_SIZE, uint64_t{sets} * SET_ENTRY_SIZE))
    return false;
  for (uint32_t i = 0; i < sets; ++i) {
    uint64_t entry = STREAM_HEADER_SIZE + uint64_t{i} * SET_ENTRY_SIZE;
    TStoredPropertySet set;
    set.fmtid = FormatIdAt(bytes.substr(entry));
    uint32_t offset = r.U32LE(entry + 16).value_or(0);
    std::optional<uint32_t> size = r.U32LE(offset);
    if (!size || *size < SET_HEADER_SIZE)
      return false;
    std::optional<std::string_view> body = r.Bytes(offset, *size);
    if (!body || !DecodeSet(*body, set.properties))
      return false;
    stream.sets.push_back(std::move(set));
  }
  return true;
}

std::string EncodePropertySetStream(const TPropertySetStream &stream)
{
  std::string out;
  PutU16(out, BYTE_ORDER_MARK);
  PutU16(out, stream.version);
  PutU32(out, stream.systemid);
  out.append(stream.clsid.begin(), stream.clsid.end());
  PutU32(out, static_cast<uint32_t>(stream.sets.size()));
  std::size_t table = out.size();
  out.append(stream.sets.size() * SET_ENTRY_SIZE, '\0');
  for (std::size_t i = 0; i < stream.sets.size(); ++i) {
    const TFormatId &id = stream.sets[i].fmtid;
    std::copy(id.begin(), id.end(), out.begin() + static_cast<std::ptrdiff_t>(table + i * SET_ENTRY_SIZE));
    PutU32At(out, table + i * SET_ENTRY_SIZE + 16, static_cast<uint32_t>(out.size()));
    out += EncodeSet(stream.sets[i]);
  }
  return out;
}

TStoredPropertySet *FindSummarySet(TPropertySetStream &stream)
{
  for (TStoredPropertySet &set : stream.sets)
    if (set.fmtid == FmtID_SummaryInformation)
      return &set;
  return nullptr;
}

std::optional<std::string> DecodedPropertyText(const TStoredPropertySet &set, uint32_t id)
{
  const TStoredProperty *p = FindProperty(set, id);
  if (!p)
    return std::string();
  TByteReader r(p->value);
  uint16_t type = r.U16LE(0).value_or(0);
  uint32_t length = r.U32LE(4).value_or(0);
  if (type == VT_LPWSTR) {
    std::optional<std::string_view> chars = r.Bytes(8, uint64_t{length} * 2);
    return chars ? std::optional<std::string>(UTF16LEToUTF8(*chars)) : std::nullopt;
  }
  if (type == VT_LPSTR) {
    std::optional<std::string_view> chars = r.Bytes(8, length);
    return chars ? CodePageToUTF8(*chars, SetCodePage(set)) : std::nullopt;
  }
  return std::nullopt;
}

std::string PropertyText(const TStoredPropertySet &set, uint32_t id)
{
  return DecodedPropertyText(set, id).value_or(std::string());
}

void SetPropertyText(TStoredPropertySet &set, uint32_t id, std::string_view text)
{
  auto &props = set.properties;
  props.erase(std::remove_if(props.begin(), props.end(),
                             [id](const TStoredProperty &p) { return p.id == id; }),
              props.end());
  if (text.empty())
    return;
  std::string chars = UTF8ToUTF16LE(text);
  std::string value;
  PutU16(value, VT_LPWSTR);
  PutU16(value, 0);
  PutU32(value, static_cast<uint32_t>(chars.size() / 2 + 1));  // with the terminating NUL
  value += chars;
  PutU16(value, 0);
  PadToFour(value);
  props.push_back({id, std::move(value)});
}

}  // namespace propsntfs

namespace {

using namespace propsntfs;

struct TPropertyField {
  uint32_t id;
  int field;
};

// The properties this store maps, in the order they are written.
constexpr TPropertyField PROPERTY_FIELDS[] = {
    {PID_TITLE, FILE_METADATA_TITLE_INDEX},
    {PID_AUTHOR, FILE_METADATA_CREATOR_INDEX},
    {PID_KEYWORDS, FILE_METADATA_SUBJECT_INDEX},
    {PID_COMMENTS, FILE_METADATA_DESCRIPTION_INDEX},
    {PID_REVNUMBER, FILE_METADATA_VERSION_INDEX},
};

// A new summary set, holding only its code page: wide strings throughout.
TStoredPropertySet NewSummarySet()
{
  TStoredPropertySet set;
  set.fmtid = FmtID_SummaryInformation;
  std::string codepage;
  PutU16(codepage, VT_I2);
  PutU16(codepage, 0);
  PutU16(codepage, CP_WINUNICODE);
  PutU16(codepage, 0);
  set.properties.push_back({PID_CODEPAGE, codepage});
  return set;
}

// The stream read as bytes (err: how reading them went), decoded; a file
// without the attribute gives an empty stream. FILE_STATUS_OK, or
// FILE_STATUS_NOTTYPE when the file system keeps no attributes, the
// attribute cannot be read or it is not a stream.
int DecodeStream(int err, const std::string &bytes, TPropertySetStream &stream)
{
  stream = {};
  if (err == -ENODATA)
    return FILE_STATUS_OK;
  if (err != 0 || !DecodePropertySetStream(bytes, stream))
    return FILE_STATUS_NOTTYPE;
  return FILE_STATUS_OK;
}

// The stream of the file fname.
int ReadStream(const std::string &fname, TPropertySetStream &stream)
{
  std::string bytes;
  const int err = platform::GetExtendedAttribute(fname, PROPS_XATTR_NAME, bytes);
  return DecodeStream(err, bytes, stream);
}

// A descriptor, closed when it goes.
class HeldDescriptor {
public:
  explicit HeldDescriptor(int fd) : fd_(fd) {}
  ~HeldDescriptor()
  {
    if (fd_ >= 0)
      platform::CloseFile(fd_);
  }
  HeldDescriptor(const HeldDescriptor &) = delete;
  HeldDescriptor &operator=(const HeldDescriptor &) = delete;
  int Get() const { return fd_; }

private:
  int fd_;
};

// Whether the set of the file open on fd is still the set as read: the
// same bytes, or still none (readerr, the answer of the read, -ENODATA).
bool StillAsRead(int fd, int readerr, const std::string &bytes)
{
  std::string now;
  const int err = platform::GetExtendedAttribute(fd, PROPS_XATTR_NAME, now);
  return err == readerr && now == bytes;
}

// A value to write, or a field the user cleared.
bool HasSomethingToWrite(const tmetadata &metadata)
{
  return !isemptymetadata(metadata) ||
         std::any_of(std::begin(PROPERTY_FIELDS), std::end(PROPERTY_FIELDS),
                     [&](const TPropertyField &f) { return metadata.data_deleted[f.field]; });
}

int WriteRecord(const std::string &fname, const tmetadata &metadata)
{
  std::string target;
  bool exists = false;
  if (platform::ResolveLink(fname, target, exists) != 0 || !exists)
    return FILE_STATUS_NOTTYPE;
  // A rewrite of the file copies its attributes into the new file: under the
  // file's lock, so that neither undoes the other, and the set is read anew
  // once it is held.
  platform::FileLock lock(target);
  if (!lock.Held() || lock.Vacant())
    return FILE_STATUS_NOTTYPE;
  // The set is read and written through one descriptor of the locked file,
  // so it goes nowhere but where it came from; and only while the name
  // still gives that file, so a set is never written to a file that left
  // its name, nor merged into one moved or copied onto it.
  const HeldDescriptor file(platform::OpenForAttributes(target));
  const auto named = [&] {
    return file.Get() >= 0 && lock.StillNamed(target) && platform::NamesOpenFile(target, file.Get());
  };
  if (!named())
    return FILE_STATUS_NOTTYPE;
  TPropertySetStream stream;
  std::string bytes;
  // A set that cannot be read whole is never replaced by what this store knows of it.
  const int readerr = platform::GetExtendedAttribute(file.Get(), PROPS_XATTR_NAME, bytes);
  if (DecodeStream(readerr, bytes, stream) != FILE_STATUS_OK)
    return FILE_STATUS_NOTTYPE;
  TStoredPropertySet *set = FindSummarySet(stream);
  if (!set) {
    stream.sets.insert(stream.sets.begin(), NewSummarySet());
    set = &stream.sets.front();
  }
  for (const TPropertyField &f : PROPERTY_FIELDS) {
    const std::string &value = metadata.data[f.field];
    // Only what the record sets or clears changes: the revision number and
    // any field the caller did not edit stay as they are.
    if (value.empty() && !metadata.data_deleted[f.field])
      continue;
    // A value this system cannot read was shown as nothing: only a new value
    // replaces it, so an edit of another field leaves it as it was.
    if (value.empty() && !DecodedPropertyText(*set, f.id))
      continue;
    SetPropertyText(*set, f.id, value);
  }
  FileRewriteStep("placing");
  // Where the lock shut out no other program, the file may have left its
  // name meanwhile, or that program may have set the attribute: the set is
  // written only while the attribute still holds the set as read (or still
  // none), byte for byte, so what another program stored there stays. An
  // attribute has no check-and-set: the look just before the write is as
  // close as the system allows.
  if (!named() || !StillAsRead(file.Get(), readerr, bytes) ||
      platform::SetExtendedAttribute(file.Get(), PROPS_XATTR_NAME, EncodePropertySetStream(stream)) != 0)
    return FILE_STATUS_NOTTYPE;
  return FILE_STATUS_OK;
}

}  // namespace

tdhandle props_open(const std::string &fname, int fmode)
{
  return file_open(fname, fmode);
}

int props_readinfo(tdhandle fdh)
{
  int result = file_readinfo(fdh, false);
  if (result != FILE_STATUS_OK)
    return result;
  if (!AnsiFileExists(fdh->fname))
    return FILE_STATUS_NORESOURCE;
  TPropertySetStream stream;
  result = ReadStream(fdh->fname, stream);
  if (result != FILE_STATUS_OK)
    return result;
  if (TStoredPropertySet *set = FindSummarySet(stream))
    for (const TPropertyField &f : PROPERTY_FIELDS)
      fdh->metadata.data[f.field] = PropertyText(*set, f.id);
  return FILE_STATUS_OK;
}

int props_getinfo(tdhandle fdh, tfileinfo &info)
{
  int result = file_getinfo(fdh, info);
  if (result == FILE_STATUS_OK)
    info = fdh->fileinfo;
  return result;
}

int props_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  int result = file_getmetadata(fdh, metadata);
  if (result == FILE_STATUS_OK)
    metadata = fdh->metadata;
  return result;
}

int props_close(tdhandle fdh)
{
  if (!FileIsValidHandle(fdh))
    return file_close(fdh);
  bool writes = (fdh->fmode & (FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP)) != 0;
  if (!writes || !HasSomethingToWrite(fdh->metadata))
    return file_close(fdh);
  int result = WriteRecord(fdh->fname, fdh->metadata);
  int closed = file_close(fdh);
  return result == FILE_STATUS_OK ? closed : result;
}

int props_getcapabilities(const std::string &fname, tcapabilities &capabilities)
{
  int result = file_getcapabilities(fname, capabilities);
  for (int field : {FILE_METADATA_CREATOR_INDEX, FILE_METADATA_SUBJECT_INDEX,
                    FILE_METADATA_DESCRIPTION_INDEX, FILE_METADATA_TITLE_INDEX}) {
    capabilities.write_metadata[field] = FILE_CAPABILITIES_SUPPORTED;
    capabilities.read_metadata[field] = FILE_CAPABILITIES_SUPPORTED;
  }
  capabilities.read_metadata[FILE_METADATA_DATE_INDEX] = FILE_CAPABILITIES_SUPPORTED;
  capabilities.read_fileinfo_length_comment = FILE_CAPABILITIES_SUPPORTED;
  capabilities.fileinfo_ffid.clear();
  return result;
}

namespace {

tcapabilities PropsCapabilities()
{
  tcapabilities capabilities;
  props_getcapabilities("", capabilities);
  return capabilities;
}

}  // namespace

int props_settitle(tdhandle fdh, const std::optional<std::string> &lang,
                   const std::optional<std::string> &title)
{
  return file_settitle(fdh, lang, title, PropsCapabilities());
}

int props_setcreator(tdhandle fdh, const std::optional<std::string> &creator)
{
  return file_setmetadatatext(fdh, FILE_METADATA_CREATOR_INDEX, creator, PropsCapabilities());
}

int props_setsubject(tdhandle fdh, const std::optional<std::string> &subject)
{
  return file_setmetadatatext(fdh, FILE_METADATA_SUBJECT_INDEX, subject, PropsCapabilities());
}

int props_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                         const std::optional<std::string> &description)
{
  return file_setdescription(fdh, lang, description, PropsCapabilities());
}

}  // namespace qiv
