/*
 * Maps Vorbis comment names to metadata fields and parses a comment block incrementally as a state
 * machine. Feed dispatches on the state, and TakeNumber gathers each 32-bit length across calls.
 * StartItem checks each length against the limit before entering the vendor string or a comment,
 * and EndComment and NextComment file a finished comment and count down to Done. Feed may split
 * the bytes anywhere, since all partial progress lives in members.
 */
#include "filelib/files/vorbiscomment.h"

#include <algorithm>

#include "common/utils.h"

namespace qiv {

namespace {

struct TCommentName {
  std::string_view name;
  int field;
};

// Several names can share a field, as ARTIST and AUTHOR both fill the creator field; whichever
// comment comes later wins.
constexpr std::array<TCommentName, 12> CommentNames{{
    {"TITLE", FILE_METADATA_TITLE_INDEX},
    {"ALBUM", FILE_METADATA_SOURCE_INDEX},
    {"ARTIST", FILE_METADATA_CREATOR_INDEX},
    {"AUTHOR", FILE_METADATA_CREATOR_INDEX},
    {"COPYRIGHT", FILE_METADATA_RIGHTS_INDEX},
    {"LICENSE", FILE_METADATA_EULA_INDEX},
    {"ORGANIZATION", FILE_METADATA_PUBLISHER_INDEX},
    {"DESCRIPTION", FILE_METADATA_DESCRIPTION_INDEX},
    {"GENRE", FILE_METADATA_GENRE_INDEX},
    {"DATE", FILE_METADATA_DATE_INDEX},
    {"CONTACT", FILE_METADATA_ORIGIN_INDEX},
    {"ISRC", FILE_METADATA_IDENTIFIER_INDEX},
}};

// The longest name of the table: a comment whose name runs longer fills no
// field.
constexpr std::size_t MAX_NAME_LENGTH = 12;

}  // namespace

int VorbisCommentField(std::string_view name)
{
  // A longer name cannot match any entry, so it is refused before the upper-case copy is built.
  if (name.size() > MAX_NAME_LENGTH)
    return 0;
  const std::string upper = UpString(name);
  for (const TCommentName &entry : CommentNames)
    if (entry.name == upper)
      return entry.field;
  return 0;
}

TVorbisCommentParser::TVorbisCommentParser(uint64_t limit) : limit_(limit) {}

bool TVorbisCommentParser::TakeNumber(std::string_view &bytes)
{
  while (numberBytes_ < 4 && !bytes.empty()) {
    // Byte k is shifted by 8*k, so the bytes 10 00 00 00 give 16. number_ must be zero on entry,
    // which StartItem and the Count case ensure by clearing it.
    number_ |= uint32_t{static_cast<uint8_t>(bytes.front())} << (8 * numberBytes_);
    ++numberBytes_;
    ++consumed_;
    bytes.remove_prefix(1);
  }
  if (numberBytes_ < 4)
    return false;
  numberBytes_ = 0;
  return true;
}

void TVorbisCommentParser::StartItem(State item)
{
  const uint64_t length = number_;
  number_ = 0;
  // The first test keeps limit_ - consumed_ from wrapping. With limit 100 and 90 bytes consumed, a
  // length of 11 fails and a length of 10 passes.
  if (consumed_ > limit_ || length > limit_ - consumed_) {
    state_ = State::Failed;
    return;
  }
  itemLeft_ = length;
  state_ = item;
  // A zero-length item gets no bytes in Feed, so it is closed here. An empty vendor string goes
  // straight to the count, and an empty comment is ended and the next one started.
  if (length > 0)
    return;
  if (item == State::Vendor)
    state_ = State::Count;
  else {
    EndComment();
    NextComment();
  }
}

void TVorbisCommentParser::NextComment()
{
  // A count of 0 goes straight to Done; otherwise the count is decremented as each comment starts.
  if (commentsLeft_ == 0) {
    state_ = State::Done;
    return;
  }
  --commentsLeft_;
  state_ = State::CommentLength;
}

void TVorbisCommentParser::EndComment()
{
  const std::size_t equals = current_.find('=');
  if (keep_ && equals != std::string::npos) {
    const int field = VorbisCommentField(std::string_view(current_).substr(0, equals));
    // An empty value such as "TITLE=" fills nothing, so an earlier value of the same field is
    // kept.
    if (field != 0 && equals + 1 < current_.size())
      values[static_cast<std::size_t>(field)] = current_.substr(equals + 1);
  }
  current_.clear();
  keep_ = true;
  named_ = false;
}

void TVorbisCommentParser::Feed(std::string_view bytes)
{
  while (!bytes.empty()) {
    switch (state_) {
    case State::VendorLength:
      if (TakeNumber(bytes))
        StartItem(State::Vendor);
      break;
    case State::Count:
      if (TakeNumber(bytes)) {
        commentsLeft_ = number_;
        number_ = 0;
        NextComment();
      }
      break;
    case State::CommentLength:
      if (TakeNumber(bytes))
        StartItem(State::Comment);
      break;
    case State::Vendor:
    case State::Comment: {
      const auto n = static_cast<std::size_t>(std::min<uint64_t>(itemLeft_, bytes.size()));
      const std::string_view piece = bytes.substr(0, n);
      bytes.remove_prefix(n);
      consumed_ += n;
      itemLeft_ -= n;
      if (state_ == State::Vendor) {
        vendor += piece;
        if (itemLeft_ == 0)
          state_ = State::Count;
        break;
      }
      if (keep_) {
        current_ += piece;
        // Decide as soon as the name is known (or too long for the table)
        // whether the rest of the value is worth keeping.
        if (!named_) {
          const std::size_t equals = current_.find('=');
          named_ = equals != std::string::npos;
          // Before any '=' arrives, the whole text so far counts as the name, so a name longer
          // than 12 characters is dropped without waiting for its '='.
          const std::size_t nameLength = std::min(equals, current_.size());
          if (nameLength > MAX_NAME_LENGTH ||
              (named_ && VorbisCommentField(std::string_view(current_).substr(0, equals)) == 0)) {
            keep_ = false;
            current_.clear();
          }
        }
      }
      if (itemLeft_ == 0) {
        EndComment();
        NextComment();
      }
      break;
    }
    case State::Done:
    case State::Failed:
      return;
    }
  }
}

}  // namespace qiv
