// The two lookups the identification chain makes beside every file of a
// listed folder: its XMP sidecar and the PAD file that names it. The folder
// holds 3000 files: pictures, a few sidecars (some in another letter case),
// a few PAD files and a few other XML files. Each iteration looks up one
// file, the next of the folder in turn, so the figures are per file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "filelib/metadata/pad.h"
#include "filelib/metadata/xmp.h"

namespace {

constexpr int kFiles = 3000;

std::string PadFile(const std::string &program)
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO>\n<Program_Info>"
         "<Program_Name>Tool</Program_Name><Program_Version>1.0</Program_Version>"
         "<File_Info><Filename_Long>" +
         program + "</Filename_Long></File_Info></Program_Info>\n</XML_DIZ_INFO>\n";
}

// The folder, built once and removed at exit.
class BenchFolder {
public:
  BenchFolder()
  {
    char templ[] = "/tmp/qivbenchXXXXXX";
    dir_ = std::string(::mkdtemp(templ)) + "/";
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
      names_.emplace_back(name);
      Write(name, "jpg");
      if (i % 100 == 0)
        Write(std::string(name, 8) + (i % 200 == 0 ? ".xmp" : ".XMP"), "<x/>");
    }
    for (int i = 0; i < 5; ++i) {
      Write("setup" + std::to_string(i) + ".xml", PadFile("setup" + std::to_string(i) + ".exe"));
      Write("notes" + std::to_string(i) + ".xml", "<notes/>");
    }
    // A folder changed in the last two seconds is listed anew on every
    // lookup (a file added within the same tick of a coarse clock would not
    // change it); let it settle so the steady state is what is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
  ~BenchFolder() { std::filesystem::remove_all(dir_); }

  // The path of the next file of the folder, in turn.
  std::string Next() { return dir_ + names_[next_++ % names_.size()]; }

private:
  void Write(const std::string &name, const std::string &bytes)
  {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }

  std::string dir_;
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

BenchFolder &Folder()
{
  static BenchFolder folder;
  return folder;
}

void BM_SidecarName(benchmark::State &state)
{
  BenchFolder &folder = Folder();
  for (auto _ : state)
    benchmark::DoNotOptimize(qiv::XMPSidecarName(folder.Next()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SidecarName);

void BM_PadSearch(benchmark::State &state)
{
  BenchFolder &folder = Folder();
  qiv::tmetadata metadata;
  qiv::tfileinfo fileinfo;
  for (auto _ : state)
    benchmark::DoNotOptimize(qiv::pad_search(folder.Next(), false, metadata, fileinfo));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PadSearch);

}  // namespace
