// Builds a Flash movie from the input and reads it through the SWF driver,
// then walks its tags with the SWF reader. The first byte chooses a
// compressed or plain movie and how its declared length relates to what
// follows; the second is the version; the rest is the frame header and the
// tags, deflated for a compressed movie so that the reader's inflating
// reaches them. An identified movie carries a video class block with the
// size the reader finds; a movie with a sound header and its exact length is
// always identified; the walk of its tags ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <zlib.h>

#include "filelib/files/vidswf.h"
#include "filestreams/readswf.h"
#include "fuzz/driverinput.h"
#include "fuzz/walkclient.h"

using namespace qiv;

namespace {

struct TMovie {
  std::string bytes;
  bool sound = false;  // a signature the reader accepts and the exact length
};

std::string LittleLong(uint32_t v)
{
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>((v >> 24) & 0xFF)};
}

// The movie whose body (frame header and tags) is the input after its first
// two bytes; an empty or a one-byte input is the movie as it is.
TMovie Build(const uint8_t *data, size_t size)
{
  if (size < 2)
    return TMovie{std::string(reinterpret_cast<const char *>(data), size), false};
  TMovie movie;
  const uint8_t choice = data[0];
  const uint8_t version = data[1];
  const std::string body(reinterpret_cast<const char *>(data + 2), size - 2);
  const bool compressed = (choice & 1) != 0;
  std::string stored = body;
  if (compressed) {
    uLongf length = compressBound(static_cast<uLong>(body.size()));
    stored.assign(length, '\0');
    if (compress(reinterpret_cast<Bytef *>(stored.data()), &length, reinterpret_cast<const Bytef *>(body.data()),
                 static_cast<uLong>(body.size())) != Z_OK)
      return movie;
    stored.resize(length);
  }
  // Mostly the exact length; else a little less or more than the movie holds.
  const int delta = (choice & 0x06) == 0 ? 0 : static_cast<int8_t>(choice) >> 3;
  const auto declared = static_cast<uint32_t>(8 + body.size() + delta);
  movie.bytes.assign(compressed ? "CWS" : "FWS").append(1, static_cast<char>(version));
  movie.bytes.append(LittleLong(declared)).append(stored);
  movie.sound = delta == 0 && (!compressed || version > 4);
  return movie;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const tfilehandlers driver{swf_init,    swf_done,        swf_open,    swf_close,
                                    swf_getinfo, swf_getmetadata, swf_readinfo};
  const TMovie movie = Build(data, size);
  const auto *bytes = reinterpret_cast<const uint8_t *>(movie.bytes.data());

  auto stream = fuzzwalk::StreamOf(bytes, movie.bytes.size());
  fuzzwalk::WalkClient<TSWFReader> reader(stream.get(), true, 2 * static_cast<int64_t>(movie.bytes.size() / 2 + 1));
  const bool identified = reader.IdentifyStream();

  const int status = fuzzdriver::ReadThrough(driver, bytes, movie.bytes.size(), [&](const tfilehandle &h, int st) {
    fuzzdriver::Require(st != FILE_STATUS_INCOMPLETE);
    if (st == FILE_STATUS_OK) {
      const tvideoclass *video = std::get_if<tvideoclass>(&h.fileinfo.data);
      fuzzdriver::Require(video != nullptr && video->image.xresolution == reader.Width &&
                          video->image.yresolution == reader.Height);
    }
  });
  fuzzdriver::Require((status == FILE_STATUS_OK) == identified);
  if (movie.sound)
    fuzzdriver::Require(status == FILE_STATUS_OK);

  reader.Parse();
  fuzzdriver::Require(!reader.InProcess);
  return 0;
}
