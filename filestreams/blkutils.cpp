/*
 * Resets a block header to its default state.
 */
#include "filestreams/blkutils.h"

namespace qiv {

void InitBlockHeader(TBlockHeader &Header)
{
  // This assigns a value-initialised header, which also resets extrainfo to std::monostate.
  Header = TBlockHeader{};
}

}  // namespace qiv
