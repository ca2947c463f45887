/*
 * Tests the node reader by parsing text from a memory stream into a document, then checking the
 * tree, the reader's ErrorCode and Truncated flag, and the bytes the XML serializer writes back.
 * TParsed owns the stream and the reader, so a document lives only as long as its TParsed.
 * Serialize and RoundTrip turn a tree or a text into written bytes, and Names lists a node's
 * children. The cases cover trimming and reference resolution, attributes, output forms,
 * processing instructions, document types, refused names, malformed input, the reader's block
 * limits and very deep nesting.
 */
#include "pasdom/xmlnodereader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/objects.h"
#include "pasdom/xmlserializer.h"

namespace qiv {
namespace {

// The declaration the serializer writes when "xml-declaration" is set, with spaces before "?>" and
// a CR LF after it; tests compare against it, not against a declaration from the parsed text.
constexpr std::string_view DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

// A node reader over its own copy of the text.
struct TParsed {
  // Parses at construction, so a test reads ErrorCode and the tree straight after; form is the
  // reader's output encoding and checksig goes to the reader unchanged.
  explicit TParsed(std::string_view text, int32_t form = ENCODING_UTF32, bool checksig = false)
      : stream(0, 0)
  {
    // The stream is rewound to its start after the write, before the reader is made over it.
    stream.Write(text.data(), text.size());
    stream.Seek(0);
    reader = std::make_unique<TXMLNodeReader>(&stream, form, checksig);
    reader->Parse();
  }
  // Valid only while this TParsed lives: the document is held by the reader's RootNode.
  TXMLDocument &doc() { return *reader->GetRootNode(); }

  // Declared before reader, so it is destroyed after the reader, which holds a pointer to it.
  TMemoryStream stream;
  std::unique_ptr<TXMLNodeReader> reader;
};

// Writes the children of node with a fresh serializer and returns the bytes; the declaration is
// off unless asked for, so most expectations hold only the tree's markup.
std::string Serialize(TDOMNode *node, bool declaration = false)
{
  TXMLLSSerializer serializer;
  serializer.domConfig.setParameter("xml-declaration", declaration);
  TMemoryStream stream(0, 0);
  // A failed write is recorded as a test failure, but the bytes written up to that point are still
  // returned.
  EXPECT_TRUE(serializer.write(node, &stream));
  std::string bytes(static_cast<std::size_t>(stream.StreamSize), '\0');
  stream.Seek(0);
  stream.Read(bytes.data(), bytes.size());
  return bytes;
}

// The text read and written again.
std::string RoundTrip(std::string_view text)
{
  TParsed parsed(text);
  // The input text goes into the failure message, so a failing case names its input.
  EXPECT_EQ(parsed.reader->ErrorCode, ok) << text;
  return Serialize(&parsed.doc());
}

// nodeName of each direct child, in order; text and comment nodes show as "#text" and "#comment".
std::vector<std::string> Names(const TDOMNode *node)
{
  std::vector<std::string> names;
  for (const TDOMNode *child : node->childNodes)
    names.push_back(child->nodeName);
  return names;
}

TEST(XMLNodeReader, ReadAndWrite)
{
  // The single-quoted attribute comes back in double quotes, after the serializer's declaration.
  TParsed parsed("<a x='1'><b>t</b></a>");
  EXPECT_EQ(parsed.reader->ErrorCode, ok);
  EXPECT_EQ(Serialize(&parsed.doc(), true), std::string(DECLARATION) + "<a x=\"1\"><b>t</b></a>");
}

TEST(XMLNodeReader, Tree)
{
  // Processing instructions and a comment around the root element; the comment's "<" and "&" are
  // kept as written.
  TParsed parsed(
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<!-- a < comment & -->\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
      "  <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "    <rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
      "      <dc:format>  image/jpeg  </dc:format>\n"
      "      <dc:title/>\n"
      "    </rdf:Description>\n"
      "  </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end='w'?>");
  ASSERT_EQ(parsed.reader->ErrorCode, ok);
  TXMLDocument &doc = parsed.doc();
  // Whitespace-only text between top-level nodes adds no node, so the document has exactly these
  // four children.
  EXPECT_EQ(Names(&doc), (std::vector<std::string>{"xpacket", "#comment", "x:xmpmeta", "xpacket"}));
  // The target becomes the node name, and the rest after the separating space becomes the value.
  EXPECT_EQ(doc.childNodes.item(0)->nodeValue, "begin='' id='W5M0MpCehiHzreSzNTczkc9d'");
  EXPECT_EQ(doc.childNodes.item(1)->nodeValue, " a < comment & ");
  std::unique_ptr<TXPathResult> desc =
      doc.evaluate("/x:xmpmeta/rdf:RDF/rdf:Description", &doc, nullptr, ORDERED_NODE_ITERATOR_TYPE, nullptr);
  // The text holds one such element, so exactly one node is expected.
  ASSERT_EQ(desc->ResultList.size(), 1u);
  TDOMNode *d = desc->ResultList[0];
  // An empty attribute value is kept as an empty string.
  EXPECT_EQ(d->getAttribute("rdf:about"), "");
  // The namespace declared by an attribute of the parent element is found from the child.
  EXPECT_EQ(d->lookupNameSpaceURI("rdf"), "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
  EXPECT_EQ(Names(d), (std::vector<std::string>{"dc:format", "dc:title"}));
  // The text "  image/jpeg  " is trimmed on both sides before it becomes the text node.
  EXPECT_EQ(d->childNodes.item(0)->childNodes.item(0)->nodeValue, "image/jpeg");
  // An empty-element tag gets no text node.
  EXPECT_EQ(d->childNodes.item(1)->childNodes.length(), 0u);
  // After the last end tag the current node is back at the document itself.
  EXPECT_EQ(parsed.reader->CurrentNode, &doc);
}

TEST(XMLNodeReader, TextOfElements)
{
  struct Case {
    const char *xml;
    const char *written;
  };
  const Case cases[] = {
      {"<a>t<b/>u</a>", "<a><b></b></a>"},  // "t" is kept, but beside a child it is not written
      {"<a>  x  </a>", "<a>x</a>"},
      {"<a> \n\t </a>", "<a></a>"},
      {"<a/>", "<a></a>"},
      {"<a><![CDATA[x<y&z]]></a>", "<a>x&lt;y&amp;z</a>"},
      {"<a>&lt;&amp;&gt;&quot;&apos;</a>", "<a>&lt;&amp;&gt;\"'</a>"},
      // References are resolved once.
      {"<a>&#233;&#xE9;&amp;#233;&amp;lt;</a>", "<a>\xC3\xA9\xC3\xA9&amp;#233;&amp;lt;</a>"},
      {"<a>&#x10FFFF;&#65;</a>", "<a>\xF4\x8F\xBF\xBF" "A</a>"},
      // An invalid character reference drops itself only.
      {"<a>v&#0;w&#xD800;x&#xZZ;y&#;z&#x110000;.&#X41;!</a>", "<a>vwxyz.!</a>"},
      // Not references: kept as text.
      {"<a>&nbsp; & &#65 x</a>", "<a>&amp;nbsp; &amp; &amp;#65 x</a>"},
      {"<a>&#13;x&#13;y&#x85;z&#13;</a>", "<a>x&#13;y&#133;z</a>"},
      {"<a>caf\xC3\xA9</a>", "<a>caf\xC3\xA9</a>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(RoundTrip(c.xml), c.written);
  }
  // The first case, read directly: the tree holds "t" before b, while "u" after the child is
  // dropped; the serializer writes text only when it is an element's only child, so "t" is left
  // out.
  TParsed parsed("<a>t<b/>u</a>");
  const TDOMNode *a = parsed.doc().childNodes.item(0);
  EXPECT_EQ(Names(a), (std::vector<std::string>{"#text", "b"}));
  EXPECT_EQ(a->childNodes.item(0)->nodeValue, "t");
}

TEST(XMLNodeReader, Attributes)
{
  // Attribute values are resolved once: "&amp;amp;" becomes "&amp;" in the tree and is written as
  // "&amp;amp;" again.
  TParsed parsed("<e a='1' b=\"x &lt;&#233;&quot; y\" c='it&apos;s' d='&amp;amp;' xml:lang='en'/>");
  ASSERT_EQ(parsed.reader->ErrorCode, ok);
  const TDOMNode *e = parsed.doc().childNodes.item(0);
  EXPECT_EQ(e->getAttribute("a"), "1");
  // The character reference reaches the tree as its UTF-8 bytes, and the quote reference as a
  // plain quote.
  EXPECT_EQ(e->getAttribute("b"), "x <\xC3\xA9\" y");
  EXPECT_EQ(e->getAttribute("c"), "it's");
  EXPECT_EQ(e->getAttribute("d"), "&amp;");
  EXPECT_EQ(e->getAttribute("xml:lang"), "en");
  // Written values are escaped again: the double quote and "<" come back as references, while the
  // apostrophe stays plain inside double quotes.
  EXPECT_EQ(Serialize(&parsed.doc()),
            "<e a=\"1\" b=\"x &lt;\xC3\xA9&quot; y\" c=\"it's\" d=\"&amp;amp;\" xml:lang=\"en\"></e>");
  // Reading the written text and writing it again gives the same bytes.
  EXPECT_EQ(RoundTrip(Serialize(&parsed.doc())), Serialize(&parsed.doc()));
  // Values are taken as the reader delivers them, without their quotes, and
  // trimmed once resolved; names are trimmed too.
  TParsed edges("<e a = 'x' q='\"y' r=\"'z'\" s='&#32;&#9;v&#x20;' t=' w '/>");
  ASSERT_EQ(edges.reader->ErrorCode, ok);
  const TDOMNode *f = edges.doc().childNodes.item(0);
  EXPECT_EQ(f->getAttribute("a"), "x");
  // A double quote inside single quotes stays in the value, without the surrounding quotes.
  EXPECT_EQ(f->getAttribute("q"), "\"y");
  EXPECT_EQ(f->getAttribute("r"), "'z'");
  // The references resolve to a space and a tab before "v" and a space after it, which the trim
  // after resolving removes.
  EXPECT_EQ(f->getAttribute("s"), "v");
  EXPECT_EQ(f->getAttribute("t"), "w");
  EXPECT_EQ(RoundTrip(Serialize(&edges.doc())), Serialize(&edges.doc()));
  // A default namespace declaration sets the element's namespace.
  TParsed ns("<e xmlns='urn:d'><f/></e>");
  // The xmlns attribute with no prefix gives the element its namespace URI, and the child finds it
  // under the empty prefix.
  EXPECT_EQ(ns.doc().childNodes.item(0)->namespaceURI(), "urn:d");
  EXPECT_EQ(ns.doc().childNodes.item(0)->childNodes.item(0)->lookupNameSpaceURI(""), "urn:d");
}

TEST(XMLNodeReader, LatinOutputForm)
{
  // The reader's output form is ISO-8859-1 here, yet the attribute value, the resolved reference
  // and the text all reach the tree as UTF-8.
  TParsed parsed("<a v='caf\xC3\xA9'>&#233;t\xC3\xA9</a>", ENCODING_ISO_8859_1);
  ASSERT_EQ(parsed.reader->ErrorCode, ok);
  EXPECT_EQ(Serialize(&parsed.doc()), "<a v=\"caf\xC3\xA9\">\xC3\xA9t\xC3\xA9</a>");
}

TEST(XMLNodeReader, NamesOutsideASCII)
{
  // Element and attribute names made of multi-byte UTF-8 sequences are kept and written byte for
  // byte.
  TParsed parsed("<caf\xC3\xA9 l\xC3\xA0='1'/>");
  ASSERT_EQ(parsed.reader->ErrorCode, ok);
  EXPECT_EQ(parsed.doc().childNodes.item(0)->nodeName, "caf\xC3\xA9");
  EXPECT_EQ(Serialize(&parsed.doc()), "<caf\xC3\xA9 l\xC3\xA0=\"1\"></caf\xC3\xA9>");
}

TEST(XMLNodeReader, ProcessingInstructionsAndDeclarations)
{
  // The "xml" declaration becomes a processing instruction named "xml", and the DOCTYPE becomes a
  // document-type node, which the serializer does not write.
  TParsed parsed("<?xml version='1.0'?><!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">"
                 "<html><?php echo '&amp;<b>'; ?></html>");
  ASSERT_EQ(parsed.reader->ErrorCode, ok);
  TXMLDocument &doc = parsed.doc();
  // The document's own declaration gives way to the serializer's.
  EXPECT_EQ(Serialize(&doc, true), std::string(DECLARATION) + "<html><?php echo '&amp;<b>';?></html>");
  // Without its own declaration, the serializer writes the kept "xml" instruction; PI data is
  // trimmed on writing, so the space before "?>" is gone.
  EXPECT_EQ(Serialize(&doc, false), "<?xml version='1.0'?><html><?php echo '&amp;<b>';?></html>");
  // A document in another encoding is written in UTF-8, and says so.
  TParsed latin("<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9</a>", ENCODING_UTF32, true);
  ASSERT_EQ(latin.reader->ErrorCode, ok);
  const std::string written = Serialize(&latin.doc(), false);
  EXPECT_EQ(written, "<?xml version='1.0' encoding='UTF-8'?><a>caf\xC3\xA9</a>");
  // The rewritten text reads back and writes unchanged, so its declaration now matches its bytes.
  EXPECT_EQ(RoundTrip(written), written);
  // In the tree the instruction's data keeps its trailing space; only the serializer trims it.
  std::unique_ptr<TXPathResult> pi =
      doc.evaluate("html/processing_instruction()", &doc, nullptr, ORDERED_NODE_ITERATOR_TYPE, nullptr);
  ASSERT_EQ(pi->ResultList.size(), 1u);
  EXPECT_EQ(pi->ResultList[0]->nodeValue, "echo '&amp;<b>'; ");
}

// The document keeps its type node to itself; a member pointer of a derived
// class reaches it.
struct TDocTypeProbe : TXMLDocument {
  // FDocType is named through the derived class, and the member pointer is applied to a plain
  // TXMLDocument.
  static TDOMDocumentType *Of(TXMLDocument &doc) { return (doc.*(&TDocTypeProbe::FDocType)).get(); }
};

TEST(XMLNodeReader, DocumentType)
{
  TParsed parsed("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\"><svg/>");
  ASSERT_EQ(parsed.reader->ErrorCode, ok);
  // The document-type node is not among the document's children.
  EXPECT_EQ(Names(&parsed.doc()), std::vector<std::string>{"svg"});
  TDOMDocumentType *type = TDocTypeProbe::Of(parsed.doc());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->name, "svg");
  // The public identifier is taken without its quotes; the system identifier is not checked here.
  EXPECT_EQ(type->publicID, "-//W3C//DTD SVG 1.1//EN");
}

// Names the XML document refuses raise its exception out of Parse; the
// reader and its tree are released cleanly afterwards.
TEST(XMLNodeReader, RefusedNames)
{
  // Each text holds a refused name: an element name with two colons, or a PI target starting with
  // a digit.
  for (const char *xml : {"<a><b:c:d/></a>", "<a:b:c>x</a:b:c>", "<?1pi x?><a/>"}) {
    SCOPED_TRACE(xml);
    uint16_t code = 0;
    try {
      // The EDOMException leaves the TParsed constructor, so its stream and any reader already
      // made are destroyed before the catch runs.
      TParsed parsed(xml);
    } catch (const EDOMException &e) {
      code = e.code;
    }
    // code stays 0 when nothing is thrown, so a missing exception also fails.
    EXPECT_EQ(code, INVALID_CHARACTER_ERR);
  }
}

// Malformed documents end with an error, never with a broken tree.
TEST(XMLNodeReader, MalformedDocuments)
{
  // An unclosed element, extra end tags, an end tag first, an unquoted value and an unclosed CDATA
  // section.
  for (const char *xml : {"<a>text", "<a></a></b></c>", "</x><a/>", "<a x=1/>", "<a><![CDATA[x"}) {
    SCOPED_TRACE(xml);
    TParsed parsed(xml);
    EXPECT_NE(parsed.reader->ErrorCode, ok);
    // The partial tree must still be written without a failed write; its bytes are not compared.
    Serialize(&parsed.doc());
  }
}

// A listener of the builder's errors, as a writer that must read a document
// whole would be.
class TRecordingReader : public TXMLNodeReader {
public:
  using TXMLNodeReader::TXMLNodeReader;
  // Records each code before the base class decides, so the test can see the Unsupported that
  // Parse raises at its end.
  bool handleError(const TErrorInfo &ErrorInfo) override
  {
    codes.push_back(ErrorInfo.code);
    return TXMLNodeReader::handleError(ErrorInfo);
  }
  std::vector<int32_t> codes;
};

// Names and attributes reach the tree whole, beyond the limits of the
// reader's blocks (14 attributes, 255 bytes, 64-character names, 2048
// characters of markup, ISO-8859-1 names), and are written back unchanged.
TEST(XMLNodeReader, NamesAndAttributesAreTakenWhole)
{
  // Forty attributes, beyond the 14 that the reader's blocks hold.
  std::string forty = "<a";
  for (int i = 0; i < 40; ++i)
    forty += " a" + std::to_string(i) + "=\"value number " + std::to_string(i) + "\"";
  forty += "></a>";
  // 100 characters, beyond the reader's 64-character names.
  const std::string name(100, 'n');
  const char *cases[] = {
      forty.c_str(),
      "<a v=\"0123456789abcdef x &lt; y &gt; z &amp; &quot;q&quot; 0123456789abcdef 0123456789abcdef "
      "0123456789abcdef 0123456789abcdef 0123456789abcdef 0123456789abcdef 0123456789abcdef 0123456789abcdef "
      "0123456789abcdef 0123456789abcdef 0123456789abcdef 0123456789abcdef 0123456789abcdef\"></a>",
      "<\xC5\x81\xC3\xB3" "d\xC5\xBA \xC5\x82=\"1\"><p:\xE6\x97\xA5\xE6\x9C\xAC>x</p:\xE6\x97\xA5\xE6\x9C\xAC></\xC5\x81\xC3\xB3" "d\xC5\xBA>",
      "<?\xC5\x81pi data?><r></r>",
  };
  std::vector<std::string> docs(std::begin(cases), std::end(cases));
  // A 100-character element name and attribute name with a 3000-character value, beyond the
  // reader's 2048 characters of markup.
  docs.push_back("<r><" + name + " " + name + "=\"" + std::string(3000, 'v') + "\">t</" + name + "></r>");
  for (const std::string &xml : docs) {
    SCOPED_TRACE(xml.substr(0, 60));
    TParsed parsed(xml);
    EXPECT_EQ(parsed.reader->ErrorCode, ok);
    // Long names and attributes never set Truncated; only text, comments and processing
    // instructions can.
    EXPECT_FALSE(parsed.reader->Truncated);
    // Each input uses double quotes and explicit end tags, as the serializer writes them, so the
    // bytes match exactly.
    EXPECT_EQ(Serialize(&parsed.doc()), xml);
  }
  TParsed parsed(forty);
  EXPECT_EQ(parsed.doc().childNodes.item(0)->attributes.getLength(), 40u);
}

TEST(XMLNodeReader, LimitsOfTheReaderAreReported)
{
  // One character more than XML_MAX_CHARS of element text.
  const std::string longtext = "<a>" + std::string(XML_MAX_CHARS + 1, 'x') + "</a>";
  // A comment of 70000 characters, more than XML_MAX_CHARS.
  const std::string longcomment = "<!--" + std::string(70000, 'x') + "--><a/>";
  for (const std::string &xml : {longtext, longcomment}) {
    SCOPED_TRACE(xml.substr(0, 40));
    TMemoryStream stream(0, 0);
    stream.Write(xml.data(), xml.size());
    stream.Seek(0);
    // Built directly rather than through TParsed, so that its recorded codes can be read.
    TRecordingReader reader(&stream, ENCODING_UTF32, false);
    reader.Parse();
    // The cut is reported only at the end: Truncated is set, and Unsupported is both ErrorCode and
    // the last code handled.
    EXPECT_TRUE(reader.Truncated);
    EXPECT_EQ(reader.ErrorCode, Unsupported);
    ASSERT_FALSE(reader.codes.empty());
    EXPECT_EQ(reader.codes.back(), Unsupported);
  }
  // Within the limits: 14 attributes and a text of XML_MAX_CHARS characters.
  std::string fourteen = "<a";
  for (int i = 0; i < 14; ++i)
    fourteen += " a" + std::to_string(i) + "='v'";
  // Exactly XML_MAX_CHARS characters, so the limit itself is kept.
  fourteen += ">" + std::string(XML_MAX_CHARS, 'x') + "</a>";
  TParsed parsed(fourteen);
  EXPECT_EQ(parsed.reader->ErrorCode, ok);
  EXPECT_EQ(parsed.doc().childNodes.item(0)->attributes.getLength(), 14u);
  // Text at the limit is kept whole in one text node.
  EXPECT_EQ(parsed.doc().childNodes.item(0)->childNodes.item(0)->nodeValue.size(), XML_MAX_CHARS);
}

// Read, write, read again: the second tree writes the same bytes.
TEST(XMLNodeReader, SecondReadWritesTheSameBytes)
{
  for (const char *xml : {
           "<a x='1' y='&lt;&quot;&apos;'><b>t &amp; u</b><c/><!-- c --><?p d?></a>",
           "<r>&#13;&#10;a&#x2028;b&#x85;&#9;</r>",
           "<?xml version='1.0' encoding='UTF-8'?><r><s>\xE2\x82\xAC</s></r>",
           "<a>x<b>y</b>z</a><a/>",
       }) {
    SCOPED_TRACE(xml);
    // The first pass may change the text (quotes, references, dropped text); the second must give
    // back exactly what it read.
    std::string once = RoundTrip(xml);
    EXPECT_EQ(RoundTrip(once), once);
  }
}

TEST(XMLNodeReader, DeepDocument)
{
  // 50000 levels of nesting, with text only in the innermost element.
  constexpr int depth = 50000;
  std::string xml;
  for (int i = 0; i < depth; ++i)
    xml += "<e>";
  xml += "x";
  for (int i = 0; i < depth; ++i)
    xml += "</e>";
  // With text only in the innermost element, every level is written back as it was read.
  EXPECT_EQ(RoundTrip(xml), xml);
}

}  // namespace
}  // namespace qiv
