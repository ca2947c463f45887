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
#include "filestreams/groupwalk.h"
#include "filestreams/iffutils.h"

namespace qiv::readiff {

using groupwalk::MAXNESTING;
using groupwalk::TNestingInfo;

class TIFFReader : public groupwalk::TGroupWalk<TIFFReader> {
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
  using TGroupWalk::Parse;
  virtual bool DataIsBigEndian();

  // Reads a block's identifier and size and sets SizeOfChunk (0 for a group).
  // False, after raising BlockInvalidSize (fatal), when a chunk's data runs
  // past the open group or the stream.
  [[nodiscard]] bool ReadHeader(std::string &id, uint32_t &size, int32_t &kind);

private:
  friend class groupwalk::TGroupWalk<TIFFReader>;
  using Next = groupwalk::Next;
  Next EnterGroup(const std::string &id, uint32_t size, int32_t kind);
  Next DeliverChunk(const std::string &id, uint32_t size);
  // An EA IFF-85 walk ends with the stream.
  bool AtDeclaredEnd() const { return false; }
};

}  // namespace qiv::readiff
