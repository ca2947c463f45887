// For tests only: builders of small audio files (MPEG audio frames, ID3 tags,
// Ogg pages with Vorbis, Speex and FLAC header packets, native FLAC files),
// a temporary folder to write them to, and the runner of Debian's encoders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/crc.h"
#include "filelib/filebase.h"
#include "filestreams/oggutils.h"
#include "testsupport/fixture_folder.h"
#include "testsupport/tools.h"

namespace qiv::audiofixtures {

using Bytes = std::string;

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes &p : parts)
    out += p;
  return out;
}

inline Bytes Repeat(const Bytes &b, int n)
{
  Bytes out;
  for (int i = 0; i < n; ++i)
    out += b;
  return out;
}

inline Bytes Little(uint64_t v, int count)
{
  Bytes out;
  for (int i = 0; i < count; ++i)
    out += static_cast<char>(v >> (8 * i));
  return out;
}

inline Bytes Big(uint64_t v, int count)
{
  Bytes out;
  for (int i = count - 1; i >= 0; --i)
    out += static_cast<char>(v >> (8 * i));
  return out;
}

inline Bytes Synchsafe(uint32_t v)
{
  return Bytes{static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
               static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

// ---- MPEG audio ----

// One frame: the four header bytes and zeros up to size bytes.
inline Bytes Frame(uint8_t b1, uint8_t b2, uint8_t b3, std::size_t size)
{
  Bytes f{static_cast<char>(0xFF), static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3)};
  f.resize(size, '\0');
  return f;
}

// MPEG 1 Layer III, joint stereo, 44100 Hz: 128 kbit/s (417 bytes), with the
// padding byte (418), and 160 kbit/s (522).
inline const Bytes CBR128 = Frame(0xFB, 0x90, 0x40, 417);
inline const Bytes CBR128_PADDED = Frame(0xFB, 0x92, 0x40, 418);
inline const Bytes VBR160 = Frame(0xFB, 0xA0, 0x40, 522);
// The same 128 kbit/s frame in single channel.
inline const Bytes MONO128 = Frame(0xFB, 0x90, 0xC0, 417);

// n frames of 128 kbit/s, every third one padded, as an encoder makes them
// to keep the mean rate.
inline Bytes CbrRun(int n)
{
  Bytes out;
  for (int i = 0; i < n; ++i)
    out += i % 3 == 2 ? CBR128_PADDED : CBR128;
  return out;
}

// ---- ID3 ----

inline Bytes ID3V1(const Bytes &title, const Bytes &artist, const Bytes &album, const Bytes &year,
                   const Bytes &comment, uint8_t genre)
{
  auto field = [](Bytes s, std::size_t n) {
    s.resize(n, '\0');
    return s;
  };
  return Cat({"TAG", field(title, 30), field(artist, 30), field(album, 30), field(year, 4), field(comment, 30),
              Bytes(1, static_cast<char>(genre))});
}

// A frame of a tag of the given major version (2, 3 or 4), its data as given
// (after the flag bytes of versions 3 and 4).
inline Bytes ID3Frame(int major, const Bytes &id, const Bytes &data, uint8_t formatFlags = 0)
{
  if (major == 2)
    return Cat({id, Big(data.size(), 3), data});
  const Bytes size = major == 4 ? Synchsafe(static_cast<uint32_t>(data.size())) : Big(data.size(), 4);
  return Cat({id, size, Bytes{'\0', static_cast<char>(formatFlags)}, data});
}

// A text frame in ISO-8859-1 (or the encoding given, its bytes as given).
inline Bytes ID3Text(int major, const Bytes &id, const Bytes &text, uint8_t encoding = 0)
{
  return ID3Frame(major, id, Cat({Bytes(1, static_cast<char>(encoding)), text}));
}

// A tag of the frames with padding bytes after them.
inline Bytes ID3Tag(int major, const Bytes &frames, std::size_t padding = 16, uint8_t flags = 0)
{
  return Cat({"ID3", Bytes{static_cast<char>(major), '\0', static_cast<char>(flags)},
              Synchsafe(static_cast<uint32_t>(frames.size() + padding)), frames, Bytes(padding, '\0')});
}

// UTF-16 code units of an ASCII or BMP text.
inline Bytes UTF16(const std::u16string &text, bool bigEndian, bool bom)
{
  Bytes out;
  if (bom)
    out += bigEndian ? Bytes("\xFE\xFF") : Bytes("\xFF\xFE");
  for (char16_t c : text)
    out += bigEndian ? Big(c, 2) : Little(c, 2);
  return out;
}

// ---- Ogg ----

// One page with its checksum: the flags, sequence number and lacing values
// given, and data whose length they add up to.
inline Bytes OggPage(uint8_t flags, uint32_t sequence, const std::vector<uint8_t> &lacing, const Bytes &data)
{
  Bytes page = Cat({Bytes("OggS\0", 5), Bytes(1, static_cast<char>(flags)), Little(0, 8), Little(0x5EED, 4),
                    Little(sequence, 4), Little(0, 4), Bytes(1, static_cast<char>(lacing.size()))});
  for (uint8_t l : lacing)
    page += static_cast<char>(l);
  page += data;
  const uint32_t crc = UpdateOggCrc32(0, page.data(), page.size());
  page.replace(22, 4, Little(crc, 4));
  return page;
}

// A logical stream of the packets: each starts a page of its own and is
// spread over as many pages as it needs with at most maxSegments lacing
// values each; the first page is marked first, the last one last.
inline Bytes OggStream(const std::vector<Bytes> &packets, int maxSegments = 255)
{
  Bytes out;
  uint32_t sequence = 0;
  for (std::size_t p = 0; p < packets.size(); ++p) {
    const Bytes &packet = packets[p];
    std::size_t pos = 0;
    bool continued = false;
    for (;;) {
      std::vector<uint8_t> lacing;
      std::size_t take = 0;
      bool ended = false;
      while (static_cast<int>(lacing.size()) < maxSegments) {
        const std::size_t left = packet.size() - pos - take;
        const auto l = static_cast<uint8_t>(std::min<std::size_t>(left, 255));
        lacing.push_back(l);
        take += l;
        if (l < 255) {
          ended = true;
          break;
        }
      }
      uint8_t flags = continued ? OGG_FLAG_CONTINUED : 0;
      if (sequence == 0)
        flags |= OGG_FLAG_BOS;
      if (ended && p + 1 == packets.size())
        flags |= OGG_FLAG_EOS;
      out += OggPage(flags, sequence++, lacing, packet.substr(pos, take));
      pos += take;
      continued = true;
      if (ended)
        break;
    }
  }
  return out;
}

inline Bytes VorbisComments(const Bytes &vendor, const std::vector<Bytes> &comments)
{
  Bytes out = Cat({Little(vendor.size(), 4), vendor, Little(comments.size(), 4)});
  for (const Bytes &c : comments)
    out += Cat({Little(c.size(), 4), c});
  return out;
}

inline Bytes VorbisIdentification(uint32_t rate, uint8_t channels, int32_t nominal)
{
  return Cat({"\x01vorbis", Little(0, 4), Bytes(1, static_cast<char>(channels)), Little(rate, 4), Little(0, 4),
              Little(static_cast<uint32_t>(nominal), 4), Little(0, 4), Bytes("\xB8\x01", 2)});
}

inline Bytes VorbisCommentPacket(const std::vector<Bytes> &comments, const Bytes &vendor = "Xiph.Org libVorbis")
{
  return Cat({"\x03vorbis", VorbisComments(vendor, comments), Bytes("\x01", 1)});
}

inline Bytes VorbisFile(const std::vector<Bytes> &comments)
{
  return OggStream({VorbisIdentification(44100, 2, 128000), VorbisCommentPacket(comments),
                    Cat({"\x05vorbis", Bytes(300, '\x11')}), Bytes(700, '\x22'), Bytes(500, '\x33')});
}

inline Bytes SpeexHeader(uint32_t rate, uint32_t channels, int32_t bitrate)
{
  Bytes version("1.2.0");
  version.resize(20, '\0');
  return Cat({"Speex   ", version, Little(1, 4), Little(80, 4), Little(rate, 4), Little(1, 4), Little(4, 4),
              Little(channels, 4), Little(static_cast<uint32_t>(bitrate), 4), Little(320, 4), Little(0, 4),
              Little(1, 4), Little(0, 4), Little(0, 4), Little(0, 4)});
}

// The 34 bytes of STREAMINFO.
inline Bytes StreamInfo(uint32_t rate, uint32_t channels, uint64_t samples)
{
  const uint64_t packed = (uint64_t{rate} << 44) | (uint64_t{channels - 1} << 41) | (uint64_t{15} << 36) | samples;
  return Cat({Big(4096, 2), Big(4096, 2), Big(14, 3), Big(9000, 3), Big(packed, 8), Bytes(16, '\x5A')});
}

// A FLAC metadata block: header byte (type, last flag), 3-byte length, data.
inline Bytes FlacBlock(uint8_t type, bool last, const Bytes &data)
{
  return Cat({Bytes(1, static_cast<char>(type | (last ? 0x80 : 0))), Big(data.size(), 3), data});
}

inline Bytes FlacInOgg(const std::vector<Bytes> &comments)
{
  const Bytes first = Cat({"\x7F" "FLAC", Bytes{1, 0}, Big(1, 2), "fLaC", FlacBlock(0, false, StreamInfo(48000, 2, 96000))});
  return OggStream({first, FlacBlock(4, true, VorbisComments("reference libFLAC", comments)),
                    Cat({"\xFF\xF8", Bytes(400, '\x44')})});
}

inline Bytes FlacFile(const std::vector<Bytes> &comments)
{
  return Cat({"fLaC", FlacBlock(0, false, StreamInfo(44100, 2, 441000)),
              FlacBlock(4, false, VorbisComments("reference libFLAC 1.4.2", comments)),
              FlacBlock(1, true, Bytes(100, '\0')), "\xFF\xF8", Bytes(600, '\x66')});
}

// ---- Files ----

class TempFolder {
public:
  TempFolder()
  {
    char templ[] = "/tmp/qivaudioXXXXXX";
    const char *made = ::mkdtemp(templ);
    dir = made ? made : "";
  }
  ~TempFolder() { std::filesystem::remove_all(dir); }

  std::string Write(const std::string &name, const Bytes &bytes) const
  {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  static Bytes Read(const std::string &path)
  {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The names in the folder, sorted.
  std::vector<std::string> Names() const { return fixture::FolderNames(dir); }

  std::string dir;
};

using fixture::OnPath;
using fixture::RunTool;

// A mono 16-bit PCM WAV file of a rising tone at 44100 Hz.
inline Bytes Wave(uint32_t samples)
{
  const uint32_t rate = 44100;
  Bytes out = Cat({"RIFF", Little(36 + samples * 2, 4), "WAVEfmt ", Little(16, 4), Little(1, 2), Little(1, 2),
                   Little(rate, 4), Little(rate * 2, 4), Little(2, 2), Little(16, 2), "data", Little(samples * 2, 4)});
  for (uint32_t i = 0; i < samples; ++i)
    out += Little(static_cast<uint16_t>((i * i / 7) % 20000), 2);
  return out;
}

// What one readinfo left in a handle.
struct TRead {
  int status = FILE_STATUS_NOTTYPE;
  tfileinfo info;
  tmetadata metadata;

  const std::string &description() const { return info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX]; }
  const std::string &ffid() const { return info.data_string[FILE_FILEINFO_STRING_FFID_INDEX]; }
  const std::string &mime() const { return info.data_string[FILE_FILEINFO_STRING_MIME_INDEX]; }
  const std::string &extensions() const { return info.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX]; }
  const std::string &field(int idx) const { return metadata.data[static_cast<std::size_t>(idx)]; }
  taudioclass audio() const
  {
    const taudioclass *a = std::get_if<taudioclass>(&info.data);
    return a ? *a : taudioclass{};
  }
  bool hasAudio() const { return std::holds_alternative<taudioclass>(info.data); }
};

// Opens path with a driver's open, runs its readinfo, copies the records
// out and closes.
template <class ReadInfo>
TRead ReadWith(tdhandle (*open)(const std::string &, int), ReadInfo readinfo, int (*close)(tdhandle),
               const std::string &path)
{
  TRead r;
  tdhandle h = open(path, FILE_OPEN_FLAGS_READ);
  if (h == nullptr) {
    r.status = FILE_STATUS_NORESOURCE;
    return r;
  }
  r.status = readinfo(h);
  r.info = h->fileinfo;
  r.metadata = h->metadata;
  close(h);
  return r;
}

}  // namespace qiv::audiofixtures
