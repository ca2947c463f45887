// Builds a well-formed ID3v2 tag from the input, so the frame code, not the
// tag header, meets the fuzzed bytes: the first byte picks the version and
// the header flags, then each frame takes an identifier from the frames the
// processor knows (or any four bytes), format flags, a size and its data.
// The processor must give values the frames bound; the rewrite must
// leave the input stream as it was and write a tag that reads back whole with
// the title it was given.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/objects.h"
#include "filelib/files/id3.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;
using qiv::fuzzcheck::Require;

// The frames the processor reads, in both identifier lengths, and a few it
// keeps but does not read.
constexpr std::array<std::string_view, 24> FRAMES_V3 = {
    "TIT2", "TPE1", "TALB", "TCOM", "TCON", "TCOP", "TPUB", "TSRC", "TLAN", "TRCK", "TYER", "TDAT",
    "TDRC", "TIME", "TDTG", "COMM", "PRIV", "WOAF", "WCOP", "TXXX", "APIC", "TPE2", "WXXX", "XXXX"};
constexpr std::array<std::string_view, 16> FRAMES_V2 = {"TT2", "TP1", "TAL", "TCM", "TCO", "TCP", "TPB", "TRC",
                                                        "TLA", "TRK", "TYE", "COM", "WAF", "WCP", "TXX", "PIC"};

class Input {
public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return pos_ >= size_; }
  uint8_t Byte() { return Empty() ? 0 : data_[pos_++]; }
  std::string Bytes(size_t count)
  {
    count = std::min(count, size_ - pos_);
    std::string s(reinterpret_cast<const char *>(data_ + pos_), count);
    pos_ += count;
    return s;
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

std::string Synchsafe(uint32_t v)
{
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
          static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

std::string Big(uint32_t v, int count)
{
  std::string s;
  for (int i = count - 1; i >= 0; --i)
    s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// One frame: its identifier, size and flags as the version writes them.
std::string Frame(Input &in, uint8_t version)
{
  const uint8_t pick = in.Byte();
  std::string id;
  if (version == 2)
    id = pick < 240 ? std::string(FRAMES_V2[pick % FRAMES_V2.size()]) : in.Bytes(3);
  else
    id = pick < 240 ? std::string(FRAMES_V3[pick % FRAMES_V3.size()]) : in.Bytes(4);
  const uint8_t flags = in.Byte();
  // Mostly text frames with a valid encoding byte, sometimes raw data.
  std::string data;
  const size_t length = in.Byte();
  if (flags & 0x80)
    data = in.Bytes(length);
  else
    data.assign(1, static_cast<char>(in.Byte() % 5)).append(in.Bytes(length));
  if (version == 2)
    return id + Big(static_cast<uint32_t>(data.size()), 3) + data;
  const std::string size = version == 4 ? Synchsafe(static_cast<uint32_t>(data.size()))
                                        : Big(static_cast<uint32_t>(data.size()), 4);
  // The format flags are rare: most frames carry over on a rewrite.
  const char format = (flags & 0x70) == 0x70 ? static_cast<char>(in.Byte()) : '\0';
  return id + size + std::string(1, '\0') + format + data;
}

std::string Tag(Input &in)
{
  const uint8_t head = in.Byte();
  const uint8_t version = static_cast<uint8_t>(2 + head % 3);
  // Unsynchronisation and the extended header only now and then.
  const uint8_t flags = (head & 0xF0) == 0xF0 ? static_cast<uint8_t>(in.Byte() & 0xF0) : 0;
  std::string frames;
  while (!in.Empty() && frames.size() < 65536)
    frames += Frame(in, version);
  frames += std::string(head & 0x08 ? 0 : 16, '\0');  // padding
  std::string tag{'I', 'D', '3', static_cast<char>(version), '\0', static_cast<char>(flags)};
  return tag.append(Synchsafe(static_cast<uint32_t>(frames.size()))).append(frames);
}

// A UTF-8 frame's text is taken as it stands, so only its size is bounded.
void RequireText(const std::string &value, size_t bound)
{
  Require(value.size() <= bound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  Input in(data, size);
  const std::string tag = Tag(in);
  TMemoryStream stream(0, 0);
  stream.Write(tag.data(), tag.size());
  stream.Seek(0);

  // Text is at most tripled by decoding (ISO-8859-1 and UTF-16 to UTF-8).
  const size_t bound = 3 * tag.size() + 64;
  {
    TID3V2Processor processor(&stream, true);
    processor.Parse();
    Require(!processor.InProcess);
    for (const std::string *value : {&processor.dctitle, &processor.dccreator, &processor.dcsource,
                                     &processor.dcgenre, &processor.dcrights, &processor.dcpublisher,
                                     &processor.dcdate, &processor.urlorigin, &processor.dcdescription,
                                     &processor.xmpDMTrackNumber})
      RequireText(*value, bound);
    for (const std::string &extra : processor.dcdescription_extra)
      RequireText(extra, bound);
    Require(processor.xmpData.size() <= tag.size());
  }

  stream.Reset();
  stream.Seek(size % 7);
  tmetadata changes;
  changes.data[FILE_METADATA_TITLE_INDEX] = "Fuzz \xC3\xA9";
  changes.data_deleted[FILE_METADATA_GENRE_INDEX] = (size & 1) != 0;
  TMemoryStream out(0, 0);
  const bool written = WriteID3Metadata(&stream, out, changes, tfileinfo{});
  Require(stream.Status == stOk && stream.GetPos() == static_cast<int64_t>(size % 7));
  if (written) {
    Require(out.Status == stOk);
    out.Seek(0);
    TID3V2Processor again(&out, true);
    again.Parse();
    Require(again.ErrorCode == ok && again.dctitle == "Fuzz \xC3\xA9");
  }
  return 0;
}
