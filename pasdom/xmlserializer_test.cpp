/*
 * Tests the XML serializer on trees built directly through the DOM: which kinds of node are
 * written, escaping, line ends, declarations, pretty printing, long attribute lists and deep
 * trees. It also checks how a refused node stops the walk while the output written before it
 * stays. Serialize with a given serializer returns write's result together with the bytes written;
 * the bool overload turns the declaration off unless asked for and expects success. SerializeError
 * returns the code of an ELSException, or 0.
 */
#include "pasdom/xmlserializer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/objects.h"

namespace qiv {
namespace {

// The declaration the block writer emits, with a space before "?>" and a CR LF after it.
constexpr std::string_view DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

struct TOutput {
  bool result;
  std::string bytes;
};

// Keeps write's result apart from the bytes, since a failed write still leaves its partial output
// in the stream.
TOutput Serialize(TDOMNode *node, TXMLLSSerializer &serializer)
{
  TMemoryStream stream(0, 0);
  bool result = serializer.write(node, &stream);
  std::string bytes(static_cast<std::size_t>(stream.StreamSize), '\0');
  stream.Seek(0);
  stream.Read(bytes.data(), bytes.size());
  return {result, bytes};
}

// Without the declaration unless asked for.
std::string Serialize(TDOMNode *node, bool declaration = false)
{
  TXMLLSSerializer serializer;
  // The constructor registers "xml-declaration=true", so it is set explicitly here.
  serializer.domConfig.setParameter("xml-declaration", declaration);
  TOutput out = Serialize(node, serializer);
  EXPECT_TRUE(out.result);
  return out.bytes;
}

// 0 when no ELSException is raised; any other exception passes through.
uint16_t SerializeError(TDOMNode *node)
{
  try {
    Serialize(node);
  } catch (const ELSException &e) {
    return e.code;
  }
  return 0;
}

// Empty text adds no text node, so such an element has no children.
TDOMNode *AddElement(TDOMDocument &doc, TDOMNode *parent, std::string_view name, std::string_view text = {})
{
  TDOMNode *element = parent->appendChild(doc.createElement(name));
  if (!text.empty())
    element->appendChild(doc.createTextNode(text));
  return element;
}

TEST(XMLSerializer, Parameters)
{
  TXMLLSSerializer serializer;
  // newLine is set to CR LF, though the XML serializer does not use it.
  EXPECT_EQ(serializer.newLine, "\r\n");
  EXPECT_FALSE(serializer.domConfig.getParameter("format-pretty-print"));
  EXPECT_TRUE(serializer.domConfig.getParameter("xml-declaration"));
  EXPECT_TRUE(serializer.domConfig.parameterNames().contains("format-pretty-print=false"));
}

TEST(XMLSerializer, DefaultOutput)
{
  TXMLDocument doc;
  TDOMNode *a = AddElement(doc, &doc, "a");
  a->setAttribute("x", "1");
  AddElement(doc, a, "b", "t");
  TXMLLSSerializer serializer;
  TOutput out = Serialize(&doc, serializer);
  EXPECT_TRUE(out.result);
  EXPECT_EQ(out.bytes, std::string(DECLARATION) + "<a x=\"1\"><b>t</b></a>");
}

TEST(XMLSerializer, WhatIsWritten)
{
  TXMLDocument doc;
  // Data with spaces around it is written trimmed, after a single space.
  doc.appendChild(doc.createProcessingInstruction("xpacket", " begin=\"\" "));
  doc.appendChild(doc.createComment("not written"));
  // Comments and the document type are not written, at the top level or inside elements.
  doc.appendChild(doc.insertDocumentType("<!DOCTYPE a>"));
  TDOMNode *a = AddElement(doc, &doc, "a");
  AddElement(doc, a, "empty");
  // mixed holds a text and an element, so only its child elements are written and the text is
  // lost.
  TDOMNode *mixed = AddElement(doc, a, "mixed", "lost beside a child");
  AddElement(doc, mixed, "c", "kept");
  mixed->appendChild(doc.createComment("c"));
  // A single empty text child: the element is written with nothing between its tags.
  AddElement(doc, a, "blank")->appendChild(doc.createTextNode(""));
  TDOMNode *commented = AddElement(doc, a, "commented");
  commented->appendChild(doc.createComment("c"));
  a->appendChild(doc.createProcessingInstruction("pi", "x?"));
  EXPECT_EQ(Serialize(&doc),
            "<?xpacket begin=\"\"?><a><empty></empty><mixed><c>kept</c></mixed><blank></blank>"
            "<commented></commented><?pi x?" "?></a>");
  // Only the children of the node passed are written.
  EXPECT_EQ(Serialize(mixed), "<c>kept</c>");
  // An element with no children: nothing is written, and without the declaration the output is
  // empty.
  EXPECT_EQ(Serialize(doc.createElement("lonely")), "");
}

TEST(XMLSerializer, Escaping)
{
  TXMLDocument doc;
  // Text escapes "<", "&" and ">" but leaves quotes; attribute values also escape the double
  // quote.
  TDOMNode *a = AddElement(doc, &doc, "a", "x<y&z>\"'");
  a->setAttribute("v", "say \"hi\" & <go>");
  EXPECT_EQ(Serialize(&doc), "<a v=\"say &quot;hi&quot; &amp; &lt;go&gt;\">x&lt;y&amp;z&gt;\"'</a>");
}

// What XML cannot read back stops the walk where it stands, in text, in an
// attribute or in a processing instruction, which goes out unescaped.
TEST(XMLSerializer, WhatXMLCannotCarryStopsTheWalk)
{
  // Each case puts, inside b, something the writer refuses or that XML could not read back.
  struct Case {
    const char *what;
    std::function<void(TXMLDocument &, TDOMNode *)> add;
  } const cases[] = {
      {"text", [](TXMLDocument &doc, TDOMNode *b) { b->appendChild(doc.createTextNode("a\vb")); }},
      {"attribute", [](TXMLDocument &, TDOMNode *b) { b->setAttribute("v", "\xEF\xBF\xBE"); }},
      {"instruction with a control character",
       [](TXMLDocument &doc, TDOMNode *b) { b->appendChild(doc.createProcessingInstruction("pi", "\x01")); }},
      {"instruction with its end inside",
       [](TXMLDocument &doc, TDOMNode *b) { b->appendChild(doc.createProcessingInstruction("pi", "a?>b")); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TXMLDocument doc;
    TDOMNode *root = AddElement(doc, &doc, "root");
    AddElement(doc, root, "a", "t");
    TDOMNode *b = AddElement(doc, root, "b");
    c.add(doc, b);
    AddElement(doc, root, "after");
    TXMLLSSerializer serializer;
    serializer.domConfig.setParameter("xml-declaration", false);
    TOutput out = Serialize(&doc, serializer);
    // write returns false and keeps what came before b; nothing after it, "after" included, is
    // written.
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.bytes.find("after"), std::string::npos) << out.bytes;
    EXPECT_TRUE(out.bytes.starts_with("<root><a>t</a>")) << out.bytes;
  }
}

// Characters that a reader would read back as line feeds go out as references.
TEST(XMLSerializer, LineEndsInText)
{
  TXMLDocument doc;
  // CR, NEL and LINE SEPARATOR go out as decimal references, while the line feed is written as it
  // is.
  AddElement(doc, &doc, "a", "1\r2\n3\xC2\x85" "4\xE2\x80\xA8" "5\r");
  EXPECT_EQ(Serialize(&doc), "<a>1&#13;2\n3&#133;4&#8232;5&#13;</a>");
}

// Names are held in UTF-8, within ISO-8859-1 or beyond it; an 8-bit name is
// no UTF-8 and is refused.
TEST(XMLSerializer, NamesAreHeldAndWrittenInUTF8)
{
  TXMLDocument doc;
  // Names, attribute values and text given as UTF-8 are written byte for byte.
  TDOMNode *element = AddElement(doc, &doc, "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9");
  element->setAttribute("l\xC3\xA0", "\xC3\xA0");
  AddElement(doc, element, "\xC5\x81\xC3\xB3" "d\xC5\xBA");
  doc.appendChild(doc.createProcessingInstruction("\xC3\xA9pi", "d"));
  EXPECT_EQ(Serialize(&doc), "<caf\xC3\xA9 l\xC3\xA0=\"\xC3\xA0\"><\xC5\x81\xC3\xB3" "d\xC5\xBA></\xC5\x81\xC3\xB3" "d\xC5\xBA></caf\xC3\xA9>"
                            "<?\xC3\xA9pi d?>");
  for (const char *name : {"caf\xE9", "a\xC3", "\xE2\x82\xAC"}) {  // 8-bit, cut, no letter
    SCOPED_TRACE(name);
    uint16_t code = 0;
    try {
      // Each name is refused when it is created, so serialization is never reached.
      doc.createElement(name);
    } catch (const EDOMException &e) {
      code = e.code;
    }
    EXPECT_EQ(code, INVALID_CHARACTER_ERR);
  }
}

// Processing instructions hold no references: their other line ends become
// the line feeds a reader would make of them.
TEST(XMLSerializer, LineEndsInProcessingInstructions)
{
  TXMLDocument doc;
  // CR, NEL and LINE SEPARATOR become line feeds; the final line feed is removed by the trim.
  doc.appendChild(doc.createProcessingInstruction("p", "1\r2\xC2\x85" "3\xE2\x80\xA8" "4\n"));
  EXPECT_EQ(Serialize(&doc), "<?p 1\n2\n3\n4?>");
}

// The writer's declaration takes the place of the document's own.
TEST(XMLSerializer, DeclarationInTheTree)
{
  TXMLDocument doc;
  doc.appendChild(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
  AddElement(doc, &doc, "a");
  EXPECT_EQ(Serialize(&doc, true), std::string(DECLARATION) + "<a></a>");
  // With the serializer's declaration off, the tree's own "xml" instruction is written instead.
  EXPECT_EQ(Serialize(&doc, false), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a></a>");
}

// The text is written in UTF-8, so a declaration kept from a document in
// another encoding is made to say so.
TEST(XMLSerializer, DeclaredEncoding)
{
  struct Case {
    const char *data;
    const char *written;
  };
  // Only a quoted encoding value other than UTF-8, in any letter case, is replaced, with spaces
  // allowed around "="; a missing "=", an unquoted value or an unclosed quote leaves the data as
  // it is.
  const Case cases[] = {
      {"version=\"1.0\" encoding=\"ISO-8859-1\"", "version=\"1.0\" encoding=\"UTF-8\""},
      {"version='1.0' encoding = 'UTF-16' standalone='yes'", "version='1.0' encoding = 'UTF-8' standalone='yes'"},
      {"version=\"1.0\" encoding=\"utf-8\"", "version=\"1.0\" encoding=\"utf-8\""},
      {"version=\"1.0\"", "version=\"1.0\""},
      {"encoding", "encoding"},
      {"encoding=UTF-16", "encoding=UTF-16"},
      {"encoding='UTF-16", "encoding='UTF-16"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data);
    TXMLDocument doc;
    doc.appendChild(doc.createProcessingInstruction("xml", c.data));
    // Only the instruction named "xml" is rewritten; the same text under another target stays.
    doc.appendChild(doc.createProcessingInstruction("other", "encoding='UTF-16'"));
    EXPECT_EQ(Serialize(&doc), "<?xml " + std::string(c.written) + "?><?other encoding='UTF-16'?>");
  }
}

TEST(XMLSerializer, PrettyPrint)
{
  TXMLDocument doc;
  TDOMNode *a = AddElement(doc, &doc, "a");
  AddElement(doc, a, "b", "x");
  AddElement(doc, a, "c");
  TXMLLSSerializer serializer;
  // The layout comes from the block writer's XML_PARAM_PRETTYPRINT flag, blank lines and the
  // padded empty element included.
  serializer.domConfig.setParameter("format-pretty-print", true);
  EXPECT_EQ(Serialize(&doc, serializer).bytes,
            std::string(DECLARATION) + "\n\n <a>\n  <b>x</b>\n\n  <c>  </c>\n </a>\n");
}

// Every attribute is written whole, however many and however long.
TEST(XMLSerializer, AttributesAreWrittenWhole)
{
  TXMLDocument doc;
  TDOMNode *a = AddElement(doc, &doc, "a");
  std::string expected = "<a";
  for (int i = 0; i < 40; ++i) {
    a->setAttribute("a" + std::to_string(i), "v" + std::to_string(i));
    expected += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
  }
  // A 302-byte value, beyond the writer table's 255-byte entries, is escaped and written whole.
  a->setAttribute("long", std::string(300, 'x') + "<>");
  expected += " long=\"" + std::string(300, 'x') + "&lt;&gt;\"></a>";
  // No ELSException is raised for 41 attributes.
  EXPECT_EQ(SerializeError(&doc), 0);
  EXPECT_EQ(Serialize(&doc), expected);
}

TEST(XMLSerializer, RefusedElementStopsTheWalk)
{
  // A plain document checks no names; the writer refuses this one.
  TDOMDocument doc;
  TDOMNode *a = AddElement(doc, &doc, "a");
  AddElement(doc, a, "b", "t");
  // TDOMDocument accepts "1bad"; the writer refuses its start tag, so its child and "after" are
  // not written and "a" is left unclosed in the output.
  TDOMNode *bad = AddElement(doc, a, "1bad");
  AddElement(doc, bad, "inner");
  AddElement(doc, a, "after");
  TXMLLSSerializer serializer;
  serializer.domConfig.setParameter("xml-declaration", false);
  TOutput out = Serialize(&doc, serializer);
  EXPECT_FALSE(out.result);
  EXPECT_EQ(out.bytes, "<a><b>t</b>");
}

TEST(XMLSerializer, DeepTree)
{
  // 100000 levels; WriteChildNodes keeps the open elements in a vector of its own rather than
  // recursing.
  constexpr int depth = 100000;
  TXMLDocument doc;
  TDOMNode *node = &doc;
  for (int i = 0; i < depth; ++i)
    node = AddElement(doc, node, "e");
  node->appendChild(doc.createTextNode("x"));
  std::string expected;
  for (int i = 0; i < depth; ++i)
    expected += "<e>";
  expected += "x";
  for (int i = 0; i < depth; ++i)
    expected += "</e>";
  EXPECT_EQ(Serialize(&doc), expected);
}

}  // namespace
}  // namespace qiv
