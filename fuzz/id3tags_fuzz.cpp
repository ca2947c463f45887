// Runs the ID3 tag locators on the input (from its start and from its middle)
// and the ID3 driver on it as a file. Checks that the locators keep the
// stream's position and state, that a version 2 tag found lies where it was
// looked for, and that the driver answers a status it may give with values
// the input bounds.
#include "common/objects.h"
#include "filelib/files/id3.h"
#include "fuzz/audiofuzz.h"

using namespace qiv;
using namespace qiv::audiofuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  TMemoryStream stream(0, 0);
  stream.Write(data, size);
  for (const int64_t pos : {int64_t{0}, static_cast<int64_t>(size / 2)}) {
    stream.Seek(pos);
    int64_t offset = -1, tagSize = -1;
    if (ExtractID3V2(stream, offset, tagSize))
      Require(offset == pos && tagSize >= 10 && tagSize <= 268435455 + 20);
    tmetadata md;
    static_cast<void>(ExtractID3V1(stream, md));
    Require(stream.Status == stOk && stream.GetPos() == pos);
  }

  const std::string path = WriteInput(data, size);
  tdhandle h = id3_open(path, FILE_OPEN_FLAGS_READ);
  Require(h != nullptr);
  const int status = id3_readinfo(h);
  Require(status == FILE_STATUS_OK || status == FILE_STATUS_NOTTYPE);
  RequireBounded(h, size);
  tmetadata md;
  Require(id3_getmetadata(h, md) == FILE_STATUS_OK);
  Require(id3_close(h) == FILE_STATUS_OK);
  return 0;
}
