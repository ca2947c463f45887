// Sequential reading of a 64 MiB file in 16 KiB pieces: through TBufStream
// with a 16 KiB buffer, and with plain read(2) calls of the same size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/objects.h"

namespace {

constexpr std::int64_t kFileSize = std::int64_t{64} << 20;
constexpr std::size_t kPiece = 16384;

// The 64 MiB file, made once in a temporary folder and removed at exit.
class BenchFile {
public:
  BenchFile()
  {
    char templ[] = "/tmp/qivbenchXXXXXX";
    dir_ = ::mkdtemp(templ);
    path_ = dir_ + "/data";
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<char>(i * 31 + 7);
    for (std::int64_t done = 0; done < kFileSize; done += block.size()) {
      if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
        std::abort();
    }
    ::close(fd);
  }
  ~BenchFile() { std::filesystem::remove_all(dir_); }
  const std::string &Path() const { return path_; }

private:
  std::string dir_;
  std::string path_;
};

const BenchFile &File()
{
  static BenchFile file;
  return file;
}

void BM_BufStreamRead(benchmark::State &state)
{
  const std::string &path = File().Path();
  std::vector<char> buf(kPiece);
  for (auto _ : state) {
    qiv::TBufStream s(path, qiv::stOpenRead, kPiece);
    for (std::int64_t left = s.StreamSize; left > 0; left -= kPiece)
      s.Read(buf.data(), kPiece);
    if (s.Status != qiv::stOk)
      state.SkipWithError("stream error");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_BufStreamRead)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State &state)
{
  const std::string &path = File().Path();
  std::vector<char> buf(kPiece);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::int64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), kPiece)) > 0;)
      total += n;
    ::close(fd);
    if (total != kFileSize)
      state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
