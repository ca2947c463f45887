// Walks of TIFF and RIFF files whose blocks hold many bytes, each opened as a
// driver opens it (a TBufStream with a 4 KiB buffer). The cost of a walk
// follows the number of blocks, not the bytes inside them: block data that the
// client does not read is skipped, never read.
//
// BM_TiffStrips/<strips>/<bytes per strip>: one directory with LONG strip
//   tables; the strip data is a hole in a sparse temporary file.
// BM_RiffData/<bytes of data>: a RIFF WAVE with "fmt ", one "data" chunk of
//   that size (a hole) and a LIST INFO with two texts after it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/objects.h"
#include "testsupport/chunkfixtures.h"
#include "filestreams/readrif.h"
#include "filestreams/readtif.h"

namespace {

using namespace qiv;
using namespace qiv::chunkfixtures;

// A temporary file of size bytes holding head at offset 0 and tail at its end;
// the rest is a hole. Removed with its folder when the object goes.
class SparseFile {
public:
  SparseFile(const Bytes &head, int64_t size, const Bytes &tail)
  {
    char templ[] = "/tmp/qivchunksXXXXXX";
    if (!::mkdtemp(templ))
      std::abort();
    dir_ = templ;
    path_ = dir_ + "/file";
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int64_t tailAt = size - static_cast<int64_t>(tail.size());
    if (fd < 0 || ::ftruncate(fd, size) != 0 ||
        ::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
        ::pwrite(fd, tail.data(), tail.size(), tailAt) != static_cast<ssize_t>(tail.size()))
      std::abort();
    ::close(fd);
  }
  ~SparseFile() { std::filesystem::remove_all(dir_); }
  const std::string &Path() const { return path_; }

private:
  std::string dir_;
  std::string path_;
};

// Accepts every block and counts them.
template <class Reader>
class Counter : public Reader {
public:
  using Reader::Reader;
  uint16_t ProcessStartBlock(TBlockHeader &) override
  {
    ++blocks;
    return FILTER_ACCEPT;
  }
  int64_t blocks = 0;
};

template <class Reader>
void Walk(benchmark::State &state, const std::string &path)
{
  int64_t blocks = 0;
  for (auto _ : state) {
    TBufStream stream(path, stOpenRead, 4096);
    Counter<Reader> reader(&stream, true);
    reader.Parse();
    if (reader.ErrorCode != ok || reader.WarningCode != ok)
      state.SkipWithError("the walk reported an error");
    blocks = reader.blocks;
  }
  state.counters["blocks"] = static_cast<double>(blocks);
}

void BM_TiffStrips(benchmark::State &state)
{
  const auto strips = static_cast<uint32_t>(state.range(0));
  const auto stripSize = static_cast<uint32_t>(state.range(1));
  // Header, the directory at 8 (2 entries), the two tables, then the strips.
  const uint32_t offsetsAt = 8 + 2 + 2 * 12 + 4;
  const uint32_t countsAt = offsetsAt + 4 * strips;
  const uint32_t dataAt = countsAt + 4 * strips;
  ByteWriter w(false);
  w.str("II");
  w.u16(42);
  w.u32(8);
  w.u16(2);
  for (auto [tag, at] : {std::pair{tifutils::TIFF_ID_STRIPOFFSETS, offsetsAt},
                         std::pair{tifutils::TIFF_ID_STRIPBYTECOUNTS, countsAt}}) {
    w.u16(tag);
    w.u16(tifutils::TIFF_TYPE_LONG);
    w.u32(strips);
    w.u32(at);
  }
  w.u32(0);
  for (uint32_t i = 0; i < strips; ++i)
    w.u32(dataAt + i * stripSize);
  for (uint32_t i = 0; i < strips; ++i)
    w.u32(stripSize);
  const SparseFile file(w.bytes, int64_t{dataAt} + int64_t{strips} * stripSize, {});
  Walk<readtif::TTIFFReader>(state, file.Path());
}
BENCHMARK(BM_TiffStrips)
    ->Args({1000, 16})
    ->Args({10000, 16})
    ->Args({10000, 4096})
    ->Args({1000, 100000})
    ->Unit(benchmark::kMicrosecond);

void BM_RiffData(benchmark::State &state)
{
  const int64_t dataSize = state.range(0);
  const Bytes fmt = Chunk("fmt ", Bytes(16, 1), false);
  const Bytes info = Group("LIST", "INFO",
                           {Chunk("INAM", std::string_view("Title\0", 6), false),
                            Chunk("IART", std::string_view("Me\0", 3), false)},
                           false);
  ByteWriter head(false);
  head.str("RIFF");
  head.u32(static_cast<uint32_t>(4 + fmt.size() + 8 + dataSize + info.size()));
  head.str("WAVE");
  head.append(fmt);
  head.str("data");
  head.u32(static_cast<uint32_t>(dataSize));
  const SparseFile file(head.bytes, static_cast<int64_t>(head.bytes.size()) + dataSize + static_cast<int64_t>(info.size()),
                        info);
  Walk<readrif::TRIFFReader>(state, file.Path());
}
BENCHMARK(BM_RiffData)->Arg(1024)->Arg(100 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
