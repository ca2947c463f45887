// The identification chain over one list of files, against the cost of
// merely reading them and against libmagic, on one thread and on several.
//
//   identify_bench [google-benchmark flags] [folder]
//
// The folder's regular files (recursively) are the list; without a folder a
// corpus of about 4000 files is generated: every format the library reads,
// a few common ones no driver reads, plain text and random bytes, from a few
// hundred bytes to 100 KB and a few of 1 MB. Every measure walks the same
// list once per iteration:
//   IoFloor          open, read the first 64 KiB, close
//   Chain/0, /10     extract_getinfo with those options
//   Threads/N        extract_getinfo with options 10 on N threads that take
//                    the next file from a shared index
//   Libmagic         magic_file with MAGIC_MIME_TYPE
// The summary prints microseconds per file for each single-threaded measure,
// the ratios of the chain with options 10 to the floor and to libmagic, the
// time 10,000 files would take with options 10 on one thread, files per
// second per thread count, whether 8 threads give every file the same records
// as 1 thread, the peak RSS after the chain's measures (before libmagic
// loads) and at the end, and per kind of file (per extension for a folder)
// how many files the chain recognised and as what.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <magic.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "filelib/files/audiofixtures_test.h"
#include "filelib/files/exefixtures_test.h"
#include "filelib/files/genfixtures_test.h"
#include "filelib/files/imgfixtures_test.h"
#include "qiv/common/extract.h"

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

constexpr uint16_t CHAIN_OPTIONS = qiv::EXTRACT_OPTION_XMP | qiv::EXTRACT_OPTION_PAD;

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
  explicit Corpus(const std::string &folder)
  {
    if (folder.empty()) {
      char templ[] = "/tmp/qividentbenchXXXXXX";
      dir_ = ::mkdtemp(templ);
      Generate();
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

private:
  void Generate()
  {
    const std::vector<TKind> kinds = Kinds();
    for (const TKind &k : kinds)
      kinds_.push_back({k.name, k.driver});
    const std::size_t sizes[] = {300, 1200, 4096, 12000, 30000, 100000};
    TRandom random;
    for (std::size_t i = 0; i < 4000; ++i) {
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

const Corpus *g_corpus = nullptr;
// Best time of one pass over the list, per measure, in seconds.
std::map<std::string, double> g_best;
long g_rss_after_chain_kib = 0;

long PeakRssKiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ---- Records --------------------------------------------------------------------

struct TRecord {
  int status = qiv::FILE_STATUS_NOTTYPE;
  qiv::tmetadata metadata;
  qiv::tfileinfo fileinfo;
  double seconds = 0;  // the time of the call, not part of the record
};

// Every field of a record as a name and a printed value, in a fixed order.
using TFields = std::vector<std::pair<std::string, std::string>>;

std::string Number(double v)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

void AddImage(TFields &f, const std::string &at, const qiv::timageclass &c)
{
  f.insert(f.end(), {{at + "xresolution", std::to_string(c.xresolution)},
                     {at + "yresolution", std::to_string(c.yresolution)},
                     {at + "bpp", std::to_string(c.bpp)},
                     {at + "XDensity", Number(c.XDensity)},
                     {at + "YDensity", Number(c.YDensity)},
                     {at + "codec", c.codec.str()}});
}

void AddAudio(TFields &f, const std::string &at, const qiv::taudioclass &c)
{
  f.insert(f.end(), {{at + "frequency", std::to_string(c.frequency)},
                     {at + "channels", std::to_string(c.channels)},
                     {at + "bitrate", std::to_string(c.bitrate)},
                     {at + "duration", std::to_string(c.duration)},
                     {at + "codec", c.codec.str()}});
}

void AddClass(TFields &f, const qiv::tclassblock &block)
{
  f.push_back({"class", std::to_string(block.index())});
  if (const auto *image = std::get_if<qiv::timageclass>(&block))
    AddImage(f, "image.", *image);
  if (const auto *sound = std::get_if<qiv::taudioclass>(&block))
    AddAudio(f, "audio.", *sound);
  if (const auto *video = std::get_if<qiv::tvideoclass>(&block)) {
    AddImage(f, "video.image.", video->image);
    AddAudio(f, "video.audio.", video->audio);
  }
  if (const auto *code = std::get_if<qiv::tcodeclass>(&block))
    f.insert(f.end(), {{"code.os", std::to_string(code->os)},
                       {"code.datasize", std::to_string(code->datasize)},
                       {"code.bsssize", std::to_string(code->bsssize)},
                       {"code.codesize", std::to_string(code->codesize)},
                       {"code.lineinfo", std::to_string(code->lineinfo)},
                       {"code.symbolinfo", std::to_string(code->symbolinfo)}});
}

template <std::size_t N>
void AddArray(TFields &f, const std::string &name, const std::array<std::string, N> &values)
{
  for (std::size_t i = 0; i < N; ++i)
    f.push_back({name + "[" + std::to_string(i) + "]", values[i]});
}

template <std::size_t N>
void AddFlags(TFields &f, const std::string &name, const std::array<bool, N> &values)
{
  for (std::size_t i = 0; i < N; ++i)
    f.push_back({name + "[" + std::to_string(i) + "]", std::to_string(values[i])});
}

TFields Fields(const TRecord &r)
{
  TFields f{{"status", std::to_string(r.status)}};
  const qiv::tfileinfo &fi = r.fileinfo;
  AddArray(f, "fileinfo.data_string", fi.data_string);
  AddFlags(f, "fileinfo.data_string_deleted", fi.data_string_deleted);
  f.push_back({"fileinfo.compression", std::to_string(fi.compression)});
  AddClass(f, fi.data);
  f.push_back({"fileinfo.crc_info", std::to_string(fi.crc_info.valid) + " " + std::to_string(fi.crc_info.crc)});
  const qiv::tmetadata &md = r.metadata;
  f.push_back({"metadata.deleted", std::to_string(md.deleted)});
  AddFlags(f, "metadata.data_deleted", md.data_deleted);
  AddArray(f, "metadata.data", md.data);
  AddArray(f, "metadata.title_extra", md.title_extra);
  AddArray(f, "metadata.shortdescription_extra", md.shortdescription_extra);
  AddArray(f, "metadata.eula_extra", md.eula_extra);
  AddArray(f, "metadata.description_extra", md.description_extra);
  f.push_back({"metadata.rating", std::to_string(md.rating)});
  return f;
}

// ---- Passes over the list ---------------------------------------------------------

// Identifies every file with options 10 on `threads` threads, each taking the
// next file from a shared index; keeps the records in `records` when given.
void IdentifyAll(int threads, std::vector<TRecord> *records)
{
  const std::vector<std::string> &paths = g_corpus->Paths();
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();) {
      TRecord r;
      const auto start = std::chrono::steady_clock::now();
      r.status = qiv::extract_getinfo(paths[i], CHAIN_OPTIONS, false, r.metadata, r.fileinfo);
      r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (records != nullptr)
        (*records)[i] = std::move(r);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back(work);
  for (std::thread &t : pool)
    t.join();
}

// Runs pass once per iteration and keeps the best pass of the measure.
template <typename Pass>
void Measure(benchmark::State &state, const std::string &name, Pass pass)
{
  const double files = static_cast<double>(g_corpus->Paths().size());
  double &best = g_best.try_emplace(name, std::numeric_limits<double>::max()).first->second;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pass();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["per_file"] =
      benchmark::Counter(files, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs one call per file of the list.
template <typename PerFile>
auto EachFile(PerFile perFile)
{
  return [perFile]() mutable {
    for (const std::string &p : g_corpus->Paths())
      perFile(p);
  };
}

void BM_IoFloor(benchmark::State &state)
{
  std::vector<char> buffer(64 * 1024);
  Measure(state, "IoFloor", EachFile([&](const std::string &p) {
            int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
              return;
            benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
            ::close(fd);
          }));
}

void BM_Chain(benchmark::State &state)
{
  const auto flags = static_cast<uint16_t>(state.range(0));
  Measure(state, "Chain/" + std::to_string(flags), EachFile([&](const std::string &p) {
            qiv::tmetadata md;
            qiv::tfileinfo fi;
            benchmark::DoNotOptimize(qiv::extract_getinfo(p, flags, false, md, fi));
          }));
  g_rss_after_chain_kib = PeakRssKiB();
}

void BM_Threads(benchmark::State &state)
{
  const auto threads = static_cast<int>(state.range(0));
  Measure(state, "Threads/" + std::to_string(threads), [threads] { IdentifyAll(threads, nullptr); });
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(g_corpus->Paths().size()), benchmark::Counter::kIsIterationInvariantRate);
  g_rss_after_chain_kib = PeakRssKiB();
}

void BM_Libmagic(benchmark::State &state)
{
  magic_t cookie = ::magic_open(MAGIC_MIME_TYPE);
  if (cookie == nullptr || ::magic_load(cookie, nullptr) != 0) {
    state.SkipWithError("libmagic did not load its database");
    return;
  }
  Measure(state, "Libmagic",
          EachFile([&](const std::string &p) { benchmark::DoNotOptimize(::magic_file(cookie, p.c_str())); }));
  ::magic_close(cookie);
}

// ---- The summary -------------------------------------------------------------------

constexpr int THREAD_COUNTS[] = {1, 2, 4, 8};

double BestSeconds(const std::string &name)
{
  auto it = g_best.find(name);
  return it == g_best.end() ? 0.0 : it->second;
}

void PrintTimes()
{
  const double files = static_cast<double>(g_corpus->Paths().size());
  auto us = [&](const std::string &name) { return BestSeconds(name) / files * 1e6; };
  std::printf("\n%zu files of %zu kinds, %.1f MiB, best pass, microseconds per file:\n", g_corpus->Paths().size(),
              g_corpus->KindList().size(), static_cast<double>(g_corpus->Bytes()) / (1 << 20));
  for (const char *name : {"IoFloor", "Chain/0", "Chain/10", "Libmagic"})
    if (us(name) > 0)
      std::printf("  %-10s %9.2f\n", name, us(name));
  if (us("IoFloor") > 0 && us("Chain/10") > 0)
    std::printf("chain(10)/floor    %6.2f  (goal <= 3)\n", us("Chain/10") / us("IoFloor"));
  if (us("Libmagic") > 0 && us("Chain/10") > 0)
    std::printf("libmagic/chain(10) %6.2f  (goal >= 5)\n", us("Libmagic") / us("Chain/10"));
  if (us("Chain/10") > 0)
    std::printf("10,000 files with options 10 on one thread: %.3f s projected (goal < 1 s)\n",
                us("Chain/10") * 1e4 / 1e6);

  const double single = BestSeconds("Threads/1");
  bool header = false;
  for (int threads : THREAD_COUNTS) {
    const double seconds = BestSeconds("Threads/" + std::to_string(threads));
    if (seconds <= 0)
      continue;
    if (!std::exchange(header, true))
      std::printf("\noptions 10 on several threads (%u cores):\n  threads    files/s  speed-up\n",
                  std::thread::hardware_concurrency());
    std::printf("  %7d %10.0f  %8.2f\n", threads, files / seconds, single > 0 ? single / seconds : 0.0);
  }
}

// Identifies the list on 1 and on 8 threads and compares the records file by
// file; prints the first differences and their count.
void CompareThreadedRecords(std::vector<TRecord> &single)
{
  const std::size_t count = g_corpus->Paths().size();
  single.assign(count, {});
  std::vector<TRecord> eight(count);
  IdentifyAll(1, &single);
  IdentifyAll(8, &eight);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TFields a = Fields(single[i]);
    const TFields b = Fields(eight[i]);
    if (a == b)
      continue;
    // The fields come in a fixed order and the class block's kind precedes
    // its fields, so two records first differ at a field both have.
    const auto [first, other] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (++mismatches <= 10 && first != a.end() && other != b.end())
      std::printf("  mismatch %s: %s \"%s\" on 1 thread, \"%s\" on 8\n", g_corpus->Paths()[i].c_str(),
                  first->first.c_str(), first->second.c_str(), other->second.c_str());
  }
  std::printf("records of 8 threads against 1 thread: %zu mismatching files of %zu (0 expected)\n", mismatches,
              count);
}

// Per kind: files, how many the chain recognised, the mean time per file on
// one thread (of one pass, so only a guide), and the identifier and
// description the chain gave most often (with the number of other answers).
void PrintRecognition(const std::vector<TRecord> &records)
{
  struct TTally {
    std::size_t files = 0, recognised = 0;
    double seconds = 0;
    std::map<std::pair<std::string, std::string>, std::size_t> answers;
  };
  const auto &kinds = g_corpus->KindList();
  std::vector<TTally> tally(kinds.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    TTally &t = tally[g_corpus->KindOf(i)];
    ++t.files;
    t.seconds += records[i].seconds;
    if (records[i].status < qiv::FILE_STATUS_OK)
      continue;
    ++t.recognised;
    const auto &s = records[i].fileinfo.data_string;
    ++t.answers[{s[qiv::FILE_FILEINFO_STRING_FFID_INDEX], s[qiv::FILE_FILEINFO_STRING_COMMENT_INDEX]}];
  }
  std::printf("\nrecognised by the chain with options 10 (status >= 1), per kind:\n");
  std::printf("  %-24s %5s %5s %7s  %-20s  %s\n", "kind", "files", "recog", "us/file", "format identifier",
              "description");
  std::vector<std::string> short_of_driver;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const TTally &t = tally[k];
    auto top = std::max_element(t.answers.begin(), t.answers.end(),
                                [](const auto &a, const auto &b) { return a.second < b.second; });
    std::string ffid = "-", description = "-";
    if (top != t.answers.end()) {
      ffid = top->first.first.empty() ? "(none)" : top->first.first;
      description = top->first.second;
      if (t.answers.size() > 1)
        description += " (+" + std::to_string(t.answers.size() - 1) + " other answers)";
    }
    std::printf("  %-24s %5zu %5zu %7.0f  %-20s  %s\n", kinds[k].name.c_str(), t.files, t.recognised,
                t.files ? t.seconds / static_cast<double>(t.files) * 1e6 : 0.0, ffid.c_str(), description.c_str());
    if (kinds[k].driver && t.recognised < t.files)
      short_of_driver.push_back(kinds[k].name);
  }
  std::printf("kinds read by a driver with files the chain did not recognise:");
  for (const std::string &name : short_of_driver)
    std::printf(" %s;", name.c_str());
  std::printf("%s\n", short_of_driver.empty() ? " none" : "");
}

void PrintSummary()
{
  PrintTimes();
  std::vector<TRecord> records;
  CompareThreadedRecords(records);
  if (g_rss_after_chain_kib > 0)
    std::printf("peak RSS after the chain %.1f MiB (goal < 32), ", static_cast<double>(g_rss_after_chain_kib) / 1024.0);
  std::printf("peak RSS at the end %.1f MiB\n", static_cast<double>(PeakRssKiB()) / 1024.0);
  PrintRecognition(records);
}

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  const std::string folder = argc > 1 ? argv[1] : "";
  const Corpus corpus(folder);
  g_corpus = &corpus;
  const std::string db = (fs::read_symlink("/proc/self/exe").parent_path() / "magic.db").string();
  if (!qiv::extract_init(db))
    std::fprintf(stderr, "warning: %s not found, the chain runs without the signature database\n", db.c_str());

  // Passes of a second or more: a few seconds per measure leave a best pass
  // of several.
  const double minTime = 3.0;
  benchmark::RegisterBenchmark("IoFloor", BM_IoFloor)->MinTime(minTime)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Chain", BM_Chain)
      ->Arg(0)
      ->Arg(CHAIN_OPTIONS)
      ->MinTime(minTime)
      ->Unit(benchmark::kMillisecond);
  auto *threaded = benchmark::RegisterBenchmark("Threads", BM_Threads)->UseRealTime()->MinTime(minTime);
  for (int threads : THREAD_COUNTS)
    threaded->Arg(threads)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Libmagic", BM_Libmagic)->MinTime(minTime)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  qiv::extract_done();
  return 0;
}
