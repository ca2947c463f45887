// Runs the ID3 tag locators on the input (from its start and from its middle),
// the ID3 driver on it as a file, and the tag rewrite on it as an old tag.
// Checks that the locators and the rewrite keep the stream's position and
// state, that a version 2 tag found lies where it was looked for, that the
// driver answers a status it may give with values the input bounds, and that
// a tag the rewrite made reads back without a fault.
#include "common/objects.h"
#include "filelib/files/id3.h"
#include "filestreams/readid3.h"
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

  stream.Seek(size / 2);
  tmetadata changes;
  changes.data[FILE_METADATA_TITLE_INDEX] = "Fuzz \xC3\xA9";
  changes.data_deleted[FILE_METADATA_DATE_INDEX] = true;
  TMemoryStream out(0, 0);
  if (WriteID3Metadata(&stream, out, changes, tfileinfo{})) {
    out.Seek(0);
    TID3V2Reader reader(&out, true);
    reader.Parse();
    Require(reader.ErrorCode == ok);
  }
  Require(stream.Status == stOk && stream.GetPos() == static_cast<int64_t>(size / 2));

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
