// A small in-memory document tree after the W3C DOM Level 3 model, with a
// subset of the XPath evaluation interface.
//
// Ownership: a document creates and owns every node of it; node pointers
// handed out by the tree are references that stay valid as long as the
// document. An element owns its attribute nodes. Child lists own nothing, so
// removing or replacing a child only detaches it: the caller gets it back and
// may attach it again. Nodes and their lists live in a memory pool of the
// document, which gives their memory back when the document goes (an
// attribute removed before then keeps its memory until that time). The pool
// takes memory in chunks small enough for the heap to reuse them from one
// document to the next.
//
// The tree stays a tree: a node sits in at most one child list (attaching it
// elsewhere takes it out of the old one), its parentNode is the node whose
// list holds it (nil once detached), and a node can never become its own
// ancestor. Every walk over the tree is iterative, so a deep tree read from a
// file cannot exhaust the call stack.
//
// Refusals are exceptions carrying the DOM Level 3 codes; a refused operation
// leaves the tree as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

// Node types.
constexpr uint16_t ELEMENT_NODE = 1;
constexpr uint16_t ATTRIBUTE_NODE = 2;
constexpr uint16_t TEXT_NODE = 3;
constexpr uint16_t CDATA_SECTION_NODE = 4;
constexpr uint16_t ENTITY_REFERENCE_NODE = 5;
constexpr uint16_t ENTITY_NODE = 6;
constexpr uint16_t PROCESSING_INSTRUCTION_NODE = 7;
constexpr uint16_t COMMENT_NODE = 8;
constexpr uint16_t DOCUMENT_NODE = 9;
constexpr uint16_t DOCUMENT_TYPE_NODE = 10;
constexpr uint16_t DOCUMENT_FRAGMENT_NODE = 11;
constexpr uint16_t NOTATION_NODE = 12;

// Names of the node types, indexed by type (1 to 12); entry 0 is empty.
extern const std::array<std::string_view, 13> NodeTypeStr;

// Codes of EDOMException.
constexpr uint16_t INDEX_SIZE_ERR = 1;
constexpr uint16_t DOMSTRING_SIZE_ERR = 2;
constexpr uint16_t HIERARCHY_REQUEST_ERR = 3;
constexpr uint16_t WRONG_DOCUMENT_ERR = 4;
constexpr uint16_t INVALID_CHARACTER_ERR = 5;
constexpr uint16_t NO_DATA_ALLOWED_ERR = 6;
constexpr uint16_t NO_MODIFICATION_ALLOWED_ERR = 7;
constexpr uint16_t NOT_FOUND_ERR = 8;
constexpr uint16_t NOT_SUPPORTED_ERR = 9;
constexpr uint16_t INUSE_ATTRIBUTE_ERR = 10;
constexpr uint16_t INVALID_STATE_ERR = 11;
constexpr uint16_t SYNTAX_ERR = 12;
constexpr uint16_t INVALID_MODIFICATION_ERR = 13;
constexpr uint16_t NAMESPACE_ERR = 14;
constexpr uint16_t INVALID_ACCESS_ERR = 15;
constexpr uint16_t VALIDATION_ERR = 16;
constexpr uint16_t TYPE_MISMATCH_ERR = 17;

// Codes of EXPathException.
constexpr int32_t INVALID_EXPRESSION_ERR = 51;
constexpr int32_t TYPE_ERR = 52;

// Codes of ELSException (raised by the serializer).
constexpr uint16_t PARSE_ERR = 81;
constexpr uint16_t SERIALIZE_ERR = 82;

// XPath result types.
constexpr int32_t ANY_TYPE = 0;
constexpr int32_t NUMBER_TYPE = 1;
constexpr int32_t STRING_TYPE = 2;
constexpr int32_t BOOLEAN_TYPE = 3;
constexpr int32_t UNORDERED_NODE_ITERATOR_TYPE = 4;
constexpr int32_t ORDERED_NODE_ITERATOR_TYPE = 5;
constexpr int32_t UNORDERED_NODE_SNAPSHOT_TYPE = 6;
constexpr int32_t ORDERED_NODE_SNAPSHOT_TYPE = 7;
constexpr int32_t ANY_UNORDERED_NODE_TYPE = 8;
constexpr int32_t FIRST_ORDERED_NODE_TYPE = 9;

// Raised by the tree; the message is empty, the code is what callers test.
class EDOMException : public std::exception {
public:
  explicit EDOMException(uint16_t acode) : code(acode) {}
  const char *what() const noexcept override { return ""; }
  uint16_t code;
};

// Raised by the XPath subset.
class EXPathException : public std::exception {
public:
  explicit EXPathException(int32_t acode) : code(acode) {}
  const char *what() const noexcept override { return ""; }
  int32_t code;
};

// Raised by the serializer.
class ELSException : public EDOMException {
public:
  using EDOMException::EDOMException;
};

class TDOMNode;
class TDOMAttr;
class TDOMDocument;
class TXMLDocument;

// Ends a node held in its document's pool; the memory stays with the pool.
struct TNodeDestroy {
  void operator()(TDOMNode *node) const;
};
template <typename T>
using TNodePtr = std::unique_ptr<T, TNodeDestroy>;

// The children of a node, in order. Holds references only.
class TDOMNodeList {
public:
  explicit TDOMNodeList(std::pmr::memory_resource *pool) : items_(pool) {}
  std::size_t length() const { return items_.size(); }
  // The node at the 0-based index; nil past the end.
  TDOMNode *item(std::size_t index) const { return index < items_.size() ? items_[index] : nullptr; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  friend class TDOMNode;
  std::pmr::vector<TDOMNode *> items_;
};

// The attributes of an element, in the order they were set. Owns them.
class TDOMNamedNodeMap {
public:
  explicit TDOMNamedNodeMap(std::pmr::memory_resource *pool);
  ~TDOMNamedNodeMap();
  TDOMNamedNodeMap(const TDOMNamedNodeMap &) = delete;
  TDOMNamedNodeMap &operator=(const TDOMNamedNodeMap &) = delete;

  // The last attribute whose name is exactly name; nil when none.
  TDOMAttr *getNamedItem(std::string_view name) const;
  // The attribute at the 0-based index; nil past the end.
  TDOMAttr *item(std::size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }
  std::size_t getLength() const { return items_.size(); }

private:
  friend class TDOMNode;
  std::pmr::vector<TNodePtr<TDOMAttr>> items_;
};

// Lines of the form name "=" value.
class TDOMStringList {
public:
  std::size_t length() const { return lines_.size(); }
  // The line at the 0-based index; empty past the end.
  std::string item(std::size_t index) const;
  // Whether the list holds the line, compared without regard to ASCII case.
  bool contains(std::string_view line) const;
  void add(std::string_view line) { lines_.emplace_back(line); }

private:
  friend class TDOMConfiguration;
  std::vector<std::string> lines_;
};

// Named boolean parameters. Only parameters that the owner registered (added
// as "name=value" lines to parameterNames) can be read or set; names are
// compared without regard to ASCII case.
class TDOMConfiguration {
public:
  // NOT_FOUND_ERR for a parameter never registered; otherwise its line becomes
  // the upper-cased name, "=" and "TRUE" or "FALSE".
  void setParameter(std::string_view name, bool value);
  // NOT_FOUND_ERR for a parameter never registered; true when its value is
  // "true" in any letter case.
  bool getParameter(std::string_view name) const;
  TDOMStringList &parameterNames() { return NameValues; }

private:
  // Index of the first line whose name is name and whose value is not empty;
  // -1 when none.
  std::ptrdiff_t FindParameter(std::string_view name) const;

  TDOMStringList NameValues;
};

class TDOMNode {
public:
  virtual ~TDOMNode();
  TDOMNode(const TDOMNode &) = delete;
  TDOMNode &operator=(const TDOMNode &) = delete;

  // Does nothing: the document frees its nodes.
  virtual void FreeAllChildNodes();

  // Text of text, comment and processing-instruction nodes, value of
  // attributes; empty otherwise.
  std::string nodeValue;
  // Tag name, attribute name, PI target, or "#text", "#comment", "#document".
  std::string nodeName;
  TDOMNodeList childNodes;
  TDOMNamedNodeMap attributes;

  TDOMDocument *ownerDocument() const { return FOwnerDocument; }
  const std::string &namespaceURI() const { return FNameSpaceURI; }
  uint16_t nodeType() const { return FNodeType; }
  TDOMNode *parentNode() const { return FParentNode; }
  std::string Prefix() const { return GetPrefix(); }
  // The part of nodeName before its first ':' for elements and attributes;
  // empty for every other node.
  std::string GetPrefix() const;

  // Adds newChild at the end of the children, taking it out of the list it
  // was in. HIERARCHY_REQUEST_ERR when this node cannot hold a child of that
  // type, or when newChild is this node or one of its ancestors;
  // WRONG_DOCUMENT_ERR when newChild belongs to another document.
  TDOMNode *appendChild(TDOMNode *newChild);
  // Puts newChild in oldChild's place and answers oldChild, detached.
  // NOT_FOUND_ERR when oldChild is not a child; otherwise the checks of
  // appendChild on newChild.
  TDOMNode *replaceChild(TDOMNode *newChild, TDOMNode *oldChild);
  // Detaches oldChild and answers it; NOT_FOUND_ERR when it is not a child.
  TDOMNode *removeChild(TDOMNode *oldChild);

  bool hasAttributes() const { return attributes.getLength() > 0; }
  // INVALID_ACCESS_ERR unless an element; empty when there is no such attribute.
  std::string getAttribute(std::string_view name) const;
  // INVALID_ACCESS_ERR unless an element. Changes the attribute found by
  // getNamedItem or adds a new one; "xmlns" also sets the namespace URI.
  void setAttribute(std::string_view name, std::string_view value);
  // Destroys the first attribute with exactly this name, if any; its children
  // are detached.
  void removeAttribute(std::string_view name);

  // The prefix that the first "xmlns:" declaration of uri below this node
  // (depth first, this node's own attributes excluded) declares; empty when
  // none.
  std::string lookupPrefix(std::string_view namespaceURI) const;
  // The namespace URI bound to prefix, looked up from this node towards the
  // document; empty when none.
  std::string lookupNameSpaceURI(std::string_view prefix) const;

protected:
  // pool holds the node's lists.
  TDOMNode(TDOMDocument *root, uint16_t aNodeType, std::pmr::memory_resource *pool);

  TDOMDocument *FOwnerDocument;
  std::string FNameSpaceURI;
  uint16_t FNodeType;
  TDOMNode *FParentNode = nullptr;

private:
  friend class TDOMDocument;
  friend class TXMLDocument;

  // The refusals shared by appendChild and replaceChild.
  void CheckNewChild(const TDOMNode *newChild) const;
  // Takes the node out of its parent's child list, if it is in one.
  static void Detach(TDOMNode *node);
  // This element's (or document's) own answer to lookupNameSpaceURI; false
  // when it has none.
  bool OwnNameSpaceURI(std::string_view prefix, std::string &uri) const;
};

class TDOMAttr : public TDOMNode {
public:
  const std::string &name() const { return nodeName; }
  const std::string &value() const { return nodeValue; }
  TDOMNode *ownerElement;

private:
  friend class TDOMDocument;
  TDOMAttr(TDOMDocument *root, TDOMNode *owner, std::string_view aname, std::string_view avalue,
           std::pmr::memory_resource *pool);
};

class TDOMDocumentType : public TDOMNode {
public:
  std::string name;
  std::string publicID;
  std::string systemID;
  std::string internalSubset;

private:
  friend class TDOMDocument;
  TDOMDocumentType(TDOMDocument *root, std::pmr::memory_resource *pool)
      : TDOMNode(root, DOCUMENT_TYPE_NODE, pool)
  {
  }
};

// The result of an evaluation: the nodes found, in document order of the
// steps. Holds references only.
class TXPathResult {
public:
  explicit TXPathResult(int32_t restype) : resultType(restype) {}
  // TYPE_ERR unless an iterator type (4 or 5); the next node, nil after the last.
  TDOMNode *iterateNext();

  int32_t resultType;
  bool invalidIteratorState = false;
  std::vector<TDOMNode *> ResultList;
  int32_t CurrentIndex = 0;
};

// Accepted, and ignored, by evaluate.
class TXPathNSResolver {};

class TDOMDocument : public TDOMNode {
public:
  TDOMDocument();
  ~TDOMDocument() override;

  // Does nothing in this class.
  virtual void normalizeDocument();
  virtual TDOMNode *createElement(std::string_view tagName);
  // NOT_SUPPORTED_ERR in this class.
  virtual TDOMNode *createProcessingInstruction(std::string_view target, std::string_view data);
  virtual TDOMNode *createElementNS(std::string_view ANameSpaceURI, std::string_view qualifiedName);
  // NOT_SUPPORTED_ERR in this class.
  virtual TDOMDocumentType *insertDocumentType(std::string_view dtdValue);

  TDOMNode *createTextNode(std::string_view data);
  TDOMNode *createComment(std::string_view data);

  // NOT_SUPPORTED_ERR unless type is 4, 5, 6, 8 or 9. The trimmed expression
  // "/" gives this document; any other is a path of steps from contextNode:
  // names (element children of that name), "." (nothing), ".." (the parent of
  // the context), "/" (the document of the context), and as the last step
  // one of the node tests "node()", "*", "text()",
  // "processing_instruction()", "comment()" or prefix ":*".
  std::unique_ptr<TXPathResult> evaluate(std::string_view expression, TDOMNode *contextNode,
                                         TXPathNSResolver *resolver, int32_t _type,
                                         TXPathResult *_result);

  TDOMConfiguration domConfig;

protected:
  // A new node of this document, kept in NodeList.
  TDOMNode *NewNode(uint16_t type, std::string_view name, std::string_view value);
  // A node of type T built in the pool from the arguments that follow the
  // owner document in T's constructor; the caller keeps it.
  template <typename T, typename... Args>
  TNodePtr<T> Make(Args &&...args)
  {
    void *memory = pool_.allocate(sizeof(T), alignof(T));
    return TNodePtr<T>(::new (memory) T(this, std::forward<Args>(args)..., &pool_));
  }

private:
  friend class TDOMNode;
  // Declared first: it must outlive every node.
  // At most 256 nodes of a size per chunk; lists beyond 512 bytes come
  // from the heap directly.
  std::pmr::unsynchronized_pool_resource pool_{std::pmr::pool_options{256, 512}};

protected:
  std::vector<TNodePtr<TDOMNode>> NodeList;
  TNodePtr<TDOMDocumentType> FDocType;
};

// A document for XML: checks names (held in UTF-8) and normalises namespace
// declarations.
class TXMLDocument : public TDOMDocument {
public:
  // Drops the namespace declarations that repeat one of an ancestor.
  void normalizeDocument() override;
  // INVALID_CHARACTER_ERR unless tagName is a qualified name.
  TDOMNode *createElement(std::string_view tagName) override;
  // INVALID_CHARACTER_ERR unless target is a name.
  TDOMNode *createProcessingInstruction(std::string_view target, std::string_view data) override;
  // INVALID_CHARACTER_ERR unless a qualified name; NAMESPACE_ERR for a prefix
  // without URI or "xml" with another URI than the XML namespace. With the
  // parameter "namespace-declaration" the element declares its namespace.
  TDOMNode *createElementNS(std::string_view ANameSpaceURI, std::string_view qualifiedName) override;
  // The document-type node of a "<!DOCTYPE ...>" declaration; it replaces an
  // earlier one, which stays alive with the document.
  TDOMDocumentType *insertDocumentType(std::string_view dtdValue) override;

  // Drops the redundant namespace declarations of the elements below node.
  void NormalizeNodes(TDOMNode *node);
};

}  // namespace qiv
