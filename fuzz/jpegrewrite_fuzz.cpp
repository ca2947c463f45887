// Reads the input as a JPEG file, rewrites it in memory with new metadata
// and reads the copy again. A copy that the rewrite calls complete must be a
// JPEG file that the segment reader walks without a fault, with an XMP
// packet in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/objects.h"
#include "filelib/files/jpg.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;

using qiv::fuzzcheck::Require;

// Takes what the reader finds and counts the faults other than data after
// the end of the image, which a copy keeps as it was.
class TCheck : public TMyJPEGReader {
public:
  using TMyJPEGReader::TMyJPEGReader;
  bool handleError(const TErrorInfo &info) override
  {
    faults += info.severity != SEVERITY_WARNING || info.code != BlockExtraData;
    return true;
  }
  int faults = 0;
};

void Fill(TMemoryStream &stream, const void *data, size_t size)
{
  stream.Write(data, size);
  stream.Seek(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  TMemoryStream input(0, 0);
  Fill(input, data, size);
  TCheck original(&input, true);
  if (original.IdentifyStream())
    original.Parse();

  tmetadata metadata;
  tfileinfo fileinfo;
  metadata.data[FILE_METADATA_TITLE_INDEX] = "Fuzzed";
  input.Reset();
  input.Seek(0);
  TMemoryStream output(0, 0);
  if (!WriteJPEGFile(input, output, metadata, fileinfo))
    return 0;
  Require(original.faults == 0);
  output.Seek(0);
  TCheck copy(&output, true);
  Require(copy.IdentifyStream());
  copy.Parse();
  Require(copy.faults == 0);
  Require(copy.ErrorCode == ok);
  Require(!copy.XMPData.empty());
  return 0;
}
