// The identification chain over one list of files, against the cost of
// merely reading them and against libmagic, on one thread and on several.
//
//   identify_bench [google-benchmark flags] [--records=FILE] [folder]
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
// how many files the chain recognised and as what, and per format the
// chain named, microseconds per file (best of a few passes), slowest first.
// With --records every file's record (path relative to the folder, then
// every field) is written to FILE, so that two builds can be compared file
// by file.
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
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "bench/benchcorpus.h"
#include "qiv/common/extract.h"

namespace {
constexpr uint16_t CHAIN_OPTIONS = qiv::EXTRACT_OPTION_XMP | qiv::EXTRACT_OPTION_PAD;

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

// The format a record names: its description up to the first comma, without
// the mark of a malformed file; unrecognised files form one group.
std::string FormatOf(const TRecord &r)
{
  if (r.status < qiv::FILE_STATUS_OK)
    return "(not recognised)";
  std::string d = r.fileinfo.data_string[qiv::FILE_FILEINFO_STRING_COMMENT_INDEX];
  d.erase(std::min(d.find(','), d.size()));
  constexpr std::string_view malformed = " (MALFORMED)";
  if (d.ends_with(malformed))
    d.erase(d.size() - malformed.size());
  while (!d.empty() && d.back() == ' ')
    d.pop_back();
  return d.empty() ? "(no description)" : d;
}

// Per format the chain named, files and microseconds per file, each file
// timed at its best of a few single-threaded passes; slowest first, with
// each format's share of the whole pass.
void PrintFormatTimes(const std::vector<TRecord> &records)
{
  constexpr int passes = 5;
  std::vector<double> best(records.size(), std::numeric_limits<double>::max());
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<TRecord> again(records.size());
    IdentifyAll(1, &again);
    for (std::size_t i = 0; i < records.size(); ++i)
      best[i] = std::min(best[i], again[i].seconds);
  }
  struct TFormatTime {
    std::size_t files = 0;
    double seconds = 0;
  };
  std::map<std::string, TFormatTime> byFormat;
  double total = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    TFormatTime &t = byFormat[FormatOf(records[i])];
    ++t.files;
    t.seconds += best[i];
    total += best[i];
  }
  std::vector<std::pair<std::string, TFormatTime>> rows(byFormat.begin(), byFormat.end());
  auto perFile = [](const TFormatTime &t) { return t.seconds / static_cast<double>(t.files); };
  std::sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) { return perFile(a.second) > perFile(b.second); });
  std::printf("\nper format named by the chain with options 10, best of %d passes per file, slowest first:\n", passes);
  std::printf("  %-64s %5s %8s %6s\n", "format", "files", "us/file", "share");
  for (const auto &[format, t] : rows)
    std::printf("  %-64.64s %5zu %8.1f %5.1f%%\n", format.c_str(), t.files, perFile(t) * 1e6,
                total > 0 ? t.seconds / total * 100 : 0.0);
}

// Every file's record, one field a line: the file's path relative to the
// listed folder, the field's name and its value (line breaks escaped).
void WriteRecords(const std::string &file, const std::string &folder, const std::vector<TRecord> &records)
{
  std::ofstream out(file, std::ios::binary);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string path = fs::relative(g_corpus->Paths()[i], folder).string();
    for (const auto &[name, value] : Fields(records[i])) {
      out << path << '\t' << name << '\t';
      for (char c : value)
        out << (c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\\' ? "\\\\" : std::string(1, c));
      out << '\n';
    }
  }
  if (!out.flush())
    std::fprintf(stderr, "warning: the records could not be written to %s\n", file.c_str());
}

void PrintSummary(const std::string &recordsFile, const std::string &folder)
{
  PrintTimes();
  std::vector<TRecord> records;
  CompareThreadedRecords(records);
  if (g_rss_after_chain_kib > 0)
    std::printf("peak RSS after the chain %.1f MiB (goal < 32), ", static_cast<double>(g_rss_after_chain_kib) / 1024.0);
  std::printf("peak RSS at the end %.1f MiB\n", static_cast<double>(PeakRssKiB()) / 1024.0);
  PrintRecognition(records);
  PrintFormatTimes(records);
  if (!recordsFile.empty())
    WriteRecords(recordsFile, folder, records);
}

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  constexpr std::string_view recordsFlag = "--records=";
  std::string recordsFile;
  if (argc > 1 && std::string_view(argv[1]).starts_with(recordsFlag)) {
    recordsFile = argv[1] + recordsFlag.size();
    --argc;
    ++argv;
  }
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
  PrintSummary(recordsFile, folder.empty() ? corpus.Folder() : folder);
  qiv::extract_done();
  return 0;
}
