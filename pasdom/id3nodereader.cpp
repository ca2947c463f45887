/*
 * Turns each block that the ID3v2 reader reports into an element appended straight under the
 * document, holding the block's bytes as a text child. CurrentNode never moves, so the tree stays
 * flat.
 */
#include "pasdom/id3nodereader.h"

#include <algorithm>
#include <string>

namespace qiv {

TID3V2NodeReader::TID3V2NodeReader(TStream *aStream, bool checksig)
    : TID3V2Reader(aStream, checksig), RootNode(std::make_unique<TDOMDocument>()), CurrentNode(RootNode.get())
{
}

TID3V2NodeReader::~TID3V2NodeReader() = default;

uint16_t TID3V2NodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  TDOMNode *element = CurrentNode->appendChild(RootNode->createElement(Header.idstr.view()));
  // The reader has checked the size against the tag and the stream.
  std::string data(static_cast<std::size_t>(std::max<int64_t>(Header.datasize, 0)), '\0');
  StreamRead(data.data(), data.size());
  // A block of size zero, or a negative size clamped to zero, gets no text child.
  if (!data.empty())
    element->appendChild(RootNode->createTextNode(data));
  return FILTER_ACCEPT;
}

}  // namespace qiv
