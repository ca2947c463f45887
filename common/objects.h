// Object base of every stream, collection, reader and parser.
#pragma once

namespace qiv {

// Base of the Init/Done object style: Init is the constructor, Done the virtual
// destructor. Descendants start with every field zero, nil or false.
class TObject {
public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject &) = delete;
  TObject &operator=(const TObject &) = delete;
};

// Body of an operation a base type declares and its descendants must supply:
// reaching it stops the program with run-time error 211.
[[noreturn]] void Abstract();

}  // namespace qiv
