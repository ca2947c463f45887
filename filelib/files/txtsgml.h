// SGML documents and HTML pages: the document type, the title and the META
// elements, read through the SGML reader.
#pragma once

#include <cstdint>
#include <string>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filestreams/readsgml.h"

namespace qiv {

namespace txtsgml {

// Kinds of document.
constexpr int32_t SGML_UNKNOWN = 0;
constexpr int32_t SGML_HTML = 1;
constexpr int32_t SGML_DOCBOOK = 2;

// The reader of the driver: it notes the kind of document from its
// document-type declaration or its HTML element, and collects the title, the
// language and the values of the META elements while the document is walked.
// The walk ends with the BODY start tag (whose language still counts): what
// follows it, markup that looks like a META element or a fault alike, is not
// read.
class TMySGMLRead : public TSGMLReader {
public:
  // Reads aStream (borrowed) with its signature tested, decoding to UCS-4.
  explicit TMySGMLRead(TStream *aStream);

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  // The reader's test, and also a page whose first tag is an HTML element
  // with attributes ("<html lang=en>"), which the bare "<HTML>" of the
  // reader's test does not cover; such a page is taken like the bare one,
  // with the same warning for its missing declaration.
  bool IdentifyStream() override;

  // Called after IdentifyStream, before Parse: a document without a byte
  // order mark that declares its character set in its first 1024 bytes
  // ("charset=" of a META element) is decoded in that set when the driver
  // knows it, instead of byte by byte.
  void UseDeclaredCharset();

  std::string FileExtensions;
  std::string CommentStr;
  std::string Mime;
  std::string FFID;
  int32_t Compression = 0;  // 1 once a document-type declaration was read
  TDCInfoCollection TitleCollection{16, 16};
  TDCInfoCollection DescriptionCollection{16, 16};
  TDCInfoCollection KeywordsCollection{16, 16};
  std::string Date;
  std::string Language;
  std::string CreateDate;
  std::string ModifyDate;
  std::string Identifier;
  std::string Source;
  std::string Relation;
  std::string Classification;
  std::string Coverage;
  std::string Origin;
  std::string Publisher;
  std::string Contributor;
  std::string Revision;
  std::string Creator;
  int32_t FileType = SGML_UNKNOWN;

private:
  void SetHTML(std::string_view description);
  void ProcessDocType(const TBlockHeader &Header);
  void ProcessHTMLChunk(const TBlockHeader &Header);
  // The META element's NAME, then its CONTENT value with references resolved
  // and the primary subtag of its LANG attribute.
  void ProcessMeta(const TBlockHeader &Header);
  // The element's content, at most 8192 bytes of decoded text, as code points.
  std::u32string ReadContent(const TBlockHeader &Header, std::size_t maxchars);
};

}  // namespace txtsgml

int sgml_init();
int sgml_done();
tdhandle sgml_open(const std::string &fname, int fmode);
int sgml_close(tdhandle fdh);
int sgml_getinfo(tdhandle fdh, tfileinfo &info);
int sgml_getmetadata(tdhandle fdh, tmetadata &metadata);
// The SGML reader's signature test decides. A full read walks the document
// and fills the records from what the reader collected; keywords beyond
// DRIVER_MAX_TEXT bytes are cut.
int sgml_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format: every
// encoding the reader knows writes "<" as a byte 0x3C, so markup shows in the
// bytes the reader's own test looks at.
bool sgml_signature(const tfilehead &head);

}  // namespace qiv
