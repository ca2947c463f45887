// The explorer's own list of names to cut or copy and paste (the system
// clipboard is not used).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qiv {

enum tfileop { op_copy = 0, op_move = 1 };

struct TFileopClip {
  std::string src;  // the entry's full path
  tfileop op;
};

class TClipboardList {
public:
  void Add(TFileopClip clip) { items_.push_back(std::move(clip)); }
  void Clear() { items_.clear(); }
  const std::vector<TFileopClip> &Items() const { return items_; }

private:
  std::vector<TFileopClip> items_;
};

// The current list; null when there is nothing to paste.
extern std::unique_ptr<TClipboardList> FileopClipboard;

}  // namespace qiv
