// Identification of a few hundred generated files (formats the database
// knows, text, random bytes; from a few bytes to 256 KiB): the shipped
// signature database through the driver's match, and libmagic's magic_file
// with MAGIC_MIME_TYPE over the same files. One iteration identifies one file,
// so the time per iteration is the time per file.
#include <benchmark/benchmark.h>
#include <magic.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filelib/magicdb.h"

namespace {

namespace fs = std::filesystem;

// Writes 300 files into a fresh temporary folder on construction and deletes the folder on
// destruction; the benchmarks read only Paths().
class Corpus {
public:
  Corpus()
  {
    char templ[] = "/tmp/qivmagicbenchXXXXXX";
    dir_ = ::mkdtemp(templ);
    std::vector<std::string> heads = Heads();
    // A xorshift generator with a fixed nonzero seed, so every run writes the same noise bytes.
    uint32_t seed = 2463534242u;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return seed;
    };
    const std::size_t sizes[] = {16, 200, 1500, 4096, 20000, 70000, 262144};
    for (int i = 0; i < 300; ++i) {
      std::string bytes;
      // Sizes cycle with i % 7 and kinds with i % 5, so every 35 files pair each kind with each
      // size. For i = 3 the file is text of at least 4096 bytes; for i = 12 it is entry 12 of
      // Heads() padded to 70000.
      std::size_t size = sizes[i % 7];
      switch (i % 5) {
      case 0:
      case 1:
      case 2:  // a known format, padded with noise
        bytes = heads[static_cast<std::size_t>(i) % heads.size()];
        break;
      case 3:  // text
        while (bytes.size() < size)
          bytes += "The quick brown fox jumps over the lazy dog, line " + std::to_string(i) + ".\n";
        break;
      default:  // noise
        break;
      }
      // The size is a minimum: a head longer than it, or the last text line, leaves the file
      // longer, and nothing is cut.
      while (bytes.size() < size)
        bytes += static_cast<char>(next() >> 24);
      paths_.push_back(dir_ + "/f" + std::to_string(i));
      // The temporary stream closes at the end of this statement, so each file is complete on
      // disk; operator<< writes every byte of the string, embedded zeros included.
      std::ofstream(paths_.back(), std::ios::binary) << bytes;
    }
  }
  // The Corpus of Files() is a static, so the folder is removed at program exit, after both
  // benchmarks.
  ~Corpus() { fs::remove_all(dir_); }
  const std::vector<std::string> &Paths() const { return paths_; }

private:
  static std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

  // Entries are built with explicit lengths because most contain zero bytes, where a constructor
  // from a plain literal would stop. With 22 entries, file i takes entry i % 22.
  static std::vector<std::string> Heads()
  {
    std::string pe = "MZ" + Zeros(0x3a) + std::string("\x80\0\0\0", 4) + Zeros(0x40) +
                     std::string("PE\0\0\x64\x86", 6) + Zeros(16) + std::string("\x22\0", 2);
    std::string ogg = std::string("OggS\0\x02", 6) + Zeros(20) + "\x01\x1e\x01vorbis" + Zeros(4) +
                      "\x02\x44\xac\0\0";
    return {
        "%PDF-1.7\n" + std::string(40, '%'),
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0\x08\x02", 26),
        std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11),
        std::string("GIF89a\x20\x03\x58\x02", 10),
        std::string("PK\x03\x04\x14\0", 6),
        std::string("\x7f" "ELF\x02\x01\x01\0", 8) + Zeros(8) + std::string("\x03\0\x3e\0", 4),
        std::string("\x1f\x8b\x08\0", 4),
        std::string("ID3\x03\0\0\0\0\0\0\xff\xfb\x90\x44", 14),
        std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x80\xbb\0\0", 28),
        std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8),
        pe,
        ogg,
        "<!DOCTYPE html>\n<html><head><title>x</title></head></html>\n",
        std::string("FORM\0\0\0\x40ILBMBMHD", 16),
        std::string("7z\xbc\xaf\x27\x1c", 6),
        std::string("\xfd" "7zXZ\0", 6),
        "BZh91AY&SY",
        std::string("SQLite format 3\0", 16),
        std::string("\0asm\x01\0\0\0", 8),
        std::string("\xca\xfe\xba\xbe\0\0\0\x34", 8),
        "{\\rtf1\\ansi hello}\n",
        std::string("\x1a\x45\xdf\xa3\xa3\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04\x42\xf3"
                    "\x81\x08\x42\x82\x88matroska", 32),
    };
  }

  std::string dir_;
  std::vector<std::string> paths_;
};

const Corpus &Files()
{
  // Written on the first call, outside both timing loops, and shared by both benchmarks.
  static Corpus corpus;
  return corpus;
}

std::string DatabasePath()
{
  // magic.db is expected beside the running executable, found through the Linux /proc/self/exe
  // link.
  return (fs::read_symlink("/proc/self/exe").parent_path() / "magic.db").string();
}

void BM_QivaraMagic(benchmark::State &state)
{
  const std::vector<std::string> &paths = Files().Paths();
  if (qiv::magic_init(DatabasePath()) != qiv::FILE_STATUS_OK) {
    state.SkipWithError("magic.db did not load cleanly");
    return;
  }
  std::shared_ptr<const qiv::TMyMagicParser> db = qiv::FileMagic();
  std::size_t i = 0;
  std::size_t recognised = 0;
  for (auto _ : state) {
    qiv::TMagicText idinfo;
    std::string description;
    db->GetFileDescription(paths[i], idinfo, true, description);
    // A file counts as recognised when its description comes back nonempty.
    recognised += !description.empty();
    benchmark::DoNotOptimize(description);
    // Round-robin over the 300 files: iteration 301 identifies the first file again.
    i = (i + 1) % paths.size();
  }
  // The share of iterations that recognised their file: 150 out of 300 gives 0.5.
  state.counters["recognised"] = benchmark::Counter(
      static_cast<double>(recognised) / static_cast<double>(state.iterations()));
  qiv::magic_done();
}
BENCHMARK(BM_QivaraMagic)->Unit(benchmark::kMicrosecond);

void BM_LibmagicMimeType(benchmark::State &state)
{
  const std::vector<std::string> &paths = Files().Paths();
  // MAGIC_MIME_TYPE makes magic_file return only a MIME type; a null path makes magic_load use
  // libmagic's default database.
  magic_t cookie = ::magic_open(MAGIC_MIME_TYPE);
  if (cookie == nullptr || ::magic_load(cookie, nullptr) != 0) {
    state.SkipWithError("libmagic did not load its database");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    // The returned text belongs to the cookie; it is only kept from being optimised away.
    const char *mime = ::magic_file(cookie, paths[i].c_str());
    benchmark::DoNotOptimize(mime);
    i = (i + 1) % paths.size();
  }
  ::magic_close(cookie);
}
BENCHMARK(BM_LibmagicMimeType)->Unit(benchmark::kMicrosecond);

}  // namespace
