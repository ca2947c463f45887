// RIFF reader: "RIFF" files (little-endian) and "RIFX" files (big-endian) with
// nested LIST groups.
//
// Blocks delivered, as by the EA IFF-85 reader (readiff.h):
//   group: idstr = the form type ("WAVE", "AVI ") for RIFF/RIFX, the list type
//          ("INFO") for LIST; idint = RIFF_ID_FORM or RIFF_ID_LIST; datasize =
//          its size field (the 4 type bytes included). ProcessStartBlock when
//          entered, ProcessEndBlock when the walk reaches its end.
//   chunk: idstr = its identifier, idint = RIFF_ID_CHUNK, datasize = its size
//          field; ProcessStartBlock only.
// A group's region (its content after the type) stays open while its members
// are walked, so every member is bounded by the group that holds it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "filestreams/blockreader.h"
#include "filestreams/groupwalk.h"
#include "filestreams/rifutils.h"

namespace qiv::readrif {

// Bytes of a group's header: identifier, size and type.
constexpr int GROUP_SIZE = 12;

class TRIFFReader : public groupwalk::TGroupWalk<TRIFFReader> {
public:
  TRIFFReader(TStream *aStream, bool checksig);

  // "RIFF" or "RIFX" at InitialPos (which sets BigEndian) and a printable
  // form type 8 bytes further. The stream position is restored. Parse relies
  // on BigEndian, so a caller identifies first.
  bool IdentifyStream() override;
  // Walks as the EA IFF-85 reader does, and further ends at the declared end
  // of the RIFF group. Besides that reader's errors:
  //   size of 2 GiB or more                       Unsupported, fatal
  //   RIFF group longer than the stream, bytes
  //   after the last top-level block              BlockExtraData, warning
  //   odd group size                              BlockInvalidSize, error
  //   pad byte not 0                              BlockCorrupt, warning
  //   chunk past the end of its LIST (the LIST
  //   closes and the chunk follows it), chunk past
  //   the RIFF group (the walk stops), pad byte
  //   missing at a group's end                    BlockInvalidNesting, error
  // A fatal error, the client's included, stops the walk after the block.
  using TGroupWalk::Parse;
  virtual bool DataIsBigEndian();

  // Reads a block's identifier and size in the file's byte order and sets
  // SizeOfChunk (0 for a group). A chunk that runs past the end of its LIST
  // but lies inside the stream closes the LISTs it overruns, each with
  // BlockInvalidNesting, and is read in the group around them. False, after
  // raising the error, for a size of 2 GiB or more (Unsupported, fatal), a
  // chunk that runs past the end of the RIFF group (BlockInvalidNesting) or
  // past the stream (BlockInvalidSize, fatal).
  [[nodiscard]] bool ReadHeader(std::string &id, uint32_t &size, int32_t &kind);

  // The stream's size, then the declared end of the RIFF group once it is read:
  // the walk ends there.
  int64_t StreamSize = 0;
  bool BigEndian = false;

private:
  friend class groupwalk::TGroupWalk<TRIFFReader>;
  using Next = groupwalk::Next;
  Next EnterGroup(const std::string &id, uint32_t size, int32_t kind);
  Next DeliverChunk(const std::string &id, uint32_t size);
  // Reads the pad byte after a chunk of odd size.
  [[nodiscard]] bool ReadPad(const std::string &id);
  bool AtDeclaredEnd() { return Stream->GetPos() >= StreamSize; }
};

}  // namespace qiv::readrif
