// Reads the input as a folder's description file and checks the table: names
// are sorted, non-empty and hold no line end; every description holds no line
// end; and the table reads back the same after it is written, every line kept
// where it was. Looks for the extra fields of every description.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filelib/metadata/describe.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;

using qiv::fuzzcheck::Require;

bool HoldsLineEnd(const std::string &s) { return s.find_first_of(std::string_view("\r\n\x1a", 3)) != std::string::npos; }

void Read(const std::string &bytes, TNameTable &table)
{
  TMemoryStream stream(static_cast<int64_t>(bytes.size()), 0);
  stream.Write(bytes.data(), bytes.size());
  Require(stream.Status == stOk);
  (void)ReadNameTable(stream, table, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
  TNameTable table;
  Read(std::string(reinterpret_cast<const char *>(data), size), table);
  for (int32_t i = 0; i < table.Count(); ++i) {
    const TNames &item = *table.At(i);
    Require(!item.FileName.empty() && !HoldsLineEnd(item.FileName) && !HoldsLineEnd(item.Description));
    Require(i == 0 || CompareNames(table.At(i - 1)->FileName, item.FileName) <= 0);
    std::size_t pos = 0, len = 0;
    for (uint8_t id : {uint8_t{1}, uint8_t{16}, uint8_t{255}})
      if (FindProprietaryField(item.Description, id, pos, len))
        Require(pos + len <= item.Description.size());
  }
  TMemoryStream out(0, 0);
  WriteNameTable(out, table);
  out.Seek(0);
  std::string written(static_cast<std::size_t>(out.GetSize()), '\0');
  out.Read(written.data(), written.size());
  TNameTable again;
  Read(written, again);
  Require(again.Count() == table.Count() && again.Leading == table.Leading && again.AfterEnd == table.AfterEnd);
  for (int32_t i = 0; i < table.Count(); ++i)
    Require(again.At(i)->FileName == table.At(i)->FileName && again.At(i)->Description == table.At(i)->Description &&
            again.At(i)->Line() == table.At(i)->Line() && again.At(i)->Following() == table.At(i)->Following());
  return 0;
}
