/*
 * Per-format handlers of the tree builders. Each reader's start-block callback turns a block
 * either into a group element, which later blocks join until the end callback closes it, or into a
 * leaf whose data becomes a text. Names come from the block's id string, or from the decimal value
 * of a numeric id. Groups are opened by RIFF FORM and LIST blocks, IFF FORM blocks and OLE
 * storages; every PNG, JPEG, TIFF, ASF, SWF and Ogg block is a leaf.
 */
#include "qiv/qivtree/treebuilders.h"

#include <string>

#include "filestreams/jpgutils.h"
#include "filestreams/tifutils.h"

namespace qiv {

std::string NodeTypeToString(uint16_t nodeType)
{
  // Type 0 and values past the table give "UNKNOWN", so any uint16_t is accepted.
  if (nodeType >= 1 && nodeType < NodeTypeStr.size())
    return std::string(NodeTypeStr[nodeType]);
  return "UNKNOWN";
}

uint16_t TRIFFNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  // Any other RIFF id is a chunk, shown as a leaf named by its four-character id.
  if (Header.idint != rifutils::RIFF_ID_FORM && Header.idint != rifutils::RIFF_ID_LIST)
    return AddLeaf(Header.idstr.view(), Header);
  OpenGroup(Header.idstr.view());
  return FILTER_ACCEPT;
}

uint16_t TRIFFNodeReader::ProcessEndBlock(TBlockHeader &Header)
{
  return Header.idint == rifutils::RIFF_ID_LIST ? CloseGroup() : FILTER_ACCEPT;
}

// LIST, CAT and PROP groups get no element: their members join the element
// that holds the group.
uint16_t TIFFNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  // A FORM opens an element. Other group kinds fall through with no element, so their members join
  // the enclosing one.
  if (Header.idint == iffutils::IFF_ID_FORM)
    OpenGroup(Header.idstr.view());
  else if (Header.idint == iffutils::IFF_ID_CHUNK)
    return AddLeaf(Header.idstr.view(), Header);
  return FILTER_ACCEPT;
}

uint16_t TIFFNodeReader::ProcessEndBlock(TBlockHeader &Header)
{
  return Header.idint == iffutils::IFF_ID_FORM ? CloseGroup() : FILTER_ACCEPT;
}

uint16_t TPNGNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  return AddLeaf(Header.idstr.view(), Header);
}

uint16_t TMyTIFFNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  // TIFF's data blocks are named "data"; every other entry is named by its tag number in decimal,
  // such as "273".
  return AddLeaf(Header.idint == tifutils::TIFF_ID_DATA ? std::string("data") : std::to_string(Header.idint), Header);
}

uint16_t TJPEGNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  return AddLeaf(Header.idint == JPEG_ID_DATA ? std::string("data") : std::to_string(Header.idint), Header);
}

uint16_t TOLENodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  // Other OLE entry types add no element.
  if (Header.idint == readole::OLE_TYPE_STORAGE)
    OpenGroup(Header.idstr.view());
  else if (Header.idint == readole::OLE_TYPE_STREAM || Header.idint == readole::OLE_TYPE_PROPERTY)
    return AddLeaf(Header.idstr.view(), Header);
  return FILTER_ACCEPT;
}

uint16_t TOLENodeReader::ProcessEndBlock(TBlockHeader &Header)
{
  return Header.idint == readole::OLE_TYPE_STORAGE ? CloseGroup() : FILTER_ACCEPT;
}

uint16_t TASFNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  return AddLeaf(Header.idstr.view(), Header);
}

uint16_t TSWFNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  // SWF tags are named by their tag number, for example "9".
  return AddLeaf(std::to_string(Header.idint), Header);
}

uint16_t TOGGNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  // Every Ogg page gets the same name, "OggS".
  return AddLeaf("OggS", Header);
}

uint16_t TOGGNodeReader::ProcessEndBlock(TBlockHeader &)
{
  // Ogg pages open no group, so their end has nothing to close.
  return FILTER_ACCEPT;
}

}  // namespace qiv
