// Loads the input as a signature database (after the signature line), then
// matches a small fixed file against it. Checks the table's limits: at most
// 4096 entries, five conditions and five extra lines each, string values of
// at most 64 bytes, and texts of at most 255 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filelib/magic.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;

using qiv::fuzzcheck::Require;

void CheckRule(const TMagicInfo &rule)
{
  Require(rule.str_Magic.size() <= MAGIC_MAX_STRING_LENGTH);
  Require(rule.Description.size() <= 255);
  Require(rule.OffsetInFile >= 0 && rule.OffsetInFile <= 0xFFFFFFFFLL);
}

constexpr std::string_view kFile =
    "MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0%PDF-1.4 \\x41 [fid=x;mime=y] %s %d \x80\x01"
    "\x10\0\0\0PE\0\0\x4c\x01\x02\0 OggS fLaC ID3\x03\0\0 END";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string_view text(reinterpret_cast<const char *>(data), size);
  TMagicParser db;
  db.InitFromText(std::string(MAGIC_FILE_SIGNATURE) + "\n" + std::string(text));
  Require(db.NumOfEntries() <= MAX_MAGIC_ENTRIES);
  for (const TMagicInfo &entry : db.Entries()) {
    CheckRule(entry);
    Require(entry.MatchEntries.size() <= MAX_MAGIC_MATCH_ENTRIES);
    Require(entry.ExtraEntries.size() <= MAX_MAGIC_EXTRA_ENTRIES);
    for (const TMagicInfo &rule : entry.MatchEntries)
      CheckRule(rule);
    for (const TMagicInfo &rule : entry.ExtraEntries)
      CheckRule(rule);
  }
  Require(db.Windows().Head <= MAGIC_MAX_WINDOW && db.Windows().Tail <= MAGIC_MAX_WINDOW);
  TMagicFile file(TMagicFile::InMemory{}, kFile, db.Windows());
  TMagicText idinfo;
  std::string description;
  TMagicReport report;
  db.MatchFile(file, {}, true, idinfo, description, &report);
  Require(description.size() <= 255 && idinfo.text.size() <= 255);
  Require(idinfo.origin.size() == idinfo.text.size());
  return 0;
}
