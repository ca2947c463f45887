// Constants and records shared by every block reader, markup reader and block
// writer: filter codes, severities, error codes, the block header handed to a
// client, the error record and the attribute entries of a markup block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "common/shortstring.h"
#include "common/unicode.h"

namespace qiv {

// Answers of ProcessStartBlock / ProcessEndBlock.
constexpr uint16_t FILTER_ACCEPT = 1;     // go on normally
constexpr uint16_t FILTER_INTERRUPT = 2;  // stop the walk at once
constexpr uint16_t FILTER_REJECT = 3;     // treated as FILTER_ACCEPT by every reader
constexpr uint16_t FILTER_SKIP = 4;       // on a group's start: skip its content

constexpr uint16_t SEVERITY_WARNING = 1;      // kept in WarningCode; the walk goes on
constexpr uint16_t SEVERITY_ERROR = 2;        // kept in ErrorCode; handleError decides
constexpr uint16_t SEVERITY_FATAL_ERROR = 3;  // kept in ErrorCode; the walk stops

// Attribute slots of a markup block.
constexpr int MAX_ATTRIBUTES = 16;

// Generic result codes of the markup routines.
constexpr int CODE_OK = 0;
constexpr int CODE_INVALID = -1;
constexpr int CODE_UNRECOGNIZED = -2;

// Encoding selectors of the markup routines.
constexpr int ENCODING_UTF32 = 1;
constexpr int ENCODING_ISO_8859_1 = 2;

// Error codes held in ErrorCode / WarningCode.
enum tparsererr : int32_t {
  ok = 0,
  BlockInvalidSize = 1,     // a size that cannot be right
  BlockInvalidFile = 2,     // the signature test failed
  BlockIOError = 3,         // the stream failed, or a negative seek
  BlockInvalidStream = 4,   // no stream
  BlockInvalidId = 5,       // identifier outside the format's alphabet
  BlockInvalidNesting = 6,  // groups too deep or misplaced
  BlockRangeError = 7,      // read or seek past the current block's data
  Unsupported = 8,          // a feature the reader does not handle
  BlockCorrupt = 9,         // checksum mismatch or inconsistent structure
  BlockReservedId = 10,     // reserved identifier where not allowed
  BlockInvalidHeader = 11,  // malformed file or block header
  BlockExtraData = 12,      // bytes left after the last block
};

// The attribute entries of one markup block, in the form the reader was asked
// for: str_value for ISO-8859-1 output, ucs4str_value for UCS-4 output. Index 0
// holds the tag name, the following indexes one "name=value" each; the first
// empty entry ends the list. The two arrays are separate so that either view
// can be filled and read without reinterpreting the other.
struct TAttributeinformation {
  std::array<shortstring<255>, MAX_ATTRIBUTES> str_value{};
  std::array<ucs4string, MAX_ATTRIBUTES> ucs4str_value{};
};

// Reader-specific extra information of a block: nothing, a number (such as a
// field type), or the markup reader's attribute entries, which stay valid only
// during the callback that receives them.
using TBlockExtraInfo = std::variant<std::monostate, int64_t, const TAttributeinformation *>;

// What a reader tells its client about one block.
struct TBlockHeader {
  shortstring<64> idstr;      // textual identifier; empty where the format has none
  uint32_t idint = 0;         // numeric identifier or kind, defined by each reader
  int64_t datasize = 0;       // bytes of data the client may read
  TBlockExtraInfo extrainfo;  // reader-specific, nothing by default
};

// Empties idstr, zeroes idint and datasize, and clears extrainfo.
void InitBlockHeader(TBlockHeader &Header);

// The last error or warning raised by a reader, as handed to handleError.
struct TErrorInfo {
  uint16_t severity = 0;    // one of the SEVERITY_ values
  std::string message;      // left to the raiser; empty unless a reader sets it
  int32_t code = ok;        // a tparsererr value
  int64_t byteOffset = 0;   // absolute stream position when raised
  std::string relatedData;  // context given by the raiser, often empty
};

}  // namespace qiv
