/*
 * Identifies SGML documents and HTML pages and pulls their document type, title, language and META
 * values into the driver's records. sgml_readinfo opens the file, lets TMySGMLRead test the
 * signature, picks a character set declared in the prefix, and then parses. During the parse,
 * ProcessStartBlock sends each start or empty tag and each document-type declaration into the
 * reader's public fields and collections. FillRecords then copies those fields into the handle.
 * Parsing stops after the BODY start tag, so what a page's body holds never reaches the records.
 */
#include "filelib/files/txtsgml.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "common/charsets.h"
#include "common/dates.h"
#include "common/langcodes.h"
#include "common/objects.h"
#include "common/unicodedata.h"
#include "common/utils.h"
#include "filelib/filevalidation.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/drvtext.h"
#include "filestreams/sgml.h"

namespace qiv {

namespace txtsgml {

namespace {

// Buffer size of the TBufStream that sgml_readinfo opens on the file.
constexpr std::uint16_t STREAM_BUFFER = 8192;
// Characters of a title (8192 bytes of decoded text) and of a document-type
// declaration that are looked at.
constexpr std::size_t MAX_TITLE_CHARS = 2048;
constexpr std::size_t MAX_DOCTYPE_CHARS = 2048;
// Where a page declares its character set, if it does.
constexpr std::size_t CHARSET_PREFIX = 1024;
// Placed between keywords when JoinKeywords merges the KEYWORDS and DC.SUBJECT values into one
// subject string.
constexpr std::string_view KEYWORD_SEPARATOR = ", ";
// Number of language slots FillAlternatives fills; alternatives beyond the seventh supported one
// are dropped.
constexpr std::size_t MAX_LANGUAGE_SLOTS = 7;

// Set by SetHTML for an HTML element, for a declaration naming HTML, and for an HTML first tag
// that has no declaration.
constexpr std::string_view HTML_DESCRIPTION = "Hypertext markup language document (HTML/SGML)";
// Chosen only when the formal public identifier names ISO/IEC 15445.
constexpr std::string_view ISO_HTML_DESCRIPTION = "Hypertext markup language document (ISO-HTML/SGML)";

// How ProcessMeta stores a META value. Text is copied as is. Date is normalised by IsoDate. DCDate
// is kept only if it is already ISO 8601. Title, Description and Keywords are added as language
// alternatives to a collection.
enum class TMetaKind { Text, Date, DCDate, Title, Description, Keywords };

// One row of META_TARGETS: the upper-cased META name, its kind, and the member it writes; field is
// null for the kinds that go to a collection.
struct TMetaTarget {
  std::string_view name;
  TMetaKind kind;
  std::string TMySGMLRead::*field;
};

// The META names the driver takes, with where each value goes.
const TMetaTarget META_TARGETS[] = {
    {"AUTHOR", TMetaKind::Text, &TMySGMLRead::Creator},
    {"DC.CREATOR", TMetaKind::Text, &TMySGMLRead::Creator},
    {"IDENTIFIER", TMetaKind::Text, &TMySGMLRead::Identifier},
    {"DOCUMENTNUMBER", TMetaKind::Text, &TMySGMLRead::Identifier},
    {"DC.IDENTIFIER", TMetaKind::Text, &TMySGMLRead::Identifier},
    {"LOCATION", TMetaKind::Text, &TMySGMLRead::Coverage},
    {"DC.COVERAGE", TMetaKind::Text, &TMySGMLRead::Coverage},
    {"CONTACT", TMetaKind::Text, &TMySGMLRead::Origin},
    {"CLASSIFICATION", TMetaKind::Text, &TMySGMLRead::Classification},
    {"DC.TYPE", TMetaKind::Text, &TMySGMLRead::Classification},
    {"VERSION", TMetaKind::Text, &TMySGMLRead::Revision},
    {"CREATED", TMetaKind::Date, &TMySGMLRead::CreateDate},
    {"CREATEDATE", TMetaKind::Date, &TMySGMLRead::CreateDate},
    {"CHANGED", TMetaKind::Date, &TMySGMLRead::ModifyDate},
    {"DATEOFLASTMODIFICATION", TMetaKind::Date, &TMySGMLRead::ModifyDate},
    {"DC.TITLE", TMetaKind::Title, nullptr},
    {"DC.DESCRIPTION", TMetaKind::Description, nullptr},
    {"DESCRIPTION", TMetaKind::Description, nullptr},
    {"ABSTRACT", TMetaKind::Description, nullptr},
    {"DC.SUBJECT", TMetaKind::Keywords, nullptr},
    {"KEYWORDS", TMetaKind::Keywords, nullptr},
    {"DC.SOURCE", TMetaKind::Text, &TMySGMLRead::Source},
    {"DC.RELATION", TMetaKind::Text, &TMySGMLRead::Relation},
    {"DC.PUBLISHER", TMetaKind::Text, &TMySGMLRead::Publisher},
    {"DC.CONTRIBUTOR", TMetaKind::Text, &TMySGMLRead::Contributor},
    {"DC.DATE", TMetaKind::DCDate, &TMySGMLRead::Date},
    {"DC.LANGUAGE", TMetaKind::Text, &TMySGMLRead::Language},
};

// Linear search by exact match, so the caller must pass the name trimmed and upper-cased; null
// means the META element is ignored (e.g. "GENERATOR").
const TMetaTarget *FindMetaTarget(std::string_view name)
{
  for (const TMetaTarget &target : META_TARGETS)
    if (target.name == name)
      return &target;
  return nullptr;
}

// Code points that convertUCS4toUTF8 rejects are dropped, not replaced, so the output may hold
// fewer characters than the input.
std::string ToUTF8(std::u32string_view text)
{
  std::string out;
  for (ucs4char c : text) {
    std::string one;
    if (convertUCS4toUTF8(c, one) == UNICODE_ERR_OK)
      out += one;
  }
  return out;
}

// text with its character and entity references resolved, then trimmed; at
// most the capacity of a ucs4string (2048 characters) of it is looked at.
std::string ResolvedText(std::u32string_view text)
{
  // Copying into a ucs4string is where the 2048-character bound applies; the references are then
  // resolved in place, so "Caf&eacute; &amp; Bar" becomes "Café & Bar".
  ucs4string s(text);
  SGMLEntitiesToUCS4String(s, s);
  ucs4_trim(s);
  std::string out;
  ucs4_converttoutf8(s, out);
  return out;
}

// The attributes of a start or empty tag: upper-cased name and value (UTF-8,
// references as written).
std::vector<std::pair<std::string, std::string>> TagAttributes(const TBlockHeader &Header)
{
  // Returned empty when the header carries no attribute information, so callers simply find no
  // attribute.
  std::vector<std::pair<std::string, std::string>> attributes;
  const auto *info = std::get_if<const TAttributeinformation *>(&Header.extrainfo);
  if (!info || !*info)
    return attributes;
  // Slot 0 is not read; the first empty entry ends the list, so entries after a gap are never
  // seen.
  for (std::size_t k = 1; k < MAX_ATTRIBUTES; ++k) {
    const ucs4string &entry = (*info)->ucs4str_value[k];
    if (entry.length() == 0)
      break;
    std::string name, value;
    // Each entry is split into name and value; only the name is trimmed and upper-cased, so
    // lookups by "LANG", "NAME" or "CONTENT" match any case in the page.
    SGMLGetAttributeValue(ToUTF8(entry.view()), name, value);
    attributes.emplace_back(UpString(Trim(name)), value);
  }
  return attributes;
}

// Returns the first attribute with that exact name, or nullopt when there is none; an attribute
// with an empty value still counts as present.
std::optional<std::string> FindAttribute(const std::vector<std::pair<std::string, std::string>> &attributes,
                                         std::string_view name)
{
  for (const auto &[key, value] : attributes)
    if (key == name)
      return value;
  return std::nullopt;
}

// The primary subtag of a language tag that parses as one; empty otherwise.
std::string PrimaryLanguage(std::string_view tag)
{
  std::string primary, sub;
  // "fr-CA" gives "fr"; a tag that langtag_split rejects, including an empty one, gives an empty
  // string, and callers then keep what they had.
  return langtag_split(Trim(tag), primary, sub) ? primary : std::string();
}

// A value TryStrToDateTimeExt cannot parse gives an empty string, and ProcessMeta then writes
// nothing. The test pages show "2006-01-02" becoming "2006-01-02T00:00:00" and a trailing Z being
// kept.
std::string IsoDate(std::string_view text)
{
  TDatetime value = 0;
  bool utc = false;
  if (!TryStrToDateTimeExt(text, value, utc))
    return {};
  return DateTimeToStrExt(value, utc);
}

// Adds an alternative unless the collection is full.
void AddAlternative(TDCInfoCollection &collection, const std::string &value, std::string_view lang)
{
  // An alternative that arrives after the collection is full is dropped silently, so the earliest
  // alternatives are the ones kept.
  if (collection.Full())
    return;
  auto item = std::make_unique<TDCInfo>();
  item->value = value;
  item->lang = lang;
  collection.Insert(std::move(item));
}

// The charset name after "charset=" in text (quotes and blanks allowed
// around it); empty when there is none.
std::string DeclaredCharsetName(std::string_view text)
{
  const std::string upper = UpString(text);
  // Searches the upper-cased copy so that "charset", "Charset" and "CHARSET" all match. An
  // occurrence not followed by '=' is skipped, and the search moves on to the next one.
  for (std::size_t at = upper.find("CHARSET"); at != std::string::npos; at = upper.find("CHARSET", at + 1)) {
    // Seven is the length of "CHARSET"; i now points just past the keyword in the original text.
    std::size_t i = at + 7;
    auto skipblanks = [&] {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    };
    skipblanks();
    if (i >= text.size() || text[i] != '=')
      continue;
    ++i;
    skipblanks();
    // One opening quote of either kind is skipped. The name then ends at the first character
    // outside letters, digits and "-_.:", which also stops it at a closing quote or ';'.
    if (i < text.size() && (text[i] == '"' || text[i] == '\''))
      ++i;
    const std::size_t from = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' ||
                               text[i] == '_' || text[i] == '.' || text[i] == ':'))
      ++i;
    // From "content=\"text/html; charset=windows-1252\"" this returns "windows-1252" with its
    // original case. An empty name lets the search go on to the next occurrence.
    if (i > from)
      return std::string(text.substr(from, i - from));
  }
  return {};
}

}  // namespace

// The base reader decodes to UTF-32, which is why ReadContent reinterprets block data as ucs4char.
TMySGMLRead::TMySGMLRead(TStream *aStream) : TSGMLReader(aStream, ENCODING_UTF32, true)
{
  // What the records take from a page (its type, title, META elements and
  // language) lies before its body: the text of a long page is not read.
  stopafter_ = "BODY";
}

bool TMySGMLRead::IdentifyStream()
{
  // The base test is tried first. The fallback below can only accept extra pages, never reject one
  // the base accepted.
  if (TSGMLReader::IdentifyStream())
    return true;
  // The first tag the base looked at, read from the same prefix the same way.
  if (!firsttagread_ || StreamGetSize() - InitialPos < 6)
    return false;
  // At most six characters of the first tag are looked at, upper-cased so that "<html " and "<HTML
  // " match alike.
  const std::string tag = UpString(std::string_view(firsttag_).substr(0, 6));
  // The sixth character must be whitespace. "<HTML " followed by attributes passes, while "<HTMLX"
  // and a bare "<HTML>" (left to the base test) do not.
  const bool html = tag.starts_with("<HTML") && tag.size() > 5 && ucs4_iswhitespace(static_cast<unsigned char>(tag[5]));
  // Recorded as a fault, so the final description carries the malformed mark.
  if (html)
    Error(SEVERITY_WARNING, BlockCorrupt, "HTML");
  return html;
}

void TMySGMLRead::UseDeclaredCharset()
{
  // Any other encoding was already set from a byte order mark; a declaration in the page never
  // overrides it.
  if (encoding != CHAR_ENCODING_BYTE)
    return;  // a byte order mark decided
  // The scan looks only at the raw first 1024 bytes, so a declaration after the title still
  // counts, but one further down the page does not.
  const std::vector<uint8_t> prefix = ReadPrefix(CHARSET_PREFIX);
  const std::string declared =
      DeclaredCharsetName(std::string_view(reinterpret_cast<const char *>(prefix.data()), prefix.size()));
  if (declared.empty())
    return;
  std::string canonical;
  const int code = GetCharEncoding(declared, canonical);
  // Only UTF-8 switches the decoder. A byte set that is found sets bytetable_. Any other result,
  // such as a set with no table, leaves byte-by-byte decoding in place.
  if (code == CHAR_ENCODING_UTF8) {
    encoding = CHAR_ENCODING_UTF8;
  } else if (code == CHAR_ENCODING_BYTE || code == CHAR_ENCODING_UNKNOWN) {
    // The canonical name is tried first, then the name as written, since either may be the one
    // FindCharsetTable knows.
    bytetable_ = FindCharsetTable(canonical);
    if (!bytetable_)
      bytetable_ = FindCharsetTable(declared);
  }
}

uint16_t TMySGMLRead::ProcessStartBlock(TBlockHeader &Header)
{
  // idint carries the kind of markup block; other kinds, such as end tags and text, fall through
  // untouched.
  const auto kind = static_cast<int32_t>(Header.idint);
  if (kind == SGML_MARKUP_START_TAG || kind == SGML_MARKUP_EMPTY_TAG) {
    // The first HTML element sets the kind only while it is still unknown, so it never overrides a
    // kind set by a declaration.
    if (FileType == SGML_UNKNOWN && UpString(Header.idstr.str()) == "HTML")
      SetHTML(HTML_DESCRIPTION);
    // Titles, META elements and languages are taken only from HTML or unknown documents; a DocBook
    // document ignores them.
    if (FileType == SGML_UNKNOWN || FileType == SGML_HTML)
      ProcessHTMLChunk(Header);
  } else if (kind == SGML_MARKUP_DTD) {
    ProcessDocType(Header);
  }
  // Every block is accepted; this reader only watches blocks and never filters them.
  return FILTER_ACCEPT;
}

void TMySGMLRead::SetHTML(std::string_view description)
{
  // Sets every format field together; the FileType change also prevents a later HTML element from
  // calling this again.
  FileExtensions = "htm,html";
  CommentStr = description;
  FFID = "000000001-60-0015445";
  Mime = "text/html";
  FileType = SGML_HTML;
}

void TMySGMLRead::ProcessDocType(const TBlockHeader &Header)
{
  // Set as soon as a declaration block is seen, before its content is checked.
  Compression = 1;
  shortstring<255> top, availability, fpi;
  // Keywords of SGML are not case-sensitive: "<!doctype" declares a type as
  // well as "<!DOCTYPE" does.
  if (SGMLGetDTDInfo(ToUTF8(ReadContent(Header, MAX_DOCTYPE_CHARS)), top, availability, fpi) ==
      SGML_STATUS_NO_DTD)
    return;
  const std::string id = UpString(fpi.str());
  // Tested before the generic "HTML" check, since an ISO-HTML identifier such as "ISO/IEC
  // 15445:2000//DTD HTML//EN" also contains "HTML".
  if (id.find("ISO/IEC 15445") != std::string::npos) {
    SetHTML(ISO_HTML_DESCRIPTION);
  } else if (id.find("HTML") != std::string::npos) {
    SetHTML(HTML_DESCRIPTION);
  } else {
    // Any other declared type is generic SGML. DocBook is recognised only by "DOCBOOK" in its
    // public identifier, e.g. "-//OASIS//DTD DocBook V4.1//EN".
    const bool docbook = id.find("DOCBOOK") != std::string::npos;
    FileExtensions = "sgml,sgm";
    CommentStr = docbook ? "Docbook document" : "Standard general markup language document (SGML)";
    FFID = "000000001-60-0008879";
    Mime = "text/sgml";
    FileType = docbook ? SGML_DOCBOOK : SGML_UNKNOWN;
  }
}

void TMySGMLRead::ProcessHTMLChunk(const TBlockHeader &Header)
{
  const std::string name = UpString(Header.idstr.str());
  // BODY comes after HTML in a page, so a BODY language replaces the HTML one. A tag that cannot
  // be parsed leaves the earlier value in place.
  if (name == "HTML" || name == "BODY") {
    if (const std::optional<std::string> lang = FindAttribute(TagAttributes(Header), "LANG")) {
      const std::string primary = PrimaryLanguage(*lang);
      if (!primary.empty())
        Language = primary;
    }
  } else if (name == "TITLE") {
    const std::string title = ResolvedText(ReadContent(Header, MAX_TITLE_CHARS));
    // TITLE elements are stored as "x-default" alternatives, so FillAlternatives puts them in the
    // main title field and never in a language slot.
    if (!title.empty())
      AddAlternative(TitleCollection, title, "x-default");
  } else if (name == "META") {
    ProcessMeta(Header);
  }
}

void TMySGMLRead::ProcessMeta(const TBlockHeader &Header)
{
  const auto attributes = TagAttributes(Header);
  const std::optional<std::string> name = FindAttribute(attributes, "NAME");
  // The NAME value is trimmed and upper-cased so that "DC.Subject", "dc.subject" and "DC.SUBJECT"
  // all find the same target.
  const TMetaTarget *target = name ? FindMetaTarget(UpString(Trim(*name))) : nullptr;
  if (!target)
    return;
  const std::optional<std::string> raw = FindAttribute(attributes, "CONTENT");
  ucs4string content;
  if (raw)
    ConvertUTF8ToUCS4(*raw, content);
  // A missing CONTENT resolves to an empty value, as does one made only of blanks; both return
  // below, so an empty META never erases an earlier value.
  const std::string value = ResolvedText(content.view());
  if (value.empty())
    return;
  // An absent or unparsable LANG gives an empty language, which FillAlternatives treats like
  // "x-default".
  const std::string lang = PrimaryLanguage(FindAttribute(attributes, "LANG").value_or(""));
  switch (target->kind) {
    case TMetaKind::Text:
      // A plain overwrite through the member pointer, so the last META with a given name wins.
      // DC.LANGUAGE therefore keeps the whole tag, e.g. "de-AT".
      this->*(target->field) = value;
      break;
    case TMetaKind::Date:
      if (const std::string date = IsoDate(value); !date.empty())
        this->*(target->field) = date;
      break;
    case TMetaKind::DCDate:
      if (IsValidISODateTimeString(value, false))
        this->*(target->field) = value;
      break;
    case TMetaKind::Title:
      AddAlternative(TitleCollection, value, lang);
      break;
    case TMetaKind::Description:
      AddAlternative(DescriptionCollection, value, lang);
      break;
    case TMetaKind::Keywords:
      AddAlternative(KeywordsCollection, value, lang);
      break;
  }
}

std::u32string TMySGMLRead::ReadContent(const TBlockHeader &Header, std::size_t maxchars)
{
  // A block without data, such as an empty or unclosed TITLE, yields no text.
  if (Header.datasize <= 0)
    return {};
  // The byte size is divided by the width of a code point and then capped. For example, 40 bytes
  // gives 10 characters, and a 20000-byte title is cut to 2048 characters.
  const std::size_t count =
      std::min(static_cast<std::size_t>(Header.datasize) / sizeof(ucs4char), maxchars);
  std::vector<char> bytes(count * sizeof(ucs4char));
  // Reads count*4 bytes from the stream's current position into a byte buffer, which is then
  // copied into a UTF-32 string.
  StreamRead(bytes.data(), bytes.size());
  std::u32string text(count, U'\0');
  std::memcpy(text.data(), bytes.data(), bytes.size());
  return text;
}

namespace {

// The value of each default-language alternative (the last wins; any
// alternative when there is only one) as the field, the others with a
// supported language in the language slots, in order.
void FillAlternatives(const TDCInfoCollection &alternatives, std::string &field, tlanguagearray &slots)
{
  // Only supported languages use a slot, so slots stay contiguous from index 0.
  std::size_t placed = 0;
  for (int32_t i = 0; i < alternatives.Count(); ++i) {
    const TDCInfo &item = *alternatives.At(i);
    const std::string lang = item.lang.str();
    // A single alternative always becomes the field whatever its language, so a lone German
    // DC.Title still fills the main title. Among several, each default one overwrites the field in
    // turn.
    if (lang.empty() || lang == "x-default" || alternatives.Count() == 1) {
      field = item.value;
    } else if (placed < MAX_LANGUAGE_SLOTS && FileIsSupportedLangCode(lang)) {
      slots[placed++] = createlangstring(lang, item.value);
    }
  }
}

// The keywords joined with ", ", cut at DRIVER_MAX_TEXT on a character boundary.
std::string JoinKeywords(const TDCInfoCollection &keywords)
{
  TTextValue joined;
  // The separator goes before every keyword after the first. The outer test stops once the buffer
  // is full, and the inner break handles a keyword that overflows part-way.
  for (int32_t i = 0; i < keywords.Count() && !joined.Full(); ++i) {
    const std::string text = (i > 0 ? std::string(KEYWORD_SEPARATOR) : std::string()) + keywords.At(i)->value;
    ucs4string wide;
    ConvertUTF8ToUCS4(text, wide);
    for (ucs4char c : wide)
      if (!joined.Append(c))
        break;
  }
  return joined.Text();
}

void FillRecords(tdhandle fdh, TMySGMLRead &reader)
{
  // The description stays empty when no kind was recorded. ReaderFoundFaults lets
  // DriverDescription mark a page that had faults as malformed.
  const std::string description =
      reader.CommentStr.empty() ? std::string() : DriverDescription(reader.CommentStr, ReaderFoundFaults(reader));
  driver_setformat(fdh, reader.FFID, reader.Mime, description, reader.FileExtensions, false);
  // 1 when a document-type declaration was read, else 0.
  fdh->fileinfo.compression = reader.Compression;
  tmetadata &m = fdh->metadata;
  FillAlternatives(reader.TitleCollection, m.data[FILE_METADATA_TITLE_INDEX], m.title_extra);
  FillAlternatives(reader.DescriptionCollection, m.data[FILE_METADATA_DESCRIPTION_INDEX], m.description_extra);
  const std::pair<int, const std::string *> fields[] = {
      {FILE_METADATA_CREATOR_INDEX, &reader.Creator},        {FILE_METADATA_SOURCE_INDEX, &reader.Source},
      {FILE_METADATA_RELATION_INDEX, &reader.Relation},      {FILE_METADATA_GENRE_INDEX, &reader.Classification},
      {FILE_METADATA_IDENTIFIER_INDEX, &reader.Identifier},  {FILE_METADATA_ORIGIN_INDEX, &reader.Origin},
      {FILE_METADATA_PUBLISHER_INDEX, &reader.Publisher},    {FILE_METADATA_CONTRIBUTOR_INDEX, &reader.Contributor},
      {FILE_METADATA_VERSION_INDEX, &reader.Revision},       {FILE_METADATA_COVERAGE_INDEX, &reader.Coverage},
      {FILE_METADATA_DATE_INDEX, &reader.Date},
  };
  for (const auto &[idx, value] : fields)
    driver_setmetadatastring(fdh, idx, *value);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_LANGUAGES_INDEX, reader.Language);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_MTIME_INDEX, reader.ModifyDate);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, reader.CreateDate);
  // The date field is filled only if DC.DATE left it empty. The modification date is tried first,
  // then the creation date, so an invalid DC.DATE lets "changed" fill it.
  for (const std::string *date : {&reader.ModifyDate, &reader.CreateDate})
    if (m.data[FILE_METADATA_DATE_INDEX].empty())
      driver_setmetadatastring(fdh, FILE_METADATA_DATE_INDEX, *date);
  driver_setmetadatastring(fdh, FILE_METADATA_SUBJECT_INDEX, JoinKeywords(reader.KeywordsCollection));
}

}  // namespace

}  // namespace txtsgml

using namespace txtsgml;

int sgml_init() { return driver_init(); }

int sgml_done() { return driver_done(); }

tdhandle sgml_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int sgml_close(tdhandle fdh) { return driver_close(fdh); }

int sgml_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int sgml_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int sgml_readinfo(tdhandle fdh, bool idonly)
{
  // Any result from the common start other than "not this type" is returned as is; only that
  // result moves on to reading the file.
  const int result = driver_readinfo_begin(fdh, idonly, ExistenceTest::Skip);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TBufStream stream(fdh->fname, stOpenRead, STREAM_BUFFER);
  TMySGMLRead reader(&stream);
  // Checked after the reader is built, so a file that has vanished since opening gives
  // ACCESS_DENIED rather than NOTTYPE.
  if (stream.Status != stOk)
    return FILE_STATUS_ACCESS_DENIED;
  if (!reader.IdentifyStream())
    return FILE_STATUS_NOTTYPE;
  // A quick read stops after the signature test, before any parsing, so none of the records are
  // filled.
  if (idonly)
    return FILE_STATUS_OK;
  // Must run before Parse, because it can change the decoder the parse uses.
  reader.UseDeclaredCharset();
  reader.Parse();
  FillRecords(fdh, reader);
  return FILE_STATUS_OK;
}

bool sgml_signature(const tfilehead &head)
{
  // A cheap first filter: a file with no "<" in the prefix the reader tests cannot pass
  // IdentifyStream.
  return head.Contains("<", static_cast<std::int64_t>(TSGMLReader::PREFIX_BYTES));
}

}  // namespace qiv
