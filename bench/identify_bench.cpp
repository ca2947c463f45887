// The identification chain over one list of files, against the cost of
// merely reading them and against libmagic.
//
//   identify_bench [google-benchmark flags] [folder]
//
// The folder's regular files (recursively) are the list; without a folder a
// corpus of a few thousand small files is generated: formats the library
// reads, plain text and random bytes. Every measure walks the same list once
// per iteration:
//   IoFloor          open, read the first 64 KiB, close
//   Chain/0, /10     extract_getinfo with those options
//   Libmagic         magic_file with MAGIC_MIME_TYPE
// A summary prints microseconds per file for each, the ratios of the chain
// with options 10 to the floor and to libmagic, and the peak RSS after the
// chain's measures (before libmagic loads) and at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <magic.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "qiv/common/extract.h"

namespace {

namespace fs = std::filesystem;

std::string LE16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string LE32(uint32_t v) { return LE16(static_cast<uint16_t>(v & 0xFFFF)) + LE16(static_cast<uint16_t>(v >> 16)); }
std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

std::string DosProgram()
{
  std::string s = "MZ" + LE16(0x80) + LE16(1) + LE16(0) + LE16(4) + Zeros(14) + LE16(0x40) + Zeros(34) + LE32(0);
  return s + std::string(0x80 - s.size(), '\x90');
}

// 550 x 400 pixels, one shown frame and the end tag.
std::string Swf()
{
  // A 15-bit rectangle: 5 + 4 * 15 = 65 bits, 9 bytes.
  uint64_t bits = 0;
  std::string rect;
  int nbits = 0;
  auto put = [&](uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      bits = (bits << 1) | ((value >> i) & 1);
      if (++nbits == 8) {
        rect += static_cast<char>(bits);
        bits = 0;
        nbits = 0;
      }
    }
  };
  put(15, 5);
  for (uint32_t v : {0u, 11000u, 0u, 8000u})
    put(v, 15);
  if (nbits > 0)
    rect += static_cast<char>(bits << (8 - nbits));
  std::string body = rect + LE16(0x0C00) + LE16(1) + LE16(1 << 6) + LE16(0);
  return "FWS\x06" + LE32(static_cast<uint32_t>(body.size() + 8)) + body;
}

std::string Chunk(const std::string &id, const std::string &data)
{
  std::string s = id + LE32(static_cast<uint32_t>(data.size())) + data;
  return data.size() % 2 ? s + '\0' : s;
}

std::string Wave()
{
  std::string fmt = LE16(1) + LE16(2) + LE32(22050) + LE32(88200) + LE16(4) + LE16(16);
  std::string info = "INFO" + Chunk("INAM", std::string("A title\0", 8));
  std::string body = "WAVE" + Chunk("fmt ", fmt) + Chunk("data", "abcd") + Chunk("LIST", info);
  return "RIFF" + LE32(static_cast<uint32_t>(body.size())) + body;
}

std::string Gzip()
{
  return std::string("\x1F\x8B\x08\x10\x10\x20\x30\x40\x00\x03", 10) + "A comment" + std::string(1, '\0') +
         std::string("\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10);
}

std::string Text(int i)
{
  std::string s;
  while (s.size() < 3000)
    s += "The quick brown fox jumps over the lazy dog, line " + std::to_string(i) + ".\n";
  return s;
}

// Each kind: a head, then filler up to a size (text for text formats).
struct TKind {
  std::string head;
  bool textual;
};

std::vector<TKind> Kinds()
{
  return {
      {DosProgram(), false},
      {Swf(), false},
      {Wave(), false},
      {Gzip(), false},
      {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}}\n{\\info{\\title A title}}\n\\pard Hello\\par\n}\n", true},
      {"%PDF-1.4\n1 0 obj << /Title (A title) >> endobj\ntrailer << /Info 1 0 R >>\n%%EOF\n", true},
      {"<!DOCTYPE html>\n<html><head><title>A title</title></head><body>\n", true},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0\x08\x02\0\0\0", 29), false},
      {std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20), false},
      {std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14), false},
      {std::string("FORM\0\0\0\x40ILBMBMHD", 16), false},
      {"", true},   // plain text
      {"", false},  // random bytes
  };
}

class Corpus {
public:
  explicit Corpus(const std::string &folder)
  {
    if (!folder.empty()) {
      for (const fs::directory_entry &e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
          paths_.push_back(e.path().string());
      std::sort(paths_.begin(), paths_.end());
      return;
    }
    char templ[] = "/tmp/qividentbenchXXXXXX";
    dir_ = ::mkdtemp(templ);
    Generate();
  }
  ~Corpus()
  {
    if (!dir_.empty())
      fs::remove_all(dir_);
  }
  const std::vector<std::string> &Paths() const { return paths_; }

private:
  void Generate()
  {
    const std::vector<TKind> kinds = Kinds();
    const std::size_t sizes[] = {300, 1500, 4096, 12000, 40000};
    uint32_t seed = 2463534242u;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return seed;
    };
    for (int i = 0; i < 3000; ++i) {
      const TKind &kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
      const std::size_t size = sizes[static_cast<std::size_t>(i / 13) % 5];
      std::string bytes = kind.head;
      if (kind.textual)
        while (bytes.size() < size)
          bytes += Text(i);
      while (bytes.size() < size)
        bytes += static_cast<char>(next() >> 24);
      if (kind.textual)
        bytes.resize(std::max(size, kind.head.size()));
      paths_.push_back(dir_ + "/f" + std::to_string(i));
      std::ofstream(paths_.back(), std::ios::binary) << bytes;
    }
  }

  std::string dir_;
  std::vector<std::string> paths_;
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

// Runs pass once per iteration and keeps the best pass of the measure.
template <typename Pass>
void Measure(benchmark::State &state, const std::string &name, Pass pass)
{
  const std::vector<std::string> &paths = g_corpus->Paths();
  double &best = g_best.try_emplace(name, std::numeric_limits<double>::max()).first->second;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (const std::string &p : paths)
      pass(p);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(paths.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_IoFloor(benchmark::State &state)
{
  std::vector<char> buffer(64 * 1024);
  Measure(state, "IoFloor", [&](const std::string &p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return;
    benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
    ::close(fd);
  });
}

void BM_Chain(benchmark::State &state)
{
  const auto flags = static_cast<uint16_t>(state.range(0));
  std::size_t recognised = 0;
  Measure(state, "Chain/" + std::to_string(flags), [&](const std::string &p) {
    qiv::tmetadata md;
    qiv::tfileinfo fi;
    recognised += qiv::extract_getinfo(p, flags, false, md, fi) >= qiv::FILE_STATUS_OK;
  });
  state.counters["recognised"] = benchmark::Counter(
      static_cast<double>(recognised) /
      static_cast<double>(state.iterations() * g_corpus->Paths().size()));
  g_rss_after_chain_kib = PeakRssKiB();
}

void BM_Libmagic(benchmark::State &state)
{
  magic_t cookie = ::magic_open(MAGIC_MIME_TYPE);
  if (cookie == nullptr || ::magic_load(cookie, nullptr) != 0) {
    state.SkipWithError("libmagic did not load its database");
    return;
  }
  Measure(state, "Libmagic", [&](const std::string &p) { benchmark::DoNotOptimize(::magic_file(cookie, p.c_str())); });
  ::magic_close(cookie);
}

void PrintSummary()
{
  const double files = static_cast<double>(g_corpus->Paths().size());
  auto us = [&](const std::string &name) {
    auto it = g_best.find(name);
    return it == g_best.end() ? 0.0 : it->second / files * 1e6;
  };
  std::printf("\n%zu files, best pass, microseconds per file:\n", g_corpus->Paths().size());
  for (const char *name : {"IoFloor", "Chain/0", "Chain/10", "Libmagic"})
    std::printf("  %-10s %9.2f\n", name, us(name));
  if (us("IoFloor") > 0 && us("Chain/10") > 0)
    std::printf("chain(10)/floor    %6.2f  (goal <= 3)\n", us("Chain/10") / us("IoFloor"));
  if (us("Libmagic") > 0 && us("Chain/10") > 0)
    std::printf("libmagic/chain(10) %6.2f  (goal >= 5)\n", us("Libmagic") / us("Chain/10"));
  std::printf("peak RSS after the chain %.1f MiB (goal < 32), at the end %.1f MiB\n",
              static_cast<double>(g_rss_after_chain_kib) / 1024.0, static_cast<double>(PeakRssKiB()) / 1024.0);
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

  benchmark::RegisterBenchmark("IoFloor", BM_IoFloor)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Chain", BM_Chain)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Libmagic", BM_Libmagic)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  qiv::extract_done();
  return 0;
}
