#include "qiv/qivtree/treebuilders.h"

#include <string>

#include "filestreams/jpgutils.h"
#include "filestreams/tifutils.h"

namespace qiv {

std::string NodeTypeToString(uint16_t nodeType)
{
  if (nodeType >= 1 && nodeType < NodeTypeStr.size())
    return std::string(NodeTypeStr[nodeType]);
  return "UNKNOWN";
}

uint16_t TRIFFNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  if (Header.idint == rifutils::RIFF_ID_FORM || Header.idint == rifutils::RIFF_ID_LIST)
    OpenGroup(Header.idstr.view());
  else
    AddLeaf(Header.idstr.view(), Header);
  return FILTER_ACCEPT;
}

uint16_t TRIFFNodeReader::ProcessEndBlock(TBlockHeader &Header)
{
  if (Header.idint == rifutils::RIFF_ID_LIST)
    CloseGroup();
  return FILTER_ACCEPT;
}

// LIST, CAT and PROP groups get no element: their members join the element
// that holds the group.
uint16_t TIFFNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  if (Header.idint == iffutils::IFF_ID_FORM)
    OpenGroup(Header.idstr.view());
  else if (Header.idint == iffutils::IFF_ID_CHUNK)
    AddLeaf(Header.idstr.view(), Header);
  return FILTER_ACCEPT;
}

uint16_t TIFFNodeReader::ProcessEndBlock(TBlockHeader &Header)
{
  if (Header.idint == iffutils::IFF_ID_FORM)
    CloseGroup();
  return FILTER_ACCEPT;
}

uint16_t TPNGNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  AddLeaf(Header.idstr.view(), Header);
  return FILTER_ACCEPT;
}

uint16_t TMyTIFFNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  AddLeaf(Header.idint == tifutils::TIFF_ID_DATA ? std::string("data") : std::to_string(Header.idint), Header);
  return FILTER_ACCEPT;
}

uint16_t TJPEGNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  AddLeaf(Header.idint == JPEG_ID_DATA ? std::string("data") : std::to_string(Header.idint), Header);
  return FILTER_ACCEPT;
}

uint16_t TOLENodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  if (Header.idint == readole::OLE_TYPE_STORAGE)
    OpenGroup(Header.idstr.view());
  else if (Header.idint == readole::OLE_TYPE_STREAM || Header.idint == readole::OLE_TYPE_PROPERTY)
    AddLeaf(Header.idstr.view(), Header);
  return FILTER_ACCEPT;
}

uint16_t TOLENodeReader::ProcessEndBlock(TBlockHeader &Header)
{
  if (Header.idint == readole::OLE_TYPE_STORAGE)
    CloseGroup();
  return FILTER_ACCEPT;
}

uint16_t TASFNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  AddLeaf(Header.idstr.view(), Header);
  return FILTER_ACCEPT;
}

uint16_t TSWFNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  AddLeaf(std::to_string(Header.idint), Header);
  return FILTER_ACCEPT;
}

uint16_t TOGGNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  AddLeaf("OggS", Header);
  return FILTER_ACCEPT;
}

uint16_t TOGGNodeReader::ProcessEndBlock(TBlockHeader &)
{
  return FILTER_ACCEPT;
}

}  // namespace qiv
