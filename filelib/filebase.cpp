#include "filelib/filebase.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "common/crc.h"
#include "common/files.h"
#include "common/langcodes.h"
#include "common/objects.h"
#include "common/system.h"
#include "filelib/filevalidation.h"
#include "filelib/qivutils.h"
#include "platform/file.h"
#include "platform/folderlock.h"
#include "platform/replace.h"

namespace qiv {

namespace {

// ---- Registry of live handles ----------------------------------------------

// The handles made by file_open and not yet closed. It owns them, so a handle
// that is not in it is never dereferenced. Every driver routine checks its
// handle here, from every thread that identifies files: the handles are
// spread over shards with a lock each, so threads seldom wait for another.
struct alignas(64) HandleRegistry {
  std::mutex lock;
  std::unordered_map<tdhandle, std::unique_ptr<tfilehandle>> handles;
};

constexpr std::size_t REGISTRY_SHARDS = 64;

// The shard that holds (or would hold) fdh.
HandleRegistry &Registry(tdhandle fdh)
{
  static std::array<HandleRegistry, REGISTRY_SHARDS> shards;
  // Handles are heap blocks: the low bits carry no information.
  return shards[(reinterpret_cast<std::uintptr_t>(fdh) >> 6) % REGISTRY_SHARDS];
}

bool HasReadBit(int fmode) { return (fmode & FILE_OPEN_FLAGS_READ) != 0; }

bool HasWriteBit(int fmode)
{
  return (fmode & (FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP)) != 0;
}

// Stores a field value: an empty or nil value leaves the field empty and marks
// it deleted; a value clears the mark.
void StoreField(std::string &field, bool &deleted, const std::optional<std::string> &value)
{
  if (value && !value->empty()) {
    field = *value;
    deleted = false;
  } else {
    field.clear();
    deleted = true;
  }
}

std::size_t ByteLength(const std::optional<std::string> &s) { return s ? s->size() : 0; }

bool IsMetadataIndex(int idx) { return idx >= 1 && idx <= FILE_MAX_METADATA_ELEMENTS; }

// Steps shared by the metadata setters before anything changes: handle, open
// mode, capability, length and validator.
int CheckMetadataValue(tdhandle fdh, int idx, const std::optional<std::string> &data,
                       const tcapabilities &capabilities)
{
  if (!FileIsValidHandle(fdh))
    return FILE_STATUS_INVALIDFD;
  if (HasReadBit(fdh->fmode))
    return FILE_STATUS_UNSUPPORTED_OP;
  if (!IsMetadataIndex(idx))
    return FILE_STATUS_INVALIDPARAM;
  int limit = capabilities.write_metadata[idx];
  if (limit == FILE_CAPABILITIES_UNSUPPORTED)
    return FILE_STATUS_UNSUPPORTED;
  if (limit < 0 || ByteLength(data) > static_cast<std::size_t>(limit))
    return FILE_STATUS_TOOLONG;
  if (!file_validate_metadata(data.value_or(std::string()), capabilities.fileinfo_ffid, idx))
    return FILE_STATUS_INVALIDPARAM;
  return FILE_STATUS_OK;
}

// The setters of a field with language variants (title, description).
int SetLangField(tdhandle fdh, int idx, tlanguagearray tmetadata::*extra,
                 const std::optional<std::string> &lang, const std::optional<std::string> &value,
                 const tcapabilities &capabilities)
{
  if (int status = CheckMetadataValue(fdh, idx, value, capabilities); status != FILE_STATUS_OK)
    return status;
  tmetadata &md = fdh->metadata;
  if (!lang) {
    StoreField(md.data[idx], md.data_deleted[idx], value);
    return FILE_STATUS_OK;
  }
  std::string tag;
  if (!FileLangTagToStored(*lang, tag))
    return FILE_STATUS_INVALIDPARAM;
  if (!value)
    return FILE_STATUS_OK;
  std::string tagged = tag + '=' + *value;
  for (std::string &slot : md.*extra) {
    if (slot.empty()) {
      slot = std::move(tagged);
      break;
    }
  }
  return FILE_STATUS_OK;  // all slots taken: the value is dropped
}

// "", or subtags each led by "-": one or more ASCII letters and digits, so
// that a tag ends at the "=" of a tagged value.
bool IsSubtagList(std::string_view subtags)
{
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  while (!subtags.empty()) {
    if (subtags.front() != '-')
      return false;
    subtags.remove_prefix(1);
    const std::size_t end = std::min(subtags.find('-'), subtags.size());
    if (end == 0 || !std::all_of(subtags.begin(), subtags.begin() + static_cast<std::ptrdiff_t>(end), alnum))
      return false;
    subtags.remove_prefix(end);
  }
  return true;
}

// Adds the values of src whose language tofill lacks to the free slots of tofill.
void CompleteLangArray(const tlanguagearray &src, tlanguagearray &tofill)
{
  for (const std::string &value : src) {
    if (value.empty())
      continue;
    std::string code = getlangstring(value);
    bool present = false;
    for (const std::string &have : tofill)
      present = present || (!have.empty() && getlangstring(have) == code);
    if (present)
      continue;
    for (std::string &slot : tofill) {
      if (slot.empty()) {
        slot = value;
        break;
      }
    }
  }
}

}  // namespace

// ---- Handles -----------------------------------------------------------------

int file_init() { return FILE_STATUS_OK; }

int file_done() { return FILE_STATUS_OK; }

tdhandle file_open(const std::string &fname, int fmode)
{
  // The name is taken literally: a '*' or '?' in it is part of the name.
  if (HasReadBit(fmode) && !AnsiFileExists(fname))
    return nullptr;
  auto handle = std::make_unique<tfilehandle>();
  handle->signature = FILE_MAGIC_SIGNATURE;
  handle->fname = fname;
  handle->fmode = fmode;
  handle->handleridx = -1;
  tdhandle fdh = handle.get();
  HandleRegistry &registry = Registry(fdh);
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.handles.emplace(fdh, std::move(handle));
  return fdh;
}

bool FileIsValidHandle(tdhandle fdh)
{
  if (fdh == nullptr)
    return false;
  HandleRegistry &registry = Registry(fdh);
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.handles.count(fdh) != 0 && fdh->signature == FILE_MAGIC_SIGNATURE;
}

int file_close(tdhandle fdh)
{
  std::unique_ptr<tfilehandle> owned;
  {
    HandleRegistry &registry = Registry(fdh);
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.handles.find(fdh);
    if (it == registry.handles.end() || fdh->signature != FILE_MAGIC_SIGNATURE)
      return FILE_STATUS_INVALIDFD;
    owned = std::move(it->second);
    registry.handles.erase(it);
  }
  owned->signature = 0;
  return FILE_STATUS_OK;  // the records, the driver data and the handle go with owned
}

int file_getcapabilities(const std::string & /*fname*/, tcapabilities &capabilities)
{
  capabilities.write_metadata.fill(FILE_CAPABILITIES_UNSUPPORTED);
  capabilities.read_metadata.fill(FILE_CAPABILITIES_UNSUPPORTED);
  capabilities.fileinfo_ffid.clear();
  return FILE_STATUS_OK;
}

int file_getinfo(tdhandle fdh, tfileinfo & /*info*/)
{
  if (!FileIsValidHandle(fdh))
    return FILE_STATUS_INVALIDFD;
  return HasWriteBit(fdh->fmode) ? FILE_STATUS_UNSUPPORTED_OP : FILE_STATUS_OK;
}

int file_getmetadata(tdhandle fdh, tmetadata & /*metadata*/)
{
  if (!FileIsValidHandle(fdh))
    return FILE_STATUS_INVALIDFD;
  bool writeOnly = fdh->fmode == FILE_OPEN_FLAGS_WRITE || fdh->fmode == FILE_OPEN_FLAGS_WRITE_BACKUP;
  return writeOnly ? FILE_STATUS_UNSUPPORTED_OP : FILE_STATUS_OK;
}

int file_readinfo(tdhandle fdh, bool /*idonly*/)
{
  if (!FileIsValidHandle(fdh))
    return FILE_STATUS_INVALIDFD;
  if (HasWriteBit(fdh->fmode))
    return FILE_STATUS_UNSUPPORTED_OP;
  initfileinfo(fdh->fileinfo);
  initmetadata(fdh->metadata);
  return FILE_STATUS_OK;
}

// ---- Setters -------------------------------------------------------------------

int FileSetCheckValidity(tdhandle fdh, const std::optional<std::string> &param)
{
  if (!FileIsValidHandle(fdh))
    return FILE_STATUS_INVALIDFD;
  if (!param)
    return FILE_STATUS_INVALIDPARAM;
  if (HasReadBit(fdh->fmode))
    return FILE_STATUS_UNSUPPORTED_OP;
  return FILE_STATUS_OK;
}

int file_settitle(tdhandle fdh, const std::optional<std::string> &lang,
                  const std::optional<std::string> &title, const tcapabilities &capabilities)
{
  return SetLangField(fdh, FILE_METADATA_TITLE_INDEX, &tmetadata::title_extra, lang, title,
                      capabilities);
}

int file_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                        const std::optional<std::string> &summary,
                        const tcapabilities &capabilities)
{
  return SetLangField(fdh, FILE_METADATA_DESCRIPTION_INDEX, &tmetadata::description_extra, lang,
                      summary, capabilities);
}

int file_setshortdescription(tdhandle fdh, const std::optional<std::string> &lang,
                             const std::optional<std::string> &shortdesc,
                             const tcapabilities &capabilities)
{
  if (int status = FileSetCheckValidity(fdh, shortdesc); status != FILE_STATUS_OK)
    return status;
  if (int status = CheckMetadataValue(fdh, FILE_METADATA_SHORTDESCRIPTION_INDEX, shortdesc, capabilities);
      status != FILE_STATUS_OK)
    return status;
  if (!lang && shortdesc->size() > static_cast<std::size_t>(FILE_MAX_SHORTDESC_CHARS))
    return FILE_STATUS_INVALIDPARAM;
  return SetLangField(fdh, FILE_METADATA_SHORTDESCRIPTION_INDEX, &tmetadata::shortdescription_extra,
                      lang, shortdesc, capabilities);
}

int file_setusageterms(tdhandle fdh, const std::optional<std::string> &lang,
                       const std::optional<std::string> &usageterms,
                       const tcapabilities &capabilities)
{
  if (int status = FileSetCheckValidity(fdh, usageterms); status != FILE_STATUS_OK)
    return status;
  return SetLangField(fdh, FILE_METADATA_EULA_INDEX, &tmetadata::eula_extra, lang, usageterms,
                      capabilities);
}

int file_setlicensetype(tdhandle fdh, int licensetype)
{
  if (!FileIsValidHandle(fdh))
    return FILE_STATUS_INVALIDFD;
  if (HasReadBit(fdh->fmode))
    return FILE_STATUS_UNSUPPORTED_OP;
  if (licensetype < FILE_MIN_LICENSE_INDEX || licensetype > FILE_MAX_LICENSE_INDEX)
    return FILE_STATUS_INVALIDPARAM;
  fdh->metadata.data[FILE_METADATA_LICENSETYPE_INDEX] = FileGetlicensetypestring(licensetype);
  fdh->metadata.data_deleted[FILE_METADATA_LICENSETYPE_INDEX] = false;
  return FILE_STATUS_OK;
}

int getlangindex(std::string_view value)
{
  if (value.find('=') == std::string_view::npos)
    return -1;
  const std::string tag = getlangtag(value);
  const std::string_view primary = std::string_view(tag).substr(0, tag.find('-'));
  for (int i = FILE_LANG_INDEX_EN; i <= FILE_MAX_LANG_INDEX; ++i)
    if (primary == lang_supported[i])
      return i;
  return -1;
}

int file_setmetadatatext(tdhandle fdh, int idx, const std::optional<std::string> &data,
                         const tcapabilities &capabilities)
{
  if (int status = CheckMetadataValue(fdh, idx, data, capabilities); status != FILE_STATUS_OK)
    return status;
  StoreField(fdh->metadata.data[idx], fdh->metadata.data_deleted[idx], data);
  return FILE_STATUS_OK;
}

int file_setfileinfotext(tdhandle fdh, int idx, const std::optional<std::string> &data,
                         const tcapabilities &capabilities)
{
  if (!FileIsValidHandle(fdh))
    return FILE_STATUS_INVALIDFD;
  if (HasReadBit(fdh->fmode))
    return FILE_STATUS_UNSUPPORTED_OP;
  if (idx < 1 || idx > FILE_MAX_FILEINFO_STRING_ELEMENTS ||
      !file_validate_fileinfo(data.value_or(std::string()), capabilities.fileinfo_ffid, idx))
    return FILE_STATUS_INVALIDPARAM;
  StoreField(fdh->fileinfo.data_string[idx], fdh->fileinfo.data_string_deleted[idx], data);
  return FILE_STATUS_OK;
}

int file_settype(tdhandle fdh, const std::optional<std::string> &type)
{
  if (int status = FileSetCheckValidity(fdh, type); status != FILE_STATUS_OK)
    return status;
  StoreField(fdh->metadata.data[FILE_METADATA_GENRE_INDEX],
             fdh->metadata.data_deleted[FILE_METADATA_GENRE_INDEX], type);
  return FILE_STATUS_OK;
}

int file_deletemetadata(tdhandle fdh)
{
  if (!FileIsValidHandle(fdh))
    return FILE_STATUS_INVALIDFD;
  if (HasReadBit(fdh->fmode))
    return FILE_STATUS_UNSUPPORTED_OP;
  fdh->metadata.deleted = true;
  return FILE_STATUS_OK;
}

bool FileLangTagToStored(std::string_view lang, std::string &tag)
{
  const std::size_t dash = std::min(lang.find('-'), lang.size());
  std::string code;
  if (!FileLangCodeToTwoLetters(lang.substr(0, dash), code) || !IsSubtagList(lang.substr(dash)))
    return false;
  tag = code + std::string(lang.substr(dash));
  return true;
}

bool FileLangCodeToTwoLetters(std::string_view lang, std::string &code)
{
  if (!isvalidlangcode(lang))
    return false;
  if (lang.size() == 2) {
    code = lang;
    return true;
  }
  for (const TLangInfo &info : LangInfo) {
    if (info.code == lang || info.biblio_code == lang) {
      if (info.code.size() != 2)
        return false;
      code = info.code;
      return true;
    }
  }
  return false;
}

// ---- Records -------------------------------------------------------------------

// Cleared in place, as initmetadata.
void initfileinfo(tfileinfo &fileinfo)
{
  for (std::string &field : fileinfo.data_string)
    field.clear();
  fileinfo.data_string_deleted.fill(false);
  fileinfo.compression = FILE_COMPRESSION_UNKNOWN;
  fileinfo.data = std::monostate{};
  fileinfo.crc_info = tcrcinfo{};
}

// Cleared in place: every driver of an identification resets its record,
// and building a fresh one to move over it costs more than the reading.
void initmetadata(tmetadata &metadata)
{
  metadata.deleted = false;
  metadata.data_deleted.fill(false);
  for (std::string &field : metadata.data)
    field.clear();
  for (tlanguagearray *variants : {&metadata.title_extra, &metadata.shortdescription_extra, &metadata.eula_extra,
                                   &metadata.description_extra})
    for (std::string &variant : *variants)
      variant.clear();
  metadata.rating = 0;
}

void initimginfo(timageclass &info)
{
  info.xresolution = -1;
  info.yresolution = -1;
  info.bpp = -1;
  info.XDensity = -1.0;
  info.YDensity = -1.0;
  info.codec.clear();
}

void initaudioinfo(taudioclass &info)
{
  info.frequency = -1;
  info.channels = -1;
  info.bitrate = -1;
  info.duration = -1;
  info.codec.clear();
}

void initvideoinfo(tvideoclass &info)
{
  initaudioinfo(info.audio);
  initimginfo(info.image);
}

void initcodeinfo(tcodeclass &info)
{
  info.os = 0;
  info.datasize = -1;
  info.bsssize = -1;
  info.codesize = -1;
  info.lineinfo = false;
  info.symbolinfo = false;
}

void newmetadata(const tmetadata &src, tmetadata &metadata) { metadata = src; }

void newfileinfo(const tfileinfo &src, tfileinfo &fileinfo) { fileinfo = src; }

void freemetadata(tmetadata &metadata)
{
  bool deleted = metadata.deleted;
  metadata = tmetadata{};
  metadata.deleted = deleted;
}

void freefileinfo(tfileinfo &fileinfo)
{
  fileinfo.data_string.fill(std::string());
  fileinfo.data_string_deleted.fill(false);
}

bool isemptymetadata(const tmetadata &metadata)
{
  auto empty = [](const std::string &s) { return s.empty(); };
  auto allEmpty = [&](const auto &arr) { return std::all_of(arr.begin(), arr.end(), empty); };
  return allEmpty(metadata.data) && allEmpty(metadata.title_extra) &&
         allEmpty(metadata.shortdescription_extra) && allEmpty(metadata.description_extra) &&
         allEmpty(metadata.eula_extra) && metadata.rating == 0;
}

void CompleteMetadata(const tmetadata &src, tmetadata &tofill)
{
  if (src.deleted)
    return;
  if (tofill.deleted)
    freemetadata(tofill);
  for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
    if (!src.data[i].empty() && tofill.data[i].empty() && !tofill.data_deleted[i])
      tofill.data[i] = src.data[i];
  }
  CompleteLangArray(src.title_extra, tofill.title_extra);
  CompleteLangArray(src.shortdescription_extra, tofill.shortdescription_extra);
  CompleteLangArray(src.description_extra, tofill.description_extra);
  CompleteLangArray(src.eula_extra, tofill.eula_extra);
  if (src.rating != 0 && tofill.rating == 0)
    tofill.rating = src.rating;
}

std::string createlangstring(std::string_view lang, const std::optional<std::string> &text)
{
  if (!text)
    return std::string();
  std::string result(lang.substr(0, 2));
  result += '=';
  result += *text;
  return result;
}

std::string getlangstring(std::string_view intext) { return std::string(intext.substr(0, 2)); }

std::string getlangtag(std::string_view intext)
{
  const std::size_t equals = intext.find('=');
  return equals == std::string_view::npos ? std::string() : std::string(intext.substr(0, equals));
}

std::string getlangtext(std::string_view intext)
{
  const std::size_t equals = intext.find('=');
  return equals == std::string_view::npos ? std::string() : std::string(intext.substr(equals + 1));
}

// ---- Replacing files -----------------------------------------------------------

int FileCreateBackup(const std::string &currentfilename, const std::string &finalfilename,
                     int flags)
{
  std::string target;
  bool exists = false;
  if (currentfilename.empty() || finalfilename.empty() ||
      platform::ResolveLink(finalfilename, target, exists) != 0)
    return FILE_STATUS_ACCESS_DENIED;
  std::string backup;
  if ((flags & FILE_OPEN_FLAGS_WRITE_BACKUP) != 0)
    backup = target + ".ba1";
  return platform::ReplaceFile(currentfilename, target, backup) == 0 ? FILE_STATUS_OK
                                                                     : FILE_STATUS_ACCESS_DENIED;
}

std::unique_ptr<TBufStream> FileCreateTemp(const std::string &finalname, std::string &tempname)
{
  std::string target;
  bool exists = false;
  if (finalname.empty() || platform::ResolveLink(finalname, target, exists) != 0)
    return nullptr;
  // While it is written the copy of an existing file is private to its
  // writer; FileCreateBackup gives it the replaced file's mode.
  std::string name;
  int fd = platform::CreateTempFile(target, exists ? 0600 : 0666, name);
  if (fd < 0)
    return nullptr;
  // The stream writes into the very file just created, so nothing put in its
  // place meanwhile can be written through.
  auto stream = std::make_unique<TBufStream>(fd, name, 8192);
  if (stream->Status != stOk) {
    std::remove(name.c_str());
    return nullptr;
  }
  stream->FName = name;
  tempname = std::move(name);
  return stream;
}

namespace {

std::function<void(const std::string &)> &RewriteStepHook()
{
  static std::function<void(const std::string &)> hook;
  return hook;
}

std::function<void()> &RewriteReadHook()
{
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetFileRewriteReadHook(std::function<void()> hook)
{
  RewriteReadHook() = std::move(hook);
}

void SetFileRewriteStepHook(std::function<void(const std::string &step)> hook)
{
  RewriteStepHook() = std::move(hook);
}

void FileRewriteStep(const std::string &step)
{
  if (RewriteStepHook())
    RewriteStepHook()(step);
}

int FileRewrite(const std::string &finalname, int flags, const std::function<int(TBufStream &)> &write)
{
  int err = 0;
  return FileRewrite(finalname, flags, write, err);
}

int FileRewrite(const std::string &finalname, int flags, const std::function<int(TBufStream &)> &write, int &err)
{
  std::string target;
  bool exists = false;
  err = finalname.empty() ? EINVAL : -platform::ResolveLink(finalname, target, exists);
  if (err != 0)
    return FILE_STATUS_UPDATE_DENIED;
  // Every process of the system orders its rewrites of the file, and its
  // moves, renames and erases, by the file's lock (its folder's while it does
  // not exist yet); the file is read anew (by write) once it is held. A file
  // that left its name while this waited is not rewritten: under the name
  // there is nothing of it to read.
  platform::FileLock lock(target);
  if (!lock.Held() || (exists && lock.Vacant())) {
    err = lock.Held() ? ENOENT : lock.Error();
    return FILE_STATUS_UPDATE_DENIED;
  }
  // While it is written the copy of an existing file is private to its
  // writer; it takes the replaced file's mode when it is put in place.
  platform::TempFile temp(target, exists ? 0600 : 0666);
  if (temp.Descriptor() < 0) {
    err = -temp.Descriptor();
    return FILE_STATUS_UPDATE_DENIED;
  }
  // The file as write reads it, looked at just before: another program's
  // write into it from now on fails the rewrite instead of being lost.
  platform::FileAsRead read;
  if (const int rc = platform::LookAsRead(target, read); rc != 0) {
    err = -rc;
    return FILE_STATUS_UPDATE_DENIED;
  }
  int status = FILE_STATUS_UPDATE_DENIED;
  {
    // The stream writes into the very file just made, whatever has its name.
    TBufStream stream(platform::DuplicateFile(temp.Descriptor()), target, 8192);
    if (stream.Status == stOk)
      status = write(stream);
    else
      err = stream.HostErrno != 0 ? stream.HostErrno : EIO;
    if (RewriteReadHook())
      RewriteReadHook()();
    // The last buffer must reach the file and the file be closed before the
    // copy may replace anything: a write that fails only then (a full disk)
    // fails the rewrite.
    stream.Close();
    if (status == FILE_STATUS_OK && stream.Status != stOk) {
      status = FILE_STATUS_UPDATE_DENIED;
      err = stream.HostErrno != 0 ? stream.HostErrno : EIO;
    }
  }
  if (status != FILE_STATUS_OK)
    return status;
  std::string backup;
  if ((flags & FILE_OPEN_FLAGS_WRITE_BACKUP) != 0)
    backup = target + ".ba1";
  // Where the lock shut out no other program (a file system that refuses
  // it), the file may have been moved or replaced meanwhile, up to the last
  // moment: the new file would then bring an erased or moved file back under
  // its old name, or replace a file this rewrite never read. The name is
  // checked last, once the new file is flushed and has its attributes.
  const int rc = temp.Place(
      backup,
      [&] {
        FileRewriteStep("placing");
        return lock.StillNamed(target);
      },
      platform::UserAttributes::OfReplaced, read);
  err = -rc;
  // A file changed, moved or gone meanwhile (its folder too) was not
  // updated; anything else kept the new file from its place.
  if (rc == -ESTALE || rc == -ENOENT)
    return FILE_STATUS_UPDATE_DENIED;
  return rc == 0 ? FILE_STATUS_OK : FILE_STATUS_ACCESS_DENIED;
}

bool FileCalculateCrc32(const std::string &fname, const std::function<void()> &crccallback,
                        uint32_t &crc32)
{
  if (fname.empty())
    return false;
  TBufStream stream(fname, stOpenRead, 8192);
  if (stream.Status != stOk)
    return false;
  uint8_t buffer[CRC32_BUFFER_SIZE];
  uint32_t crc = 0xFFFFFFFF;
  for (int64_t left = stream.GetSize(); left > 0;) {
    std::size_t count = static_cast<std::size_t>(std::min<int64_t>(left, CRC32_BUFFER_SIZE));
    stream.Read(buffer, count);
    if (stream.Status != stOk)
      return false;  // never the CRC of the zeros a failed read delivers
    crc = UpdateCrc32(crc, buffer, count);
    left -= static_cast<int64_t>(count);
    if (crccallback && left > 0)
      crccallback();
  }
  crc32 = ~crc;
  return true;
}

// ---- Vocabularies --------------------------------------------------------------

bool FileIsValidLicenseType(std::string_view licensetype)
{
  return qiv_isvalidlicensetype(licensetype);
}

std::string FileGetlicensetypestring(int license) { return qiv_getlicensetypestring(license); }

int MetadataTermsToIndex(std::string_view term)
{
  for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
    if (metadata_terms[i] == term)
      return i;
  }
  Assert(false, "filebase", 1951);
  return 0;
}

}  // namespace qiv
