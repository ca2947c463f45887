// The XML reader against libexpat on generated documents of 1 MB and 10 MB:
// many small elements with attributes, some text, some entity references, a
// few comments and CDATA sections. Both parse from memory with callbacks that
// do nothing. Each TXMLReader run also reports
//   vs_expat  - its time per document over expat's, measured in the same run
//   mem_ratio - the most heap it held at once over the document's size.
// On the 1 MB document the document tree is built from the text
// (TXMLNodeReader) and written back (TXMLLSSerializer); each reports
//   vs_read   - its time per document over the plain read's, in the same run.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "common/objects.h"
#include "filestreams/readxml.h"
#include "pasdom/xmlnodereader.h"
#include "pasdom/xmlserializer.h"

// Heap accounting for the memory figure: bytes in use and the peak since the
// last reset.
namespace {
std::atomic<std::size_t> g_inuse{0};
std::atomic<std::size_t> g_peak{0};

void *Allocate(std::size_t n)
{
  void *p = std::malloc(n ? n : 1);
  if (!p)
    throw std::bad_alloc();
  std::size_t now = g_inuse += malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void *p)
{
  if (p) {
    g_inuse -= malloc_usable_size(p);
    std::free(p);
  }
}
}  // namespace

void *operator new(std::size_t n) { return Allocate(n); }
void *operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void *p) noexcept { Release(p); }
void operator delete[](void *p) noexcept { Release(p); }
void operator delete(void *p, std::size_t) noexcept { Release(p); }
void operator delete[](void *p, std::size_t) noexcept { Release(p); }

namespace {

// A document of about size bytes.
std::string MakeDocument(std::size_t size)
{
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
  for (std::size_t i = 0; doc.size() < size; ++i) {
    std::string n = std::to_string(i);
    doc += "  <item id=\"" + n + "\" kind=\"k" + std::to_string(i % 7) + "\" lang='en'>\n";
    doc += "    <name>Item number " + n + "</name>\n";
    doc += "    <price currency=\"EUR\">" + std::to_string(i % 1000) + ".50</price>\n";
    doc += "    <note>Fish &amp; chips &lt;" + n + "&gt; &quot;fresh&quot;</note>\n";
    if (i % 10 == 0)
      doc += "    <!-- a comment for item " + n + " -->\n";
    if (i % 25 == 0)
      doc += "    <raw><![CDATA[a < b && c > d]]></raw>\n";
    doc += "    <empty flag=\"yes\"/>\n  </item>\n";
  }
  doc += "</catalog>\n";
  return doc;
}

const std::string &Document(std::size_t megabytes)
{
  static const std::string one = MakeDocument(std::size_t{1} << 20);
  static const std::string ten = MakeDocument(std::size_t{10} << 20);
  return megabytes == 1 ? one : ten;
}

// The document in a memory stream, made once: the input belongs to the caller.
qiv::TMemoryStream &Input(const std::string &doc)
{
  static std::map<const std::string *, std::unique_ptr<qiv::TMemoryStream>> streams;
  auto &s = streams[&doc];
  if (!s) {
    s = std::make_unique<qiv::TMemoryStream>(0, 0);
    s->Write(doc.data(), doc.size());
  }
  s->Seek(0);
  return *s;
}

void ParseQiv(const std::string &doc)
{
  qiv::TXMLReader reader(&Input(doc), qiv::ENCODING_UTF32, true);
  reader.Parse();
  if (reader.ErrorCode != qiv::ok)
    std::abort();
}

void XMLCALL NoStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL NoEnd(void *, const XML_Char *) {}
void XMLCALL NoText(void *, const XML_Char *, int) {}

void ParseExpat(const std::string &doc)
{
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, NoStart, NoEnd);
  XML_SetCharacterDataHandler(p, NoText);
  if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
    std::abort();
  XML_ParserFree(p);
}

template <typename Run>
double SecondsPerRun(Run run, int runs)
{
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

double SecondsPerRun(void (*parse)(const std::string &), const std::string &doc, int runs)
{
  return SecondsPerRun([&] { parse(doc); }, runs);
}

void BuildTree(const std::string &doc)
{
  qiv::TXMLNodeReader reader(&Input(doc), qiv::ENCODING_UTF32, true);
  reader.Parse();
  if (reader.ErrorCode != qiv::ok)
    std::abort();
}

void Serialize(qiv::TDOMNode *document)
{
  qiv::TMemoryStream out(0, 0);
  qiv::TXMLLSSerializer serializer;
  if (!serializer.write(document, &out))
    std::abort();
}

void BM_TXMLReader(benchmark::State &state)
{
  const std::string &doc = Document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    ParseQiv(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));

  const int runs = state.range(0) == 1 ? 20 : 3;
  double qiv = SecondsPerRun(ParseQiv, doc, runs);
  double expat = SecondsPerRun(ParseExpat, doc, runs);
  state.counters["vs_expat"] = qiv / expat;

  // The input stream is the caller's; only what the reader holds is counted.
  qiv::TMemoryStream &stream = Input(doc);
  std::size_t base = g_inuse.load();
  g_peak = base;
  {
    qiv::TXMLReader reader(&stream, qiv::ENCODING_UTF32, true);
    reader.Parse();
  }
  state.counters["mem_ratio"] = static_cast<double>(g_peak.load() - base) / static_cast<double>(doc.size());
}

void BM_Expat(benchmark::State &state)
{
  const std::string &doc = Document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    ParseExpat(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_TXMLNodeReader(benchmark::State &state)
{
  const std::string &doc = Document(1);
  for (auto _ : state)
    BuildTree(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["vs_read"] = SecondsPerRun(BuildTree, doc, 20) / SecondsPerRun(ParseQiv, doc, 20);
}

void BM_TXMLLSSerializer(benchmark::State &state)
{
  const std::string &doc = Document(1);
  qiv::TXMLNodeReader reader(&Input(doc), qiv::ENCODING_UTF32, true);
  reader.Parse();
  qiv::TDOMNode *tree = reader.GetRootNode();
  for (auto _ : state)
    Serialize(tree);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["vs_read"] = SecondsPerRun([&] { Serialize(tree); }, 20) / SecondsPerRun(ParseQiv, doc, 20);
}

}  // namespace

BENCHMARK(BM_TXMLReader)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expat)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TXMLNodeReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TXMLLSSerializer)->Unit(benchmark::kMillisecond);
