// The Vorbis comment block shared by Ogg Vorbis, Ogg Speex and FLAC (native
// and in Ogg): a vendor string and a list of "NAME=value" comments in UTF-8,
// every length a 32-bit little-endian number, and the metadata fields the
// comment names fill.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "filelib/filebase.h"

namespace qiv {

// The metadata field (a FILE_METADATA_*_INDEX) that a comment name fills, or
// 0 for a name that fills none. Names compare in ASCII upper case.
int VorbisCommentField(std::string_view name);

// Reads a comment block fed in pieces as they come (the pages of an Ogg
// packet, the reads of a FLAC block). Every length is checked against what
// the block can still hold before anything is kept, and only the values of
// names that fill a field are kept, so the memory used stays within the
// bytes fed.
class TVorbisCommentParser {
public:
  // limit: the most bytes the block can hold (what is left of its container
  // and of the file where it starts).
  explicit TVorbisCommentParser(uint64_t limit);

  // Reads the next bytes of the block; bytes after its last comment are
  // ignored.
  void Feed(std::string_view bytes);
  // Every comment announced was read.
  bool Complete() const { return state_ == State::Done; }
  // A length went past what the block can hold; nothing more is read.
  bool Failed() const { return state_ == State::Failed; }

  std::string vendor;
  // Non-empty values by metadata field; a later comment of a field replaces
  // an earlier one.
  std::array<std::string, FILE_MAX_METADATA_ELEMENTS + 1> values{};

private:
  enum class State { VendorLength, Vendor, Count, CommentLength, Comment, Done, Failed };

  // Takes a 32-bit length or count from the bytes; true once all 4 are in.
  bool TakeNumber(std::string_view &bytes);
  // Starts an item of number bytes, or fails when the block cannot hold it.
  void StartItem(State item);
  // The comment read whole: its value is kept when its name fills a field.
  void EndComment();
  void NextComment();

  State state_ = State::VendorLength;
  uint64_t limit_;
  uint64_t consumed_ = 0;
  uint32_t number_ = 0;
  int numberBytes_ = 0;
  uint64_t itemLeft_ = 0;      // bytes of the current vendor string or comment still to come
  uint32_t commentsLeft_ = 0;
  std::string current_;        // the comment read so far, while it may be kept
  bool keep_ = true;           // current_ may still fill a field
  bool named_ = false;         // current_ holds the whole name and its "="
};

}  // namespace qiv
