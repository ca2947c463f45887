#include "filelib/metadata/xmp.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <vector>
#include <utility>

#include "common/charsets.h"
#include "common/dates.h"
#include "common/dos.h"
#include "common/ffid.h"
#include "common/files.h"
#include "common/langcodes.h"
#include "common/utils.h"
#include "filelib/filevalidation.h"
#include "filelib/metadata/storeio.h"
#include "filelib/metadata/xmltext.h"
#include "filestreams/sgml.h"
#include "filestreams/xmlutils.h"
#include "pasdom/dom.h"
#include "pasdom/xmlnodereader.h"
#include "pasdom/xmlserializer.h"
#include "platform/foldercache.h"
#include "platform/fs.h"

namespace qiv {

namespace {

constexpr std::string_view XML_LANG = "xml:lang";
constexpr std::string_view XMLNS = "xmlns:";
constexpr std::string_view X_DEFAULT = "x-default";
constexpr std::string_view SIDECAR_EXTENSION = ".xmp";
// Longest joined list, in bytes.
constexpr std::size_t MAX_JOINED_LENGTH = 4095;
// Dates of the XMP basic namespace longer than this are not taken.
constexpr std::size_t MAX_XMP_DATE_LENGTH = 25;

// Calls f with each attribute of the tag being delivered, whole ("name=value",
// UTF-8), until f answers false. Prefixes and values are not bound by the
// capacity of the attribute entries.
template <typename F>
void ForEachAttribute(const TXMLReader &reader, F f)
{
  for (const std::u32string &attribute : reader.BlockAttributes())
    if (!f(UCS4ToUTF8(attribute)))
      return;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsXmpDate(const std::string &s) { return IsValidISODateTimeString(s, false); }

bool IsLangTag(const std::string &s)
{
  std::string primary, sub;
  return langtag_split(s, primary, sub);
}

bool IEquals(std::string_view a, std::string_view b) { return LowString(a) == LowString(b); }

}  // namespace

// ---- Reading ---------------------------------------------------------------------

TXMPReader::TXMPReader(TStream *aStream, int32_t _encode, bool checksig)
    : TXMLReader(aStream, _encode, checksig)
{
  databuffer.reserve(XMP_MAX_LENGTH);
  // Namespace prefixes have no length limit: names and declarations are read
  // whole, so that a property under a long prefix is never lost.
  keepattributes_ = true;
}

TXMPReader::~TXMPReader() = default;

bool TXMPReader::Warn(const std::string &related)
{
  return Error(SEVERITY_WARNING, BlockCorrupt, related);
}

void TXMPReader::Add(TDCInfoCollection &collection, const std::string &value, std::string_view lang)
{
  if (collection.Full())
    return;  // a packet cannot make a list grow without bound
  auto item = std::make_unique<TDCInfo>();
  item->value = value;
  item->lang = lang;
  collection.Insert(std::move(item));
}

std::string TXMPReader::ReadText()
{
  return ReadElementText(*this, databuffer, XMP_MAX_LENGTH, true, TReferences::Characters);
}

std::string TXMPReader::getlangvalue()
{
  // Read as the document tree of a rewrite reads it: whole, whatever the
  // number of attributes, with its references resolved.
  std::string lang;
  ForEachAttribute(*this, [&](const std::string &entry) {
    std::string name, value;
    SGMLGetAttributeValue(entry, name, value);
    if (Trim(name) == XML_LANG)
      lang = Trim(ResolveReferencesUTF8(value));
    return true;
  });
  if (lang.empty() || IsLangTag(lang))
    return lang;
  Warn("");
  return std::string();
}

void TXMPReader::LearnNamespaces()
{
  const std::pair<std::string_view, std::string *> known[] = {
      {URI_RDF, &rdfnamespace},           {URI_DUBLINCORE, &dcnamespace}, {URI_XMPDM, &xmpdmnamespace},
      {URI_XMPRIGHTS, &xmprightsnamespace}, {URI_XMP, &xmpnamespace}, {URI_QIV, &qivnamespace}};
  ForEachAttribute(*this, [&](const std::string &entry) {
    if (!StartsWith(entry, XMLNS))
      return true;
    std::string prefix, uri;
    SGMLGetAttributeValue(Trim(std::string_view(entry).substr(XMLNS.size())), prefix, uri);
    prefix = Trim(prefix);
    for (const auto &[known_uri, target] : known) {
      if (!prefix.empty() && uri == known_uri) {
        rebound_.emplace_back(target, std::move(*target));
        *target = prefix;
      }
    }
    return true;
  });
}

void TXMPReader::ForgetNamespaces(std::size_t count)
{
  for (; rebound_.size() > count; rebound_.pop_back())
    *rebound_.back().first = std::move(rebound_.back().second);
}

TXMPReader::TNamespace TXMPReader::NamespaceOf(std::string_view name) const
{
  const std::pair<const std::string *, TNamespace> order[] = {
      {&dcnamespace, TNamespace::DublinCore}, {&qivnamespace, TNamespace::Qiv},
      {&xmprightsnamespace, TNamespace::XmpRights}, {&xmpdmnamespace, TNamespace::XmpDM},
      {&xmpnamespace, TNamespace::Xmp}};
  std::string prefix = getprefix(name);
  if (name.find(':') == std::string_view::npos)
    return TNamespace::None;
  for (const auto &[learned, ns] : order)
    if (!learned->empty() && prefix == *learned)
      return ns;
  return TNamespace::None;
}

int32_t TXMPReader::StateOf(TNamespace ns, std::string_view local)
{
  struct TRow {
    TNamespace ns;
    std::string_view local;
    int32_t state;
  };
  static constexpr TRow rows[] = {
      {TNamespace::DublinCore, "title", STATE_DC_TITLE_ENTRY},
      {TNamespace::DublinCore, "creator", STATE_DC_CREATOR_ENTRY},
      {TNamespace::DublinCore, "description", STATE_DC_DESCRIPTION_ENTRY},
      {TNamespace::DublinCore, "subject", STATE_DC_SUBJECT_ENTRY},
      {TNamespace::DublinCore, "type", STATE_DC_TYPE_ENTRY},
      {TNamespace::DublinCore, "identifier", STATE_DC_IDENTIFIER_ENTRY},
      {TNamespace::DublinCore, "contributor", STATE_DC_CONTRIBUTOR_ENTRY},
      {TNamespace::DublinCore, "format", STATE_DC_FORMAT_ENTRY},
      {TNamespace::DublinCore, "rights", STATE_DC_RIGHTS_ENTRY},
      {TNamespace::DublinCore, "relation", STATE_DC_RELATION_ENTRY},
      {TNamespace::DublinCore, "coverage", STATE_DC_COVERAGE_ENTRY},
      {TNamespace::DublinCore, "date", STATE_DC_DATE_ENTRY},
      {TNamespace::DublinCore, "publisher", STATE_DC_PUBLISHER_ENTRY},
      {TNamespace::DublinCore, "source", STATE_DC_SOURCE_ENTRY},
      {TNamespace::DublinCore, "language", STATE_DC_LANGUAGE_ENTRY},
      {TNamespace::Xmp, "MetadataDate", STATE_XMP_METADATADATE_ENTRY},
      {TNamespace::Xmp, "CreateDate", STATE_XMP_CREATEDATE_ENTRY},
      {TNamespace::Xmp, "ModifyDate", STATE_XMP_MODIFYDATE_ENTRY},
      {TNamespace::XmpRights, "UsageTerms", STATE_XMPRIGHTS_USAGETERMS_ENTRY},
      {TNamespace::XmpDM, "trackNumber", STATE_XMPDM_TRACKNUMBER_ENTRY},
      {TNamespace::XmpDM, "composer", STATE_XMPDM_COMPOSER_ENTRY},
      {TNamespace::XmpDM, "artist", STATE_XMPDM_ARTIST_ENTRY},
      {TNamespace::XmpDM, "releaseDate", STATE_XMPDM_RELEASEDATE_ENTRY},
      {TNamespace::XmpDM, "copyright", STATE_XMPDM_COPYRIGHT_ENTRY},
      {TNamespace::XmpDM, "album", STATE_XMPDM_ALBUM_ENTRY},
      {TNamespace::XmpDM, "genre", STATE_XMPDM_GENRE_ENTRY},
      {TNamespace::Qiv, "source", STATE_QIV_SOURCE_ENTRY},
      {TNamespace::Qiv, "revision", STATE_QIV_REVISION_ENTRY},
      {TNamespace::Qiv, "licensetype", STATE_QIV_LICENSETYPE_ENTRY},
      {TNamespace::Qiv, "shortdescription", STATE_QIV_SHORTSUMMARY_ENTRY},
      {TNamespace::Qiv, "crc32", STATE_QIV_CRC32_ENTRY},
      {TNamespace::Qiv, "comment", STATE_QIV_COMMENT_ENTRY},
      {TNamespace::Qiv, "ffid", STATE_QIV_FFID_ENTRY},
  };
  for (const TRow &row : rows)
    if (row.ns == ns && row.local == local)
      return row.state;
  return 0;
}

bool TXMPReader::IsRDFElement(std::string_view name, std::string_view local) const
{
  return name.size() == rdfnamespace.size() + 1 + local.size() && name.starts_with(rdfnamespace) &&
         name[rdfnamespace.size()] == ':' && name.ends_with(local);
}

TXMPReader::TScope TXMPReader::ScopeOf(std::string_view name) const
{
  const bool container = IsRDFElement(name, "Seq") || IsRDFElement(name, "Alt") || IsRDFElement(name, "Bag");
  const bool item = IsRDFElement(name, "li") || IsRDFElement(name, "value");
  switch (open_.empty() ? TScope::Outside : open_.back().scope) {
  case TScope::Outside:
    if (!IsRDFElement(name, "RDF"))
      return TScope::Outside;
    return rdfseen_ || (wrapped_ && open_.size() != 1) ? TScope::Nested : TScope::RDF;
  case TScope::RDF: return IsRDFElement(name, "Description") ? TScope::Description : TScope::Nested;
  case TScope::Description: return TScope::Property;
  case TScope::Property:
  case TScope::Container:
    return container ? TScope::Container : item ? TScope::Item : TScope::Nested;
  case TScope::Item:
  case TScope::Nested: break;
  }
  return TScope::Nested;
}

uint16_t TXMPReader::ProcessStartBlock(TBlockHeader &Header)
{
  if (Header.idint != XML_MARKUP_START_TAG && Header.idint != XML_MARKUP_EMPTY_TAG)
    return FILTER_ACCEPT;
  const auto *pinfo = std::get_if<const TAttributeinformation *>(&Header.extrainfo);
  if (!pinfo || !*pinfo)
    return FILTER_ACCEPT;
  // The properties of a description are named by the declarations made on
  // it and around it (on x:xmpmeta and rdf:RDF too), as the writer names
  // them; declarations inside a property count for nothing.
  const std::size_t rebound = rebound_.size();
  LearnNamespaces();
  const std::string name = UCS4ToUTF8(BlockName());
  if (open_.empty())
    wrapped_ = name == "x:xmpmeta" || name == "x:xapmeta";
  const TScope scope = ScopeOf(name);
  if (scope != TScope::Outside && scope != TScope::RDF && scope != TScope::Description)
    ForgetNamespaces(rebound);
  const bool empty = Header.idint == XML_MARKUP_EMPTY_TAG;
  if (scope == TScope::RDF)
    rdfseen_ = true;
  // A description written as an empty element holds its properties as attributes.
  if (scope == TScope::Description)
    ReadAttributeProperties();
  else if (!empty && scope != TScope::Outside && scope != TScope::Nested)
    ReadElement(name);
  if (empty)
    ForgetNamespaces(rebound);
  else
    open_.push_back({scope, rebound});
  return FILTER_ACCEPT;
}

uint16_t TXMPReader::ProcessEndBlock(TBlockHeader &Header)
{
  if (Header.idint != XML_MARKUP_END_TAG)
    return FILTER_ACCEPT;
  if (open_.empty()) {
    CloseElement();
    return FILTER_ACCEPT;
  }
  const TOpenElement element = open_.back();
  open_.pop_back();
  if (element.scope != TScope::Nested)
    CloseElement();  // the end of an element of a value leaves the open property as it was
  ForgetNamespaces(element.rebound);
  return FILTER_ACCEPT;
}

void TXMPReader::CloseElement()
{
  const std::string name = UCS4ToUTF8(BlockName());
  if (NamespaceOf(name) == TNamespace::None && getprefix(name) == rdfnamespace) {
    std::string local = getlocalname(name);
    if (local == "Seq" || local == "Alt" || local == "Bag")
      currenttype = TYPE_INVALID;
    return;
  }
  // The end of any property closes it, so that the items of a property this
  // reader does not know are never taken for those of the one before.
  currentstate = STATE_DC_INVALID;
  currenttype = TYPE_INVALID;
}

void TXMPReader::ReadAttributeProperties()
{
  ForEachAttribute(*this, [&](const std::string &entry) {
    if (StartsWith(entry, XMLNS))
      return true;
    TNamespace ns = NamespaceOf(entry.substr(0, entry.find('=')));
    if (ns == TNamespace::None)
      return true;
    std::string name, value;
    SGMLGetAttributeValue(entry, name, value);
    value = ResolveReferencesUTF8(value);
    if (value.empty())
      return true;
    return StoreProperty(ns, getlocalname(name), value, true);
  });
}

void TXMPReader::ReadElement(std::string_view name)
{
  TNamespace ns = NamespaceOf(name);
  std::string local = getlocalname(name);
  if (ns == TNamespace::None && getprefix(name) == rdfnamespace) {
    ReadRDFElement(local);
    return;
  }
  // Any element other than a known property closes the open one.
  currentstate = ns == TNamespace::None ? 0 : StateOf(ns, local);
  if (currentstate == 0) {
    currentstate = STATE_DC_INVALID;
    return;
  }
  std::string text = ReadText();
  if (!text.empty() || currentstate == STATE_QIV_COMMENT_ENTRY)
    StoreProperty(ns, local, text, false);
}

void TXMPReader::ReadRDFElement(std::string_view local)
{
  const std::string tag = rdfnamespace + ":" + std::string(local);
  int32_t container = local == "Seq" ? TYPE_SEQ_START
                      : local == "Alt" ? TYPE_ALT_START
                      : local == "Bag" ? TYPE_BAG_START
                                       : TYPE_INVALID;
  if (container != TYPE_INVALID) {
    if (currenttype != TYPE_INVALID && !Warn(tag))
      return;
    currenttype = container;
  } else if (local == "li" || local == "value") {
    if (currenttype == TYPE_INVALID && !Warn(tag))
      return;
    std::string text = ReadText();
    if (!text.empty())
      ReadItem(text);
  } else {
    currenttype = TYPE_INVALID;
  }
}

void TXMPReader::ReadItem(const std::string &text)
{
  auto lang = [&] { return getlangvalue(); };
  switch (currentstate) {
  case STATE_DC_TITLE_ENTRY: Add(DCTitleCollection, text, lang()); break;
  case STATE_DC_DESCRIPTION_ENTRY: Add(DCDescriptionCollection, text, lang()); break;
  case STATE_DC_RIGHTS_ENTRY: Add(DCRightsCollection, text, lang()); break;
  case STATE_XMPRIGHTS_USAGETERMS_ENTRY: Add(xmpRightsEulaCollection, text, lang()); break;
  case STATE_QIV_SHORTSUMMARY_ENTRY: Add(qivShortDescriptionCollection, text, lang()); break;
  case STATE_DC_CREATOR_ENTRY: Add(DCCreatorCollection, text, ""); break;
  case STATE_DC_SUBJECT_ENTRY: Add(DCSubjectCollection, text, ""); break;
  case STATE_DC_TYPE_ENTRY: Add(DCTypeCollection, text, ""); break;
  case STATE_DC_CONTRIBUTOR_ENTRY: Add(DCContributorCollection, text, ""); break;
  case STATE_DC_RELATION_ENTRY: Add(DCRelationCollection, text, ""); break;
  case STATE_DC_PUBLISHER_ENTRY: Add(DCPublisherCollection, text, ""); break;
  case STATE_DC_DATE_ENTRY:
    if (IsXmpDate(text))
      Add(DCDateCollection, text, "");
    else
      Warn("rdf:li");
    break;
  case STATE_DC_LANGUAGE_ENTRY:
    if (IsLangTag(text))
      Add(DCLangCollection, text, "");
    else
      Warn("rdf:li");
    break;
  case STATE_DC_IDENTIFIER_ENTRY:
  case STATE_DC_FORMAT_ENTRY:
  case STATE_DC_COVERAGE_ENTRY:
  case STATE_DC_SOURCE_ENTRY:
  case STATE_XMPDM_COMPOSER_ENTRY:
  case STATE_XMPDM_ARTIST_ENTRY:
  case STATE_XMPDM_RELEASEDATE_ENTRY:
  case STATE_XMPDM_COPYRIGHT_ENTRY:
  case STATE_XMPDM_ALBUM_ENTRY:
  case STATE_XMPDM_GENRE_ENTRY:
  case STATE_QIV_REVISION_ENTRY:
  case STATE_QIV_LICENSETYPE_ENTRY:
  case STATE_QIV_CRC32_ENTRY:
  case STATE_QIV_COMMENT_ENTRY:
  case STATE_QIV_FFID_ENTRY:
    Warn("rdf:li");  // a single value written as a list
    break;
  default: break;
  }
}

bool TXMPReader::StoreProperty(TNamespace ns, std::string_view local, const std::string &value, bool attribute)
{
  // Language alternatives written as an attribute count as the default language.
  auto lang = [&](std::string_view attributelang) { return attribute ? std::string(attributelang) : getlangvalue(); };
  switch (ns) {
  case TNamespace::DublinCore: {
    bool tagged = local == "title" || local == "description" || local == "rights";
    std::string l = tagged ? lang(local == "title" ? "" : X_DEFAULT) : std::string();
    return StoreDublinCore(local, value, l);
  }
  case TNamespace::Qiv:
    return StoreQiv(local, value, local == "shortdescription" ? lang(X_DEFAULT) : std::string(),
                    attribute);
  case TNamespace::XmpRights:
    if (local == "UsageTerms")
      Add(xmpRightsEulaCollection, value, lang(X_DEFAULT));
    return true;
  case TNamespace::XmpDM: return StoreDynamicMedia(local, value, attribute);
  case TNamespace::Xmp: return StoreXmpDate(local, value);
  case TNamespace::None: break;
  }
  return true;
}

bool TXMPReader::StoreDublinCore(std::string_view local, const std::string &value,
                                 const std::string &lang)
{
  const std::pair<std::string_view, TDCInfoCollection *> lists[] = {
      {"title", &DCTitleCollection},       {"creator", &DCCreatorCollection},
      {"contributor", &DCContributorCollection}, {"publisher", &DCPublisherCollection},
      {"relation", &DCRelationCollection}, {"subject", &DCSubjectCollection},
      {"type", &DCTypeCollection},         {"description", &DCDescriptionCollection},
      {"rights", &DCRightsCollection}};
  for (const auto &[name, collection] : lists) {
    if (local == name) {
      Add(*collection, value, lang);
      return true;
    }
  }
  const std::pair<std::string_view, std::string *> fields[] = {
      {"coverage", &DCCoverage}, {"source", &DCSource}, {"identifier", &DCIdentifier}};
  for (const auto &[name, field] : fields) {
    if (local == name) {
      *field = value;
      return true;
    }
  }
  if (local == "format") {
    if (!mime_isvalidcontenttype(value))
      return Warn("dc:format");
    DCFormat = value;
  } else if (local == "date") {
    if (!IsXmpDate(value))
      return Warn("dc:date");
    Add(DCDateCollection, value, "");
  } else if (local == "language") {
    if (!IsLangTag(value))
      return Warn("dc:language");
    Add(DCLangCollection, value, "");
  }
  return true;
}

bool TXMPReader::StoreQiv(std::string_view local, const std::string &value, const std::string &lang,
                          bool attribute)
{
  int code = 0;
  if (local == "source") {
    qivsource = value;
  } else if (local == "revision") {
    qivrevision = value;
  } else if (local == "crc32") {
    QivCrc = attribute ? static_cast<uint32_t>(ValDecimal(value, code)) : ValUnsignedDecimal(value, code);
  } else if (local == "comment") {
    QivComment = value;
  } else if (local == "ffid") {
    if (!FileIsValidFFid(value))
      return Warn("qiv:ffid");
    QivFFID = value;
  } else if (local == "licensetype") {
    if (!FileIsValidLicenseType(value))
      return Warn("qiv:licensetype");
    qivlicensetype = value;
  } else if (local == "shortdescription") {
    Add(qivShortDescriptionCollection, value, lang);
  }
  return true;
}

bool TXMPReader::StoreDynamicMedia(std::string_view local, const std::string &value, bool attribute)
{
  const std::pair<std::string_view, std::string *> fields[] = {
      {"composer", &xmpDMComposer}, {"artist", &xmpDMArtist}, {"copyright", &xmpDMCopyright},
      {"album", &xmpDMAlbum},       {"genre", &xmpDMGenre}};
  for (const auto &[name, field] : fields) {
    if (local == name) {
      *field = value;
      return true;
    }
  }
  if (local == "trackNumber") {
    int code = 0;
    ValDecimal(value, code);
    if (code != 0)
      return Warn("xmpDM:trackNumber");
    xmpDMTrackNumber = value;
  } else if (local == "releaseDate") {
    if (IsXmpDate(value))
      xmpDMReleaseDate = value;
    else if (!attribute)
      return Warn("xmpDM:releaseDate");
  }
  return true;
}

bool TXMPReader::StoreXmpDate(std::string_view local, const std::string &value)
{
  std::string *field = local == "MetadataDate" ? &xmpMetadataDate
                       : local == "CreateDate" ? &xmpCreateDate
                       : local == "ModifyDate" ? &xmpModifyDate
                                               : nullptr;
  if (!field)
    return true;
  field->clear();
  if (!IsXmpDate(value))
    return Warn("xmp:" + std::string(local));
  *field = value;
  return true;
}

// ---- From a reader to the records ----------------------------------------------

int XMPLanguageSlot(std::string_view tag, std::string &primary)
{
  primary.clear();
  const std::string trimmed = Trim(tag);
  std::string sub;
  if (trimmed.empty() || IEquals(trimmed, X_DEFAULT) || !langtag_split(trimmed, primary, sub)) {
    primary.clear();
    return 0;
  }
  for (int i = FILE_LANG_INDEX_EN; i <= FILE_MAX_LANG_INDEX; ++i)
    if (primary == lang_supported[i])
      return i;
  return -1;
}

namespace {

// The tag under which the records keep an item of a language other than the
// default, from its tag as the reader holds it (cut to its length) and its
// primary language: the item's own tag with the primary language in lower
// case ("en-GB"), so that a save finds that very item again; the primary
// language alone where the subtags cannot be kept.
std::string RecordsTag(std::string_view tag, const std::string &primary)
{
  const std::string trimmed = Trim(tag);
  const std::size_t dash = trimmed.find('-');
  std::string stored;
  if (dash != std::string::npos && FileLangTagToStored(primary + trimmed.substr(dash), stored))
    return stored;
  return primary;
}

bool IsDefaultLang(std::string_view lang)
{
  std::string primary;
  return XMPLanguageSlot(lang, primary) == 0;
}

// The default-language item becomes the field (a later one wins); items of a
// supported language fill the language slots in order, each under its own
// tag.
void TakeLanguageAlternatives(const TDCInfoCollection &items, std::string &field,
                              tlanguagearray &slots)
{
  std::size_t taken = 0;
  for (int32_t i = 0; i < items.Count(); ++i) {
    const TDCInfo &item = *items.At(i);
    std::string primary;
    const int slot = XMPLanguageSlot(item.lang, primary);
    if (slot == 0)
      field = item.value;
    else if (slot > 0 && taken < slots.size())
      slots[taken++] = RecordsTag(item.lang, primary) + "=" + item.value;
  }
}

// The values joined by ", ", as many whole items as fit in MAX_JOINED_LENGTH
// bytes.
std::string Join(const TDCInfoCollection &items)
{
  std::string text;
  for (int32_t i = 0; i < items.Count(); ++i) {
    const std::string &value = items.At(i)->value;
    if (text.size() + value.size() > MAX_JOINED_LENGTH) {
      // The list ends with the last item that fitted, not with a separator.
      if (!text.empty())
        text.resize(text.size() - 2);
      break;
    }
    text += value;
    if (i + 1 < items.Count())
      text += ", ";
  }
  return text;
}

void SetIfEmpty(std::string &field, const std::string &value)
{
  if (field.empty())
    field = value;
}

// A date of the XMP basic namespace: it fills date (when still empty) and,
// read as a date, the technical time string.
void TakeXmpDate(const std::string &value, std::string &date, std::string &time)
{
  if (value.size() >= MAX_XMP_DATE_LENGTH)
    return;
  SetIfEmpty(date, value);
  TDatetime when = 0;
  bool utc = false;
  if (TryStrToDateTimeExt(value, when, utc))
    time = DateTimeToStrExt(when, utc);
}

}  // namespace

void SetXMPMetadata(TXMPReader &reader, tmetadata &metadata, tfileinfo &fileinfo)
{
  auto &md = metadata.data;
  auto &fi = fileinfo.data_string;
  TakeLanguageAlternatives(reader.DCTitleCollection, md[FILE_METADATA_TITLE_INDEX], metadata.title_extra);
  md[FILE_METADATA_CREATOR_INDEX] = Join(reader.DCCreatorCollection);
  md[FILE_METADATA_SUBJECT_INDEX] = Join(reader.DCSubjectCollection);
  TakeLanguageAlternatives(reader.DCDescriptionCollection, md[FILE_METADATA_DESCRIPTION_INDEX],
                           metadata.description_extra);
  md[FILE_METADATA_PUBLISHER_INDEX] = Join(reader.DCPublisherCollection);
  md[FILE_METADATA_CONTRIBUTOR_INDEX] = Join(reader.DCContributorCollection);
  if (reader.DCDateCollection.Count() > 0)
    md[FILE_METADATA_DATE_INDEX] = reader.DCDateCollection.At(0)->value;
  md[FILE_METADATA_GENRE_INDEX] = Join(reader.DCTypeCollection);
  fi[FILE_FILEINFO_STRING_MIME_INDEX] = reader.DCFormat;
  md[FILE_METADATA_IDENTIFIER_INDEX] = reader.DCIdentifier;
  md[FILE_METADATA_SOURCE_INDEX] = reader.DCSource;
  fi[FILE_FILEINFO_STRING_LANGUAGES_INDEX] = Join(reader.DCLangCollection);
  md[FILE_METADATA_RELATION_INDEX] = Join(reader.DCRelationCollection);
  md[FILE_METADATA_COVERAGE_INDEX] = reader.DCCoverage;
  for (int32_t i = 0; i < reader.DCRightsCollection.Count(); ++i) {
    const TDCInfo &item = *reader.DCRightsCollection.At(i);
    if (IsDefaultLang(item.lang)) {
      md[FILE_METADATA_RIGHTS_INDEX] = item.value;
      break;
    }
  }
  md[FILE_METADATA_ORIGIN_INDEX] = reader.qivsource;
  md[FILE_METADATA_VERSION_INDEX] = reader.qivrevision;
  md[FILE_METADATA_LICENSETYPE_INDEX] = reader.qivlicensetype;
  fi[FILE_FILEINFO_STRING_COMMENT_INDEX] = reader.QivComment;
  fi[FILE_FILEINFO_STRING_FFID_INDEX] = reader.QivFFID;
  TakeLanguageAlternatives(reader.qivShortDescriptionCollection,
                           md[FILE_METADATA_SHORTDESCRIPTION_INDEX], metadata.shortdescription_extra);
  md[FILE_METADATA_TRACKNUMBER_INDEX] = reader.xmpDMTrackNumber;
  TDatetime when = 0;
  bool utc = false;
  if (reader.xmpMetadataDate.size() < MAX_XMP_DATE_LENGTH &&
      TryStrToDateTimeExt(reader.xmpMetadataDate, when, utc))
    fi[FILE_FILEINFO_STRING_METADATADATE_INDEX] = reader.xmpMetadataDate;
  TakeXmpDate(reader.xmpModifyDate, md[FILE_METADATA_DATE_INDEX], fi[FILE_FILEINFO_STRING_MTIME_INDEX]);
  TakeXmpDate(reader.xmpCreateDate, md[FILE_METADATA_DATE_INDEX], fi[FILE_FILEINFO_STRING_CTIME_INDEX]);
  TakeLanguageAlternatives(reader.xmpRightsEulaCollection, md[FILE_METADATA_EULA_INDEX],
                           metadata.eula_extra);
  SetIfEmpty(md[FILE_METADATA_CONTRIBUTOR_INDEX], reader.xmpDMComposer);
  SetIfEmpty(md[FILE_METADATA_CREATOR_INDEX], reader.xmpDMArtist);
  SetIfEmpty(md[FILE_METADATA_GENRE_INDEX], reader.xmpDMGenre);
  SetIfEmpty(md[FILE_METADATA_RIGHTS_INDEX], reader.xmpDMCopyright);
  SetIfEmpty(md[FILE_METADATA_SOURCE_INDEX], reader.xmpDMAlbum);
  SetIfEmpty(md[FILE_METADATA_DATE_INDEX], reader.xmpDMReleaseDate);
}

bool CheckIfMustWriteQiv(const tmetadata &metadata, const tfileinfo &fileinfo)
{
  for (int field : {FILE_METADATA_ORIGIN_INDEX, FILE_METADATA_LICENSETYPE_INDEX,
                    FILE_METADATA_VERSION_INDEX, FILE_METADATA_SHORTDESCRIPTION_INDEX})
    if (!metadata.data[field].empty())
      return true;
  return !fileinfo.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX].empty() ||
         !fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX].empty() || fileinfo.crc_info.valid;
}

int32_t XMPPacketEncoding(std::string_view packet, std::size_t &marklength)
{
  struct TMark {
    std::string_view bytes;
    int32_t encoding;
  };
  // UTF-32 before UTF-16: FF FE starts both little-endian marks.
  static constexpr TMark marks[] = {{std::string_view("\x00\x00\xFE\xFF", 4), CHAR_ENCODING_UTF32BE},
                                    {std::string_view("\xFF\xFE\x00\x00", 4), CHAR_ENCODING_UTF32LE},
                                    {"\xFE\xFF", CHAR_ENCODING_UTF16BE},
                                    {"\xFF\xFE", CHAR_ENCODING_UTF16LE},
                                    {"\xEF\xBB\xBF", CHAR_ENCODING_UTF8}};
  for (const TMark &mark : marks) {
    if (packet.starts_with(mark.bytes)) {
      marklength = mark.bytes.size();
      return mark.encoding;
    }
  }
  marklength = 0;
  auto zero = [&](std::size_t i) { return i < packet.size() && packet[i] == '\0'; };
  if (packet.size() < 2 || (!zero(0) && !zero(1)))
    return CHAR_ENCODING_UTF8;
  if (zero(0) && zero(1))
    return CHAR_ENCODING_UTF32BE;
  if (zero(1) && zero(2) && zero(3))
    return CHAR_ENCODING_UTF32LE;
  return zero(0) ? CHAR_ENCODING_UTF16BE : CHAR_ENCODING_UTF16LE;
}

// ---- Writing ---------------------------------------------------------------------

namespace {

constexpr std::string_view PACKET_ID = "W5M0MpCehiHzreSzNTczkc9d";
constexpr std::string_view XMPMETA = "x:xmpmeta";
constexpr std::string_view XAPMETA = "x:xapmeta";
constexpr int64_t PADDED_PACKET_SIZE = 4096;

// A property of the writer's tables: the metadata field and the local name.
struct TPropertyRow {
  int field;
  std::string_view name;
};

constexpr TPropertyRow DCLangAltElementName[MAX_LANGALT_DC_ELEMENTS] = {
    {FILE_METADATA_TITLE_INDEX, "title"}, {FILE_METADATA_DESCRIPTION_INDEX, "description"}};
constexpr TPropertyRow DCBagElementName[MAX_BAG_DC_ELEMENTS] = {
    {FILE_METADATA_CONTRIBUTOR_INDEX, "contributor"}, {FILE_METADATA_PUBLISHER_INDEX, "publisher"},
    {FILE_METADATA_SUBJECT_INDEX, "subject"},         {FILE_METADATA_GENRE_INDEX, "type"},
    {FILE_METADATA_RELATION_INDEX, "relation"}};
constexpr TPropertyRow DCSeqElementName[MAX_SEQ_DC_ELEMENTS] = {{FILE_METADATA_DATE_INDEX, "date"},
                                                                {FILE_METADATA_CREATOR_INDEX, "creator"}};
constexpr TPropertyRow DCTextElementName[MAX_TEXT_DC_ELEMENTS] = {
    {FILE_METADATA_IDENTIFIER_INDEX, "identifier"}, {FILE_METADATA_SOURCE_INDEX, "source"},
    {FILE_METADATA_COVERAGE_INDEX, "coverage"}};
constexpr TPropertyRow QivTextElementName[MAX_TEXT_QIV_ELEMENTS] = {
    {FILE_METADATA_ORIGIN_INDEX, "source"}, {FILE_METADATA_LICENSETYPE_INDEX, "licensetype"},
    {FILE_METADATA_VERSION_INDEX, "revision"}};

// A namespace as the packet being written names it.
struct TNamespaceUse {
  std::string_view uri;
  std::string prefix;
  std::string Name(std::string_view local) const { return prefix + ":" + std::string(local); }
};

std::vector<std::string> CommaSeparated(const std::string &list)
{
  std::vector<std::string> values;
  std::string value;
  for (std::size_t idx = 0; idx <= list.size();) {
    GetNextCommaSeparatedValue(list, idx, value);
    if (value.empty())
      break;
    values.push_back(value);
  }
  return values;
}

// Builds one packet in a document: the properties of the records merged
// into the descriptions the document has, everything else left as it is.
class TPacketBuilder {
public:
  TPacketBuilder(TXMLDocument &doc, const tmetadata &metadata, const tfileinfo &fileinfo)
      : doc_(doc), md_(metadata), fi_(fileinfo)
  {
    for (TNamespaceUse *use : {&rdf_, &dc_, &xmp_, &xmpdm_, &qiv_}) {
      use->prefix = doc.lookupPrefix(use->uri);
      if (use->prefix.empty())
        use->prefix = DefaultPrefix(use->uri);
    }
  }

  // Starts a new packet of the given wrapper below the document.
  void NewPacket(txmpsignature signature)
  {
    TDOMNode *current = &doc_;
    if (signature == sig_xmp_packet_ro || signature == sig_xmp_packet_rw)
      doc_.appendChild(doc_.createProcessingInstruction(
          "xpacket", "begin=\"\" id=\"" + std::string(PACKET_ID) + "\""));
    else if (signature == sig_xmp_standard)
      doc_.appendChild(doc_.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    if (signature != sig_xmp_none)
      current = current->appendChild(Element(URI_XMPMETA, "x", "xmpmeta"));
    rdfnode_ = current->appendChild(Element(URI_RDF, rdf_.prefix, "RDF"));
  }

  // Finds the RDF element of an existing packet; false when it has none.
  bool FindPacket()
  {
    const std::string rdf = rdf_.Name("RDF");
    for (const std::string &path : {std::string("/").append(XMPMETA).append("/").append(rdf),
                                     std::string("/").append(rdf),
                                     std::string("/").append(XAPMETA).append("/").append(rdf)}) {
      std::unique_ptr<TXPathResult> found =
          doc_.evaluate(path, &doc_, nullptr, UNORDERED_NODE_ITERATOR_TYPE, nullptr);
      if (TDOMNode *node = found->iterateNext()) {
        rdfnode_ = node;
        return true;
      }
    }
    return false;
  }

  // True when no declaration of the packet binds a prefix the writer names
  // one of its namespaces by to another namespace: a packet that uses one
  // prefix for two namespaces is one whose properties the writer cannot
  // place so that a reader finds them again.
  [[nodiscard]] bool PrefixesAreOwn() const
  {
    std::vector<const TDOMNode *> pending{&doc_};
    while (!pending.empty()) {
      const TDOMNode *node = pending.back();
      pending.pop_back();
      for (std::size_t i = 0; i < node->attributes.getLength(); ++i)
        if (!DeclarationAgrees(*node->attributes.item(i)))
          return false;
      for (const TDOMNode *child : node->childNodes)
        pending.push_back(child);
    }
    return true;
  }

  void Merge()
  {
    DublinCore();
    if (!md_.data[FILE_METADATA_TRACKNUMBER_INDEX].empty() || md_.data_deleted[FILE_METADATA_TRACKNUMBER_INDEX])
      SetSingle(xmpdm_, "trackNumber", md_.data[FILE_METADATA_TRACKNUMBER_INDEX]);
    int year = 0, month = 0, day = 0, weekday = 0;
    GetCurrentDate(year, month, day, weekday);
    SetSingle(xmp_, "MetadataDate", GetISODateString(year, month, day));
    Qiv();
    DropRedundantDeclarations();
  }

private:
  static std::string DefaultPrefix(std::string_view uri)
  {
    if (uri == URI_RDF)
      return std::string(DEFAULT_RDF_PREFIX);
    if (uri == URI_DUBLINCORE)
      return std::string(DEFAULT_DUBLINCORE_PREFIX);
    if (uri == URI_XMP)
      return std::string(DEFAULT_XMP_PREFIX);
    if (uri == URI_XMPDM)
      return std::string(DEFAULT_XMPDM_PREFIX);
    return std::string(DEFAULT_QIV_PREFIX);
  }

  // False when attr declares a prefix of the writer's for another namespace.
  bool DeclarationAgrees(const TDOMAttr &attr) const
  {
    if (getprefix(attr.nodeName) != "xmlns")
      return true;
    const std::string prefix = getlocalname(attr.nodeName);
    for (const TNamespaceUse *use : {&rdf_, &dc_, &xmp_, &xmpdm_, &qiv_})
      if (use->prefix == prefix && use->uri != attr.nodeValue)
        return false;
    return true;
  }

  // A new element of this packet; its own namespace declaration is dropped
  // at the end where an ancestor already makes it.
  TDOMNode *Element(std::string_view uri, const std::string &prefix, std::string_view local)
  {
    TDOMNode *node = doc_.createElementNS(uri, prefix + ":" + std::string(local));
    created_.push_back(node);
    return node;
  }

  TDOMNode *Element(const TNamespaceUse &ns, std::string_view local) { return Element(ns.uri, ns.prefix, local); }

  TDOMNode *TextElement(const TNamespaceUse &ns, std::string_view local, const std::string &text)
  {
    TDOMNode *node = Element(ns, local);
    node->appendChild(doc_.createTextNode(text));
    return node;
  }

  // An rdf:li, with its language when given.
  TDOMNode *Item(const std::string &text, std::string_view lang)
  {
    TDOMNode *li = TextElement(rdf_, "li", text);
    if (!lang.empty())
      li->setAttribute("xml:lang", lang);
    return li;
  }

  // ns:local holding an rdf container of items.
  TDOMNode *Container(const TNamespaceUse &ns, std::string_view local, std::string_view kind,
                      const std::vector<TDOMNode *> &items)
  {
    TDOMNode *property = Element(ns, local);
    TDOMNode *container = property->appendChild(Element(rdf_, kind));
    for (TDOMNode *item : items)
      container->appendChild(item);
    return property;
  }

  // The text an element gives a reader: its leading text, trimmed.
  static std::string LeadingText(const TDOMNode *element)
  {
    std::string text;
    for (const TDOMNode *child : element->childNodes) {
      if (child->nodeType() != TEXT_NODE)
        break;
      text += child->nodeValue;
    }
    return Trim(text);
  }

  bool IsContainer(const TDOMNode *node) const
  {
    return node->nodeType() == ELEMENT_NODE &&
           (node->nodeName == rdf_.Name("Alt") || node->nodeName == rdf_.Name("Bag") ||
            node->nodeName == rdf_.Name("Seq"));
  }

  // An old item taken out of its container: as it is, or, when it holds
  // elements (which a reader could take for items of their own), as an item
  // of its text and language alone.
  TDOMNode *TakeItem(TDOMNode *container, TDOMNode *li)
  {
    for (const TDOMNode *child : li->childNodes)
      if (child->nodeType() == ELEMENT_NODE)
        return Item(LeadingText(li), li->getAttribute("xml:lang"));
    return container->removeChild(li);
  }

  // An item of an old language alternative as a reader finds it: its
  // language slot (0 the default) and primary language, its tag as written
  // and as the records keep it, and how to take it out of the old property
  // (as an item of the default language when asked).
  struct TOldItem {
    int slot;
    std::string primary, written, tag;
    std::function<TDOMNode *(bool)> take;
  };

  // The items of property local of ns in the forms a reader takes them from
  // (an attribute, an element's own text, the items of its containers), in
  // order.
  std::vector<TOldItem> OldItems(const std::vector<TDOMNode *> &descriptions, const TNamespaceUse &ns,
                                 std::string_view local)
  {
    std::vector<TOldItem> found;
    auto add = [&](const std::string &written, std::function<TDOMNode *(bool)> take) {
      TOldItem item{0, std::string(), written, std::string(), std::move(take)};
      item.slot = XMPLanguageSlot(written, item.primary);
      if (item.slot != 0)
        item.tag = RecordsTag(decltype(TDCInfo::lang)(Trim(written)).view(), item.primary);
      found.push_back(std::move(item));
    };
    for (TDOMNode *description : descriptions) {
      const std::string attribute = description->getAttribute(ns.Name(local));
      if (!attribute.empty())
        add("", [this, attribute](bool) { return Item(attribute, X_DEFAULT); });
      for (TDOMNode *property : ChildElements(description, ns.Name(local))) {
        const std::string lang = property->getAttribute("xml:lang");
        const std::string text = LeadingText(property);
        if (!text.empty())
          add(lang,
              [this, text, lang](bool isdefault) { return Item(text, isdefault ? std::string(X_DEFAULT) : lang); });
        for (TDOMNode *container : property->childNodes)
          if (IsContainer(container))
            for (TDOMNode *li : ChildElements(container, rdf_.Name("li")))
              add(li->getAttribute("xml:lang"), [this, container, li](bool) { return TakeItem(container, li); });
      }
    }
    return found;
  }

  // Property local of ns as a language alternative in the place of the old
  // one: the record's default text when it sets it (an empty one as an
  // empty item where emptydefault asks for it, else as none), else the old
  // items of the default language; then the old items of the other
  // languages in their order, where a language slot with a text replaces
  // the text of the last item under the slot's tag (the item the reader gave
  // it from), keeping that item's tag as written, and a slot without one
  // removes every item of its language; then the slots whose tag had no
  // item. Items of a language that no slot names stay as they are. Where
  // plain, a lone default text is written as the property's text. Without
  // any item the property goes; a record that neither sets nor clears a
  // language of it leaves it as it is.
  void PutLanguages(const TNamespaceUse &ns, std::string_view local, int field, const tlanguagearray &slots,
                    bool emptydefault, bool plain)
  {
    const std::string &text = md_.data[field];
    const bool setsdefault = Touched(field);
    std::vector<std::string> cleared;
    std::vector<std::pair<std::string, std::string>> written;
    for (const std::string &slot : slots) {
      const std::string tag = getlangtag(slot);
      if (tag.empty())
        continue;
      if (getlangtext(slot).empty())
        cleared.push_back(LowString(tag.substr(0, tag.find('-'))));
      else
        written.emplace_back(tag, getlangtext(slot));
    }
    if (!setsdefault && cleared.empty() && written.empty())
      return;
    std::vector<TDOMNode *> descriptions = DescriptionsOf(ns);
    std::vector<TOldItem> old = OldItems(descriptions, ns, local);
    auto gone = [&](const TOldItem &item) {
      return std::find(cleared.begin(), cleared.end(), item.primary) != cleared.end();
    };
    std::vector<const std::string *> replaced(old.size(), nullptr);
    auto replaces = [&](std::size_t i, const std::string &tag) {
      return old[i].slot != 0 && !gone(old[i]) && !replaced[i] && IEquals(old[i].tag, tag);
    };
    // From the last value back: the last value of a tag takes the last item
    // under it, the one before the item before, so that a record read from
    // the packet matches each item to its own value.
    std::vector<TDOMNode *> items, added;
    for (auto value = written.rbegin(); value != written.rend(); ++value) {
      std::size_t i = old.size();
      while (i > 0 && !replaces(i - 1, value->first))
        --i;
      if (i > 0)
        replaced[i - 1] = &value->second;
      else
        added.insert(added.begin(), Item(value->second, value->first));
    }
    if (setsdefault && (!text.empty() || emptydefault))
      items.push_back(Item(text, X_DEFAULT));
    for (const TOldItem &item : old)
      if (item.slot == 0 && !setsdefault)
        items.push_back(item.take(true));
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (old[i].slot == 0 || gone(old[i]))
        continue;
      items.push_back(replaced[i] ? Item(*replaced[i], old[i].written) : old[i].take(false));
    }
    items.insert(items.end(), added.begin(), added.end());
    if (items.empty()) {
      Clear(descriptions, ns, local);
      return;
    }
    TDOMNode *property = plain && setsdefault && items.size() == 1 && !text.empty()
                             ? TextElement(ns, local, text)
                             : Container(ns, local, "Alt", items);
    Put(Target(ns, descriptions), descriptions, ns, local, property);
  }

  TDOMNode *List(const TNamespaceUse &ns, std::string_view local, std::string_view kind, const std::string &list)
  {
    std::vector<TDOMNode *> items;
    for (const std::string &value : CommaSeparated(list))
      items.push_back(Item(value, ""));
    return Container(ns, local, kind, items);
  }

  // The descriptions of the packet in whose scope the prefix names the
  // namespace, in order.
  std::vector<TDOMNode *> DescriptionsOf(const TNamespaceUse &ns) const
  {
    std::vector<TDOMNode *> found;
    for (TDOMNode *node : rdfnode_->childNodes)
      if (node->nodeType() == ELEMENT_NODE && node->nodeName == rdf_.Name("Description") &&
          node->lookupNameSpaceURI(ns.prefix) == ns.uri)
        found.push_back(node);
    return found;
  }

  // The description that receives new properties of ns: the last one of
  // descriptions, or a new one.
  TDOMNode *Target(const TNamespaceUse &ns, std::vector<TDOMNode *> &descriptions)
  {
    if (descriptions.empty()) {
      TDOMNode *node = rdfnode_->appendChild(Element(rdf_, "Description"));
      node->setAttribute(rdf_.Name("about"), "");
      node->setAttribute("xmlns:" + ns.prefix, ns.uri);
      descriptions.push_back(node);
    }
    return descriptions.back();
  }

  static std::vector<TDOMNode *> ChildElements(TDOMNode *node, const std::string &name)
  {
    std::vector<TDOMNode *> found;
    for (TDOMNode *child : node->childNodes)
      if (child->nodeType() == ELEMENT_NODE && child->nodeName == name)
        found.push_back(child);
    return found;
  }

  // Removes property local of ns, in attribute and element form, from every
  // description, so that no old value stays beside a new one; keep stays.
  void Clear(const std::vector<TDOMNode *> &descriptions, const TNamespaceUse &ns, std::string_view local,
             const TDOMNode *keep = nullptr)
  {
    for (TDOMNode *description : descriptions) {
      description->removeAttribute(ns.Name(local));
      for (TDOMNode *old : ChildElements(description, ns.Name(local)))
        if (old != keep)
          description->removeChild(old);
    }
  }

  // Clears property local of ns and puts its new element into target: in
  // the place of its first old element there, so that saving the same
  // record again moves nothing, or last.
  void Put(TDOMNode *target, const std::vector<TDOMNode *> &descriptions, const TNamespaceUse &ns,
           std::string_view local, TDOMNode *node)
  {
    std::vector<TDOMNode *> old = ChildElements(target, ns.Name(local));
    if (old.empty())
      target->appendChild(node);
    else
      target->replaceChild(node, old.front());
    Clear(descriptions, ns, local, node);
  }

  // A single text property: its element takes the new text where it is,
  // otherwise it is added; an empty value removes it.
  void SetSingle(const TNamespaceUse &ns, std::string_view local, const std::string &value)
  {
    std::vector<TDOMNode *> descriptions = DescriptionsOf(ns);
    TDOMNode *kept = nullptr;
    for (TDOMNode *description : descriptions) {
      description->removeAttribute(ns.Name(local));
      for (TDOMNode *old : ChildElements(description, ns.Name(local))) {
        if (!kept && !value.empty())
          kept = old;
        else
          description->removeChild(old);
      }
    }
    if (value.empty())
      return;
    if (!kept) {
      Target(ns, descriptions)->appendChild(TextElement(ns, local, value));
      return;
    }
    while (kept->childNodes.length() > 0)
      kept->removeChild(kept->childNodes.item(0));
    kept->appendChild(doc_.createTextNode(value));
  }

  bool Touched(int field) const { return !md_.data[field].empty() || md_.data_deleted[field]; }

  void DublinCore()
  {
    std::vector<TDOMNode *> descriptions = DescriptionsOf(dc_);
    TDOMNode *description = Target(dc_, descriptions);
    for (const TPropertyRow &row : DCLangAltElementName)
      PutLanguages(dc_, row.name, row.field,
                   row.field == FILE_METADATA_TITLE_INDEX ? md_.title_extra : md_.description_extra, true, false);
    struct TListTable {
      std::span<const TPropertyRow> rows;
      std::string_view kind;
    };
    for (const TListTable &table : {TListTable{DCBagElementName, "Bag"}, TListTable{DCSeqElementName, "Seq"}}) {
      for (const TPropertyRow &row : table.rows) {
        if (!Touched(row.field))
          continue;
        if (md_.data[row.field].empty())
          Clear(descriptions, dc_, row.name);
        else
          Put(description, descriptions, dc_, row.name, List(dc_, row.name, table.kind, md_.data[row.field]));
      }
    }
    for (const TPropertyRow &row : DCTextElementName) {
      if (!Touched(row.field))
        continue;
      if (md_.data[row.field].empty())
        Clear(descriptions, dc_, row.name);
      else
        Put(description, descriptions, dc_, row.name, TextElement(dc_, row.name, md_.data[row.field]));
    }
    const std::string &mime = fi_.data_string[FILE_FILEINFO_STRING_MIME_INDEX];
    if (!mime.empty() || fi_.data_string_deleted[FILE_FILEINFO_STRING_MIME_INDEX]) {
      if (mime.empty())
        Clear(descriptions, dc_, "format");
      else
        Put(description, descriptions, dc_, "format", TextElement(dc_, "format", mime));
    }
    const std::string &languages = fi_.data_string[FILE_FILEINFO_STRING_LANGUAGES_INDEX];
    if (!languages.empty() || fi_.data_string_deleted[FILE_FILEINFO_STRING_LANGUAGES_INDEX]) {
      if (languages.empty())
        Clear(descriptions, dc_, "language");
      else
        Put(description, descriptions, dc_, "language", List(dc_, "language", "Bag", languages));
    }
    // The record holds the default rights only: those of other languages stay.
    PutLanguages(dc_, "rights", FILE_METADATA_RIGHTS_INDEX, tlanguagearray{}, false, false);
  }

  bool TechnicalTouched(int index) const { return !fi_.data_string[index].empty() || fi_.data_string_deleted[index]; }

  // Each qiv property the records set or clear takes the place of its old
  // one; every other property of the packet stays as it is, so that writing
  // one field never drops the others.
  void Qiv()
  {
    if (fi_.crc_info.valid)
      SetSingle(qiv_, "crc32", decstrunsigned(fi_.crc_info.crc, 0));
    for (const TPropertyRow &row : QivTextElementName)
      if (Touched(row.field))
        SetSingle(qiv_, row.name, md_.data[row.field]);
    if (TechnicalTouched(FILE_FILEINFO_STRING_FFID_INDEX))
      SetSingle(qiv_, "ffid", fi_.data_string[FILE_FILEINFO_STRING_FFID_INDEX]);
    if (TechnicalTouched(FILE_FILEINFO_STRING_COMMENT_INDEX))
      SetSingle(qiv_, "comment", fi_.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX]);
    ShortDescription();
  }

  // The short description: a text, or a language alternative when it has
  // variants in other languages.
  void ShortDescription()
  {
    PutLanguages(qiv_, "shortdescription", FILE_METADATA_SHORTDESCRIPTION_INDEX, md_.shortdescription_extra, false,
                 true);
  }

  // Only the elements made here lose declarations their ancestors make:
  // the rest of the packet stays as it was read.
  void DropRedundantDeclarations()
  {
    for (TDOMNode *node : created_) {
      TDOMNode *parent = node->parentNode();
      if (!parent)
        continue;
      std::vector<std::string> redundant;
      for (std::size_t i = 0; i < node->attributes.getLength(); ++i) {
        const TDOMAttr *attr = node->attributes.item(i);
        if (getprefix(attr->nodeName) == "xmlns" &&
            parent->lookupNameSpaceURI(getlocalname(attr->nodeName)) == attr->nodeValue)
          redundant.push_back(attr->nodeName);
      }
      for (const std::string &name : redundant)
        node->removeAttribute(name);
    }
  }

  TXMLDocument &doc_;
  const tmetadata &md_;
  const tfileinfo &fi_;
  TNamespaceUse rdf_{URI_RDF, ""};
  TNamespaceUse dc_{URI_DUBLINCORE, ""};
  TNamespaceUse xmp_{URI_XMP, ""};
  TNamespaceUse xmpdm_{URI_XMPDM, ""};
  TNamespaceUse qiv_{URI_QIV, ""};
  TDOMNode *rdfnode_ = nullptr;
  std::vector<TDOMNode *> created_;
};

// The packet text for the records: the input packet updated, or a new one.
// False when the input cannot be read whole, has no RDF element or binds a
// prefix the writer uses to another namespace.
bool BuildPacket(TStream *in, TMemoryStream &out, const tmetadata &metadata, const tfileinfo &fileinfo,
                 txmpsignature signature)
{
  std::unique_ptr<TXMLNodeReader> reader;
  std::unique_ptr<TXMLDocument> fresh;
  TXMLDocument *doc = nullptr;
  bool existing = in && in->GetSize() > 0;
  if (existing) {
    reader = std::make_unique<TXMLNodeReader>(in, ENCODING_UTF32, false);
    reader->Parse();
    // A packet that was not read whole is never rewritten from a part.
    if (reader->ErrorCode != ok || reader->Truncated)
      return false;
    doc = reader->GetRootNode();
  } else {
    fresh = std::make_unique<TXMLDocument>();
    doc = fresh.get();
  }
  TPacketBuilder builder(*doc, metadata, fileinfo);
  if (existing) {
    if (!builder.FindPacket() || !builder.PrefixesAreOwn())
      return false;
  } else {
    builder.NewPacket(signature);
  }
  builder.Merge();
  TXMLLSSerializer serializer;
  serializer.domConfig.setParameter("format-pretty-print", false);
  serializer.domConfig.setParameter("xml-declaration", false);
  if (!serializer.write(doc, &out) || out.Status != stOk)
    return false;
  if (!existing && (signature == sig_xmp_packet_ro || signature == sig_xmp_packet_rw)) {
    std::string tail(static_cast<std::size_t>(std::max<int64_t>(PADDED_PACKET_SIZE - out.GetSize(), 0)), ' ');
    tail += signature == sig_xmp_packet_ro ? "<?xpacket end=\"r\"?>" : "<?xpacket end=\"w\"?>";
    out.Write(tail.data(), tail.size());
  }
  return out.Status == stOk;
}

}  // namespace

bool WriteXMPMetadata(TStream *InXMPStream, TStream *OutXMPStream, const tmetadata &metadata,
                      const tfileinfo &fileinfo, txmpsignature signature, bool /*addnewlines*/,
                      int32_t /*totalsize*/)
{
  if (!OutXMPStream)
    return false;
  TMemoryStream packet(0, 0);
  try {
    if (!BuildPacket(InXMPStream, packet, metadata, fileinfo, signature))
      return false;
  } catch (const EDOMException &) {
    return false;  // the document tree refused the input packet or a name in it
  } catch (const EXPathException &) {
    return false;
  }
  // Only a whole packet reaches the caller's stream.
  int64_t size = packet.GetSize();
  packet.Seek(0);
  OutXMPStream->CopyFrom(packet, size);
  return OutXMPStream->Status == stOk && packet.Status == stOk;
}

// ---- The sidecar store -----------------------------------------------------------

int xmp_getcapabilities(const std::string &fname, tcapabilities &capabilities)
{
  int result = file_getcapabilities(fname, capabilities);
  if (result != FILE_STATUS_OK)
    return result;
  capabilities.write_metadata.fill(FILE_CAPABILITIES_SUPPORTED);
  capabilities.read_metadata.fill(FILE_CAPABILITIES_SUPPORTED);
  capabilities.write_metadata[FILE_METADATA_EULA_INDEX] = FILE_CAPABILITIES_UNSUPPORTED;
  capabilities.read_fileinfo_length_metadatadate = FILE_CAPABILITIES_SUPPORTED;
  capabilities.read_fileinfo_length_comment = FILE_CAPABILITIES_SUPPORTED;
  capabilities.fileinfo_ffid.clear();
  return FILE_STATUS_OK;
}

namespace {

bool IsSidecar(const std::string &fname)
{
  std::string dir, name, ext;
  FSplit(fname, dir, name, ext);
  return IEquals(ext, SIDECAR_EXTENSION);
}

bool EntryExists(const std::string &path)
{
  platform::FileInfo info;
  return platform::StatFile(path, info) == 0;
}

// The sidecar name wanted in folder dir (as FSplit gives it): wanted itself
// when an entry of that name exists, else the first entry in listing order
// that is not a folder and equals it in another letter case, else wanted.
// found tells whether an entry was found, so a file without a sidecar costs
// one stat of its folder and nothing more. A folder that cannot be listed
// may still be searched, so its sidecar is then looked up exactly.
std::string FindSidecar(const std::string &dir, const std::string &wanted, bool &found)
{
  std::shared_ptr<const platform::FolderListing> listing;
  if (platform::FolderCache::Shared().List(dir, listing) != 0) {
    found = EntryExists(dir + wanted);
    return wanted;
  }
  using platform::EntryState;
  found = true;
  if (const platform::FolderEntry *exact = listing->Find(wanted)) {
    EntryState state = listing->StateOf(*exact);
    if (state == EntryState::Directory || state == EntryState::Other)
      return wanted;
  }
  for (const platform::FolderEntry &entry : listing->FindIgnoringCase(wanted)) {
    EntryState state = listing->StateOf(entry);
    if (state == EntryState::Other || state == EntryState::Dangling)
      return entry.name;
  }
  found = false;
  return wanted;
}

// The sidecar of fname (empty for a sidecar itself) and whether it exists
// as far as its folder's listing tells.
std::string SidecarOf(const std::string &fname, bool &found)
{
  found = false;
  std::string dir, name, ext;
  FSplit(fname, dir, name, ext);
  if (IEquals(ext, SIDECAR_EXTENSION))
    return std::string();
  return dir + FindSidecar(dir, name + std::string(SIDECAR_EXTENSION), found);
}

}  // namespace

std::string XMPSidecarName(const std::string &fname)
{
  bool found;
  return SidecarOf(fname, found);
}

int xmp_init() { return file_init(); }

int xmp_done() { return file_done(); }

tdhandle xmp_open(const std::string &fname, int fmode) { return file_open(fname, fmode); }

int xmp_readinfo(tdhandle fdh)
{
  int result = file_readinfo(fdh, false);
  if (result != FILE_STATUS_OK)
    return result;
  if (!AnsiFileExists(fdh->fname))
    return FILE_STATUS_NORESOURCE;
  bool found;
  std::string sidecar = SidecarOf(fdh->fname, found);
  if (sidecar.empty() || !found || !EntryExists(sidecar))
    return FILE_STATUS_NOTTYPE;
  TBufStream stream(sidecar, stOpenRead, 1024);
  stream.Seek(0);
  if (stream.Status != stOk)
    return FILE_STATUS_ACCESS_DENIED;
  TXMPReader reader(&stream, ENCODING_UTF32, false);
  reader.Parse();
  SetXMPMetadata(reader, fdh->metadata, fdh->fileinfo);
  return FILE_STATUS_OK;
}

int xmp_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  int result = file_getmetadata(fdh, metadata);
  if (result == FILE_STATUS_OK)
    metadata = fdh->metadata;
  return result;
}

int xmp_getinfo(tdhandle fdh, tfileinfo &info)
{
  int result = file_getinfo(fdh, info);
  if (result == FILE_STATUS_OK)
    info = fdh->fileinfo;
  return result;
}

namespace {

// Whether a write handle carries anything for the sidecar: a value, a field
// to remove, or a technical string.
bool HasSomethingToWrite(const tmetadata &metadata, const tfileinfo &fileinfo)
{
  auto any = [](const auto &values) {
    return std::any_of(values.begin(), values.end(), [](const auto &v) { return !v.empty(); });
  };
  auto anyset = [](const auto &flags) { return std::any_of(flags.begin(), flags.end(), [](bool d) { return d; }); };
  return !isemptymetadata(metadata) || anyset(metadata.data_deleted) || any(fileinfo.data_string) ||
         anyset(fileinfo.data_string_deleted);
}

int WriteSidecar(const std::string &sidecar, const tmetadata &metadata, const tfileinfo &fileinfo, int fmode, int &err,
                 std::string_view &why)
{
  const int status = FileRewrite(
      sidecar, fmode,
      [&](TBufStream &temp) {
        std::unique_ptr<TMemoryStream> old;
        if (EntryExists(sidecar) && !(old = ReadWholeFile(sidecar)))
          return FILE_STATUS_ACCESS_DENIED;  // never replaced by what this store knows of it
        if (WriteXMPMetadata(old.get(), &temp, metadata, fileinfo, sig_xmp_standard, true, 8192))
          return FILE_STATUS_OK;
        why = old ? XMLStoredRefusalText(*old, metadata) : std::string_view();
        return why.empty() ? FILE_STATUS_UPDATE_DENIED : FILE_STATUS_INVALIDPARAM;
      },
      err);
  // A refusal the errno tells, with the file it concerns named.
  if (status != FILE_STATUS_OK && why.empty())
    why = WriteErrorText(err, sidecar);
  return status;
}

}  // namespace

int xmp_close(tdhandle fdh)
{
  int err = 0;
  std::string_view why;
  return XmpCloseTelling(fdh, err, why);
}

int XmpCloseTelling(tdhandle fdh, int &err, std::string_view &why)
{
  err = 0;
  if (!FileIsValidHandle(fdh))
    return file_close(fdh);
  bool writes = (fdh->fmode & (FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP)) != 0;
  if (!writes || IsSidecar(fdh->fname) || !HasSomethingToWrite(fdh->metadata, fdh->fileinfo))
    return file_close(fdh);
  if (const std::string_view refused = XMLRefusalText(fdh->metadata, fdh->fileinfo); !refused.empty()) {
    why = refused;
    (void)file_close(fdh);
    return FILE_STATUS_INVALIDPARAM;
  }
  int result = WriteSidecar(XMPSidecarName(fdh->fname), fdh->metadata, fdh->fileinfo, fdh->fmode, err, why);
  int closed = file_close(fdh);
  return result == FILE_STATUS_OK ? closed : result;
}

// ---- Setters ---------------------------------------------------------------------

namespace {

tcapabilities XmpCapabilities()
{
  tcapabilities capabilities;
  xmp_getcapabilities("", capabilities);
  return capabilities;
}

int SetText(tdhandle fdh, int idx, const std::optional<std::string> &value)
{
  return file_setmetadatatext(fdh, idx, value, XmpCapabilities());
}

int SetTechnical(tdhandle fdh, int idx, const std::optional<std::string> &value)
{
  return file_setfileinfotext(fdh, idx, value, XmpCapabilities());
}

}  // namespace

int xmp_settitle(tdhandle fdh, const std::optional<std::string> &lang,
                 const std::optional<std::string> &title)
{
  return file_settitle(fdh, lang, title, XmpCapabilities());
}

int xmp_setcreator(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_CREATOR_INDEX, value);
}

int xmp_setsubject(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_SUBJECT_INDEX, value);
}

int xmp_setsource(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_SOURCE_INDEX, value);
}

int xmp_setrights(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_RIGHTS_INDEX, value);
}

int xmp_setidentifier(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_IDENTIFIER_INDEX, value);
}

int xmp_settype(tdhandle fdh, const std::optional<std::string> &value) { return file_settype(fdh, value); }

int xmp_setdate(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_DATE_INDEX, value);
}

int xmp_setcontributor(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_CONTRIBUTOR_INDEX, value);
}

int xmp_setpublisher(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_PUBLISHER_INDEX, value);
}

int xmp_setrelation(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_RELATION_INDEX, value);
}

int xmp_setcoverage(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_COVERAGE_INDEX, value);
}

int xmp_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                       const std::optional<std::string> &description)
{
  return file_setdescription(fdh, lang, description, XmpCapabilities());
}

int xmp_setversion(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_VERSION_INDEX, value);
}

int xmp_setorigin(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetText(fdh, FILE_METADATA_ORIGIN_INDEX, value);
}

int xmp_setshortdescription(tdhandle fdh, const std::optional<std::string> &lang,
                            const std::optional<std::string> &shortdesc)
{
  return file_setshortdescription(fdh, lang, shortdesc, XmpCapabilities());
}

int xmp_setlicensetype(tdhandle fdh, int licensetype) { return file_setlicensetype(fdh, licensetype); }

int xmp_setusageterms(tdhandle fdh, const std::optional<std::string> &lang,
                      const std::optional<std::string> &usageterms)
{
  return file_setusageterms(fdh, lang, usageterms, XmpCapabilities());
}

int xmp_setformat(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetTechnical(fdh, FILE_FILEINFO_STRING_MIME_INDEX, value);
}

int xmp_setffid(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetTechnical(fdh, FILE_FILEINFO_STRING_FFID_INDEX, value);
}

int xmp_setlanguage(tdhandle fdh, const std::optional<std::string> &value)
{
  return SetTechnical(fdh, FILE_FILEINFO_STRING_LANGUAGES_INDEX, value);
}

}  // namespace qiv
