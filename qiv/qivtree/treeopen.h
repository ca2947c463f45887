// Finds the builder that recognises a file and gives its document tree, made
// as it is shown.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/objects.h"
#include "filestreams/blockreader.h"
#include "qiv/qivtree/treebuilders.h"

namespace qiv {

// Why a file gave no tree.
enum class TOpenFailure {
  None,        // it gave one
  Unreadable,  // the file could not be opened or read
  Empty,       // it holds no byte
  Unknown,     // no builder recognises it
};

// The tree of one file. It keeps the file's stream open, so that the children
// of a node and the bytes of a text come from the file that was opened, and a
// builder of its kind for the walks that make them.
class TDocumentTree {
public:
  // Asks the builders in turn (SWF, XML, RIFF, IFF, PNG, TIFF, JPEG, ID3v2,
  // Ogg, OLE2, ASF) whether they recognise the stream; the first that does
  // walks it once, keeping nothing but whether the walk met an error. XML and
  // ID3v2 builders make their document whole, as a document reader does. An
  // exception of that walk (a document refusing a name) leaves through here
  // with every builder freed.
  explicit TDocumentTree(std::unique_ptr<TStream> stream);
  ~TDocumentTree();
  TDocumentTree(const TDocumentTree &) = delete;
  TDocumentTree &operator=(const TDocumentTree &) = delete;

  // Opens fileName as a buffered stream (8192 bytes) and makes its tree; a
  // file that cannot be opened gives a tree with Failure() Unreadable.
  static std::unique_ptr<TDocumentTree> Open(const std::string &fileName);

  TOpenFailure Failure() const { return failure_; }
  // The stream's error number of an unreadable file (see common/fileio.h).
  int64_t IOError() const { return ioError_; }
  bool Recognised() const { return failure_ == TOpenFailure::None; }
  // "SWF", "XML", "RIFF", "FORM", ... for the tree's root.
  const std::string &Label() const { return label_; }
  // The walk recorded an error; the last error it recorded.
  bool Malformed() const { return malformed_; }
  const TErrorInfo &Error() const { return error_; }
  // The file's size when it was opened.
  int64_t FileSize() const { return fileSize_; }

  // The document node.
  TTreeNode &Root() { return root_; }
  // Makes node's children, once; afterwards node.children holds them.
  void MakeChildren(TTreeNode &node);
  // The bytes a text (or any node that is no element) shows; false when the
  // file no longer holds them.
  [[nodiscard]] bool Bytes(const TTreeNode &node, std::string &bytes);

  // Makes a builder of one kind for a walk of the stream.
  using TMaker = std::function<std::unique_ptr<TBlockReader>(TStream *, TTreeWalk &)>;

private:
  // A builder of the recognised kind on the stream from its start, with the
  // signature test done as at the open.
  std::unique_ptr<TBlockReader> StartWalk(TTreeWalk &walk);
  void MakeDomChildren(TTreeNode &node);

  std::unique_ptr<TStream> stream_;
  TOpenFailure failure_ = TOpenFailure::Unknown;
  int64_t ioError_ = 0;
  int64_t fileSize_ = 0;
  std::string label_;
  bool malformed_ = false;
  TErrorInfo error_;
  TTreeNode root_;
  TMaker maker_;
  // For XML and ID3v2: the builder that owns the whole document.
  std::unique_ptr<TBlockReader> documentReader_;
};

}  // namespace qiv
