// EA IFF-85 reader: big-endian chunks with nested FORM, LIST, CAT and PROP
// groups.
//
// Blocks delivered:
//   group: idstr = its type ("AIFF", "ILBM" ...), idint = the kind of its
//          reserved identifier (iffutils::IFF_ID_FORM ...), datasize = its size
//          field (the 4 type bytes included). ProcessStartBlock when it is
//          entered, ProcessEndBlock when the walk reaches its end.
//   chunk: idstr = its identifier, idint = IFF_ID_CHUNK, datasize = its size
//          field; ProcessStartBlock only, with its data as the region.
// A group's region (its content after the type) stays open while its members
// are walked, so every member is bounded by the group that holds it. Its end
// notification comes with the region still open and the stream at its end.
// A group start answered with FILTER_SKIP has its content skipped; its end
// notification still follows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "filestreams/blockreader.h"
#include "filestreams/iffutils.h"

namespace qiv::readiff {

// Highest index of the group stack: 65 groups may be open at once.
constexpr int MAXNESTING = 64;

// One open group.
struct TNestingInfo {
  int64_t GroupStart = 0;  // absolute position of the group's type field
  TBlockHeader Header;     // the header its start notification carried
};

class TIFFReader : public TBlockReader {
public:
  TIFFReader(TStream *aStream, bool checksig);

  // A reserved identifier at InitialPos and, 8 bytes further, a type valid for
  // its kind. The stream position is restored.
  bool IdentifyStream() override;
  // Walks from the start of the stream until it ends, or up to the end of a
  // top-level chunk (bytes after it: BlockExtraData, warning). Errors:
  //   chunk past its group or the stream, group too small for its type, group
  //   size past the 32-bit range                   BlockInvalidSize, fatal
  //   group longer than what holds it (walked as far as it goes), too few
  //   bytes left in a group for a header (skipped)  BlockInvalidSize, error
  //   bad identifier or type                        BlockInvalidId, error
  //   group cut short of its declared end           BlockInvalidNesting, error
  //   more than 65 groups open                      BlockInvalidNesting, fatal
  void Parse() override;
  virtual bool DataIsBigEndian();

  // Reads a block's identifier and size and sets SizeOfChunk (0 for a group).
  // False, after raising BlockInvalidSize (fatal), when a chunk's data runs
  // past the open group or the stream.
  [[nodiscard]] bool ReadHeader(std::string &id, uint32_t &size, int32_t &kind);

  int64_t SizeOfChunk = 0;    // bytes to skip after the current block's data start
  int64_t OldPosition = 0;    // absolute position of the current block's data
  int32_t NestingLevel = 0;   // open groups
  std::array<TNestingInfo, MAXNESTING + 1> NestingInfo;

private:
  enum class Next { Block, EndStep, Stop };
  // Reads one block and hands it to the client.
  Next ReadBlock(bool &topLevelChunk);
  Next EnterGroup(const std::string &id, uint32_t size, int32_t kind);
  Next DeliverChunk(const std::string &id, uint32_t size);
  // Gives every group whose content is used up its end notification.
  [[nodiscard]] bool CloseFinishedGroups();
  TNestingInfo &Innermost();
  // Closes the regions of the groups still open when the walk stops.
  void Unwind();
};

}  // namespace qiv::readiff
