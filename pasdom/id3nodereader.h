// Builds a flat document tree from an ID3v2 tag, as a client of the tag
// reader: one element per block, in the order of the blocks, named by the
// block's identifier ("ID3" for the tag header, the frame identifier for a
// frame, empty for the extended header), whose single text child holds the
// block's bytes as they are (not decoded); a block without data gets no text.
#pragma once

#include <memory>

#include "filestreams/readid3.h"
#include "pasdom/dom.h"

namespace qiv {

class TID3V2NodeReader : public TID3V2Reader {
public:
  TID3V2NodeReader(TStream *aStream, bool checksig);
  ~TID3V2NodeReader() override;

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;

  // The document, which lives as long as the reader.
  TDOMDocument *GetRootNode() const { return RootNode.get(); }

  std::unique_ptr<TDOMDocument> RootNode;
  TDOMNode *CurrentNode;  // always the document
};

}  // namespace qiv
