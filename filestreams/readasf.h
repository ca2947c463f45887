// Advanced Systems Format (ASF) object reader: the objects of a WMA or WMV
// file, each a GUID, a 64-bit little-endian size (its 24 header bytes
// included) and data, the header object and the header extension object
// holding further objects.
//
// Blocks: idstr the GUID's text, datasize the object's size - 24, the data
// region the object's data. The reserved objects (ReservedID) come with idint
// ASF_ID_CONTAINER_OBJECT: ProcessStartBlock when read and ProcessEndBlock
// once the walk has reached their end, their region open all the while (the
// objects inside a container are walked inside its region, so none can reach
// past it). Other objects come with idint ASF_ID_OBJECT: ProcessStartBlock
// and ProcessEndBlock in one open region.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "filestreams/asfutils.h"
#include "filestreams/blockreader.h"

namespace qiv {

namespace readasf {

constexpr uint32_t ASF_ID_CONTAINER_OBJECT = 1;
constexpr uint32_t ASF_ID_OBJECT = 2;
// Reserved objects open at once, at most; entry 0 of the stack is not used.
constexpr int MAXNESTING = 8;
constexpr int MaxReservedID = 6;

// The objects that come with an end notification.
inline constexpr std::array<std::string_view, MaxReservedID + 1> ReservedID = {
    asfutils::ASF_Header_Object,           asfutils::ASF_Data_Object,
    asfutils::ASF_Simple_Index_Object,     asfutils::ASF_Index_Object,
    asfutils::ASF_Media_Object_Index_Object, asfutils::ASF_Timecode_Index_Object,
    asfutils::ASF_Header_Extension_Object,
};

// Whether a reserved object holds objects, and how many bytes of its data
// come before them (-1: all of it, there are none).
struct TContainerIDInfo {
  bool container;
  int64_t skip;
};
inline constexpr std::array<TContainerIDInfo, MaxReservedID + 1> ContainerIDInfo = {{
    {true, 6}, {false, -1}, {false, -1}, {false, -1}, {false, -1}, {false, -1}, {true, 22},
}};

// One open reserved object.
struct TNestingInfo {
  int64_t GroupStart = 0;  // absolute position of its data
  TBlockHeader Header;
};

bool IsReserved(std::string_view guid);
// ASF_ID_CONTAINER_OBJECT for a reserved GUID, else ASF_ID_OBJECT.
uint32_t GetGroupValue(std::string_view guid);
// Where the walk goes on in an object's data: the bytes before the inner
// objects of a container, all of it for the other reserved objects and for
// any other object.
int64_t GetObjectSize(int64_t datasize, std::string_view guid);

}  // namespace readasf

class TASFReader : public TBlockReader {
public:
  TASFReader(TStream *aStream, bool checksig);

  // Walks the objects. An object size below 24, a size that passes the end
  // of the stream or of the object around it, and a container too small for
  // the fields before its objects raise BlockInvalidSize (fatal); a size of
  // 4 GiB or more raises Unsupported (error; the low 32 bits are used when
  // the walk goes on); reserved objects nested more than MAXNESTING deep
  // raise BlockInvalidNesting (fatal).
  void Parse() override;
  // True when the stream starts, at InitialPos, with the header object's
  // GUID. The stream position is restored.
  bool IdentifyStream() override;
  virtual bool DataIsBigEndian();

  int64_t SizeOfChunk = 0;   // data size of the current object
  int64_t OldPosition = 0;   // its data start, in the region around it
  int32_t NestingLevel = 0;  // 1 + the reserved objects open
  bool InReserved = false;   // the current object is a reserved one
  std::array<readasf::TNestingInfo, readasf::MAXNESTING + 1> NestingInfo{};

private:
  // Reads an object header into Header; false when the walk must stop.
  [[nodiscard]] bool ReadHeader(TBlockHeader &Header);
  // Ends the reserved objects whose region the walk has used up, innermost
  // first; false on FILTER_INTERRUPT.
  [[nodiscard]] bool CloseFinishedObjects();
  // Delivers one object; false when the walk must stop.
  [[nodiscard]] bool ReadObject();
  [[nodiscard]] bool OpenReserved(TBlockHeader &Header);
  // Closes the regions of the reserved objects still open, without callbacks.
  void CloseRegions();
};

}  // namespace qiv
