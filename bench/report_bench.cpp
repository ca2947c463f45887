// Writing reports of a large listing: 100,000 entries as an HTML listing and
// as a CSV report, each into a fresh folder under the system's temporary
// folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qiv/common/export.h"

namespace {

constexpr int ENTRIES = 100000;

// One listing row: addfile takes the file information and the metadata as separate pointers.
struct Entry {
  qiv::tfileinfo info;
  qiv::tmetadata md;
};

const std::vector<Entry> &Entries()
{
  // Built once by the immediately invoked lambda on the first call, outside every timing loop;
  // later calls return the same vector.
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> list(ENTRIES);
    for (int i = 0; i < ENTRIES; ++i) {
      Entry &e = list[static_cast<std::size_t>(i)];
      // The names and titles hold ampersands, quotes, commas, angle brackets and a non-ASCII
      // letter, so both writers meet characters that their formats treat specially.
      e.info.data_string[qiv::FILE_FILEINFO_STRING_FILENAME_INDEX] = "photo & notes " + std::to_string(i) + ".jpg";
      e.info.data_string[qiv::FILE_FILEINFO_STRING_FFID_INDEX] = "000001305-31-000JPEG";
      e.info.data_string[qiv::FILE_FILEINFO_STRING_COMMENT_INDEX] = "JPEG image";
      e.info.data_string[qiv::FILE_FILEINFO_STRING_MIME_INDEX] = "image/jpeg";
      e.md.data[qiv::FILE_METADATA_TITLE_INDEX] = "A \"quoted\", <tagged> title of entry " + std::to_string(i);
      e.md.data[qiv::FILE_METADATA_CREATOR_INDEX] = "Zoë Creator";
      // Only even entries get an origin, so 50,000 of the 100,000 rows leave that field empty.
      if (i % 2 == 0)
        e.md.data[qiv::FILE_METADATA_ORIGIN_INDEX] = "https://example.org/photos?id=" + std::to_string(i);
    }
    return list;
  }();
  return entries;
}

std::string FreshFolder()
{
  std::random_device rd;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qivbench-report-" + std::to_string(rd()));
  std::filesystem::create_directory(dir);
  return dir.string();
}

void BM_HtmlReport(benchmark::State &state)
{
  const auto &entries = Entries();
  std::string dir = FreshFolder();
  for (auto _ : state) {
    // The writer is created and finished inside the loop, so each iteration times a whole report,
    // done() included.
    qiv::TSimpleHTMLWriter html("en", dir, "", false);
    for (const Entry &e : entries)
      html.addfile(dir, &e.info, &e.md);
    html.done();
    if (html.error != qiv::cat_noerror)
      state.SkipWithError("report failed");
  }
  // Each iteration writes ENTRIES rows, so 3 iterations count 300,000 items.
  state.SetItemsProcessed(state.iterations() * ENTRIES);
  // The folder and every report in it are deleted once timing ends.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HtmlReport)->Unit(benchmark::kMillisecond);

void BM_CsvReport(benchmark::State &state)
{
  const auto &entries = Entries();
  std::string dir = FreshFolder();
  for (auto _ : state) {
    qiv::TCSVFileWriter csv(dir + "/report.csv", "en", dir, false, {13, 1, 15}, {6, 2, 1});
    for (const Entry &e : entries)
      csv.addfile(dir, &e.info, &e.md);
    csv.done();
    if (csv.error != qiv::cat_noerror)
      state.SkipWithError("report failed");
  }
  state.SetItemsProcessed(state.iterations() * ENTRIES);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CsvReport)->Unit(benchmark::kMillisecond);

}  // namespace
