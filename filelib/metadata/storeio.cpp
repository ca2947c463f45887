#include "filelib/metadata/storeio.h"

namespace qiv {

std::unique_ptr<TMemoryStream> ReadWholeFile(const std::string &fname)
{
  TBufStream in(fname, stOpenRead, 8192);
  int64_t size = in.GetSize();
  if (in.Status != stOk || size < 0)
    return nullptr;
  auto out = std::make_unique<TMemoryStream>(size, 8192);
  if (out->Status != stOk)
    return nullptr;
  out->CopyFrom(in, size);
  if (in.Status != stOk || out->Status != stOk || out->GetSize() != size)
    return nullptr;
  out->Seek(0);
  return out;
}

}  // namespace qiv
