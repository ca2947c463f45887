// XMP packets: the reader that collects a packet's properties, the mapping of
// what it collected into the two file records, and the writer of packets;
// and the XMP sidecar store, which keeps a file's record in "name.xmp" beside
// it.
//
// A packet is the RDF/XML form of the XMP standard. The reader learns the
// prefix of each namespace it knows from the packet's declarations and takes
// the Dublin Core, XMP basic, XMP Dynamic Media, XMP Rights and qiv
// properties, in attribute or element form, with their rdf:Seq, rdf:Bag and
// rdf:Alt containers. The writer merges the records into an existing packet
// and keeps everything it does not own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/objects.h"
#include "filelib/filebase.h"
#include "filestreams/readxml.h"

namespace qiv {

// Namespaces and their default prefixes.
inline constexpr std::string_view URI_RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view URI_DUBLINCORE = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view URI_XMP = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view URI_XMPDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
inline constexpr std::string_view URI_XMPRIGHTS = "http://ns.adobe.com/xap/1.0/rights/";
inline constexpr std::string_view URI_QIV = "http://ns.qivara.org/qiv/1.0/";
inline constexpr std::string_view URI_XMPMETA = "adobe:ns:meta/";
inline constexpr std::string_view DEFAULT_RDF_PREFIX = "rdf";
inline constexpr std::string_view DEFAULT_DUBLINCORE_PREFIX = "dc";
inline constexpr std::string_view DEFAULT_XMP_PREFIX = "xmp";
inline constexpr std::string_view DEFAULT_XMPDM_PREFIX = "xmpDM";
inline constexpr std::string_view DEFAULT_QIV_PREFIX = "qiv";

// Longest element text read, in characters, and the bytes it takes as UCS-4.
constexpr int XMP_MAX_LENGTH = 4096;
constexpr int XMP_MEMORY_SIZE = 16388;

// The property whose items are being read (currentstate).
constexpr int32_t STATE_DC_INVALID = -1;
constexpr int32_t STATE_DC_TITLE_ENTRY = 1;
constexpr int32_t STATE_DC_CREATOR_ENTRY = 2;
constexpr int32_t STATE_DC_DESCRIPTION_ENTRY = 3;
constexpr int32_t STATE_DC_SUBJECT_ENTRY = 4;
constexpr int32_t STATE_DC_TYPE_ENTRY = 5;
constexpr int32_t STATE_DC_IDENTIFIER_ENTRY = 6;
constexpr int32_t STATE_DC_CONTRIBUTOR_ENTRY = 7;
constexpr int32_t STATE_DC_FORMAT_ENTRY = 8;
constexpr int32_t STATE_DC_RIGHTS_ENTRY = 9;
constexpr int32_t STATE_DC_RELATION_ENTRY = 10;
constexpr int32_t STATE_DC_COVERAGE_ENTRY = 11;
constexpr int32_t STATE_DC_DATE_ENTRY = 12;
constexpr int32_t STATE_DC_PUBLISHER_ENTRY = 13;
constexpr int32_t STATE_DC_SOURCE_ENTRY = 14;
constexpr int32_t STATE_DC_LANGUAGE_ENTRY = 15;
constexpr int32_t STATE_XMP_METADATADATE_ENTRY = 20;
constexpr int32_t STATE_XMP_CREATEDATE_ENTRY = 21;
constexpr int32_t STATE_XMP_MODIFYDATE_ENTRY = 22;
constexpr int32_t STATE_XMPRIGHTS_USAGETERMS_ENTRY = 23;
constexpr int32_t STATE_XMPDM_TRACKNUMBER_ENTRY = 24;
constexpr int32_t STATE_XMPDM_COMPOSER_ENTRY = 25;
constexpr int32_t STATE_XMPDM_ARTIST_ENTRY = 26;
constexpr int32_t STATE_XMPDM_RELEASEDATE_ENTRY = 27;
constexpr int32_t STATE_XMPDM_COPYRIGHT_ENTRY = 28;
constexpr int32_t STATE_XMPDM_ALBUM_ENTRY = 29;
constexpr int32_t STATE_XMPDM_GENRE_ENTRY = 30;
constexpr int32_t STATE_QIV_SOURCE_ENTRY = 50;
constexpr int32_t STATE_QIV_REVISION_ENTRY = 51;
constexpr int32_t STATE_QIV_LICENSETYPE_ENTRY = 52;
constexpr int32_t STATE_QIV_SHORTSUMMARY_ENTRY = 53;
constexpr int32_t STATE_QIV_CRC32_ENTRY = 54;
constexpr int32_t STATE_QIV_COMMENT_ENTRY = 55;
constexpr int32_t STATE_QIV_FFID_ENTRY = 56;

// The RDF container being read (currenttype).
constexpr int32_t TYPE_INVALID = 0;
constexpr int32_t TYPE_SEQ_START = 1;
constexpr int32_t TYPE_ALT_START = 2;
constexpr int32_t TYPE_BAG_START = 3;

// Rows of the writer's property tables.
constexpr int MAX_LANGALT_DC_ELEMENTS = 2;
constexpr int MAX_BAG_DC_ELEMENTS = 5;
constexpr int MAX_SEQ_DC_ELEMENTS = 2;
constexpr int MAX_TEXT_DC_ELEMENTS = 3;
constexpr int MAX_TEXT_QIV_ELEMENTS = 3;

// The wrapper of a new packet.
enum txmpsignature : int32_t {
  sig_xmp_none = 0,       // the RDF element is the document element
  sig_xmp_packet_ro = 1,  // "xpacket" header, x:xmpmeta, padding, read-only trailer
  sig_xmp_packet_rw = 2,  // the same with a writable trailer
  sig_xmp_standard = 3,   // XML declaration and x:xmpmeta, no padding, no trailer
};

// Collects the properties of one packet read from aStream (borrowed) while
// Parse walks it. Callers pass _encode 1 (UCS-4 output) and checksig false,
// so a packet is read as UTF-8. Every warning of its own is BlockCorrupt;
// errors of the XML reader end the walk, and what was collected until then
// stays in the fields.
class TXMPReader : public TXMLReader {
public:
  TXMPReader(TStream *aStream, int32_t _encode, bool checksig);
  ~TXMPReader() override;

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  uint16_t ProcessEndBlock(TBlockHeader &Header) override;

  // The value of the tag's last "xml:lang" attribute (references resolved,
  // trimmed) when it is a language tag; empty when there is none, and after
  // a warning when it is not one.
  std::string getlangvalue();

  // What the packet holds (UTF-8; an empty text is an absent value). Items of
  // a collection carry their language tag, empty when none.
  TDCInfoCollection DCTitleCollection{8, 8};
  TDCInfoCollection DCCreatorCollection{8, 8};
  TDCInfoCollection DCDescriptionCollection{16, 8};
  TDCInfoCollection DCSubjectCollection{16, 8};
  TDCInfoCollection DCTypeCollection{8, 8};
  TDCInfoCollection DCContributorCollection{8, 8};
  TDCInfoCollection DCRightsCollection{8, 8};
  TDCInfoCollection DCRelationCollection{8, 8};
  TDCInfoCollection DCDateCollection{8, 8};
  TDCInfoCollection DCPublisherCollection{8, 8};
  std::string DCIdentifier;
  std::string DCFormat;
  std::string DCCoverage;
  TDCInfoCollection DCLangCollection{8, 8};
  std::string DCSource;
  std::string xmpMetadataDate;
  std::string xmpCreateDate;
  std::string xmpModifyDate;
  std::string xmpDMTrackNumber;
  std::string xmpDMComposer;
  std::string xmpDMReleaseDate;
  std::string xmpDMArtist;
  std::string xmpDMCopyright;
  std::string xmpDMAlbum;
  std::string xmpDMGenre;
  TDCInfoCollection xmpRightsEulaCollection{8, 8};
  std::string qivsource;
  std::string qivrevision;
  std::string qivlicensetype;
  TDCInfoCollection qivShortDescriptionCollection{8, 8};
  uint32_t QivCrc = 0;
  std::string QivComment;
  std::string QivFFID;
  std::u32string databuffer;  // the text of the current block
  // The prefix of the RDF syntax elements: "rdf" until a declaration binds
  // the RDF namespace to another one.
  std::string rdfnamespace{"rdf"};
  // Prefixes learned from the declarations; empty until declared.
  std::string dcnamespace;
  std::string xmpnamespace;
  std::string qivnamespace;
  std::string xmprightsnamespace;
  std::string xmpdmnamespace;
  int32_t currentstate = 0;
  int32_t currenttype = TYPE_INVALID;

private:
  enum class TNamespace { None, DublinCore, Qiv, XmpRights, XmpDM, Xmp };
  // Where an element stands in the packet. Only the rdf:Description
  // children of the packet's rdf:RDF describe the file, as the writer
  // replaces properties there alone: a property's structured value (a
  // nested description, or any other element that is neither a container
  // nor an item) is not the file's, nor is a later rdf:RDF. In a wrapped
  // packet the rdf:RDF is a child of the wrapper.
  enum class TScope : uint8_t { Outside, RDF, Description, Property, Container, Item, Nested };

  // The scope of an element of this name opened in the current one.
  TScope ScopeOf(std::string_view name) const;
  bool IsRDFElement(std::string_view name, std::string_view local) const;

  // Learns the prefixes of the known namespaces declared by the tag; the
  // prefixes they replace are kept in rebound_.
  void LearnNamespaces();
  // Gives back the prefixes that declarations replaced since rebound_ held
  // count of them: a declaration holds within its element only.
  void ForgetNamespaces(std::size_t count);
  // Closes the element whose end tag is being delivered.
  void CloseElement();
  // The known namespace whose learned prefix the name carries.
  TNamespace NamespaceOf(std::string_view name) const;
  // The properties written as attributes of an rdf:Description.
  void ReadAttributeProperties();
  // A property in element form, or an RDF element.
  void ReadElement(std::string_view name);
  void ReadRDFElement(std::string_view local);
  // The item of an rdf:li or rdf:value for the open property.
  void ReadItem(const std::string &text);
  // Stores a property's value; attribute tells the two forms apart (an
  // element's language is that of its tag). False when a warning was raised
  // and answered false.
  bool StoreProperty(TNamespace ns, std::string_view local, const std::string &value, bool attribute);
  bool StoreDublinCore(std::string_view local, const std::string &value, const std::string &lang);
  bool StoreQiv(std::string_view local, const std::string &value, const std::string &lang,
                bool attribute);
  bool StoreDynamicMedia(std::string_view local, const std::string &value, bool attribute);
  bool StoreXmpDate(std::string_view local, const std::string &value);
  // The open property for the local name of an element of namespace ns, or
  // 0 when the name is not one of its properties.
  static int32_t StateOf(TNamespace ns, std::string_view local);
  // The element's leading text, trimmed, as UTF-8.
  std::string ReadText();
  // Adds an item unless the collection is full.
  static void Add(TDCInfoCollection &collection, const std::string &value, std::string_view lang);
  bool Warn(const std::string &related);

  struct TOpenElement {
    TScope scope;
    std::size_t rebound;  // the size of rebound_ before the element's declarations
  };
  std::vector<TOpenElement> open_;  // outermost first
  std::vector<std::pair<std::string *, std::string>> rebound_;
  bool rdfseen_ = false;  // the packet's rdf:RDF has been met
  bool wrapped_ = false;  // the document element is x:xmpmeta (or x:xapmeta)
};

// Which value of a language alternative an item gives, from the value of
// its "xml:lang" attribute as written: 0 the default language (no tag,
// "x-default" in any letter case, or text that is no language tag, which
// counts as no tag), the slot FILE_LANG_INDEX_EN..FILE_MAX_LANG_INDEX of a
// supported language (by the tag's primary language: "de-CH" is German), or
// -1 for another language, which no slot holds. primary receives the
// primary language in lower case (empty for the default language). The
// reader and the writer decide by it alike, so that a save replaces exactly
// the items the reader gave as the values it replaces.
int XMPLanguageSlot(std::string_view tag, std::string &primary);

// Fills the two records (expected empty) from what reader collected:
// language alternatives into a field and its language slots, lists joined
// with ", ", dates and the other single values. Never fails.
void SetXMPMetadata(TXMPReader &reader, tmetadata &metadata, tfileinfo &fileinfo);

// The character encoding of a packet's bytes, from how they start: a
// byte-order mark, or the zero bytes beside the first character (XMP
// packets may be UTF-16 or UTF-32 of either byte order). marklength is the
// length of the byte-order mark, 0 without one.
int32_t XMPPacketEncoding(std::string_view packet, std::size_t &marklength);

// True when the records hold anything that is written as a qiv property.
bool CheckIfMustWriteQiv(const tmetadata &metadata, const tfileinfo &fileinfo);

// Appends a packet for the records to OutXMPStream: a new one, or the packet
// that InXMPStream (nil, or positioned at its start) holds, updated. False
// when the input packet cannot be read or the packet cannot be written.
bool WriteXMPMetadata(TStream *InXMPStream, TStream *OutXMPStream, const tmetadata &metadata,
                      const tfileinfo &fileinfo, txmpsignature signature, bool addnewlines,
                      int32_t totalsize);

// ---- The XMP sidecar store --------------------------------------------------

// Every field read and written up to FILE_CAPABILITIES_SUPPORTED bytes, except
// the usage terms, which are never written.
int xmp_getcapabilities(const std::string &fname, tcapabilities &capabilities);

// The sidecar of fname: beside it, its name with the extension replaced by
// ".xmp" (a name that starts with a dot keeps it whole: ".bashrc" gives
// ".bashrc.xmp"). An existing file of that name in another letter case is
// the sidecar. Empty for a file that is itself a sidecar (extension ".xmp"
// in any case).
std::string XMPSidecarName(const std::string &fname);

int xmp_init();
int xmp_done();
tdhandle xmp_open(const std::string &fname, int fmode);
// Reads the sidecar into the handle's records: 3 when the described file is
// missing, -5 for a sidecar itself or when there is none, -13 when it cannot
// be opened, else 1 with whatever the packet holds.
int xmp_readinfo(tdhandle fdh);
int xmp_getmetadata(tdhandle fdh, tmetadata &metadata);
int xmp_getinfo(tdhandle fdh, tfileinfo &info);
// Merges the handle's records into the sidecar for a write handle whose
// record is not empty, through a temporary file that then replaces it, and
// releases the handle. -14 leaves the sidecar byte for byte as it was, and
// so does -10 for a value that XML cannot carry (XMLRefusalText) or a file
// that already holds one (XMLStoredRefusalText).
int xmp_close(tdhandle fdh);
// xmp_close that also tells, in err, the errno of the system call that made
// the write fail (FileRewrite), or 0, and in why the reason of a -10, or
// the WriteErrorText of a failed write that names the file it rewrote
// (else it is left alone).
int XmpCloseTelling(tdhandle fdh, int &err, std::string_view &why);

// Field setters of a write handle (codes of the base setters).
int xmp_settitle(tdhandle fdh, const std::optional<std::string> &lang,
                 const std::optional<std::string> &title);
int xmp_setcreator(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setsubject(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setsource(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setrights(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setidentifier(tdhandle fdh, const std::optional<std::string> &value);
int xmp_settype(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setdate(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setcontributor(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setpublisher(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setrelation(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setcoverage(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                       const std::optional<std::string> &description);
int xmp_setversion(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setorigin(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setshortdescription(tdhandle fdh, const std::optional<std::string> &lang,
                            const std::optional<std::string> &shortdesc);
int xmp_setlicensetype(tdhandle fdh, int licensetype);
int xmp_setusageterms(tdhandle fdh, const std::optional<std::string> &lang,
                      const std::optional<std::string> &usageterms);
int xmp_setformat(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setffid(tdhandle fdh, const std::optional<std::string> &value);
int xmp_setlanguage(tdhandle fdh, const std::optional<std::string> &value);

}  // namespace qiv
