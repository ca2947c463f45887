#include "filelib/metadata/qiv.h"

#include <algorithm>
#include <memory>

#include "common/dos.h"
#include "common/files.h"
#include "common/objects.h"
#include "common/unicode.h"
#include "filelib/metadata/xmp.h"
#include "platform/fs.h"

namespace qiv {

namespace {

constexpr int WRITE_BITS = FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP;

// The folder whose description file holds the item's entry, and the entry's
// name.
void SplitItem(const std::string &fname, std::string &folder, std::string &name)
{
  std::string base, ext;
  FSplit(fname, folder, base, ext);
  name = base + ext;
}

bool ItemExists(const std::string &fname)
{
  platform::FileInfo info;
  return AnsiFileExists(fname) ||
         (platform::StatFile(fname, info) == 0 && (info.attributes & platform::FILE_ATTRIBUTE_DIRECTORY));
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool IsWellFormedUTF8(std::string_view s)
{
  for (std::size_t i = 0; i < s.size();) {
    uint8_t b = static_cast<uint8_t>(s[i++]);
    if (b < 0x80)
      continue;
    int more = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    if (more < 0 || s.size() - i < static_cast<std::size_t>(more))
      return false;
    // The second byte's range excludes the overlong forms, the surrogates and
    // what lies above U+10FFFF.
    uint8_t lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    uint8_t hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    for (int k = 0; k < more; ++k, ++i) {
      uint8_t c = static_cast<uint8_t>(s[i]);
      if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF))
        return false;
    }
  }
  return true;
}

// A plain description as UTF-8: valid UTF-8 as it is, anything else read as
// ISO-8859-1, so no invalid UTF-8 reaches a record or a packet.
std::string PlainToUTF8(const std::string &plain)
{
  if (IsWellFormedUTF8(plain))
    return plain;
  std::string text;
  for (char ch : plain) {
    uint8_t b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      text += ch;
    } else {
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

bool IsAscii(const std::string &text)
{
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 128; });
}

// A memory stream holding bytes, positioned at its start; nil when the bytes
// do not fit in memory.
std::unique_ptr<TMemoryStream> StreamOf(const std::string &bytes)
{
  auto stream = std::make_unique<TMemoryStream>(static_cast<int64_t>(bytes.size()), 0);
  stream->Write(bytes.data(), bytes.size());
  stream->Seek(0);
  return stream->Status == stOk ? std::move(stream) : nullptr;
}

void ReadPacket(const std::string &xmpdata, tfileinfo &fileinfo, tmetadata &metadata)
{
  std::unique_ptr<TMemoryStream> stream = StreamOf(xmpdata);
  if (!stream)
    return;
  TXMPReader reader(stream.get(), 1, false);
  reader.Parse();
  if (reader.ErrorCode == ok)
    SetXMPMetadata(reader, metadata, fileinfo);
}

// The packet for the records, updating the entry's current one (if any).
// False when it cannot be written whole.
bool WritePacket(const std::string &current, const tfileinfo &fileinfo, const tmetadata &metadata,
                 std::string &packet)
{
  std::unique_ptr<TMemoryStream> input;
  if (!current.empty() && !(input = StreamOf(current)))
    return false;
  TMemoryStream output(BUFFER_SIZE, 0);
  bool written = false;
  try {
    written = WriteXMPMetadata(input.get(), &output, metadata, fileinfo, sig_xmp_none, false, 0);
  } catch (...) {
    // The document tree refused the current packet: it is not replaced.
    return false;
  }
  int64_t size = output.GetSize();
  if (!written || output.Status != stOk || size <= 0)
    return false;
  packet.resize(static_cast<std::size_t>(size));
  output.Seek(0);
  output.Read(packet.data(), packet.size());
  return output.Status == stOk;
}

// The entry's new whole description: the plain text, then its extra fields
// with the packet in the field tagged DESCRIBE_QIV_TAG (the first one, or a
// new one at the end). Both texts are cleaned of the bytes the format forbids.
std::string ComposeEntry(const std::string &raw, std::string plain, std::string packet)
{
  TDescription::ValidateString(plain, true);
  TDescription::ValidateString(packet, true);
  std::string fields = raw.substr(std::min(raw.find(CHR_SEP), raw.size()));
  std::size_t pos = 0, len = 0;
  if (FindProprietaryField(fields, DESCRIBE_QIV_TAG, pos, len)) {
    fields.replace(pos, len, packet);
  } else {
    fields += CHR_SEP;
    fields += static_cast<char>(DESCRIBE_QIV_TAG);
    fields += packet;
  }
  return plain + fields;
}

// A record to store: any field, language variant or rating, a field the user
// cleared, or the technical values kept in the entry (those the explorer
// stores, and the format and languages the editor sets or clears).
bool HasSomethingToStore(const tfilehandle &h)
{
  auto anyset = [](const auto &flags) { return std::any_of(flags.begin(), flags.end(), [](bool d) { return d; }); };
  const tfileinfo &fi = h.fileinfo;
  bool technical = false;
  for (int idx : {FILE_FILEINFO_STRING_COMMENT_INDEX, FILE_FILEINFO_STRING_FFID_INDEX, FILE_FILEINFO_STRING_MIME_INDEX,
                  FILE_FILEINFO_STRING_LANGUAGES_INDEX})
    technical = technical || !fi.data_string[idx].empty() || fi.data_string_deleted[idx];
  return !isemptymetadata(h.metadata) || anyset(h.metadata.data_deleted) || fi.crc_info.valid || technical;
}

// The folder as a description object names it.
std::string DescriptionFolder(const std::string &folder)
{
  return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

tcapabilities QivCapabilities()
{
  tcapabilities capabilities;
  qiv_getcapabilities("", capabilities);
  return capabilities;
}

}  // namespace

int qiv_init() { return FILE_STATUS_OK; }

int qiv_done() { return FILE_STATUS_OK; }

tdhandle qiv_open(const std::string &fname, int fmode)
{
  if ((fmode & FILE_OPEN_FLAGS_READ) != 0 && !ItemExists(fname))
    return nullptr;
  // file_open would refuse a folder in read mode; its existence is settled.
  tdhandle fdh = file_open(fname, fmode & ~FILE_OPEN_FLAGS_READ);
  fdh->fmode = fmode;
  fdh->handleridx = 0;
  return fdh;
}

int qiv_close(tdhandle fdh)
{
  std::string_view why;
  return QivCloseTelling(fdh, why);
}

int QivCloseTelling(tdhandle fdh, std::string_view &why, TItemCheck check)
{
  int err = 0;
  return QivCloseTelling(fdh, err, why, check);
}

int QivCloseTelling(tdhandle fdh, int &err, std::string_view &why, TItemCheck check)
{
  err = 0;
  why = {};
  // Nothing to store: the description file is not even read.
  if (!FileIsValidHandle(fdh) || (fdh->fmode & WRITE_BITS) == 0 ||
      (!fdh->metadata.deleted && !HasSomethingToStore(*fdh)))
    return file_close(fdh);
  std::string folder, name;
  SplitItem(fdh->fname, folder, name);
  TQivFolderUpdate update(folder);
  const int merged = update.Close(fdh, check);
  const int written = update.Commit();
  if (merged != FILE_STATUS_OK)
    why = update.CloseFailureText();
  else if (written != FILE_STATUS_OK) {
    why = update.WriteFailureText();
    err = update.WriteErrno();
  }
  return merged != FILE_STATUS_OK ? merged : written;
}

TQivFolderUpdate::TQivFolderUpdate(const std::string &folder) : desc_(folder, true, false) {}

void TQivFolderUpdate::ReadEntry(const std::string &name, std::string &xmpdata, std::string &plain)
{
  const std::string entry = DescriptionEntryName(name);
  desc_.GetProprietaryInfo(entry, DESCRIBE_QIV_TAG, xmpdata);
  desc_.GetDescription(entry, plain);
}

int TQivFolderUpdate::Close(tdhandle fdh, TItemCheck check)
{
  closeFailure_ = {};
  if (!FileIsValidHandle(fdh))
    return file_close(fdh);
  std::string folder, name;
  SplitItem(fdh->fname, folder, name);
  int result;
  if ((fdh->fmode & WRITE_BITS) == 0)
    result = FILE_STATUS_OK;
  else if (committed_)
    result = FILE_STATUS_UPDATE_DENIED;
  else if (DescriptionFolder(folder) != desc_.DescPath)
    result = FILE_STATUS_INVALIDPARAM;
  else
    result = Merge(*fdh, name, check);
  const int closed = file_close(fdh);
  return result == FILE_STATUS_OK ? closed : result;
}

// A refusal leaves the entry as it was: the table changes only in the last
// step, which either stores the whole new entry or nothing.
int TQivFolderUpdate::Merge(tfilehandle &h, const std::string &name, TItemCheck check)
{
  // A warning about an earlier entry must not fail this one.
  desc_.status = 0;
  if (check == TItemCheck::MustExist && (h.metadata.deleted || HasSomethingToStore(h))) {
    // Checked once the lock is held (where a description file stands in for
    // the folder, once it does), so that no rename by a program of this
    // system comes between the check and the write.
    desc_.PrepareToStore();
    if (!ItemPresent(h.fname)) {
      closeFailure_ = ITEM_GONE_TEXT;
      return FILE_STATUS_UPDATE_DENIED;
    }
  }
  const std::string entry = DescriptionEntryName(name);
  if (h.metadata.deleted) {
    // Modified tells whether this entry existed; Commit sets it anew.
    desc_.Modified = false;
    desc_.DeleteEntry(entry);
    changed_ = changed_ || desc_.Modified;
    return desc_.status == 0 ? FILE_STATUS_OK : FILE_STATUS_UPDATE_DENIED;
  }
  if (!HasSomethingToStore(h))
    return FILE_STATUS_OK;
  // The entry's packet is XML, which every reader must take whole.
  if (const std::string_view refused = XMLRefusalText(h.metadata, h.fileinfo); !refused.empty()) {
    closeFailure_ = refused;
    return FILE_STATUS_INVALIDPARAM;
  }
  desc_.PrepareToStore();
  std::string raw, xmpdata, plain;
  desc_.GetRawDescription(entry, raw);
  ReadEntry(name, xmpdata, plain);
  if (desc_.status != 0)
    return FILE_STATUS_UPDATE_DENIED;
  int result = PopulateDescriptionFromMetadata(h.fileinfo, h.metadata, xmpdata, plain);
  if (result == FILE_STATUS_UPDATE_DENIED) {
    closeFailure_ = XMLStoredRefusalText(xmpdata, h.metadata);
    if (!closeFailure_.empty())
      return FILE_STATUS_INVALIDPARAM;
  }
  if (result != FILE_STATUS_OK)
    return result;
  desc_.SetRawDescription(entry, ComposeEntry(raw, plain, xmpdata));
  if (desc_.status == warn_describe_bufferoverflow)
    return FILE_STATUS_TOOLONG;
  if (desc_.status != 0)
    return FILE_STATUS_UPDATE_DENIED;
  changed_ = true;
  return FILE_STATUS_OK;
}

int TQivFolderUpdate::Commit()
{
  desc_.status = 0;
  // Updates that were refused wrote nothing into the table: without a
  // stored entry the file stays as it is, byte for byte.
  desc_.Modified = changed_ && !committed_;
  desc_.Done();
  committed_ = true;
  return desc_.status == 0 ? FILE_STATUS_OK : FILE_STATUS_UPDATE_DENIED;
}

int qiv_getcapabilities(const std::string &fname, tcapabilities &capabilities)
{
  int result = xmp_getcapabilities(fname, capabilities);
  if (result != FILE_STATUS_OK)
    return result;
  for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
    if (capabilities.write_metadata[i] != FILE_CAPABILITIES_UNSUPPORTED)
      capabilities.write_metadata[i] = 64;
    capabilities.read_metadata[i] = FILE_CAPABILITIES_SUPPORTED;
  }
  for (int field : {FILE_METADATA_CREATOR_INDEX, FILE_METADATA_DESCRIPTION_INDEX, FILE_METADATA_TITLE_INDEX})
    capabilities.write_metadata[field] = 255;
  capabilities.write_metadata[FILE_METADATA_EULA_INDEX] = FILE_CAPABILITIES_UNSUPPORTED;
  capabilities.read_fileinfo_length_metadatadate = FILE_CAPABILITIES_SUPPORTED;
  capabilities.read_fileinfo_length_comment = FILE_CAPABILITIES_SUPPORTED;
  capabilities.fileinfo_ffid.clear();
  return result;
}

int qiv_getinfo(tdhandle fdh, tfileinfo &info)
{
  int result = file_getinfo(fdh, info);
  if (result == FILE_STATUS_OK)
    info = fdh->fileinfo;
  return result;
}

int qiv_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  int result = file_getmetadata(fdh, metadata);
  if (result == FILE_STATUS_OK)
    metadata = fdh->metadata;
  return result;
}

int qiv_readinfo(tdhandle fdh)
{
  int result = file_readinfo(fdh, false);
  if (result != FILE_STATUS_OK)
    return result;
  if (!ItemExists(fdh->fname))
    return FILE_STATUS_NORESOURCE;
  std::string folder, name, xmpdata, plain;
  SplitItem(fdh->fname, folder, name);
  {
    TExtDescription desc(folder, true, true);
    const std::string entry = DescriptionEntryName(name);
    desc.GetProprietaryInfo(entry, DESCRIBE_QIV_TAG, xmpdata);
    desc.GetDescription(entry, plain);
  }
  return PopulateMetadataFromDescription(xmpdata, plain, fdh->fileinfo, fdh->metadata) ? FILE_STATUS_OK
                                                                                         : FILE_STATUS_NOTTYPE;
}

int qiv_settitle(tdhandle fdh, const std::optional<std::string> &lang, const std::optional<std::string> &title)
{
  return file_settitle(fdh, lang, title, QivCapabilities());
}

int qiv_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                       const std::optional<std::string> &summary)
{
  return file_setdescription(fdh, lang, summary, QivCapabilities());
}

int qiv_setcreator(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_CREATOR_INDEX, value, QivCapabilities());
}

int qiv_setidentifier(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_IDENTIFIER_INDEX, value, QivCapabilities());
}

int qiv_setdate(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_DATE_INDEX, value, QivCapabilities());
}

int qiv_setsubject(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_SUBJECT_INDEX, value, QivCapabilities());
}

int qiv_setorigin(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_ORIGIN_INDEX, value, QivCapabilities());
}

int qiv_settype(tdhandle fdh, const std::optional<std::string> &type) { return file_settype(fdh, type); }

int qiv_setformat(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setfileinfotext(fdh, FILE_FILEINFO_STRING_MIME_INDEX, value, QivCapabilities());
}

int qiv_setffid(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setfileinfotext(fdh, FILE_FILEINFO_STRING_FFID_INDEX, value, QivCapabilities());
}

int qiv_setsource(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_SOURCE_INDEX, value, QivCapabilities());
}

int qiv_setrights(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_RIGHTS_INDEX, value, QivCapabilities());
}

int qiv_setcontributor(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_CONTRIBUTOR_INDEX, value, QivCapabilities());
}

int qiv_setpublisher(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_PUBLISHER_INDEX, value, QivCapabilities());
}

int qiv_setrelation(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_RELATION_INDEX, value, QivCapabilities());
}

int qiv_setcoverage(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_COVERAGE_INDEX, value, QivCapabilities());
}

int qiv_setversion(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, FILE_METADATA_VERSION_INDEX, value, QivCapabilities());
}

int qiv_setshortdescription(tdhandle fdh, const std::optional<std::string> &lang,
                            const std::optional<std::string> &shortdesc)
{
  return file_setshortdescription(fdh, lang, shortdesc, QivCapabilities());
}

int qiv_setlicensetype(tdhandle fdh, int licensetype) { return file_setlicensetype(fdh, licensetype); }

int qiv_setusageterms(tdhandle fdh, const std::optional<std::string> &lang,
                      const std::optional<std::string> &usageterms)
{
  return file_setusageterms(fdh, lang, usageterms, QivCapabilities());
}

int qiv_setlanguage(tdhandle fdh, const std::optional<std::string> &value)
{
  return file_setfileinfotext(fdh, FILE_FILEINFO_STRING_LANGUAGES_INDEX, value, QivCapabilities());
}

int qiv_deletemetadata(tdhandle fdh) { return file_deletemetadata(fdh); }

bool PopulateMetadataFromDescription(const std::string &xmpdata, const std::string &_4dosdata,
                                     tfileinfo &fileinfo, tmetadata &metadata)
{
  if (xmpdata.empty() && _4dosdata.empty())
    return false;
  std::string &title = metadata.data[FILE_METADATA_TITLE_INDEX];
  if (!xmpdata.empty())
    ReadPacket(xmpdata, fileinfo, metadata);
  // A title with a character beyond ASCII was written through the packet;
  // a pure ASCII one may have been changed by another program in the plain text.
  if (!_4dosdata.empty() && (xmpdata.empty() || IsAscii(title)))
    title = PlainToUTF8(_4dosdata);
  return true;
}

int PopulateDescriptionFromMetadata(const tfileinfo &fileinfo, const tmetadata &metadata, std::string &xmpdata,
                                    std::string &_4dosdata)
{
  // A title the record leaves alone stays as the entry holds it, in the
  // packet and in the plain text: taking the plain text into the packet
  // would replace a title with accents by its ASCII form.
  const std::string &title = metadata.data[FILE_METADATA_TITLE_INDEX];
  const bool cleared = title.empty() && metadata.data_deleted[FILE_METADATA_TITLE_INDEX];
  std::string packet;
  if (!WritePacket(xmpdata, fileinfo, metadata, packet))
    return FILE_STATUS_UPDATE_DENIED;
  if (packet.size() > DESC_BUFFER_SIZE)
    return FILE_STATUS_TOOLONG;
  xmpdata = std::move(packet);
  if (cleared) {
    _4dosdata.clear();
  } else if (!title.empty()) {
    std::string ascii;
    utf8strpastoASCII(title.c_str(), ascii);
    // A title too long to convert keeps the plain description it had.
    if (!ascii.empty())
      _4dosdata = std::move(ascii);
  }
  return FILE_STATUS_OK;
}

}  // namespace qiv
