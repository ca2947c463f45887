/*
 * Tests the document tree with GoogleTest, one behaviour per test: creating nodes, the child-list
 * operations and their refusals, attributes, namespace lookups, the XML name checks, namespace
 * normalisation, the configuration parameters and the XPath subset. Small helpers turn a raised
 * exception into its code, with 0 for none, and copy a child list or an evaluation result into a
 * vector, so each expectation compares plain values. Every test builds its own document, and the
 * XPath tests share a fixture tree that is rebuilt before each test. The last two tests drive the
 * tree with a very deep chain and with random operation sequences, then check that it is still a
 * tree.
 */
#include "pasdom/dom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace qiv {
namespace {

// Namespace URIs used by the namespace tests; declarations are compared with them as exact
// strings.
constexpr std::string_view DC = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// The code of the EDOMException that f raises; 0 when it raises none.
uint16_t DomError(const std::function<void()> &f)
{
  // ELSException derives from EDOMException, so serializer refusals are caught here too; an
  // EXPathException or any other exception escapes and fails the test.
  try {
    f();
  } catch (const EDOMException &e) {
    return e.code;
  }
  return 0;
}

// The same as DomError for the XPath exception, whose codes are int32_t rather than uint16_t.
int32_t XPathError(const std::function<void()> &f)
{
  try {
    f();
  } catch (const EXPathException &e) {
    return e.code;
  }
  return 0;
}

// Copies the child list, so a whole list can be compared with an expected vector in one
// expectation.
std::vector<TDOMNode *> Children(const TDOMNode *node)
{
  return {node->childNodes.begin(), node->childNodes.end()};
}

// Asks for an ordered iterator and keeps only the node list; the result object is freed at the end
// of the statement, while the copied pointers still refer to nodes that the document owns.
std::vector<TDOMNode *> Evaluate(TDOMDocument &doc, std::string_view expr, TDOMNode *context)
{
  return doc.evaluate(expr, context, nullptr, ORDERED_NODE_ITERATOR_TYPE, nullptr)->ResultList;
}

// The table is indexed by the type constants themselves, so entry n names node type n.
TEST(Dom, NodeTypeNames)
{
  EXPECT_EQ(NodeTypeStr[ELEMENT_NODE], "ELEMENT_NODE");
  EXPECT_EQ(NodeTypeStr[CDATA_SECTION_NODE], "CDATA_SECTION_NODE");
  EXPECT_EQ(NodeTypeStr[PROCESSING_INSTRUCTION_NODE], "PROCESSING_INSTRUCTION_NODE");
  EXPECT_EQ(NodeTypeStr[NOTATION_NODE], "NOTATION_NODE");
}

TEST(Dom, CreatedNodes)
{
  TDOMDocument doc;
  EXPECT_EQ(doc.nodeName, "#document");
  EXPECT_EQ(doc.nodeType(), DOCUMENT_NODE);
  EXPECT_EQ(doc.ownerDocument(), &doc);
  TDOMNode *text = doc.createTextNode("t");
  TDOMNode *comment = doc.createComment("c");
  // On a plain TDOMDocument this is the base factory: it checks no names, and the expectation
  // below shows that it adds no declaration attribute.
  TDOMNode *element = doc.createElementNS("urn:x", "p:e");
  EXPECT_EQ(text->nodeName, "#text");
  EXPECT_EQ(text->nodeValue, "t");
  EXPECT_EQ(comment->nodeName, "#comment");
  EXPECT_EQ(element->namespaceURI(), "urn:x");
  EXPECT_EQ(element->Prefix(), "p");
  EXPECT_EQ(text->Prefix(), "");
  EXPECT_EQ(element->parentNode(), nullptr);
  // The plain document declares nothing and refuses what only XML documents do.
  EXPECT_FALSE(element->hasAttributes());
  EXPECT_EQ(DomError([&] { doc.createProcessingInstruction("pi", "x"); }), NOT_SUPPORTED_ERR);
  EXPECT_EQ(DomError([&] { doc.insertDocumentType("<!DOCTYPE a>"); }), NOT_SUPPORTED_ERR);
}

TEST(Dom, ChildTypeAndDocumentChecks)
{
  TDOMDocument doc, other;
  TDOMNode *root = doc.createElement("a");
  // The document refuses a text child, and any node refuses a child that another document created.
  EXPECT_EQ(DomError([&] { doc.appendChild(doc.createTextNode("t")); }), HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(DomError([&] { doc.appendChild(other.createElement("b")); }), WRONG_DOCUMENT_ERR);
  // A document node can never become a child, whatever its intended parent is.
  EXPECT_EQ(DomError([&] { root->appendChild(&doc); }), HIERARCHY_REQUEST_ERR);
  // A null child counts as a hierarchy refusal.
  EXPECT_EQ(DomError([&] { root->appendChild(nullptr); }), HIERARCHY_REQUEST_ERR);
  TDOMNode *text = doc.createTextNode("t");
  // A text node holds no children at all.
  EXPECT_EQ(DomError([&] { text->appendChild(doc.createElement("x")); }), HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(doc.appendChild(root), root);
  EXPECT_EQ(root->appendChild(text), text);
  EXPECT_EQ(text->parentNode(), root);
  EXPECT_EQ(Children(&doc), std::vector<TDOMNode *>{root});
}

TEST(Dom, AncestorsCannotBecomeChildren)
{
  TDOMDocument doc;
  TDOMNode *a = doc.appendChild(doc.createElement("a"));
  TDOMNode *b = a->appendChild(doc.createElement("b"));
  TDOMNode *c = b->appendChild(doc.createElement("c"));
  TDOMNode *sibling = b->appendChild(doc.createElement("s"));
  EXPECT_EQ(DomError([&] { c->appendChild(a); }), HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(DomError([&] { c->appendChild(b); }), HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(DomError([&] { c->appendChild(c); }), HIERARCHY_REQUEST_ERR);
  // replaceChild applies the ancestor check to newChild, so a is refused even though sibling is a
  // real child of b.
  EXPECT_EQ(DomError([&] { b->replaceChild(a, sibling); }), HIERARCHY_REQUEST_ERR);
  // If b replaced its own child c, b would become its own parent.
  EXPECT_EQ(DomError([&] { b->replaceChild(b, c); }), HIERARCHY_REQUEST_ERR);
  // Refusals leave the tree as it was.
  EXPECT_EQ(Children(a), std::vector<TDOMNode *>{b});
  EXPECT_EQ(Children(b), (std::vector<TDOMNode *>{c, sibling}));
  EXPECT_EQ(c->parentNode(), b);
  EXPECT_EQ(sibling->parentNode(), b);
}

TEST(Dom, AppendingMovesANode)
{
  TDOMDocument doc;
  TDOMNode *a = doc.appendChild(doc.createElement("a"));
  TDOMNode *b = a->appendChild(doc.createElement("b"));
  TDOMNode *c = a->appendChild(doc.createElement("c"));
  TDOMNode *x = b->appendChild(doc.createElement("x"));
  // x leaves b's list and joins c's; it does not need to be removed first.
  c->appendChild(x);
  EXPECT_TRUE(Children(b).empty());
  EXPECT_EQ(Children(c), std::vector<TDOMNode *>{x});
  EXPECT_EQ(x->parentNode(), c);
  // Appending a child again moves it to the end of its own list.
  a->appendChild(b);
  EXPECT_EQ(Children(a), (std::vector<TDOMNode *>{c, b}));
}

TEST(Dom, ReplaceChild)
{
  TDOMDocument doc;
  TDOMNode *a = doc.appendChild(doc.createElement("a"));
  TDOMNode *b = a->appendChild(doc.createElement("b"));
  TDOMNode *c = a->appendChild(doc.createElement("c"));
  TDOMNode *d = a->appendChild(doc.createElement("d"));
  TDOMNode *n = doc.createElement("n");

  EXPECT_EQ(a->replaceChild(n, c), c);
  EXPECT_EQ(Children(a), (std::vector<TDOMNode *>{b, n, d}));
  EXPECT_EQ(n->parentNode(), a);
  EXPECT_EQ(c->parentNode(), nullptr);

  // A sibling before or after the old child's place.
  EXPECT_EQ(a->replaceChild(b, d), d);
  EXPECT_EQ(Children(a), (std::vector<TDOMNode *>{n, b}));
  // Here b sits after n, so [n, b] becomes [b].
  EXPECT_EQ(a->replaceChild(b, n), n);
  EXPECT_EQ(Children(a), std::vector<TDOMNode *>{b});
  // A node replaced by itself stays.
  EXPECT_EQ(a->replaceChild(b, b), b);
  EXPECT_EQ(Children(a), std::vector<TDOMNode *>{b});
  EXPECT_EQ(b->parentNode(), a);

  // Refusals leave the old child in place.
  EXPECT_EQ(DomError([&] { a->replaceChild(n, c); }), NOT_FOUND_ERR);
  // A null oldChild is simply not a child.
  EXPECT_EQ(DomError([&] { a->replaceChild(n, nullptr); }), NOT_FOUND_ERR);
  TDOMDocument other;
  EXPECT_EQ(DomError([&] { a->replaceChild(other.createElement("o"), b); }), WRONG_DOCUMENT_ERR);
  // This is not a refusal: the comment takes b's place and b is detached, so the later checks look
  // at the document level only.
  EXPECT_EQ(DomError([&] { a->replaceChild(doc.createComment("x"), b); }), 0);
  // The document refuses a text child, so a stays its only child.
  EXPECT_EQ(DomError([&] { doc.replaceChild(doc.createTextNode("x"), a); }), HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(Children(&doc), std::vector<TDOMNode *>{a});
  EXPECT_EQ(a->parentNode(), &doc);
}

TEST(Dom, RemoveChild)
{
  TDOMDocument doc;
  TDOMNode *a = doc.appendChild(doc.createElement("a"));
  TDOMNode *b = a->appendChild(doc.createElement("b"));
  EXPECT_EQ(a->removeChild(b), b);
  EXPECT_TRUE(Children(a).empty());
  EXPECT_EQ(b->parentNode(), nullptr);
  // b is detached now, so neither its former parent nor the document finds it among their
  // children.
  EXPECT_EQ(DomError([&] { a->removeChild(b); }), NOT_FOUND_ERR);
  EXPECT_EQ(DomError([&] { doc.removeChild(b); }), NOT_FOUND_ERR);
  // A removed node lives on with the document and can be attached again,
  // even below the node it was taken from.
  b->appendChild(a->ownerDocument()->createTextNode("t"));
  doc.removeChild(a);
  b->appendChild(a);
  doc.appendChild(b);
  EXPECT_EQ(a->parentNode(), b);
  EXPECT_EQ(b->parentNode(), &doc);
}

TEST(Dom, Attributes)
{
  TDOMDocument doc;
  TDOMNode *e = doc.createElement("e");
  e->setAttribute("x", "1");
  e->setAttribute("y", "2");
  // Setting a name that already exists changes that attribute in place, so it keeps index 0 and
  // the count stays 2.
  e->setAttribute("x", "3");
  ASSERT_EQ(e->attributes.getLength(), 2u);
  EXPECT_EQ(e->attributes.item(0)->name(), "x");
  EXPECT_EQ(e->attributes.item(0)->value(), "3");
  EXPECT_EQ(e->attributes.item(0)->ownerElement, e);
  EXPECT_EQ(e->attributes.item(0)->nodeType(), ATTRIBUTE_NODE);
  EXPECT_EQ(e->attributes.item(2), nullptr);
  EXPECT_EQ(e->attributes.getNamedItem("z"), nullptr);
  EXPECT_EQ(e->getAttribute("y"), "2");
  EXPECT_EQ(e->getAttribute("z"), "");
  // An xmlns attribute is stored like any other attribute and also sets the element's namespace
  // URI.
  e->setAttribute("xmlns", "urn:d");
  EXPECT_EQ(e->namespaceURI(), "urn:d");
  // After x is removed the list is [y, xmlns], so y moves to index 0; removing a name that is
  // absent changes nothing.
  e->removeAttribute("x");
  e->removeAttribute("nothing");
  EXPECT_EQ(e->attributes.getLength(), 2u);
  EXPECT_EQ(e->attributes.item(0)->name(), "y");

  TDOMNode *text = doc.createTextNode("t");
  EXPECT_EQ(DomError([&] { text->getAttribute("x"); }), INVALID_ACCESS_ERR);
  EXPECT_EQ(DomError([&] { text->setAttribute("x", "1"); }), INVALID_ACCESS_ERR);
  // The document itself is not an element either.
  EXPECT_EQ(DomError([&] { doc.setAttribute("x", "1"); }), INVALID_ACCESS_ERR);
}

TEST(Dom, RemovedAttributeLetsGoOfItsChildren)
{
  TDOMDocument doc;
  TDOMNode *e = doc.createElement("e");
  e->setAttribute("x", "1");
  // An attribute node takes a text child, but an element child is refused.
  TDOMNode *text = e->attributes.getNamedItem("x")->appendChild(doc.createTextNode("t"));
  EXPECT_EQ(DomError([&] { e->attributes.getNamedItem("x")->appendChild(doc.createElement("b")); }),
            HIERARCHY_REQUEST_ERR);
  // Destroying the attribute detaches its text child first, so the text becomes a free node and
  // can be attached elsewhere.
  e->removeAttribute("x");
  EXPECT_EQ(text->parentNode(), nullptr);
  // With no parent left, the lookup has nothing to climb and answers empty.
  EXPECT_EQ(text->lookupNameSpaceURI(""), "");
  e->appendChild(text);
  EXPECT_EQ(text->parentNode(), e);
}

TEST(Dom, LookupNameSpaceURI)
{
  TXMLDocument doc;
  TDOMNode *outer = doc.appendChild(doc.createElement("outer"));
  outer->setAttribute("xmlns:p", "urn:p");
  TDOMNode *inner = outer->appendChild(doc.createElement("inner"));
  inner->setAttribute("xmlns", "urn:default");
  TDOMNode *text = inner->appendChild(doc.createTextNode("t"));
  EXPECT_EQ(inner->lookupNameSpaceURI(""), "urn:default");
  EXPECT_EQ(inner->lookupNameSpaceURI("p"), "urn:p");
  EXPECT_EQ(text->lookupNameSpaceURI("p"), "urn:p");
  EXPECT_EQ(inner->lookupNameSpaceURI("q"), "");
  // The default declaration sits on inner, below outer, so outer does not see it.
  EXPECT_EQ(outer->lookupNameSpaceURI(""), "");
  // Lookups go from the node towards the document and never downwards.
  EXPECT_EQ(doc.lookupNameSpaceURI("p"), "");
  // An attribute node answers empty even though its owner element declares the default namespace.
  EXPECT_EQ(inner->attributes.item(0)->lookupNameSpaceURI(""), "");
  // An element's own namespace answers for its own prefix.
  TDOMNode *prefixed = inner->appendChild(doc.createElementNS("urn:q", "q:e"));
  EXPECT_EQ(prefixed->lookupNameSpaceURI("q"), "urn:q");
}

TEST(Dom, LookupPrefix)
{
  TXMLDocument doc;
  TDOMNode *root = doc.appendChild(doc.createElement("root"));
  root->setAttribute("xmlns:top", "urn:t");
  TDOMNode *a = root->appendChild(doc.createElement("a"));
  TDOMNode *a1 = a->appendChild(doc.createElement("a1"));
  a1->setAttribute("xmlns:deep", "urn:x");
  TDOMNode *b = root->appendChild(doc.createElement("b"));
  // Only xmlns: declarations count, so an ordinary attribute whose value is the URI is ignored.
  b->setAttribute("other", "urn:x");
  b->setAttribute("xmlns:later", "urn:x");
  // A depth-first walk visits a1 below a before it reaches b, so the prefix deep wins over later.
  EXPECT_EQ(doc.lookupPrefix("urn:x"), "deep");  // depth first
  EXPECT_EQ(doc.lookupPrefix("urn:t"), "top");
  EXPECT_EQ(root->lookupPrefix("urn:t"), "");     // own attributes are not examined
  // b's own declaration is excluded and b has no children, so nothing is found.
  EXPECT_EQ(b->lookupPrefix("urn:x"), "");
  EXPECT_EQ(doc.lookupPrefix("urn:none"), "");
}

TEST(Dom, XMLDocumentNameChecks)
{
  TXMLDocument doc;
  // Both factories refuse names that start with a digit, hold two colons, are empty, contain a
  // space or end in a colon.
  for (const char *bad : {"1abc", "a:b:c", "", "a b", "p:"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DomError([&] { doc.createElement(bad); }), INVALID_CHARACTER_ERR);
    EXPECT_EQ(DomError([&] { doc.createElementNS("urn:x", bad); }), INVALID_CHARACTER_ERR);
  }
  // A leading colon with an empty prefix is accepted, and the colon is dropped from nodeName.
  EXPECT_EQ(doc.createElement(":a")->nodeName, "a");
  EXPECT_EQ(doc.createElement("p:a")->nodeName, "p:a");
  // A prefix needs a namespace URI.
  EXPECT_EQ(DomError([&] { doc.createElementNS("", "p:a"); }), NAMESPACE_ERR);
  // The xml prefix is reserved for the XML namespace URI.
  EXPECT_EQ(DomError([&] { doc.createElementNS("urn:x", "xml:a"); }), NAMESPACE_ERR);
  EXPECT_EQ(doc.createElementNS("http://www.w3.org/XML/1998/namespace", "xml:a")->nodeName, "xml:a");
  EXPECT_EQ(doc.createElementNS("", "a")->getAttribute("xmlns"), "");

  EXPECT_EQ(DomError([&] { doc.createProcessingInstruction("1pi", "x"); }), INVALID_CHARACTER_ERR);
  EXPECT_EQ(DomError([&] { doc.createProcessingInstruction("", "x"); }), INVALID_CHARACTER_ERR);
  TDOMNode *pi = doc.createProcessingInstruction("xpacket", "begin=\"\"");
  EXPECT_EQ(pi->nodeType(), PROCESSING_INSTRUCTION_NODE);
  EXPECT_EQ(pi->nodeName, "xpacket");
  EXPECT_EQ(pi->nodeValue, "begin=\"\"");
}

TEST(Dom, CreateElementNSDeclaresItsNamespace)
{
  TXMLDocument doc;
  TDOMNode *desc = doc.createElementNS(RDF, "rdf:Description");
  // A prefixed name declares xmlns:prefix, and an unprefixed name declares the default namespace.
  EXPECT_EQ(desc->getAttribute("xmlns:rdf"), RDF);
  EXPECT_EQ(desc->namespaceURI(), RDF);
  TDOMNode *plain = doc.createElementNS("urn:d", "e");
  EXPECT_EQ(plain->getAttribute("xmlns"), "urn:d");

  // With the parameter off, createElementNS adds no declaration attribute.
  doc.domConfig.setParameter("namespace-declaration", false);
  EXPECT_FALSE(doc.createElementNS(DC, "dc:title")->hasAttributes());
}

TEST(Dom, NormalizeDocumentDropsRepeatedDeclarations)
{
  TXMLDocument doc;
  TDOMNode *rdf = doc.appendChild(doc.createElementNS(RDF, "rdf:RDF"));
  TDOMNode *desc = rdf->appendChild(doc.createElementNS(RDF, "rdf:Description"));
  // desc declares dc itself; title, created below it, brings its own dc declaration that repeats
  // desc's.
  desc->setAttribute("xmlns:dc", std::string(DC));
  TDOMNode *title = desc->appendChild(doc.createElementNS(DC, "dc:title"));
  TDOMNode *alt = title->appendChild(doc.createElementNS(RDF, "rdf:Alt"));
  TDOMNode *other = desc->appendChild(doc.createElementNS("urn:other", "dc:x"));
  alt->setAttribute("keep", "1");
  alt->appendChild(doc.createTextNode("t"));

  // Normalisation drops each declaration whose prefix is already bound to the same URI by an
  // ancestor. desc's and alt's rdf repeat the document element's, and title's dc repeats desc's,
  // but other binds dc to another URI.
  doc.normalizeDocument();
  EXPECT_EQ(rdf->getAttribute("xmlns:rdf"), RDF);  // on the document element: stays
  EXPECT_EQ(desc->attributes.getLength(), 1u);      // rdf dropped, dc stays
  EXPECT_EQ(desc->getAttribute("xmlns:dc"), DC);
  EXPECT_FALSE(title->hasAttributes());
  // alt keeps only its ordinary attribute.
  EXPECT_EQ(alt->attributes.getLength(), 1u);
  EXPECT_EQ(alt->getAttribute("keep"), "1");
  EXPECT_EQ(other->getAttribute("xmlns:dc"), "urn:other");  // another URI: not redundant
}

TEST(Dom, DocumentType)
{
  TXMLDocument doc;
  // The name and the public identifier are taken from the declaration; none of the other fields is
  // given, so they stay empty.
  TDOMDocumentType *first = doc.insertDocumentType("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">");
  EXPECT_EQ(first->nodeType(), DOCUMENT_TYPE_NODE);
  EXPECT_EQ(first->nodeName, "html");
  EXPECT_EQ(first->name, "html");
  EXPECT_EQ(first->publicID, "-//W3C//DTD HTML 4.01//EN");
  EXPECT_EQ(first->nodeValue, "");
  EXPECT_EQ(first->systemID, "");
  // A later declaration replaces it; the first stays usable until the document goes.
  doc.appendChild(first);
  TDOMDocumentType *second = doc.insertDocumentType("<!DOCTYPE svg>");
  EXPECT_EQ(second->name, "svg");
  EXPECT_EQ(first->parentNode(), &doc);
}

TEST(Dom, Configuration)
{
  TDOMDocument doc;
  // A new document registers namespaces and namespace-declaration, both with the value true.
  EXPECT_TRUE(doc.domConfig.getParameter("namespaces"));
  EXPECT_TRUE(doc.domConfig.getParameter("NameSpace-Declaration"));
  doc.domConfig.setParameter("NAMESPACES", false);
  EXPECT_FALSE(doc.domConfig.getParameter("namespaces"));
  // setParameter rewrote the first registered line with the upper-cased name and value.
  EXPECT_EQ(doc.domConfig.parameterNames().item(0), "NAMESPACES=FALSE");
  EXPECT_EQ(doc.domConfig.parameterNames().item(5), "");
  // contains ignores ASCII case, so the lower-case form matches the upper-case line.
  EXPECT_TRUE(doc.domConfig.parameterNames().contains("namespaces=false"));
  EXPECT_EQ(DomError([&] { doc.domConfig.getParameter("format-pretty-print"); }), NOT_FOUND_ERR);
  EXPECT_EQ(DomError([&] { doc.domConfig.setParameter("format-pretty-print", true); }), NOT_FOUND_ERR);
  // A registered line with an empty value counts as never registered.
  doc.domConfig.parameterNames().add("empty=");
  EXPECT_EQ(DomError([&] { doc.domConfig.getParameter("empty"); }), NOT_FOUND_ERR);
  // Any value other than true, in whatever case, reads as false.
  doc.domConfig.parameterNames().add("odd=yes");
  EXPECT_FALSE(doc.domConfig.getParameter("odd"));
}

// <doc> <a> "ta" <b/> <!--c--> <?pi d?> </a> <a> "tb" </a> <p:e/> </doc>
class XPathTest : public ::testing::Test {
protected:
  // Rebuilt before each test, as the tree sketched above the class shows.
  void SetUp() override
  {
    root = doc.appendChild(doc.createElement("doc"));
    a1 = root->appendChild(doc.createElement("a"));
    ta = a1->appendChild(doc.createTextNode("ta"));
    b = a1->appendChild(doc.createElement("b"));
    comment = a1->appendChild(doc.createComment("c"));
    pi = a1->appendChild(doc.createProcessingInstruction("pi", "d"));
    a2 = root->appendChild(doc.createElement("a"));
    tb = a2->appendChild(doc.createTextNode("tb"));
    pe = root->appendChild(doc.createElementNS("urn:p", "p:e"));
  }

  // The fixture uses an XML document because the plain one refuses processing instructions.
  TXMLDocument doc;
  TDOMNode *root, *a1, *ta, *b, *comment, *pi, *a2, *tb, *pe;
};

TEST_F(XPathTest, Paths)
{
  struct Case {
    const char *expr;
    TDOMNode *context;
    std::vector<TDOMNode *> expected;
  };
  // Each case gives an expression, its context and the nodes expected, in order. An empty
  // expression and "." both answer the context, and spaces around "/" are trimmed. A node test
  // followed by further steps, a step above the document, or a null context finds nothing.
  const Case cases[] = {
      {"/", root, {&doc}},
      {" / ", b, {&doc}},
      {"a/text()", root, {ta, tb}},
      {"/doc/a/text()", b, {ta, tb}},
      {"/doc/a", b, {a1, a2}},
      {"a/b", root, {b}},
      {"a / b", root, {b}},
      {"*", root, {a1, a2, pe}},
      {"node()", a1, {ta, b, comment, pi}},
      {"comment()", a1, {comment}},
      {"processing_instruction()", a1, {pi}},
      {"p:*", root, {pe}},
      {"p:e", root, {pe}},
      {"q:*", root, {}},
      {"text()/", a1, {}},       // a node test only as the last step
      {"text()/b", root, {}},
      {".", a1, {a1}},
      {"./b", a1, {b}},
      {"..", b, {a1}},
      {"../a", a1, {a1, a2}},
      {"../../../doc", b, {root}},
      {"", a2, {a2}},
      {"x", root, {}},
      // Past the top of the tree nothing is found.
      {"..", &doc, {}},
      {"../doc", &doc, {}},
      {"../..", root, {}},
      {"../../a", root, {}},
      {"a", nullptr, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(Evaluate(doc, c.expr, c.context), c.expected);
  }
}

TEST_F(XPathTest, ResultTypesAndIteration)
{
  // The iterator walks ResultList through CurrentIndex and keeps answering nil once it is past the
  // end.
  std::unique_ptr<TXPathResult> r = doc.evaluate("a/text()", root, nullptr, UNORDERED_NODE_ITERATOR_TYPE, nullptr);
  EXPECT_EQ(r->resultType, UNORDERED_NODE_ITERATOR_TYPE);
  EXPECT_FALSE(r->invalidIteratorState);
  EXPECT_EQ(r->iterateNext(), ta);
  EXPECT_EQ(r->iterateNext(), tb);
  EXPECT_EQ(r->iterateNext(), nullptr);
  EXPECT_EQ(r->iterateNext(), nullptr);

  // Types 0 to 3, the ordered snapshot and an unknown type are refused with a DOM exception, not
  // an XPath one.
  for (int32_t type : {ANY_TYPE, NUMBER_TYPE, STRING_TYPE, BOOLEAN_TYPE, ORDERED_NODE_SNAPSHOT_TYPE, 10}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(DomError([&] { doc.evaluate("a", root, nullptr, type, nullptr); }), NOT_SUPPORTED_ERR);
  }
  // These types are evaluated normally but are not iterators, so iterateNext raises the XPath
  // TYPE_ERR.
  for (int32_t type : {UNORDERED_NODE_SNAPSHOT_TYPE, ANY_UNORDERED_NODE_TYPE, FIRST_ORDERED_NODE_TYPE}) {
    SCOPED_TRACE(type);
    std::unique_ptr<TXPathResult> s = doc.evaluate("a", root, nullptr, type, nullptr);
    EXPECT_EQ(s->ResultList, (std::vector<TDOMNode *>{a1, a2}));
    EXPECT_EQ(XPathError([&] { s->iterateNext(); }), TYPE_ERR);
  }
}

// A chain of elements far deeper than any call stack would allow.
TEST(Dom, DeepTreesAreWalkedWithoutRecursion)
{
  // Only the first 1000 steps go into the XPath expression, which keeps it short while the tree
  // stays deep.
  constexpr int depth = 200000;
  TXMLDocument doc;
  TDOMNode *node = doc.appendChild(doc.createElementNS("urn:x", "x:e"));
  std::string path = "x:e";
  for (int i = 0; i < depth; ++i) {
    node = node->appendChild(doc.createElementNS("urn:x", "x:e"));
    if (i < 1000)
      path += "/x:e";
  }
  // The only declaration of urn:last is at the bottom, so lookupPrefix has to walk the whole
  // chain.
  node->setAttribute("xmlns:last", "urn:last");
  EXPECT_EQ(doc.lookupPrefix("urn:last"), "last");
  // The lookup climbs every ancestor up to the document without finding the prefix.
  EXPECT_EQ(node->lookupNameSpaceURI("none"), "");
  // Each element below the outermost one repeats its x declaration, so normalisation drops the
  // declaration all the way down the chain.
  doc.normalizeDocument();
  EXPECT_FALSE(node->attributes.getNamedItem("xmlns:x"));
  // The 1001 name steps from the document reach exactly one element.
  EXPECT_EQ(Evaluate(doc, path, &doc).size(), 1u);
}

// Random sequences of tree operations keep the tree consistent; ASan checks
// that nothing is freed twice or used after it is freed.
TEST(Dom, RandomOperationSequencesKeepATree)
{
  // The fixed seed makes every run replay the same sequences.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 40; ++round) {
    TXMLDocument doc;
    // The candidates include the document and start out detached; a node can be picked as both x
    // and y.
    std::vector<TDOMNode *> pool{&doc};
    for (int i = 0; i < 6; ++i)
      pool.push_back(doc.createElement("e" + std::to_string(i)));
    pool.push_back(doc.createTextNode("t"));
    pool.push_back(doc.createComment("c"));
    auto pick = [&] { return pool[rng() % pool.size()]; };
    for (int op = 0; op < 300; ++op) {
      TDOMNode *x = pick();
      TDOMNode *y = pick();
      try {
        switch (rng() % 6) {
        case 0:
          x->appendChild(y);
          break;
        case 1:
          // The index may be past the end of x's children, so oldChild can be nil, which
          // replaceChild refuses with NOT_FOUND_ERR.
          x->replaceChild(y, x->childNodes.item(rng() % 3));
          break;
        case 2:
          // Here too the index may be past the end, so a nil node may be passed.
          x->removeChild(x->childNodes.item(rng() % 3));
          break;
        case 3:
          x->setAttribute("a" + std::to_string(rng() % 3), "v");
          break;
        case 4:
          x->removeAttribute("a" + std::to_string(rng() % 3));
          break;
        case 5:
          // Puts y below an attribute node, so a later removeAttribute has to detach attribute
          // children.
          if (TDOMAttr *attr = x->attributes.item(0))
            attr->appendChild(y);
          break;
        }
      } catch (const EDOMException &) {
      }
      // Every node sits exactly once in its parent's list, and no chain of
      // parents comes back to where it started.
      for (TDOMNode *n : pool) {
        // Walking up from n must never meet the same node twice, since that would mean a cycle.
        std::set<TDOMNode *> seen;
        for (TDOMNode *p = n; p; p = p->parentNode())
          ASSERT_TRUE(seen.insert(p).second);
        // Parent and child links must agree in both directions.
        if (TDOMNode *p = n->parentNode()) {
          ASSERT_EQ(std::count(p->childNodes.begin(), p->childNodes.end(), n), 1);
        }
        for (TDOMNode *child : n->childNodes)
          ASSERT_EQ(child->parentNode(), n);
      }
    }
    // The whole-tree walks still have to run over whatever tree the random operations left.
    doc.normalizeDocument();
    // pool[1] is element e0; the test checks only that the evaluation completes, not its result.
    Evaluate(doc, "/e0/e1/../node()", pool[1]);
  }
}

}  // namespace
}  // namespace qiv
