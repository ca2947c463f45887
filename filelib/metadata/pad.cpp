/*
 * Reads and writes PAD files, the XML program descriptions under an XML_DIZ_INFO root, as metadata
 * of the program files they name. TPADReader filters the XML reader's events: start tags switch
 * sections and flags, and the elements of interest take their text into fields, which FillRecord
 * maps onto a TPADRecord. pad_readinfo on a PAD file appends its record to a process-wide,
 * mutex-guarded list. A later program file in the same folder whose name the record lists gets
 * that metadata, from the list or else from TPadCache. Closing a handle opened for writing merges
 * the edited fields into the PAD file's DOM, or a new one, through TPadBuilder and rewrites it
 * keeping its line ends.
 */
#include "filelib/metadata/pad.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/charsets.h"
#include "common/dates.h"
#include "common/dos.h"
#include "common/ffid.h"
#include "common/files.h"
#include "common/unicodedata.h"
#include "common/utils.h"
#include "filelib/metadata/padcache.h"
#include "filelib/metadata/padutils.h"
#include "filelib/metadata/storeio.h"
#include "filelib/metadata/xmltext.h"
#include "filelib/qivutils.h"
#include "filestreams/strsrch.h"
#include "pasdom/dom.h"
#include "pasdom/xmlnodereader.h"
#include "pasdom/xmlserializer.h"

namespace qiv {

namespace {

constexpr std::string_view ROOT_ELEMENT = "XML_DIZ_INFO";
constexpr std::string_view PAD_COMMENT = "Portable application description (PAD) file (XML)";
constexpr std::string_view X_DEFAULT = "x-default";
constexpr std::string_view PAD_EXTENSION = ".xml";
// Longest joined keyword list, in bytes.
constexpr std::size_t MAX_KEYWORDS_LENGTH = 4095;

// Searches from index 1; index 0 is never matched and is the result when no entry is equal. For
// example, names {X, "A", "B"} with "B" give 2, and with "C" give 0.
template <std::size_t N>
int32_t IndexIn(const std::array<std::string_view, N> &names, std::string_view name)
{
  for (std::size_t i = 1; i < N; ++i)
    if (names[i] == name)
      return static_cast<int32_t>(i);
  return 0;
}

// Once the collection is full, further items are dropped without notice, so only the first ones of
// a kind survive.
void Add(TDCInfoCollection &collection, const std::string &value, std::string_view lang)
{
  if (collection.Full())
    return;
  auto item = std::make_unique<TDCInfo>();
  item->value = value;
  item->lang = lang;
  collection.Insert(std::move(item));
}

}  // namespace

// ---- Reader ------------------------------------------------------------------------

TPADReader::TPADReader(TStream *aStream, int32_t _encode, bool checksig)
    : TXMLReader(aStream, _encode, checksig)
{
  // Sized once for the longest text ReadText collects, which is PAD_MAX_LENGTH bytes.
  databuffer.reserve(PAD_MAX_LENGTH);
}

TPADReader::~TPADReader() = default;

// The writer puts a carriage return and the other line ends but the line feed
// as character references (XML readers make a bare one a line feed), so these
// are resolved with the entities.
std::string TPADReader::ReadText()
{
  return ReadElementText(*this, databuffer, PAD_MAX_LENGTH, false, TReferences::Characters);
}

// An empty element leaves the field as it was, so an empty duplicate cannot erase an earlier
// value; a later non-empty one replaces it.
void TPADReader::Take(std::string &field)
{
  std::string text = ReadText();
  if (!text.empty())
    field = std::move(text);
}

// Only start tags matter, and every one is accepted, so parsing always runs to the end. Tags
// outside the root are ignored. Under the root, a tag met with no section open picks the section
// by DirectoryName. While a section is open, each start tag at any depth goes to that section's
// handler, matched by name alone.
uint16_t TPADReader::ProcessStartBlock(TBlockHeader &Header)
{
  if (Header.idint != XML_MARKUP_START_TAG)
    return FILTER_ACCEPT;
  const std::string name = Header.idstr.str();
  if (name == ROOT_ELEMENT) {
    inpad = true;
    // A non-empty CommentStr is how CreatePadRecord learns that the root was met.
    CommentStr = PAD_COMMENT;
    return FILTER_ACCEPT;
  }
  if (!inpad)
    return FILTER_ACCEPT;
  switch (CurrentDir) {
  case PAD_DIR_NONE: CurrentDir = IndexIn(DirectoryName, name); break;
  case PAD_DIR_COMPANY_INFO: CompanyInfo(name); break;
  case PAD_DIR_PROGRAM_INFO: ProgramInfo(name); break;
  case PAD_DIR_PROGRAM_DESC: ProgramDescriptions(name); break;
  case PAD_DIR_PERMISSIONS:
    if (name == "EULA")
      Take(XMPUsageTerms);
    break;
  case PAD_DIR_WEB_INFO: WebInfo(name); break;
  default: break;
  }
  return FILTER_ACCEPT;
}

// Company_Name is taken anywhere in the section. The author and contact names and addresses are
// taken only between the start and end of Contact_Info, tracked by incontactinfo.
void TPADReader::CompanyInfo(std::string_view name)
{
  const std::pair<std::string_view, std::string *> contact[] = {
      {"Author_First_Name", &AuthorFirstName},   {"Author_Last_Name", &AuthorLastName},
      {"Author_Email", &AuthorEmail},            {"Contact_First_Name", &ContactFirstName},
      {"Contact_Last_Name", &ContactLastName},   {"Contact_Email", &ContactEmail}};
  if (name == "Company_Name") {
    Take(DCPublisher);
  } else if (name == "Contact_Info") {
    incontactinfo = true;
  } else if (incontactinfo) {
    for (const auto &[element, field] : contact)
      if (name == element)
        Take(*field);
  }
}

// Plain fields are taken anywhere in Program_Info, the four file names only inside File_Info. A
// Program_Type name outside the vocabulary stores FILE_LICENSE_UNKNOWN, while an empty one keeps
// the previous code. Program_Language keeps its previous codes when no name is known.
void TPADReader::ProgramInfo(std::string_view name)
{
  const std::pair<std::string_view, std::string *> fields[] = {
      {"Program_Name", &DCTitle},
      {"Program_Version", &QivRevision},
      {"Program_Release_Year", &ReleaseYear},
      {"Program_Release_Month", &ReleaseMonth},
      {"Program_Release_Day", &ReleaseDay},
      {"Program_Category_Class", &DCType}};
  const std::pair<std::string_view, std::string *> files[] = {
      {"Filename_Versioned", &FilenameVersioned},
      {"Filename_Long", &FilenameLong},
      {"Filename_Generic", &FilenameGeneric},
      {"Filename_Previous", &FilenamePrevious}};
  for (const auto &[element, field] : fields)
    if (name == element)
      Take(*field);
  if (name == "Program_Type") {
    std::string text = ReadText();
    if (!text.empty())
      QivLicense = pad_getlicense(text);
  } else if (name == "Program_Language") {
    std::string codes = pad_getlanguage(ReadText());
    if (!codes.empty())
      DCLanguages = codes;
  } else if (name == "File_Info") {
    InFileInfo = true;
  } else if (InFileInfo) {
    for (const auto &[element, field] : files)
      if (name == element)
        Take(*field);
  }
}

// The first tag after the section opens names the language. After that, the three text kinds go
// into their collections tagged with that language's code, English as x-default, until the
// language element ends. Empty texts are not added.
void TPADReader::ProgramDescriptions(std::string_view name)
{
  if (CurrentLangDir == PAD_CURRENT_LANG_NONE) {
    CurrentLangDir = IndexIn(LanguageName, name);
    return;
  }
  TDCInfoCollection *collection = name == "Char_Desc_450"   ? &DCDescriptionCollection
                                  : name == "Char_Desc_250" ? &DCShortDescriptionCollection
                                  : name == "Keywords"      ? &DCSubjectCollection
                                                            : nullptr;
  if (!collection)
    return;
  std::string text = ReadText();
  if (text.empty())
    return;
  std::string_view lang = CurrentLangDir == PAD_LANG_ENGLISH ? X_DEFAULT : LanguageCode[CurrentLangDir];
  Add(*collection, text, lang);
}

// URLs count only inside their parent element; ProcessEndBlock clears the flags.
void TPADReader::WebInfo(std::string_view name)
{
  if (name == "Application_URLs")
    InapplicationURLs = true;
  else if (name == "Download_URLs")
    InDownloadURLs = true;
  else if (name == "Application_Info_URL" && InapplicationURLs)
    Take(qivsource);
  else if (name == "Primary_Download_URL" && InDownloadURLs)
    Take(PrimaryDownload);
}

// The section's own end tag closes both the section and the language; inside Program_Descriptions
// a language end tag closes only the language. The checks form one else-if chain, so a name is
// handled only by the first test it passes.
uint16_t TPADReader::ProcessEndBlock(TBlockHeader &Header)
{
  if (Header.idint != XML_MARKUP_END_TAG)
    return FILTER_ACCEPT;
  const std::string name = Header.idstr.str();
  if (CurrentDir != PAD_DIR_NONE && name == DirectoryName[CurrentDir]) {
    CurrentDir = PAD_DIR_NONE;
    CurrentLangDir = PAD_CURRENT_LANG_NONE;
  } else if (CurrentDir == PAD_DIR_PROGRAM_DESC && IndexIn(LanguageName, name) != 0) {
    CurrentLangDir = PAD_CURRENT_LANG_NONE;
  } else if (name == "Contact_Info") {
    incontactinfo = false;
  } else if (name == "File_Info") {
    InFileInfo = false;
  } else if (name == "Application_URLs") {
    InapplicationURLs = false;
  } else if (name == "Download_URLs") {
    InDownloadURLs = false;
  } else if (name == ROOT_ELEMENT) {
    inpad = false;
  }
  return FILTER_ACCEPT;
}

// All three parts must be present. They are joined as given, for example 2019, 07 and 04 give
// "2019-07-04", and the result is kept only if IsValidISODateString accepts it; otherwise the date
// is empty.
std::string TPADReader::GetReleaseDate() const
{
  if (ReleaseYear.empty() || ReleaseMonth.empty() || ReleaseDay.empty())
    return std::string();
  std::string date = ReleaseYear + "-" + ReleaseMonth + "-" + ReleaseDay;
  return IsValidISODateString(date, true) ? date : std::string();
}

// Author details win over contact details as a whole, even when the author has only an email.
// First and last names are always joined with one space: "A", "B" and "a@b" give "A B
// <mailto:a@b>", and a missing name leaves the space at that end.
std::string TPADReader::GetCreator() const
{
  auto person = [](const std::string &first, const std::string &last, const std::string &email) {
    std::string creator = first + " " + last;
    if (!email.empty())
      creator += " <mailto:" + email + ">";
    return creator;
  };
  if (!AuthorFirstName.empty() || !AuthorLastName.empty() || !AuthorEmail.empty())
    return person(AuthorFirstName, AuthorLastName, AuthorEmail);
  if (!ContactFirstName.empty() || !ContactLastName.empty() || !ContactEmail.empty())
    return person(ContactFirstName, ContactLastName, ContactEmail);
  return std::string();
}

// ---- Vocabularies --------------------------------------------------------------------

int pad_getlicense(std::string_view s)
{
  // Exact, case-sensitive match against the table's names; the first match wins, and no match
  // gives FILE_LICENSE_UNKNOWN.
  for (const TPADLicense &license : pad_license_string)
    if (license.name == s)
      return license.code;
  return FILE_LICENSE_UNKNOWN;
}

// Each comma-separated item is looked up by exact name in pad_language_string, and its code is
// kept in input order; unknown items are dropped. Only "zh" is kept once however many items map to
// it; other codes repeat as often as they occur. Codes are joined with commas and no spaces, and
// no known item gives an empty string.
std::string pad_getlanguage(std::string_view s)
{
  std::vector<std::string_view> codes;
  std::string item;
  for (std::size_t idx = 0; idx <= s.size();) {
    GetNextCommaSeparatedValue(s, idx, item);
    for (const TPADLanguage &language : pad_language_string) {
      if (language.name != item)
        continue;
      bool repeated = language.code == "zh" && std::find(codes.begin(), codes.end(), "zh") != codes.end();
      if (!repeated)
        codes.push_back(language.code);
      break;
    }
  }
  std::string joined;
  for (std::string_view code : codes) {
    if (!joined.empty())
      joined += ',';
    joined += code;
  }
  return joined;
}

// ---- Records -----------------------------------------------------------------------

namespace {

// PAD files come in the encoding their authoring tool chose (often
// Windows-1252): the byte-order mark or the XML declaration decides how the
// bytes read, a file that names none is read as UTF-8. A file that lacks the
// declaration is still read (the reader's own signature test would refuse it).
void ReadInDeclaredEncoding(TXMLReader &reader) { (void)reader.IdentifyStream(); }

// Whether the reader decodes the document as its encoding means it: an 8-bit
// set it has no table for (KOI8-R, Shift_JIS, a name it does not know) reads
// as ISO-8859-1, good enough to show but not to write back.
bool DecodesFaithfully(const TXMLReader &reader)
{
  // Any encoding other than CHAR_ENCODING_BYTE passes. A byte encoding passes only when its
  // declared name, upper-cased, equals an alias name in aliaslist, so "windows-1252" is looked up
  // as "WINDOWS-1252".
  if (reader.encoding != CHAR_ENCODING_BYTE)
    return true;
  const std::string name = UpString(reader.encodingstr);
  return std::any_of(aliaslist.begin(), aliaslist.end(),
                     [&](const TCharsetAlias &alias) { return alias.aliasname == name; });
}

// The PAD file's first bytes name its root element.
bool MayBePadFile(TStream &in)
{
  // Only the first TMP_BUFFER_SIZE bytes, or fewer for a smaller file, are searched as raw bytes
  // for the root element's name. The read moves the stream, so the caller rewinds it.
  int64_t size = in.GetSize();
  std::string head(static_cast<std::size_t>(std::clamp<int64_t>(size, 0, TMP_BUFFER_SIZE)), '\0');
  in.Read(head.data(), head.size());
  TStringSearch search;
  search.Prepare(ROOT_ELEMENT, "", false);
  return in.Status == stOk && search.Search(head) != nullptr;
}

// Texts with no language or x-default go into field, a later one replacing an earlier. The others
// fill slots from the start in collection order, and once every slot is taken the rest are
// dropped.
void TakeLanguageAlternatives(const TDCInfoCollection &items, std::string &field, tlanguagearray &slots)
{
  std::size_t taken = 0;
  for (int32_t i = 0; i < items.Count(); ++i) {
    const TDCInfo &item = *items.At(i);
    if (item.lang.empty() || item.lang == X_DEFAULT)
      field = item.value;
    else if (taken < slots.size())
      slots[taken++] = createlangstring(item.lang, item.value);
  }
}

// The keyword texts of every language as one list, as far as it fits.
std::string JoinKeywords(const std::vector<std::string> &texts)
{
  // Items join with ", ", and the list stops at the first item that would take it past
  // MAX_KEYWORDS_LENGTH, even if later ones would fit. For example, 4000 bytes then 100 bytes give
  // 4000 + 2 + 100 = 4102 > 4095, so only the first is kept; a first item over the limit gives an
  // empty list.
  std::string text;
  for (const std::string &item : texts) {
    std::string next = (text.empty() ? "" : ", ") + item;
    if (text.size() + next.size() > MAX_KEYWORDS_LENGTH)
      break;
    text += next;
  }
  return text;
}

std::string JoinKeywords(const TDCInfoCollection &items)
{
  std::vector<std::string> texts;
  for (int32_t i = 0; i < items.Count(); ++i)
    texts.push_back(items.At(i)->value);
  return JoinKeywords(texts);
}

// The last path segment of a URL.
std::string LastSegment(const std::string &url)
{
  // Takes everything after the last '/' of the URL's path, so path /dl/app.zip gives app.zip.
  // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is returned; an
  // empty path gives an empty name.
  std::string scheme, authority, path, query;
  uri_split(url, scheme, authority, path, query);
  return path.substr(path.rfind('/') + 1);
}

// The release date also serves as the creation time. The download file name is the last segment of
// the primary download URL, and with the two File_Info names it forms the three names later
// matched against program files.
void FillRecord(const TPADReader &reader, TPADRecord &record)
{
  auto &md = record.metadata.data;
  auto &fi = record.fileinfo.data_string;
  md[FILE_METADATA_TITLE_INDEX] = reader.DCTitle;
  md[FILE_METADATA_PUBLISHER_INDEX] = reader.DCPublisher;
  md[FILE_METADATA_GENRE_INDEX] = reader.DCType;
  md[FILE_METADATA_VERSION_INDEX] = reader.QivRevision;
  md[FILE_METADATA_EULA_INDEX] = reader.XMPUsageTerms;
  md[FILE_METADATA_ORIGIN_INDEX] = reader.qivsource;
  md[FILE_METADATA_CREATOR_INDEX] = reader.GetCreator();
  md[FILE_METADATA_DATE_INDEX] = reader.GetReleaseDate();
  fi[FILE_FILEINFO_STRING_CTIME_INDEX] = md[FILE_METADATA_DATE_INDEX];
  fi[FILE_FILEINFO_STRING_LANGUAGES_INDEX] = reader.DCLanguages;
  md[FILE_METADATA_LICENSETYPE_INDEX] = qiv_getlicensetypestring(reader.QivLicense);
  md[FILE_METADATA_SUBJECT_INDEX] = JoinKeywords(reader.DCSubjectCollection);
  TakeLanguageAlternatives(reader.DCDescriptionCollection, md[FILE_METADATA_DESCRIPTION_INDEX],
                           record.metadata.description_extra);
  TakeLanguageAlternatives(reader.DCShortDescriptionCollection, md[FILE_METADATA_SHORTDESCRIPTION_INDEX],
                           record.metadata.shortdescription_extra);
  record.filenamelong = reader.FilenameLong;
  record.filenameversioned = reader.FilenameVersioned;
  record.filename = LastSegment(reader.PrimaryDownload);
}

// The folder of a path, absolute, for comparing where two files lie.
std::string FolderOf(const std::string &path)
{
  // FExpand makes relative and absolute spellings of one folder compare equal.
  std::string dir, name, ext;
  FSplit(FExpand(path), dir, name, ext);
  return dir;
}

std::string NameOf(const std::string &path)
{
  std::string dir, name, ext;
  FSplit(path, dir, name, ext);
  return name + ext;
}

// Whether the record's PAD file lies in folder and names the file name.
bool Names(const TPADRecord &record, const std::string &folder, const std::string &name)
{
  // Empty record names never match, and the comparisons are exact, so names differing only in case
  // do not match. The PAD file must also lie in the file's own folder.
  bool named = (!record.filename.empty() && record.filename == name) ||
               (!record.filenamelong.empty() && record.filenamelong == name) ||
               (!record.filenameversioned.empty() && record.filenameversioned == name);
  return named && FolderOf(record.padfilename) == folder;
}

// The records read by the store, in reading order.
struct TPadInfoCollection {
  // Every reader and writer of records holds this lock.
  std::mutex lock;
  std::vector<std::unique_ptr<TPADRecord>> records;
};

TPadInfoCollection &PADCollection()
{
  // Created on first use. The records live until pad_done clears them or the process ends.
  static TPadInfoCollection collection;
  return collection;
}

// A copy of the first record read for the file fname; false when none.
bool FindLoaded(const std::string &fname, tmetadata &metadata, tfileinfo &fileinfo, std::string *padfile)
{
  // The first matching record in reading order wins, so when one PAD file was read twice, or two
  // PAD files name the file, the earliest read is used. The copies are made under the lock.
  const std::string folder = FolderOf(fname), name = NameOf(fname);
  TPadInfoCollection &loaded = PADCollection();
  std::lock_guard<std::mutex> guard(loaded.lock);
  for (const auto &record : loaded.records) {
    if (Names(*record, folder, name)) {
      metadata = record->metadata;
      fileinfo = record->fileinfo;
      if (padfile)
        *padfile = record->padfilename;
      return true;
    }
  }
  return false;
}

bool IsPadExtension(const std::string &fname)
{
  std::string dir, name, ext;
  FSplit(fname, dir, name, ext);
  // The extension is lower-cased first, so ".XML" counts too.
  return LowString(ext) == PAD_EXTENSION;
}

}  // namespace

int pad_init() { return file_init(); }

int pad_done()
{
  TPadInfoCollection &loaded = PADCollection();
  std::lock_guard<std::mutex> guard(loaded.lock);
  // After this, pad_readinfo finds no metadata for program files until their PAD files are read
  // again.
  loaded.records.clear();
  return FILE_STATUS_OK;
}

std::unique_ptr<TPADRecord> CreatePadRecord(const std::string &fname)
{
  // Returns null when the file cannot be opened, is larger than PAD_MAX_FILE_SIZE, lacks the root
  // element's name in its head, or parses without reaching the root start tag.
  TBufStream in(fname, stOpenRead, TMP_BUFFER_SIZE);
  if (in.Status != stOk || in.GetSize() > PAD_MAX_FILE_SIZE || !MayBePadFile(in))
    return nullptr;
  // MayBePadFile read from the start, so the stream is rewound before parsing.
  in.Seek(0);
  TPADReader reader(&in, ENCODING_UTF32, false);
  ReadInDeclaredEncoding(reader);
  reader.Parse();
  // CommentStr is set only when the root start tag was met, so a file that merely contains the
  // name in text yields no record.
  if (reader.CommentStr.empty())
    return nullptr;
  auto record = std::make_unique<TPADRecord>();
  record->padfilename = fname;
  FillRecord(reader, *record);
  return record;
}

int pad_search(const std::string &fname, bool /*keepfiledates*/, tmetadata &metadata, tfileinfo &fileinfo)
{
  // Both outputs are reset first, so a miss returns empty metadata.
  initmetadata(metadata);
  initfileinfo(fileinfo);
  if (FindLoaded(fname, metadata, fileinfo, nullptr))
    return FILE_STATUS_OK;
  std::string dir, name, ext;
  FSplit(fname, dir, name, ext);
  const std::string folder = FolderOf(fname), key = name + ext;
  // Falls back to TPadCache, keyed by the file's folder as spelled and its name, with Names
  // deciding, on the expanded folder, which cached record belongs to the file.
  std::shared_ptr<const TPADRecord> record =
      TPadCache::Shared().Find(dir, key, [&](const TPADRecord &r) { return Names(r, folder, key); });
  if (!record)
    return FILE_STATUS_NOTTYPE;
  metadata = record->metadata;
  fileinfo = record->fileinfo;
  return FILE_STATUS_OK;
}

// ---- The store ------------------------------------------------------------------------

int pad_getcapabilities(const std::string &fname, tcapabilities &capabilities)
{
  // Starts from the generic capabilities, whose status is returned, and sets a write length for
  // each field a PAD file stores. Fields not listed keep what file_getcapabilities gave them.
  int result = file_getcapabilities(fname, capabilities);
  const std::pair<int, int32_t> writable[] = {
      {FILE_METADATA_TITLE_INDEX, 40},        {FILE_METADATA_PUBLISHER_INDEX, 40},
      {FILE_METADATA_VERSION_INDEX, 15},      {FILE_METADATA_ORIGIN_INDEX, 128},
      {FILE_METADATA_SUBJECT_INDEX, 250},     {FILE_METADATA_SHORTDESCRIPTION_INDEX, 250},
      {FILE_METADATA_DESCRIPTION_INDEX, 450}, {FILE_METADATA_EULA_INDEX, 20000},
      {FILE_METADATA_DATE_INDEX, 65535}};
  for (const auto &[field, length] : writable)
    capabilities.write_metadata[field] = length;
  capabilities.read_fileinfo_length_metadatadate = FILE_CAPABILITIES_SUPPORTED;
  capabilities.read_fileinfo_length_comment = FILE_CAPABILITIES_SUPPORTED;
  return result;
}

tdhandle pad_open(const std::string &fname, int fmode) { return file_open(fname, fmode); }

int pad_readinfo(tdhandle fdh)
{
  // Status order: generic read failures first, then a missing file, then a name not ending in
  // .xml.
  int result = file_readinfo(fdh, false);
  if (result != FILE_STATUS_OK)
    return result;
  if (!AnsiFileExists(fdh->fname))
    return FILE_STATUS_NORESOURCE;
  if (!IsPadExtension(fdh->fname))
    return FILE_STATUS_NOTTYPE;
  // A PAD file's record goes to the list, not into this handle; reading the PAD file is what makes
  // its program files findable later.
  if (std::unique_ptr<TPADRecord> record = CreatePadRecord(fdh->fname)) {
    TPadInfoCollection &loaded = PADCollection();
    std::lock_guard<std::mutex> guard(loaded.lock);
    loaded.records.push_back(std::move(record));
    return FILE_STATUS_OK;
  }
  // Any other .xml file gets the metadata of an earlier-read PAD file that names it. OK is
  // returned whether or not one was found.
  FindLoaded(fdh->fname, fdh->metadata, fdh->fileinfo, nullptr);
  return FILE_STATUS_OK;
}

namespace {

bool HasSomethingToWrite(const tmetadata &metadata)
{
  // A deleted field counts even when every value is empty, so clearing fields still rewrites the
  // PAD file.
  return !isemptymetadata(metadata) ||
         std::any_of(metadata.data_deleted.begin(), metadata.data_deleted.end(), [](bool d) { return d; });
}

int WritePadFile(const std::string &fname, const std::string &target, const tmetadata &metadata,
                 const tfileinfo &fileinfo, int fmode, int &err, std::string_view &why)
{
  // FileRewrite runs the lambda with a temporary stream, and its status is returned. An existing
  // target that cannot be read whole is refused outright. When the merge fails,
  // XMLStoredRefusalText on the old bytes may explain why, giving INVALIDPARAM with that text;
  // otherwise the status is UPDATE_DENIED.
  const int status = FileRewrite(
      target, fmode,
      [&](TBufStream &temp) {
        std::unique_ptr<TMemoryStream> old;
        if (AnsiFileExists(target) && !(old = ReadWholeFile(target)))
          return FILE_STATUS_UPDATE_DENIED;
        if (WritePADMetadata(fname, old.get(), &temp, metadata, fileinfo, true))
          return FILE_STATUS_OK;
        why = old ? XMLStoredRefusalText(*old, metadata) : std::string_view();
        return why.empty() ? FILE_STATUS_UPDATE_DENIED : FILE_STATUS_INVALIDPARAM;
      },
      err);
  // A refusal the errno tells, with the file it concerns named.
  if (status != FILE_STATUS_OK && why.empty())
    why = WriteErrorText(err, target);
  return status;
}

}  // namespace

int pad_close(tdhandle fdh)
{
  int err = 0;
  std::string_view why;
  return PadCloseTelling(fdh, err, why);
}

int PadCloseTelling(tdhandle fdh, int &err, std::string_view &why)
{
  err = 0;
  if (!FileIsValidHandle(fdh))
    return file_close(fdh);
  // Nothing is written unless the handle was opened with a write flag and some field was set or
  // deleted; otherwise the handle is just closed.
  bool writes = (fdh->fmode & (FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP)) != 0;
  if (!writes || !HasSomethingToWrite(fdh->metadata))
    return file_close(fdh);
  // Metadata refused by XMLRefusalText is never written. The handle is still closed, and the
  // refusal text is returned through why.
  if (const std::string_view refused = XMLRefusalText(fdh->metadata, fdh->fileinfo); !refused.empty()) {
    why = refused;
    (void)file_close(fdh);
    return FILE_STATUS_INVALIDPARAM;
  }
  // The default target is the program file's name plus ".xml", so app.exe gives app.exe.xml.
  // FindLoaded replaces it with the path of an earlier-read PAD file that names the program file.
  std::string target = fdh->fname + std::string(PAD_EXTENSION);
  tmetadata unused;
  tfileinfo unusedinfo;
  FindLoaded(fdh->fname, unused, unusedinfo, &target);
  int result = WritePadFile(fdh->fname, target, fdh->metadata, fdh->fileinfo, fdh->fmode, err, why);
  int closed = file_close(fdh);
  // The handle is closed after the write in every case, and a failed write's status wins over the
  // close's.
  return result == FILE_STATUS_OK ? closed : result;
}

// ---- Writer -------------------------------------------------------------------------

namespace {

// Written into MASTER_PAD_VERSION_INFO only when a document lacks that element.
constexpr std::string_view PAD_VERSION = "2.01";
constexpr std::string_view PAD_EDITOR = "Qivara 1.0 http://www.qivara.org/";
constexpr std::string_view PAD_INFO =
    "Portable Application Description, or PAD for short, is a data set that is used by shareware authors to "
    "disseminate information to anyone interested in their software products. To find out more go to "
    "http://www.asp-shareware.org/pad";

// Builds the PAD document of one program file: the plain fields replaced,
// every other element left as it is.
class TPadBuilder {
public:
  TPadBuilder(TXMLDocument &doc, TDOMNode *root, const tmetadata &metadata)
      : doc_(doc), root_(root), md_(metadata)
  {
  }

  // Each section a field can go to is looked up or appended in this order, so a new document gets
  // Program_Info, Web_Info, Company_Info, Permissions and Program_Descriptions with English, even
  // if they stay empty. Filename_Long is always rewritten with the program file's name; the other
  // fields change only when set or deleted.
  void Merge(const std::string &filename)
  {
    if (!Child(root_, "MASTER_PAD_VERSION_INFO")) {
      TDOMNode *info = Section(root_, "MASTER_PAD_VERSION_INFO");
      Append(info, "MASTER_PAD_VERSION", std::string(PAD_VERSION));
      Append(info, "MASTER_PAD_EDITOR", std::string(PAD_EDITOR));
      Append(info, "MASTER_PAD_INFO", std::string(PAD_INFO));
    }
    TDOMNode *program = Section(root_, "Program_Info");
    TDOMNode *urls = Section(Section(root_, "Web_Info"), "Application_URLs");
    TDOMNode *company = Section(root_, "Company_Info");
    TDOMNode *permissions = Section(root_, "Permissions");
    TDOMNode *descriptions = Section(root_, "Program_Descriptions");
    TDOMNode *english = Section(descriptions, "English");

    TDOMNode *files = Section(program, "File_Info");
    Replace(files, "Filename_Long", filename, true);
    SetField(program, "Program_Category_Class", FILE_METADATA_GENRE_INDEX);
    SetField(program, "Program_Name", FILE_METADATA_TITLE_INDEX);
    SetField(program, "Program_Version", FILE_METADATA_VERSION_INDEX);
    ReleaseDate(program);
    SetField(urls, "Application_Info_URL", FILE_METADATA_ORIGIN_INDEX);
    SetField(company, "Company_Name", FILE_METADATA_PUBLISHER_INDEX);
    SetField(permissions, "EULA", FILE_METADATA_EULA_INDEX);
    Keywords(descriptions, english);
    SetField(english, "Char_Desc_450", FILE_METADATA_DESCRIPTION_INDEX);
    SetField(english, "Char_Desc_250", FILE_METADATA_SHORTDESCRIPTION_INDEX);
  }

private:
  // Returns the first element child with exactly that name; text, comments and later duplicates
  // are passed over.
  static TDOMNode *Child(TDOMNode *parent, std::string_view name)
  {
    for (TDOMNode *child : parent->childNodes)
      if (child->nodeType() == ELEMENT_NODE && child->nodeName == name)
        return child;
    return nullptr;
  }

  // The child element name of parent, made as its last child when missing.
  TDOMNode *Section(TDOMNode *parent, std::string_view name)
  {
    if (TDOMNode *found = Child(parent, name))
      return found;
    return parent->appendChild(doc_.createElement(name));
  }

  // Always adds a new last child, even when one of that name exists.
  void Append(TDOMNode *parent, std::string_view name, const std::string &text)
  {
    TDOMNode *element = parent->appendChild(doc_.createElement(name));
    element->appendChild(doc_.createTextNode(text));
  }

  // The first child element name takes text in its place (or is added);
  // when not touched nothing changes, and an empty text removes it.
  void Replace(TDOMNode *parent, std::string_view name, const std::string &text, bool touched)
  {
    if (!touched)
      return;
    TDOMNode *old = Child(parent, name);
    if (text.empty()) {
      if (old)
        parent->removeChild(old);
      return;
    }
    if (!old) {
      Append(parent, name, text);
      return;
    }
    // The old element keeps its place and attributes; only its children are swapped for the new
    // text.
    while (old->childNodes.length() > 0)
      old->removeChild(old->childNodes.item(0));
    old->appendChild(doc_.createTextNode(text));
  }

  // A field is touched when it holds text or is marked deleted. A deleted, empty one removes the
  // element, and an untouched one leaves it as it is.
  void SetField(TDOMNode *parent, std::string_view name, int field)
  {
    Replace(parent, name, md_.data[field], !md_.data[field].empty() || md_.data_deleted[field]);
  }

  // The text an element starts with, as the reader takes it.
  static std::string LeadingText(TDOMNode *element)
  {
    // Text and CDATA children are joined up to the first other node, so text after a comment or
    // child element is not included.
    std::string text;
    for (TDOMNode *child : element->childNodes) {
      if (child->nodeType() != TEXT_NODE && child->nodeType() != CDATA_SECTION_NODE)
        break;
      text += child->nodeValue;
    }
    return text;
  }

  // A "Keywords" element of a language, with its text.
  struct TKeywordsElement {
    TDOMNode *element;
    std::string text;
  };

  // The keyword list reads as the keywords of every language joined: each
  // language's element holds its own. A list written as it reads changes
  // no element. An edited list leaves each other language those of its own
  // keywords that the list still holds (one occurrence each, from the end)
  // and gives English the rest, so no keyword moves from its language and
  // a removed one leaves the file.
  void Keywords(TDOMNode *descriptions, TDOMNode *english)
  {
    // Runs only when the list is set or deleted. Example, with French before English: French holds
    // a and b and English holds c, so the list reads a, b, c. Set to b, c, d, French keeps b
    // alone, English gets c and d, and a leaves the file.
    if (!md_.data[FILE_METADATA_SUBJECT_INDEX].empty() || md_.data_deleted[FILE_METADATA_SUBJECT_INDEX]) {
      std::vector<std::string> texts, remaining = SplitCommaSeparatedValues(md_.data[FILE_METADATA_SUBJECT_INDEX]);
      std::vector<TKeywordsElement> others, englishkeywords;
      // Only children named in LanguageName are language elements. Every Keywords element under
      // them counts, with English ones kept apart.
      for (TDOMNode *language : descriptions->childNodes) {
        if (language->nodeType() != ELEMENT_NODE || IndexIn(LanguageName, language->nodeName) == 0)
          continue;
        for (TDOMNode *child : language->childNodes) {
          if (child->nodeType() != ELEMENT_NODE || child->nodeName != "Keywords")
            continue;
          TKeywordsElement found{child, LeadingText(child)};
          if (!found.text.empty())
            texts.push_back(found.text);
          (language == english ? englishkeywords : others).push_back(found);
        }
      }
      // Equal to the texts joined and capped the way the reader joins them means the list was not
      // edited, so nothing changes.
      if (JoinKeywords(texts) == md_.data[FILE_METADATA_SUBJECT_INDEX])
        return;
      for (const TKeywordsElement &other : others)
        KeepOwnKeywords(other, remaining);
      // English keeps only its first Keywords element, which takes all remaining keywords, or is
      // removed when none remain.
      for (std::size_t i = 1; i < englishkeywords.size(); ++i)
        english->removeChild(englishkeywords[i].element);
      Replace(english, "Keywords", JoinKeywords(remaining), true);
    }
  }

  // The keywords of another language's element that list still holds stay
  // there and leave list; the element loses the others.
  void KeepOwnKeywords(const TKeywordsElement &other, std::vector<std::string> &list)
  {
    const std::vector<std::string> own = SplitCommaSeparatedValues(other.text);
    std::vector<std::string> stay;
    for (const std::string &keyword : own) {
      // Searching from the end takes the last occurrence, and each own keyword consumes one
      // occurrence. std::next(found).base() is the forward iterator to that same element.
      auto found = std::find(list.rbegin(), list.rend(), keyword);
      if (found == list.rend())
        continue;
      list.erase(std::next(found).base());
      stay.push_back(keyword);
    }
    if (stay.size() == own.size())
      return;  // every one of them is still there: the element stays as it is
    const std::string kept = JoinKeywords(stay);
    TDOMNode *parent = other.element->parentNode();
    // An element left with no keywords is removed rather than kept empty.
    if (kept.empty()) {
      parent->removeChild(other.element);
      return;
    }
    while (other.element->childNodes.length() > 0)
      other.element->removeChild(other.element->childNodes.item(0));
    other.element->appendChild(doc_.createTextNode(kept));
  }

  // When the date is touched, the three old date elements are removed first, so a deleted or
  // unparseable date leaves none. For a parsed date, precision follows its length: "2020-05-17"
  // (10 characters) writes day, month and year, "2020-05" (7) writes month and year, and "2020"
  // writes the year alone, each appended at the end of Program_Info.
  void ReleaseDate(TDOMNode *program)
  {
    const std::string &date = md_.data[FILE_METADATA_DATE_INDEX];
    if (date.empty() && !md_.data_deleted[FILE_METADATA_DATE_INDEX])
      return;
    for (std::string_view part : {"Program_Release_Month", "Program_Release_Day", "Program_Release_Year"})
      if (TDOMNode *old = Child(program, part))
        program->removeChild(old);
    TDatetime when = 0;
    bool utc = false;
    if (date.empty() || !TryStrToDateTimeExt(date, when, utc))
      return;
    int year, month, day, hour, minute, second, millisecond;
    DecodeDateTime(when, year, month, day, hour, minute, second, millisecond);
    if (date.size() > 9)
      Append(program, "Program_Release_Day", decstr(day, 2));
    if (date.size() > 6)
      Append(program, "Program_Release_Month", decstr(month, 2));
    Append(program, "Program_Release_Year", decstr(year, 4));
  }

  // References to the caller's document and metadata. The builder lives only within BuildPadFile's
  // call, inside their lifetime.
  TXMLDocument &doc_;
  TDOMNode *root_;
  const tmetadata &md_;
};

// An existing non-empty PAD stream is parsed into a DOM and edited in place. No stream, or an
// empty one, starts a new document with an XML declaration and an empty root. It returns false for
// a file that cannot be decoded faithfully, has a parse error, was truncated, or has no
// XML_DIZ_INFO element at its top level.
bool BuildPadFile(const std::string &fname, TStream *in, TMemoryStream &out, const tmetadata &metadata)
{
  // The reader owns the parsed document, so it stays alive in this scope until serialization ends.
  std::unique_ptr<TXMLNodeReader> reader;
  std::unique_ptr<TXMLDocument> fresh;
  TXMLDocument *doc = nullptr;
  TDOMNode *root = nullptr;
  if (in && in->GetSize() > 0) {
    reader = std::make_unique<TXMLNodeReader>(in, ENCODING_UTF32, false);
    ReadInDeclaredEncoding(*reader);
    if (!DecodesFaithfully(*reader))
      return false;  // its text would change without anybody editing it
    reader->Parse();
    // A PAD file that was not read whole is never rewritten from a part.
    if (reader->ErrorCode != ok || reader->Truncated)
      return false;
    doc = reader->GetRootNode();
    for (TDOMNode *child : doc->childNodes)
      if (child->nodeType() == ELEMENT_NODE && child->nodeName == ROOT_ELEMENT)
        root = child;
    if (!root)
      return false;
  } else {
    fresh = std::make_unique<TXMLDocument>();
    doc = fresh.get();
    doc->appendChild(doc->createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    root = doc->appendChild(doc->createElement(ROOT_ELEMENT));
  }
  std::string dir, name, ext;
  FSplit(fname, dir, name, ext);
  // Only the program file's name and extension, without its folder, go into Filename_Long.
  TPadBuilder(*doc, root, metadata).Merge(name + ext);
  TXMLLSSerializer serializer;
  serializer.domConfig.setParameter("format-pretty-print", true);
  // Both the serializer and the output stream must report success.
  return serializer.write(doc, &out) && out.Status == stOk;
}

// Bytes looked at for the line end of a PAD file.
constexpr int64_t LINE_END_LOOKAHEAD = 65536;

// Whether the PAD file on in (nil for a new one) ends its lines with CR LF:
// its first line end decides, in UTF-8, an 8-bit set or UTF-16. The stream
// is left where it was.
bool EndsLinesWithCRLF(TStream *in)
{
  // Reads at most LINE_END_LOOKAHEAD bytes from the current position and seeks back. The first LF
  // decides: a CR just before it, or a CR then a zero byte, as in UTF-16 little-endian 0D 00 0A 00
  // and big-endian 00 0D 00 0A, means CR LF. No LF within the lookahead, or an LF at the first
  // byte, means LF.
  if (!in)
    return false;
  const int64_t start = in->GetPos();
  std::string head(static_cast<std::size_t>(std::clamp<int64_t>(in->GetSize() - start, 0, LINE_END_LOOKAHEAD)), '\0');
  in->Read(head.data(), head.size());
  in->Seek(start);
  const std::size_t lf = head.find('\n');
  if (lf == std::string::npos || lf == 0)
    return false;
  return head[lf - 1] == '\r' || (lf > 1 && head[lf - 1] == '\0' && head[lf - 2] == '\r');
}

// The serialized file with one line end throughout: the serializer ends its
// own lines with LF and keeps a CR LF it read; the CR of a text goes out as
// a reference, so every raw line end here is markup.
std::string WithLineEnds(const std::string &text, bool crlf)
{
  std::string out;
  // About one extra byte in 16 is reserved for the added CRs.
  out.reserve(text.size() + (crlf ? text.size() / 16 : 0));
  // Each CR LF first loses its CR, then every LF gains one when crlf is true. So "a\r\nb\n"
  // becomes "a\nb\n" without crlf and "a\r\nb\r\n" with it; a lone CR stays.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue;
    if (text[i] == '\n' && crlf)
      out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

bool WritePADMetadata(const std::string &fname, TStream *InPADStream, TStream *OutPADStream,
                      const tmetadata &metadata, const tfileinfo & /*fileinfo*/, bool /*addnewlines*/)
{
  if (!OutPADStream)
    return false;
  // Decided before building, which reads InPADStream. The helper restores the position, so the
  // parse still starts where the caller left the stream.
  const bool crlf = EndsLinesWithCRLF(InPADStream);
  TMemoryStream written(0, 0);
  try {
    if (!BuildPadFile(fname, InPADStream, written, metadata))
      return false;
  } catch (const EDOMException &) {
    return false;  // the document tree refused a name or an element of the input
  }
  // The text reaches OutPADStream only after the whole document was built, so a refusal writes
  // nothing.
  std::string text(static_cast<std::size_t>(written.GetSize()), '\0');
  written.Seek(0);
  written.Read(text.data(), text.size());
  text = WithLineEnds(text, crlf);
  OutPADStream->Write(text.data(), text.size());
  return OutPADStream->Status == stOk && written.Status == stOk;
}

// ---- Setters ------------------------------------------------------------------------

namespace {

// Built anew on each call with an empty name, giving the setters the PAD write lengths.
tcapabilities PadCapabilities()
{
  tcapabilities capabilities;
  pad_getcapabilities("", capabilities);
  return capabilities;
}

// Stores one plain field on the handle through the generic setter, limited by the PAD
// capabilities.
int SetText(tdhandle fdh, int idx, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, idx, value, PadCapabilities());
}

}  // namespace

// Title, descriptions and usage terms also take a language; each goes to its matching generic
// setter with the same capabilities.
int pad_settitle(tdhandle fdh, const std::optional<std::string> &lang,
                 const std::optional<std::string> &title)
{
  return file_settitle(fdh, lang, title, PadCapabilities());
}

int pad_setcreator(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_CREATOR_INDEX, value);
}

int pad_setsubject(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_SUBJECT_INDEX, value);
}

int pad_setdate(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_DATE_INDEX, value);
}

int pad_setpublisher(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_PUBLISHER_INDEX, value);
}

int pad_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                       const std::optional<std::string> &description)
{
  return file_setdescription(fdh, lang, description, PadCapabilities());
}

int pad_setversion(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_VERSION_INDEX, value);
}

int pad_setorigin(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_ORIGIN_INDEX, value);
}

int pad_setshortdescription(tdhandle fdh, const std::optional<std::string> &lang,
                            const std::optional<std::string> &shortdesc)
{
  return file_setshortdescription(fdh, lang, shortdesc, PadCapabilities());
}

int pad_setusageterms(tdhandle fdh, const std::optional<std::string> &lang,
                      const std::optional<std::string> &usageterms)
{
  return file_setusageterms(fdh, lang, usageterms, PadCapabilities());
}

}  // namespace qiv
