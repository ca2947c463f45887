// Identification of 10 MB MP3 files against the floor of reading them once.
//
// BM_MP3Identify/<kind>: one mp3_open, full mp3_readinfo (the frame walk over
//   the whole file) and mp3_close, as the identification chain runs them.
//   The time reported is that of the identification alone; the counter
//   "floor_ratio" divides it by the time of reading the same file once with a
//   plain loop of 64 KiB reads, measured in the same iterations.
// Kinds: 0 a constant-bitrate file (128 kbit/s joint stereo, every third
//   frame padded), 1 a variable-bitrate file (bitrates drawn from the MPEG 1
//   Layer III table).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "filelib/files/audmp3.h"

namespace {

using namespace qiv;

constexpr std::size_t FILE_BYTES = 10 * 1000 * 1000;

std::string MakeFrame(uint8_t bitrateIndex, bool padded)
{
  const std::array<uint8_t, 4> header{0xFF, 0xFB, static_cast<uint8_t>(bitrateIndex << 4 | (padded ? 2 : 0)), 0x40};
  TMP3Header h;
  if (!InterpretFrame(header, h))
    std::abort();
  std::string frame(GetFrameSize(h), '\0');
  std::copy(header.begin(), header.end(), frame.begin());
  return frame;
}

class MP3File {
public:
  explicit MP3File(bool vbr)
  {
    char templ[] = "/tmp/qivmp3benchXXXXXX";
    if (!::mkdtemp(templ))
      std::abort();
    dir_ = templ;
    path_ = dir_ + "/file.mp3";
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> index(1, 14);
    std::string bytes;
    for (int i = 0; bytes.size() < FILE_BYTES; ++i)
      bytes += vbr ? MakeFrame(static_cast<uint8_t>(index(rng)), i % 2 == 0) : MakeFrame(9, i % 3 == 2);
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~MP3File() { std::filesystem::remove_all(dir_); }
  const std::string &Path() const { return path_; }

private:
  std::string dir_;
  std::string path_;
};

int64_t ReadWhole(const std::string &path)
{
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    std::abort();
  std::vector<char> buffer(65536);
  int64_t total = 0;
  for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
    total += got;
  ::close(fd);
  return total;
}

void BM_MP3Identify(benchmark::State &state)
{
  const MP3File file(state.range(0) == 1);
  using Clock = std::chrono::steady_clock;
  Clock::duration identify{}, floor{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    tdhandle h = mp3_open(file.Path(), FILE_OPEN_FLAGS_READ);
    if (mp3_readinfo(h, false) != FILE_STATUS_OK)
      std::abort();
    mp3_close(h);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(ReadWhole(file.Path()));
    const auto t2 = Clock::now();
    identify += t1 - t0;
    floor += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["floor_ratio"] = std::chrono::duration<double>(identify) / std::chrono::duration<double>(floor);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FILE_BYTES));
}

BENCHMARK(BM_MP3Identify)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
