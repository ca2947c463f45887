// The walk the EA IFF-85 and RIFF readers share: blocks one after another,
// groups nested on a stack, and each group's end notification once its
// content is used up. A reader derives from TGroupWalk<itself> and supplies
// its format's steps (the walk calls them, so it is the reader's friend):
//   bool ReadHeader(std::string &id, uint32_t &size, int32_t &kind);
//   Next EnterGroup(const std::string &id, uint32_t size, int32_t kind);
//   Next DeliverChunk(const std::string &id, uint32_t size);
//   bool AtDeclaredEnd();  // the walk ends here although the stream goes on
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "filestreams/blockreader.h"

namespace qiv::groupwalk {

// Highest index of the group stack: 65 groups may be open at once.
constexpr int MAXNESTING = 64;
// Bytes of a block's identifier and size.
constexpr int64_t HEADER_SIZE = 8;

// One open group.
struct TNestingInfo {
  int64_t GroupStart = 0;  // absolute position of the group's type field
  TBlockHeader Header;     // the header its start notification carried
};

// What the walk does after a step.
enum class Next { Block, EndStep, Stop };

template <class TReader>
class TGroupWalk : public TBlockReader {
public:
  using TBlockReader::TBlockReader;

  // Walks from the start of the stream until it ends (or the reader's
  // declared end), or up to the end of a top-level chunk; bytes after the
  // last top-level block raise BlockExtraData (warning). Too few bytes left
  // in a group for a header are skipped with BlockInvalidSize (error).
  void Parse() override
  {
    TBlockReader::Parse();
    NestingLevel = 0;
    Next next = LastErrorFatal() ? Next::Stop : Next::Block;
    while (next == Next::Block) {
      if (NestingLevel == 0 && (BlockRemaining() < HEADER_SIZE || Self().AtDeclaredEnd())) {
        next = Next::EndStep;
        break;
      }
      if (BlockRemaining() < HEADER_SIZE) {
        if (!Error(SEVERITY_ERROR, BlockInvalidSize, Innermost().Header.idstr.str()))
          break;
        StreamSeek(LengthOfData);
      } else {
        bool topLevelChunk = false;
        next = ReadBlock(topLevelChunk);
        if (next == Next::Block && topLevelChunk)
          next = Next::EndStep;
      }
      if (next != Next::Stop && !CloseFinishedGroups())
        next = Next::Stop;
    }
    if (next == Next::EndStep && BlockRemaining() > 0)
      Error(SEVERITY_WARNING, BlockExtraData, "");
    Unwind();
  }

  int64_t SizeOfChunk = 0;   // bytes to skip after the current block's data start
  int64_t OldPosition = 0;   // absolute position of the current block's data
  int32_t NestingLevel = 0;  // open groups
  std::array<TNestingInfo, MAXNESTING + 1> NestingInfo;

protected:
  bool LastErrorFatal() const { return ErrorCode != ok && ErrorData.severity == SEVERITY_FATAL_ERROR; }

  TNestingInfo &Innermost() { return NestingInfo[static_cast<std::size_t>(NestingLevel - 1)]; }

  // Ends the innermost group; one that stops short of its declared end, or
  // that a chunk overruns, raises BlockInvalidNesting first. False when the
  // walk must stop.
  [[nodiscard]] bool CloseInnermost(bool overrun)
  {
    TNestingInfo &info = Innermost();
    // A group cut short by the end of the stream (or of its parent) never
    // reached its declared end.
    const bool cut = Stream->GetPos() < info.GroupStart + info.Header.datasize;
    if ((overrun || cut) && !Error(SEVERITY_ERROR, BlockInvalidNesting, info.Header.idstr.str()))
      return false;
    TBlockHeader delivered = info.Header;
    const uint16_t filter = ProcessEndBlock(delivered);
    ProcessEnd(info.Header);
    --NestingLevel;
    return filter != FILTER_INTERRUPT;
  }

private:
  TReader &Self() { return static_cast<TReader &>(*this); }

  // Reads one block and hands it to the client.
  Next ReadBlock(bool &topLevelChunk)
  {
    std::string id;
    uint32_t size = 0;
    int32_t kind = 0;
    if (!Self().ReadHeader(id, size, kind))
      return Next::Stop;
    topLevelChunk = kind < 0 && NestingLevel == 0;
    return kind < 0 ? Self().DeliverChunk(id, size) : Self().EnterGroup(id, size, kind);
  }

  // Gives every group whose content is used up its end notification.
  [[nodiscard]] bool CloseFinishedGroups()
  {
    while (NestingLevel > 0 && BlockRemaining() == 0)
      if (!CloseInnermost(false))
        return false;
    return true;
  }

  // Closes the regions of the groups still open when the walk stops.
  void Unwind()
  {
    while (NestingLevel > 0) {
      ProcessEnd(Innermost().Header);
      --NestingLevel;
    }
  }
};

}  // namespace qiv::groupwalk
