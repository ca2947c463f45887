// The generated corpus of the identification benchmarks: every format the
// library reads, a few common ones no driver reads, plain text and random
// bytes, from a few hundred bytes to 100 KB and a few of 1 MB; or the regular
// files of a given folder. For benchmark programs only (one translation unit
// each).
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "testsupport/audiofixtures.h"
#include "testsupport/exefixtures.h"
#include "testsupport/genfixtures.h"
#include "testsupport/imgfixtures.h"

namespace {

namespace fs = std::filesystem;
namespace audio = qiv::audiofixtures;
namespace chunks = qiv::chunkfixtures;
namespace containers = qiv::containerfixtures;
namespace gen = qiv::genfixtures;
namespace img = qiv::imgfixtures;
namespace images = qiv::imagefixtures;
using containers::LE16;
using containers::LE32;

// ---- Filler -----------------------------------------------------------------

// A xorshift generator: the same corpus on every run.
class TRandom {
public:
  uint32_t Next()
  {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return seed_;
  }
  std::string Bytes(std::size_t n)
  {
    std::string s(n, '\0');
    for (char &c : s)
      c = static_cast<char>(Next() >> 24);
    return s;
  }
  // Entropy-coded data never holds a marker, only FF 00; FE stands for FF.
  std::string NoMarkers(std::size_t n)
  {
    std::string s = Bytes(n);
    std::replace(s.begin(), s.end(), '\xFF', '\xFE');
    return s;
  }
  // English-looking lines, each starting with `lead` and ending with `end`.
  std::string Prose(std::size_t n, const std::string &lead = "", const std::string &end = "\n")
  {
    static const char *const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                                        "metadata", "file", "folder", "title", "and", "of", "a", "record"};
    std::string s;
    while (s.size() < n) {
      s += lead;
      for (int w = 0; w < 12; ++w)
        s += std::string(w ? " " : "") + words[Next() % 16];
      s += "." + end;
    }
    return s;
  }

private:
  uint32_t seed_ = 2463534242u;
};

// What is left of `size` once `used` bytes are spent (none when past it).
std::size_t Room(std::size_t size, std::size_t used) { return size > used ? size - used : 0; }

// ---- The kinds of the generated corpus ------------------------------------------

// Makes a file of about `size` bytes (more when the format's least is more).
using TBuild = std::function<std::string(std::size_t size, TRandom &random)>;

struct TKind {
  const char *name;
  const char *extension;
  bool driver;  // a driver of the library reads the format
  TBuild build;
};

// A fixed head followed by random bytes: code, picture or sound data.
TBuild Padded(const std::string &head)
{
  return [head](std::size_t size, TRandom &random) { return head + random.Bytes(Room(size, head.size())); };
}

// Prose between a head and a tail; each line of it starts with `lead` and
// ends with `end`.
TBuild Texted(const std::string &head, const std::string &tail, const std::string &lead = "",
              const std::string &end = "\n")
{
  return [=](std::size_t size, TRandom &random) {
    return head + random.Prose(Room(size, head.size() + tail.size()), lead, end) + tail;
  };
}

std::string PeProgram()
{
  qiv::exefixtures::TPELayout layout;
  layout.version.widestrings = {{"CompanyName", u"Qivara"}, {"FileDescription", u"A sample tool"},
                                {"FileVersion", u"1.2.3"}};
  return qiv::exefixtures::PEProgram(layout).bytes;
}

// A 64-bit x86 Linux executable header.
std::string ElfHeader()
{
  std::string h = std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(9, '\0');
  h += LE16(2) + LE16(0x3E) + LE32(1) + containers::LE64(0x401000) + containers::LE64(0) + containers::LE64(0);
  return h + LE32(0) + LE16(64) + LE16(56) + LE16(0) + LE16(64) + LE16(0) + LE16(0);
}

// 550 x 400 pixels at 12 frames a second, one frame, and a binary-data tag
// holding the payload; "CWS" movies are deflated.
std::string SwfMovie(const char *signature, std::size_t payload, TRandom &random)
{
  containers::BitWriter rect;
  rect.Put(15, 5);
  for (uint32_t v : {0u, 11000u, 0u, 8000u})
    rect.Put(v, 15);
  const std::string body = rect.bytes + LE16(0x0C00) + LE16(1) +
                           containers::SwfTagBytes({87, LE16(1) + LE32(0) + random.Bytes(payload), true}) +
                           containers::SwfTagBytes({1, ""}) + containers::SwfTagBytes({0, ""});
  return containers::SwfMovie(signature, std::string_view(signature) == "CWS" ? 10 : 6, body);
}

std::string Wave(std::size_t size, TRandom &random)
{
  const auto info = chunks::Group("LIST", "INFO",
                                  {chunks::Chunk("INAM", std::string_view("A title\0", 8), false),
                                   chunks::Chunk("IART", std::string_view("An artist\0", 10), false)},
                                  false);
  const auto samples = chunks::ToBytes(random.Bytes(Room(size, 100)));
  return gen::Str(chunks::Group("RIFF", "WAVE",
                                {chunks::Chunk("fmt ", gen::WaveFormat(2, 44100), false),
                                 chunks::Chunk("data", samples, false), info},
                                false));
}

std::string Avi(std::size_t size, TRandom &random)
{
  const auto video = chunks::Group(
      "LIST", "strl", {gen::StreamHeader("vids"), chunks::Chunk("strf", gen::BitmapInfo(640, 480, 24, 3937), false)},
      false);
  const auto sound = chunks::Group(
      "LIST", "strl", {gen::StreamHeader("auds"), chunks::Chunk("strf", gen::WaveFormat(2, 48000), false)}, false);
  const auto frames = chunks::ToBytes(random.Bytes(Room(size, 400)));
  return gen::Str(chunks::Group(
      "RIFF", "AVI ",
      {chunks::Group("LIST", "hdrl", {gen::AviHeader(640, 480, 2), video, sound}, false),
       chunks::Group("LIST", "movi", {chunks::Chunk("00dc", frames, false)}, false)},
      false));
}

std::string Aiff(std::size_t size, TRandom &random)
{
  const auto samples = chunks::ToBytes(std::string(8, '\0') + random.Bytes(Room(size, 80)));
  return gen::Str(chunks::Group("FORM", "AIFF",
                                {gen::CommChunk(2, gen::Extended(44100)), chunks::Chunk("NAME", "A title"),
                                 chunks::Chunk("SSND", samples)}));
}

std::string Ilbm(std::size_t size, TRandom &random)
{
  return gen::Str(chunks::Group("FORM", "ILBM",
                                {chunks::Chunk("BMHD", gen::BMHD(320, 200, 5, 1)), chunks::Chunk("NAME", "A picture"),
                                 chunks::Chunk("AUTH", "An author"),
                                 chunks::Chunk("BODY", chunks::ToBytes(random.Bytes(Room(size, 90))))}));
}

std::string Ole2(std::size_t size, TRandom &random)
{
  return gen::OleFile(gen::DefaultSummary(), {{u"Data", 2, random.Bytes(Room(size, 3000)), {}}});
}

std::string Asf(std::size_t size, TRandom &random)
{
  const std::string header = containers::AsfHeaderObject(
      {gen::FileProperties(gen::kFileTime2005), gen::AudioStream(),
       gen::ContentDescription({u"A title", u"An author", u"(c) nobody", u"A description", u""})});
  return header + containers::AsfObject(containers::kAsfData,
                                        std::string(26, '\0') + random.Bytes(Room(size, header.size() + 50)));
}

std::string Matroska(std::size_t size, TRandom &random)
{
  const std::string block = gen::Element(0xA3, std::string("\x81\x00\x00\x80", 4) + random.Bytes(Room(size, 300)));
  const std::string segment = gen::InfoElement("A title", 0) + gen::TracksElement() +
                              gen::Element(0x1F43B675, gen::UInt(0xE7, 0) + block);
  return gen::EbmlHeader("matroska", 4) + gen::Id(0x18538067) + gen::Size8(segment.size()) + segment;
}

std::string Png(std::size_t size, TRandom &random)
{
  std::vector<images::TPngChunk> chunks = images::SamplePngChunks();
  for (images::TPngChunk &c : chunks)
    if (c.type == "IDAT")
      c.data = images::ZlibStored(random.Bytes(Room(size, 250)));
  return images::PngFile(chunks);
}

std::string Jpeg(std::size_t size, TRandom &random)
{
  std::vector<images::TJpegPart> parts =
      img::Photo({{qiv::JPEG_ID_APP0, img::Jfif(1, 2, 1, 72, 72)}, {qiv::JPEG_ID_COM, "A comment"}});
  for (images::TJpegPart &p : parts)
    if (p.marker == qiv::JPEG_ID_DATA)
      p.data = random.NoMarkers(Room(size, 250));
  return images::JpegFile(parts);
}

std::string Tiff(std::size_t size, TRandom &random)
{
  chunks::TiffBuilder tiff(false);
  tiff.Short(256, {640});
  tiff.Short(257, {480});
  tiff.Short(258, {8});
  tiff.Short(259, {1});
  tiff.Short(262, {1});
  tiff.Ascii(270, "A description");
  tiff.Strips({random.Bytes(Room(size, 200))});
  tiff.Short(277, {1});
  return img::FromBytes(tiff.Build());
}

std::string PsHead(const std::string &magic)
{
  return img::PsLines({magic, "%%Title: A title", "%%Creator: A program", "%%CreationDate: 2005-03-15",
                       "%%BoundingBox: 0 0 200 100", "%%EndComments"});
}

// Drawing operations, so that the text between the comments is PostScript.
std::string PsBody(std::size_t size, TRandom &random)
{
  std::string s;
  while (s.size() < size)
    s += "newpath " + std::to_string(random.Next() % 200) + " " + std::to_string(random.Next() % 100) +
         " moveto 10 10 rlineto stroke\n";
  return s;
}

std::string Ps(std::size_t size, TRandom &random)
{
  const std::string head = PsHead("%!PS-Adobe-3.0");
  return head + PsBody(Room(size, head.size() + 20), random) + "showpage\n%%EOF\n";
}

std::string Eps(std::size_t size, TRandom &random)
{
  const std::string head = PsHead("%!PS-Adobe-3.0 EPSF-3.0");
  return img::DosEps(head + PsBody(Room(size, head.size() + 60), random) + "%%EOF\n");
}

std::string Gzip(std::size_t size, TRandom &random)
{
  const std::string head = std::string("\x1F\x8B\x08\x10\x10\x20\x30\x40\x00\x03", 10) + "A comment" +
                           std::string(1, '\0');
  return head + random.Bytes(std::max<std::size_t>(Room(size, head.size()), 10));
}

// One stream of compressed-looking data, the information dictionary and the
// trailer at the end.
std::string Pdf(std::size_t size, TRandom &random)
{
  return "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n2 0 obj << /Length 0 >> stream\n" +
         random.Bytes(Room(size, 260)) +
         "\nendstream endobj\n3 0 obj << /Title (A title) /Author (An author) >> endobj\n"
         "trailer << /Root 1 0 R /Info 3 0 R >>\n%%EOF\n";
}

std::string Mp3WithId3v2(std::size_t size, TRandom &)
{
  const std::string tag = audio::ID3Tag(
      3, audio::ID3Text(3, "TIT2", "A title") + audio::ID3Text(3, "TPE1", "An artist") +
             audio::ID3Text(3, "TALB", "An album"));
  return tag + audio::CbrRun(static_cast<int>(Room(size, tag.size()) / 417) + 3);
}

std::string Mp3WithId3v1(std::size_t size, TRandom &)
{
  return audio::CbrRun(static_cast<int>(Room(size, 128) / 417) + 3) +
         audio::ID3V1("A title", "An artist", "An album", "2005", "A comment", 17);
}

const std::vector<std::string> kComments = {"TITLE=A title", "ARTIST=An artist", "ALBUM=An album"};

std::string OggVorbis(std::size_t size, TRandom &random)
{
  return audio::OggStream({audio::VorbisIdentification(44100, 2, 128000), audio::VorbisCommentPacket(kComments),
                           "\x05vorbis" + random.Bytes(300), random.Bytes(Room(size, 600))});
}

std::string OggFlac(std::size_t size, TRandom &random)
{
  const std::string first = "\x7F" "FLAC" + std::string{1, 0} + audio::Big(1, 2) + "fLaC" +
                            audio::FlacBlock(0, false, audio::StreamInfo(48000, 2, 96000));
  return audio::OggStream({first, audio::FlacBlock(4, true, audio::VorbisComments("reference libFLAC", kComments)),
                           "\xFF\xF8" + random.Bytes(Room(size, 300))});
}

std::string OggSpeex(std::size_t size, TRandom &random)
{
  return audio::OggStream({audio::SpeexHeader(16000, 1, 24000), audio::VorbisComments("Encoded with Speex", kComments),
                           random.Bytes(Room(size, 300))});
}

std::string Flac(std::size_t size, TRandom &random)
{
  const std::string file = audio::FlacFile(kComments);
  return file + random.Bytes(Room(size, file.size()));
}

std::string Midi(std::size_t size, TRandom &random)
{
  const std::string events = random.Bytes(Room(size, 22));
  return std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) + "MTrk" + audio::Big(events.size(), 4) + events;
}

std::string Gif(std::size_t size, TRandom &random)
{
  const std::string head = "GIF89a" + LE16(320) + LE16(200) + std::string("\xF7\x00\x00", 3);
  return head + random.Bytes(Room(size, head.size() + 1)) + ";";
}

// One stored member and the central directory.
std::string Zip(std::size_t size, TRandom &random)
{
  const std::string name = "notes.txt";
  const std::string data = random.Prose(Room(size, 110));
  const uint32_t crc = static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef *>(data.data()),
                                                     static_cast<uInt>(data.size())));
  const auto length = static_cast<uint32_t>(data.size());
  const std::string common = LE16(20) + LE16(0) + LE16(0) + LE16(0) + LE16(0x21) + LE32(crc) + LE32(length) +
                             LE32(length) + LE16(static_cast<uint16_t>(name.size())) + LE16(0);
  const std::string local = "PK\x03\x04" + common + name + data;
  const std::string central = "PK\x01\x02" + LE16(20) + common + LE16(0) + LE16(0) + LE16(0) + LE32(0) + LE32(0) + name;
  return local + central + "PK\x05\x06" + LE16(0) + LE16(0) + LE16(1) + LE16(1) +
         LE32(static_cast<uint32_t>(central.size())) + LE32(static_cast<uint32_t>(local.size())) + LE16(0);
}

std::vector<TKind> Kinds()
{
  return {
      {"DOS program", "exe", true, Padded(qiv::exefixtures::DosProgram({}))},
      {"NE program", "exe", true, Padded(qiv::exefixtures::NEProgram({}).bytes)},
      {"PE program", "exe", true, Padded(PeProgram())},
      {"DJGPP program", "exe", true, Padded(qiv::exefixtures::DJGPPProgram({}).bytes)},
      {"SWF movie", "swf", true, [](std::size_t n, TRandom &r) { return SwfMovie("FWS", Room(n, 60), r); }},
      {"SWF movie, deflated", "swf", true, [](std::size_t n, TRandom &r) { return SwfMovie("CWS", Room(n, 60), r); }},
      {"WAVE sound", "wav", true, Wave},
      {"AVI video", "avi", true, Avi},
      {"AIFF sound", "aif", true, Aiff},
      {"IFF ILBM picture", "iff", true, Ilbm},
      {"OLE2 document", "doc", true, Ole2},
      {"ASF sound", "wma", true, Asf},
      {"Matroska video", "mkv", true, Matroska},
      {"PNG picture", "png", true, Png},
      {"JPEG picture", "jpg", true, Jpeg},
      {"TIFF picture", "tif", true, Tiff},
      {"BMP picture", "bmp", true, Padded(img::BmpFile({}))},
      {"PCX picture", "pcx", true, Padded(img::PcxFile({}))},
      {"PostScript document", "ps", true, Ps},
      {"EPS picture, DOS header", "eps", true, Eps},
      {"MP3, ID3v2 tag", "mp3", true, Mp3WithId3v2},
      {"MP3, ID3v1 tag", "mp3", true, Mp3WithId3v1},
      {"Ogg Vorbis", "ogg", true, OggVorbis},
      {"Ogg FLAC", "oga", true, OggFlac},
      {"Ogg Speex", "spx", true, OggSpeex},
      {"FLAC sound", "flac", true, Flac},
      {"PDF document", "pdf", true, Pdf},
      {"RTF document", "rtf", true,
       Texted("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}}\n{\\info{\\title A title}{\\author An author}}\n",
              "}\n", "\\pard ", "\\par\n")},
      {"HTML page", "html", true,
       Texted("<!DOCTYPE html>\n<html><head><title>A title</title>\n<meta name=\"author\" content=\"An author\">\n"
              "</head><body>\n",
              "</body></html>\n", "<p>", "</p>\n")},
      {"XML document", "xml", true,
       Texted("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document>\n<title>A title</title>\n", "</document>\n",
              "<para>", "</para>\n")},
      {"gzip archive", "gz", true, Gzip},
      {"MIDI sequence", "mid", false, Midi},
      {"ELF program", "", false, Padded(ElfHeader())},
      {"GIF picture", "gif", false, Gif},
      {"ZIP archive", "zip", false, Zip},
      {"plain text", "txt", false, Texted("", "")},
      {"random bytes", "bin", false, Padded("")},
  };
}

// ---- The list -------------------------------------------------------------------

class Corpus {
public:
  // A folder's files, or count generated files when folder is empty.
  explicit Corpus(const std::string &folder, std::size_t count = 4000)
  {
    if (folder.empty()) {
      char templ[] = "/tmp/qividentbenchXXXXXX";
      dir_ = ::mkdtemp(templ);
      Generate(count);
      // A folder changed in the last two seconds is listed anew on every
      // sidecar lookup (a file added in the same tick of a coarse clock
      // would not change it); a folder a user lists has settled long since.
      std::this_thread::sleep_for(std::chrono::milliseconds(2100));
      return;
    }
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file())
        paths_.push_back(e.path().string());
    std::sort(paths_.begin(), paths_.end());
    std::map<std::string, std::size_t> byExtension;
    for (const std::string &p : paths_) {
      std::string ext = fs::path(p).extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      ext = ext.empty() ? "(no extension)" : ext;
      auto [it, added] = byExtension.try_emplace(ext, kinds_.size());
      if (added)
        kinds_.push_back({ext, false});
      kindOf_.push_back(it->second);
      bytes_ += fs::file_size(p);
    }
  }
  ~Corpus()
  {
    if (!dir_.empty())
      fs::remove_all(dir_);
  }
  Corpus(const Corpus &) = delete;
  Corpus &operator=(const Corpus &) = delete;

  struct TKindInfo {
    std::string name;
    bool driver;
  };
  const std::vector<std::string> &Paths() const { return paths_; }
  const std::vector<TKindInfo> &KindList() const { return kinds_; }
  std::size_t KindOf(std::size_t file) const { return kindOf_[file]; }
  uint64_t Bytes() const { return bytes_; }
  // The generated folder; empty for a given one.
  const std::string &Folder() const { return dir_; }

private:
  void Generate(std::size_t count)
  {
    const std::vector<TKind> kinds = Kinds();
    for (const TKind &k : kinds)
      kinds_.push_back({k.name, k.driver});
    const std::size_t sizes[] = {300, 1200, 4096, 12000, 30000, 100000};
    TRandom random;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t kind = i % kinds.size();
      // Every size for every kind in turn; now and then a large file.
      const std::size_t size = i % 251 == 0 ? 1 << 20 : sizes[(i / kinds.size()) % std::size(sizes)];
      const std::string bytes = kinds[kind].build(size, random);
      std::string name = dir_ + "/f" + std::to_string(i);
      if (*kinds[kind].extension != '\0')
        name += std::string(".") + kinds[kind].extension;
      std::ofstream(name, std::ios::binary) << bytes;
      paths_.push_back(name);
      kindOf_.push_back(kind);
      bytes_ += bytes.size();
    }
  }

  std::string dir_;
  std::vector<std::string> paths_;
  std::vector<TKindInfo> kinds_;
  std::vector<std::size_t> kindOf_;
  uint64_t bytes_ = 0;
};

}  // namespace
