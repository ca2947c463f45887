/*
 * Holds the DOM tree used by the XML readers and writer. The document creates each node and keeps
 * it in its node list, while parents link to children through plain pointers in their child lists
 * and children point back through their parent field. A node must be created by the same document
 * before it can be attached, and the attach, replace and remove methods keep the child lists and
 * the parent fields in step. Configuration parameters are stored as NAME=VALUE text lines. A small
 * path evaluator walks child steps from a context node, and the XML document subclass checks names
 * and removes namespace declarations that are already in scope.
 */
#include "pasdom/dom.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "common/shortstring.h"
#include "common/utils.h"
#include "filestreams/blkutils.h"
#include "filestreams/sgml.h"
#include "filestreams/xmlutils.h"
#include "pasdom/typlib.h"

namespace qiv {

// Indexed by the DOM node type number, where ELEMENT_NODE is 1 and NOTATION_NODE is 12, so entry 0
// is left blank.
const std::array<std::string_view, 13> NodeTypeStr = {
    "",
    "ELEMENT_NODE",
    "ATTRIBUTE_NODE",
    "TEXT_NODE",
    "CDATA_SECTION_NODE",
    "ENTITY_REFERENCE_NODE",
    "ENTITY_NODE",
    "PROCESSING_INSTRUCTION_NODE",
    "COMMENT_NODE",
    "DOCUMENT_NODE",
    "DOCUMENT_TYPE_NODE",
    "DOCUMENT_FRAGMENT_NODE",
    "NOTATION_NODE",
};

namespace {

// The only URI that createElementNS accepts for the "xml" prefix.
constexpr std::string_view XML_NAMESPACE_URI = "http://www.w3.org/XML/1998/namespace";

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
  // Comparing the sizes first means texts of different lengths are never uppercased.
  return a.size() == b.size() && UpString(a) == UpString(b);
}

// Whether a node of type child may sit in the child list of a node of type parent.
bool CheckChildAllowed(uint16_t parent, uint16_t child)
{
  // The default case covers text, comment, processing instruction and the other leaf types, which
  // take no children at all. For example, a document node accepts an element or a doctype but
  // refuses a text node.
  switch (parent) {
  case ELEMENT_NODE:
  case ENTITY_REFERENCE_NODE:
  case DOCUMENT_FRAGMENT_NODE:
    return child != ATTRIBUTE_NODE && child != ENTITY_NODE && child != DOCUMENT_NODE &&
           child != DOCUMENT_TYPE_NODE && child != DOCUMENT_FRAGMENT_NODE && child != NOTATION_NODE;
  case ATTRIBUTE_NODE:
    return child == TEXT_NODE || child == ENTITY_REFERENCE_NODE;
  case DOCUMENT_NODE:
    return child == ELEMENT_NODE || child == PROCESSING_INSTRUCTION_NODE || child == COMMENT_NODE ||
           child == DOCUMENT_TYPE_NODE;
  default:
    return false;
  }
}

// Whether candidate is node itself or one of its ancestors. The parent chain
// is finite because the tree never holds a cycle. A candidate without
// children is nobody's ancestor, which spares the walk for the usual case of
// a tree built by appending new nodes.
bool IsAncestorOrSelf(const TDOMNode *candidate, const TDOMNode *node)
{
  if (candidate->childNodes.length() == 0)
    return candidate == node;
  for (; node; node = node->parentNode())
    if (node == candidate)
      return true;
  return false;
}

// Pushes the children of node on a stack of pending nodes so that the first
// child is popped first.
template <typename Node>
void PushChildren(std::vector<Node *> &pending, const TDOMNode &node)
{
  pending.insert(pending.end(), std::make_reverse_iterator(node.childNodes.end()),
                 std::make_reverse_iterator(node.childNodes.begin()));
}

}  // namespace

// --- Lists ---

void TNodeDestroy::operator()(TDOMNode *node) const
{
  // Runs only the destructor and does not release the node's memory.
  node->~TDOMNode();
}

TDOMNamedNodeMap::TDOMNamedNodeMap(std::pmr::memory_resource *pool) : items_(pool) {}
TDOMNamedNodeMap::~TDOMNamedNodeMap() = default;

TDOMAttr *TDOMNamedNodeMap::getNamedItem(std::string_view name) const
{
  // The search runs from the back, so when two attributes share a name, the one added last is
  // returned.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if ((*it)->nodeName == name)
      return it->get();
  return nullptr;
}

std::string TDOMStringList::item(std::size_t index) const
{
  // An index out of range gives an empty string instead of throwing.
  return index < lines_.size() ? lines_[index] : std::string();
}

bool TDOMStringList::contains(std::string_view line) const
{
  // Lines are compared without regard to case, so "A=1" contains "a=1".
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string &l) { return SameTextIgnoringCase(l, line); });
}

// --- Configuration ---

std::ptrdiff_t TDOMConfiguration::FindParameter(std::string_view name) const
{
  // Only the part before the first "=" is compared with the name, ignoring case. A line with
  // nothing after its "=", such as "namespaces=", counts as missing and gives -1, so the getter
  // and setter then throw NOT_FOUND_ERR.
  const std::vector<std::string> &lines = NameValues.lines_;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t eq = lines[i].find('=');
    if (eq != std::string::npos && SameTextIgnoringCase(std::string_view(lines[i]).substr(0, eq), name))
      return eq + 1 < lines[i].size() ? static_cast<std::ptrdiff_t>(i) : -1;
  }
  return -1;
}

void TDOMConfiguration::setParameter(std::string_view name, bool value)
{
  std::ptrdiff_t i = FindParameter(name);
  if (i < 0)
    throw EDOMException(NOT_FOUND_ERR);
  // Only a parameter that is already listed can be set, and the line is rewritten with the name
  // uppercased. For example, setParameter("namespaces", false) stores "NAMESPACES=FALSE".
  NameValues.lines_[i] = UpString(name) + "=" + (value ? "TRUE" : "FALSE");
}

bool TDOMConfiguration::getParameter(std::string_view name) const
{
  std::ptrdiff_t i = FindParameter(name);
  if (i < 0)
    throw EDOMException(NOT_FOUND_ERR);
  const std::string &line = NameValues.lines_[i];
  // The value is true only when it is "TRUE" in any case. Any other text, such as "yes", reads as
  // false.
  return UpString(std::string_view(line).substr(line.find('=') + 1)) == "TRUE";
}

// --- Nodes ---

TDOMNode::TDOMNode(TDOMDocument *root, uint16_t aNodeType, std::pmr::memory_resource *pool)
    : childNodes(pool), attributes(pool), FOwnerDocument(root), FNodeType(aNodeType)
{
}

TDOMNode::~TDOMNode() = default;

void TDOMNode::FreeAllChildNodes() {}

std::string TDOMNode::GetPrefix() const
{
  // Only elements and attributes carry a prefix; every other node type gives an empty string.
  if (FNodeType == ELEMENT_NODE || FNodeType == ATTRIBUTE_NODE)
    return getprefix(nodeName);
  return std::string();
}

void TDOMNode::CheckNewChild(const TDOMNode *newChild) const
{
  // A null child and a type the parent may not hold both raise HIERARCHY_REQUEST_ERR. A node from
  // another document is refused next, and last comes the cycle test, so a node can never become
  // its own ancestor.
  if (!newChild || !CheckChildAllowed(FNodeType, newChild->FNodeType))
    throw EDOMException(HIERARCHY_REQUEST_ERR);
  if (newChild->FOwnerDocument != FOwnerDocument)
    throw EDOMException(WRONG_DOCUMENT_ERR);
  if (IsAncestorOrSelf(newChild, this))
    throw EDOMException(HIERARCHY_REQUEST_ERR);
}

void TDOMNode::Detach(TDOMNode *node)
{
  // Relies on the rule that a node with a parent sits in that parent's child list. A node without
  // a parent is left untouched.
  if (!node->FParentNode)
    return;
  std::pmr::vector<TDOMNode *> &siblings = node->FParentNode->childNodes.items_;
  siblings.erase(std::find(siblings.begin(), siblings.end(), node));
  node->FParentNode = nullptr;
}

TDOMNode *TDOMNode::appendChild(TDOMNode *newChild)
{
  // Detaching first means that a node moved from another parent, or appended again to this one,
  // ends up once at the end and never appears twice.
  CheckNewChild(newChild);
  Detach(newChild);
  newChild->FParentNode = this;
  childNodes.items_.push_back(newChild);
  return newChild;
}

TDOMNode *TDOMNode::replaceChild(TDOMNode *newChild, TDOMNode *oldChild)
{
  std::pmr::vector<TDOMNode *> &children = childNodes.items_;
  // The position of the old child is found before any detaching, because the replacement goes into
  // that same slot.
  auto old = std::find(children.begin(), children.end(), oldChild);
  if (!oldChild || old == children.end())
    throw EDOMException(NOT_FOUND_ERR);
  CheckNewChild(newChild);
  std::size_t index = old - children.begin();
  // Worked example: with children A,B,C,D, replacing C by A gives index 2. After C is detached, A
  // sits before that index, so the index drops to 1. After A is detached the list is B,D, and
  // inserting at 1 gives B,A,D.
  Detach(oldChild);
  // newChild may be a sibling before the old child's place, which then moves up.
  if (newChild->FParentNode == this &&
      static_cast<std::size_t>(std::find(children.begin(), children.end(), newChild) - children.begin()) < index)
    --index;
  Detach(newChild);
  newChild->FParentNode = this;
  children.insert(children.begin() + index, newChild);
  return oldChild;
}

TDOMNode *TDOMNode::removeChild(TDOMNode *oldChild)
{
  std::pmr::vector<TDOMNode *> &children = childNodes.items_;
  // A null node, or one that is not a child of this node, raises NOT_FOUND_ERR. A removed node
  // stays alive and is handed back to the caller.
  if (!oldChild || std::find(children.begin(), children.end(), oldChild) == children.end())
    throw EDOMException(NOT_FOUND_ERR);
  Detach(oldChild);
  return oldChild;
}

std::string TDOMNode::getAttribute(std::string_view name) const
{
  // Only elements have attributes here; any other node type raises INVALID_ACCESS_ERR.
  if (FNodeType != ELEMENT_NODE)
    throw EDOMException(INVALID_ACCESS_ERR);
  const TDOMAttr *attr = attributes.getNamedItem(name);
  return attr ? attr->nodeValue : std::string();
}

void TDOMNode::setAttribute(std::string_view name, std::string_view value)
{
  if (FNodeType != ELEMENT_NODE)
    throw EDOMException(INVALID_ACCESS_ERR);
  // An existing attribute keeps its place and has only its value changed. A new one is built by
  // the owner document and appended at the end.
  if (TDOMAttr *attr = attributes.getNamedItem(name))
    attr->nodeValue = value;
  else
    attributes.items_.push_back(FOwnerDocument->Make<TDOMAttr>(this, name, value));
  // Setting "xmlns" also sets the element's own namespace URI, which OwnNameSpaceURI checks before
  // it looks at the declarations.
  if (name == "xmlns")
    FNameSpaceURI = value;
}

void TDOMNode::removeAttribute(std::string_view name)
{
  std::pmr::vector<TNodePtr<TDOMAttr>> &attrs = attributes.items_;
  // Only the first attribute with that name is removed. A missing name does nothing.
  auto it = std::find_if(attrs.begin(), attrs.end(), [&](const auto &a) { return a->nodeName == name; });
  if (it == attrs.end())
    return;
  // Its children outlive it (the document owns them); they must not point back.
  for (TDOMNode *child : (*it)->childNodes)
    child->FParentNode = nullptr;
  attrs.erase(it);
}

std::string TDOMNode::lookupPrefix(std::string_view namespaceURI) const
{
  constexpr std::string_view declaration = "xmlns:";
  // Searches this node's descendants in document order, but not its own attributes or its
  // ancestors. The first attribute whose value equals the URI and whose name contains "xmlns:"
  // gives the text after that mark, so xmlns:dc="u" yields "dc".
  std::vector<const TDOMNode *> pending;
  PushChildren(pending, *this);
  while (!pending.empty()) {
    const TDOMNode *node = pending.back();
    pending.pop_back();
    for (const auto &attr : node->attributes.items_) {
      std::size_t at = attr->nodeName.find(declaration);
      if (attr->nodeValue == namespaceURI && at != std::string::npos)
        return attr->nodeName.substr(at + declaration.size());
    }
    PushChildren(pending, *node);
  }
  return std::string();
}

bool TDOMNode::OwnNameSpaceURI(std::string_view prefix, std::string &uri) const
{
  // The element's own namespace URI answers first when its prefix matches. After that come the
  // declarations: "xmlns:p" for prefix p, or a plain "xmlns" for the empty prefix.
  if (!FNameSpaceURI.empty() && GetPrefix() == prefix) {
    uri = FNameSpaceURI;
    return true;
  }
  std::string declaration = "xmlns:" + std::string(prefix);
  for (const auto &attr : attributes.items_)
    if (attr->nodeName == declaration || (prefix.empty() && attr->nodeName == "xmlns")) {
      uri = attr->nodeValue;
      return true;
    }
  return false;
}

std::string TDOMNode::lookupNameSpaceURI(std::string_view prefix) const
{
  std::string uri;
  // Walks up the ancestors. An element that binds the prefix answers, while text and comment nodes
  // pass the question on to their parent. The document node ends the walk with its own binding, or
  // empty if it has none. Attribute, entity, doctype, fragment and notation nodes end it with an
  // empty string.
  for (const TDOMNode *node = this; node; node = node->FParentNode) {
    switch (node->FNodeType) {
    case ELEMENT_NODE:
      if (node->OwnNameSpaceURI(prefix, uri))
        return uri;
      break;
    case DOCUMENT_NODE:
      node->OwnNameSpaceURI(prefix, uri);
      return uri;
    case ATTRIBUTE_NODE:
    case ENTITY_NODE:
    case DOCUMENT_TYPE_NODE:
    case DOCUMENT_FRAGMENT_NODE:
    case NOTATION_NODE:
      return std::string();
    default:
      break;
    }
  }
  return std::string();
}

TDOMAttr::TDOMAttr(TDOMDocument *root, TDOMNode *owner, std::string_view aname, std::string_view avalue,
                   std::pmr::memory_resource *pool)
    : TDOMNode(root, ATTRIBUTE_NODE, pool), ownerElement(owner)
{
  // Only ownerElement records the element; the parent field stays unset, so a lookup that starts
  // from an attribute goes no further.
  nodeName = aname;
  nodeValue = avalue;
}

// --- XPath ---

TDOMNode *TXPathResult::iterateNext()
{
  // Snapshot and single-node result types cannot be iterated and raise TYPE_ERR.
  if (resultType != UNORDERED_NODE_ITERATOR_TYPE && resultType != ORDERED_NODE_ITERATOR_TYPE)
    throw EXPathException(TYPE_ERR);
  // Once the list is used up, every later call returns null and the index stays where it is.
  if (CurrentIndex < 0 || static_cast<std::size_t>(CurrentIndex) >= ResultList.size())
    return nullptr;
  return ResultList[CurrentIndex++];
}

namespace {

// The next step of an expression, which loses it: a leading "/" alone, or the
// text up to and including the next "/", or the rest; trimmed.
std::string NextStep(std::string &rest)
{
  // Example: "a/b/text()" is split into the steps "a/", "b/" and "text()". The expression "/a"
  // gives "/" and then "a".
  rest = Trim(rest);
  std::size_t end = 1;
  if (rest[0] != '/') {
    std::size_t slash = rest.find('/');
    end = slash == std::string::npos ? rest.size() : slash + 1;
  }
  std::string step = Trim(std::string_view(rest).substr(0, end));
  rest = Trim(std::string_view(rest).substr(end));
  return step;
}

// A node test allowed as the last step: which children of a node it keeps.
struct TNodeTest {
  // Any keeps every child, Type keeps children of one node type, and Prefix keeps elements whose
  // name has the given prefix.
  enum { Any, Type, Prefix } kind;
  uint16_t type = 0;
  std::string prefix;

  bool Matches(const TDOMNode &node) const
  {
    switch (kind) {
    case Any:
      return true;
    case Type:
      return node.nodeType() == type;
    case Prefix:
      return node.nodeType() == ELEMENT_NODE && node.GetPrefix() == prefix;
    }
    return false;
  }
};

std::optional<TNodeTest> NodeTest(std::string_view step)
{
  if (step == "node()")
    return TNodeTest{TNodeTest::Any, 0, {}};
  if (step == "*")
    return TNodeTest{TNodeTest::Type, ELEMENT_NODE, {}};
  if (step == "text()")
    return TNodeTest{TNodeTest::Type, TEXT_NODE, {}};
  if (step == "processing_instruction()")
    return TNodeTest{TNodeTest::Type, PROCESSING_INSTRUCTION_NODE, {}};
  if (step == "comment()")
    return TNodeTest{TNodeTest::Type, COMMENT_NODE, {}};
  // "dc:*" keeps the elements with prefix "dc". A bare ":*" has no prefix and is not taken as a
  // test.
  if (step.size() > 2 && step.ends_with(":*"))
    return TNodeTest{TNodeTest::Prefix, 0, std::string(step.substr(0, step.size() - 2))};
  // A step that is no node test is treated as an element name.
  return std::nullopt;
}

template <typename Keep>
std::vector<TDOMNode *> ChildrenOf(const std::vector<TDOMNode *> &nodes, Keep keep)
{
  std::vector<TDOMNode *> found;
  for (const TDOMNode *node : nodes)
    for (TDOMNode *child : node->childNodes)
      if (keep(*child))
        found.push_back(child);
  return found;
}

// A null context starts with an empty list, so nothing is ever found.
std::vector<TDOMNode *> EvaluatePath(std::string rest, TDOMNode *context)
{
  std::vector<TDOMNode *> list;
  if (context)
    list.push_back(context);
  while (!rest.empty()) {
    std::string step = NextStep(rest);
    if (rest.empty())
      if (std::optional<TNodeTest> test = NodeTest(step))
        return ChildrenOf(list, [&](const TDOMNode &n) { return test->Matches(n); });
    // Apart from a lone "/", a step names what precedes its "/".
    std::string name = step == "/" ? step : Trim(std::string_view(step).substr(0, step.find('/')));
    // "/" moves to the owner document; the document is its own owner, so the move stays in place
    // when already there. ".." moves to the parent.
    if (name == "/" || name == "..") {
      // The new context is the document or the parent of the last one; past
      // the top of the tree there is no context and nothing is found.
      if (context)
        context = name == "/" ? context->ownerDocument() : context->parentNode();
      list.clear();
      if (context)
        list.push_back(context);
    } else if (name != ".") {
      list = ChildrenOf(list, [&](const TDOMNode &n) { return n.nodeType() == ELEMENT_NODE && n.nodeName == name; });
    }
  }
  return list;
}

}  // namespace

// --- Documents ---

// The document's own lists cannot use the pool, which is built after them.
TDOMDocument::TDOMDocument() : TDOMNode(this, DOCUMENT_NODE, std::pmr::new_delete_resource())
{
  nodeName = "#document";
  // These default lines are what let the getters and setters find the parameters. Without the
  // second, createElementNS in the XML document would throw NOT_FOUND_ERR.
  domConfig.parameterNames().add("namespaces=true");
  domConfig.parameterNames().add("namespace-declaration=true");
}

TDOMDocument::~TDOMDocument() = default;

TDOMNode *TDOMDocument::NewNode(uint16_t type, std::string_view name, std::string_view value)
{
  // The node list keeps the node alive for the document's whole lifetime. The node starts with no
  // parent.
  NodeList.push_back(Make<TDOMNode>(type));
  TDOMNode *node = NodeList.back().get();
  node->nodeName = name;
  node->nodeValue = value;
  return node;
}

void TDOMDocument::normalizeDocument() {}

TDOMNode *TDOMDocument::createElement(std::string_view tagName)
{
  return NewNode(ELEMENT_NODE, tagName, {});
}

TDOMNode *TDOMDocument::createProcessingInstruction(std::string_view, std::string_view)
{
  throw EDOMException(NOT_SUPPORTED_ERR);
}

TDOMNode *TDOMDocument::createElementNS(std::string_view ANameSpaceURI, std::string_view qualifiedName)
{
  TDOMNode *node = NewNode(ELEMENT_NODE, qualifiedName, {});
  node->FNameSpaceURI = ANameSpaceURI;
  return node;
}

TDOMDocumentType *TDOMDocument::insertDocumentType(std::string_view)
{
  throw EDOMException(NOT_SUPPORTED_ERR);
}

TDOMNode *TDOMDocument::createTextNode(std::string_view data)
{
  return NewNode(TEXT_NODE, "#text", data);
}

TDOMNode *TDOMDocument::createComment(std::string_view data)
{
  return NewNode(COMMENT_NODE, "#comment", data);
}

std::unique_ptr<TXPathResult> TDOMDocument::evaluate(std::string_view expression, TDOMNode *contextNode,
                                                     TXPathNSResolver *, int32_t _type, TXPathResult *)
{
  // Only node-list result types are accepted; any other type raises NOT_SUPPORTED_ERR.
  switch (_type) {
  case UNORDERED_NODE_ITERATOR_TYPE:
  case ORDERED_NODE_ITERATOR_TYPE:
  case UNORDERED_NODE_SNAPSHOT_TYPE:
  case ANY_UNORDERED_NODE_TYPE:
  case FIRST_ORDERED_NODE_TYPE:
    break;
  default:
    throw EDOMException(NOT_SUPPORTED_ERR);
  }
  auto result = std::make_unique<TXPathResult>(_type);
  std::string expr = Trim(expression);
  // A bare "/" always gives the document, whatever the context node is.
  if (expr == "/")
    result->ResultList.push_back(this);
  else
    result->ResultList = EvaluatePath(std::move(expr), contextNode);
  return result;
}

TDOMNode *TXMLDocument::createElement(std::string_view tagName)
{
  int code;
  std::string name = QNameFromUTF8(tagName, code);
  // The tag must convert from UTF-8 to a qualified name, and the converted name is the one that
  // gets stored.
  if (code != CODE_OK)
    throw EDOMException(INVALID_CHARACTER_ERR);
  return TDOMDocument::createElement(name);
}

TDOMNode *TXMLDocument::createProcessingInstruction(std::string_view target, std::string_view data)
{
  int code;
  // The converted target is only checked and then discarded; the node keeps the target exactly as
  // given.
  NameFromUTF8(target, code);
  if (code != CODE_OK)
    throw EDOMException(INVALID_CHARACTER_ERR);
  return NewNode(PROCESSING_INSTRUCTION_NODE, target, data);
}

TDOMNode *TXMLDocument::createElementNS(std::string_view ANameSpaceURI, std::string_view qualifiedName)
{
  int code;
  std::string name = QNameFromUTF8(qualifiedName, code);
  if (code != CODE_OK)
    throw EDOMException(INVALID_CHARACTER_ERR);
  std::string prefix = getprefix(name);
  // A prefix needs a namespace URI, and the "xml" prefix may only be bound to the XML namespace;
  // both breaches raise NAMESPACE_ERR.
  if ((!prefix.empty() && ANameSpaceURI.empty()) || (prefix == "xml" && ANameSpaceURI != XML_NAMESPACE_URI))
    throw EDOMException(NAMESPACE_ERR);
  TDOMNode *node = TDOMDocument::createElementNS(ANameSpaceURI, qualifiedName);
  // Example: createElementNS("u", "dc:title") adds the attribute xmlns:dc="u". With no prefix, the
  // attribute is "xmlns", which also sets the element's own URI.
  if (domConfig.getParameter("namespace-declaration"))
    node->setAttribute(prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix, ANameSpaceURI);
  return node;
}

TDOMDocumentType *TXMLDocument::insertDocumentType(std::string_view dtdValue)
{
  shortstring<255> root, availability, fpi;
  (void)SGMLGetDTDInfo(dtdValue, root, availability, fpi);
  TNodePtr<TDOMDocumentType> doctype = Make<TDOMDocumentType>();
  doctype->nodeName = root.str();
  doctype->name = root.str();
  doctype->publicID = fpi.str();
  // The earlier doctype moves into the node list, so any pointer already handed out for it stays
  // valid.
  if (FDocType)
    NodeList.push_back(std::move(FDocType));
  FDocType = std::move(doctype);
  return FDocType.get();
}

void TXMLDocument::normalizeDocument()
{
  NormalizeNodes(this);
}

void TXMLDocument::NormalizeNodes(TDOMNode *node)
{
  // Parents before their descendants, as a recursive walk would go.
  std::vector<TDOMNode *> pending;
  PushChildren(pending, *node);
  while (!pending.empty()) {
    TDOMNode *element = pending.back();
    pending.pop_back();
    if (element->FNodeType != ELEMENT_NODE)
      continue;
    for (std::size_t i = 0; i < element->attributes.getLength();) {
      const TDOMAttr *attr = element->attributes.item(i);
      // An "xmlns:p" declaration is redundant when the parent's scope already binds p to the same
      // URI. Because parents are handled before their children, a child's lookup sees the parent's
      // list after it has been cleaned.
      bool redundant = getprefix(attr->nodeName) == "xmlns" && element->FParentNode &&
                       element->FParentNode->lookupNameSpaceURI(getlocalname(attr->nodeName)) == attr->nodeValue;
      if (redundant) {
        element->removeAttribute(std::string(attr->nodeName));
        // Removing an attribute shifts the ones after it, so the scan starts over from the first
        // attribute.
        i = 0;
      } else {
        ++i;
      }
    }
    PushChildren(pending, *element);
  }
}

}  // namespace qiv
