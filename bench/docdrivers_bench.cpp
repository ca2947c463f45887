// The PDF and RTF drivers over large files: the PDF driver scans the whole
// file for trailers and then for the objects they name, so its cost follows
// the file's size, also for a file crowded with object headers; the RTF
// driver searches the information group and reads only it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "filelib/files/txtpdf.h"
#include "filelib/files/txtrtf.h"

namespace {

using namespace qiv;

// Files made once in a temporary folder, removed at exit.
class BenchFiles {
public:
  BenchFiles()
  {
    char templ[] = "/tmp/qivdocbenchXXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  ~BenchFiles() { std::filesystem::remove_all(dir_); }

  const std::string &Path(const std::string &name, std::string (*make)(int), int megabytes)
  {
    const std::string key = name + std::to_string(megabytes);
    auto it = paths_.find(key);
    if (it != paths_.end())
      return it->second;
    const std::string path = dir_ + "/" + key;
    std::ofstream(path, std::ios::binary) << make(megabytes);
    return paths_.emplace(key, path).first->second;
  }

private:
  std::string dir_;
  std::map<std::string, std::string> paths_;
};

BenchFiles &Files()
{
  static BenchFiles files;
  return files;
}

// Bytes that look like compressed stream data.
std::string Noise(std::size_t n)
{
  std::string s(n, '\0');
  unsigned x = 12345;
  for (char &c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// A document of the given size: one large stream, the information
// dictionary, and the trailer at the end.
std::string LargePdf(int megabytes)
{
  return "%PDF-1.4\n1 0 obj << /Length 0 >> stream\n" + Noise(static_cast<std::size_t>(megabytes) << 20) +
         "\nendstream endobj\n2 0 obj << /Title (Large) /Author 3 0 R >> endobj\n3 0 obj (Me) endobj\n"
         "trailer << /Root 1 0 R /Info 2 0 R >>\n%%EOF\n";
}

// A file that is nothing but object headers and trailers, whose information
// dictionary is defined again and again and leads into a loop of references.
std::string CrowdedPdf(int megabytes)
{
  std::string s = "%PDF-1.4\n";
  while (s.size() < (static_cast<std::size_t>(megabytes) << 20))
    s += "2 0 obj << /Title 3 0 R /Author 4 0 R >> endobj 3 0 obj 4 0 R endobj 4 0 obj 3 0 R endobj "
         "trailer<</Info 2 0 R>>";
  return s;
}

// A document whose information group follows a large body.
std::string LargeRtf(int megabytes)
{
  std::string body;
  while (body.size() < (static_cast<std::size_t>(megabytes) << 20))
    body += "\\pard Some text of the body \\b bold\\b0 and more.\\par\n";
  return "{\\rtf1\\ansi" + body + "{\\info{\\title Large}{\\author Me}}}";
}

template <int (*ReadInfo)(tdhandle, bool), tdhandle (*Open)(const std::string &, int), int (*Close)(tdhandle)>
void ReadWhole(benchmark::State &state, const std::string &path)
{
  for (auto _ : state) {
    tdhandle h = Open(path, FILE_OPEN_FLAGS_READ);
    benchmark::DoNotOptimize(ReadInfo(h, false));
    Close(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * std::filesystem::file_size(path));
}

void BM_PdfLarge(benchmark::State &state)
{
  ReadWhole<pdf_readinfo, pdf_open, pdf_close>(state, Files().Path("large.pdf", LargePdf, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PdfLarge)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_PdfCrowded(benchmark::State &state)
{
  ReadWhole<pdf_readinfo, pdf_open, pdf_close>(state,
                                               Files().Path("crowded.pdf", CrowdedPdf, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PdfCrowded)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_RtfLarge(benchmark::State &state)
{
  ReadWhole<rtf_readinfo, rtf_open, rtf_close>(state, Files().Path("large.rtf", LargeRtf, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RtfLarge)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
