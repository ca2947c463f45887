// The OLE2 reader over compound files of 10 MB split into 8 to 2048 streams
// (and one of 1 MB): a walk that reads no stream costs per directory entry,
// not per byte of the streams; reading every stream whole costs per byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/objects.h"
#include "testsupport/containerfixtures.h"
#include "filestreams/readole.h"

namespace {

using namespace qiv;
using namespace qiv::containerfixtures;

// Compound files made once in a temporary folder, removed at exit.
class BenchFiles {
public:
  BenchFiles()
  {
    char templ[] = "/tmp/qivole2benchXXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  ~BenchFiles() { std::filesystem::remove_all(dir_); }

  // A file of `megabytes` MB in `streams` streams of equal size.
  const std::string &Path(int streams, int megabytes)
  {
    auto key = std::make_pair(streams, megabytes);
    auto it = paths_.find(key);
    if (it != paths_.end())
      return it->second;
    const std::size_t each = (std::size_t{10} << 20) / 10 * megabytes / streams;
    std::vector<OleNode> nodes;
    for (int i = 0; i < streams; ++i) {
      const std::string number = std::to_string(i);
      nodes.push_back({u"Stream" + std::u16string(number.begin(), number.end()), 2,
                       Pattern(each, static_cast<unsigned>(i)), {}});
    }
    const std::string path = dir_ + "/f" + std::to_string(streams) + "_" + std::to_string(megabytes);
    std::ofstream(path, std::ios::binary) << BuildOle(nodes).bytes;
    return paths_.emplace(key, path).first->second;
  }

private:
  std::string dir_;
  std::map<std::pair<int, int>, std::string> paths_;
};

BenchFiles &Files()
{
  static BenchFiles files;
  return files;
}

// Counts the blocks and, when asked, reads each stream whole.
class Client : public TOLEReader {
public:
  Client(TStream *s, bool read) : TOLEReader(s, true), read_(read) {}
  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    ++blocks;
    for (int64_t left = read_ ? h.datasize : 0; left > 0; left -= static_cast<int64_t>(buf_.size())) {
      StreamRead(buf_.data(), static_cast<std::size_t>(std::min<int64_t>(left, buf_.size())));
      bytes += std::min<int64_t>(left, buf_.size());
    }
    return FILTER_ACCEPT;
  }
  int64_t blocks = 0;
  int64_t bytes = 0;

private:
  bool read_;
  std::vector<char> buf_ = std::vector<char>(65536);
};

void Run(benchmark::State &state, bool read)
{
  const std::string &path = Files().Path(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  int64_t blocks = 0, bytes = 0;
  for (auto _ : state) {
    TBufStream s(path, stOpenRead, 4096);
    Client c(&s, read);
    c.Parse();
    if (c.ErrorCode != ok || c.blocks != state.range(0))
      state.SkipWithError("walk failed");
    blocks += c.blocks;
    bytes += c.bytes;
  }
  state.SetItemsProcessed(blocks);
  state.SetBytesProcessed(bytes);
}

void BM_Ole2Walk(benchmark::State &state)
{
  Run(state, false);
}
BENCHMARK(BM_Ole2Walk)
    ->ArgNames({"streams", "MB"})
    ->Args({8, 10})
    ->Args({64, 10})
    ->Args({512, 10})
    ->Args({2048, 10})
    ->Args({64, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_Ole2ReadAll(benchmark::State &state)
{
  Run(state, true);
}
BENCHMARK(BM_Ole2ReadAll)
    ->ArgNames({"streams", "MB"})
    ->Args({8, 10})
    ->Args({2048, 10})
    ->Args({64, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
