// Reads the input as a folder's description file, sets one entry (an
// existing one, the same name in other letter case, or a new name), writes
// the file and reads it again: every other entry and every line that is not
// an entry must still be there as it was, and the entry set must read back.
//
// Input: byte 0 picks the entry (its index, modulo one more than the number
// of entries: the last pick is a new name); byte 1 holds the flags: bit 0
// flips the letter case of the name, bit 1 makes files of the name and of
// the picked entry's name in the folder (so that they may be twins), bit 2
// sets a text longer than a caller sees as a file operation carries one (it
// must read back whole, and cut for callers), bits 3-7 make the new text. The
// rest is the description file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filelib/metadata/qiv.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;

using qiv::fuzzcheck::Require;

char g_folder[] = "/tmp/qivfuzzdescXXXXXX";

void RemoveFolder()
{
  std::remove((std::string(g_folder) + "/" + DESCRIPTION_FILE_NAME).c_str());
  ::rmdir(g_folder);
}

const std::string &Folder()
{
  static const std::string folder = [] {
    Require(::mkdtemp(g_folder) != nullptr);
    Require(std::atexit(RemoveFolder) == 0);
    return std::string(g_folder);
  }();
  return folder;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
  std::FILE *f = std::fopen(path.c_str(), "wb");
  Require(f != nullptr);
  Require(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  Require(std::fclose(f) == 0);
}

std::string ReadFile(const std::string &path)
{
  std::string bytes;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  Require(f != nullptr);
  char buf[65536];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;)
    bytes.append(buf, got);
  std::fclose(f);
  return bytes;
}

void ReadTable(const std::string &bytes, TNameTable &table)
{
  TMemoryStream stream(static_cast<int64_t>(bytes.size()), 0);
  stream.Write(bytes.data(), bytes.size());
  Require(stream.Status == stOk);
  Require(ReadNameTable(stream, table, {}) == TTableRead::Whole);
}

std::string FlipCase(std::string name)
{
  for (char &c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      c ^= 0x20;
  return name;
}

// A name that can be a file of the folder other than the description file.
bool FileNameFits(const std::string &name)
{
  return !name.empty() && name.size() < 200 && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos &&
         CompareNames(name, DESCRIPTION_FILE_NAME) != 0;
}

bool SameEntry(const TNames &a, const TNames &b)
{
  return a.FileName == b.FileName && a.Description == b.Description && a.Line() == b.Line() &&
         a.Following() == b.Following();
}

// after is before with at most one entry changed in place or added, and
// nothing else: the same leading lines, the same lines after a byte 26, and
// every other entry with its line and the lines that follow it.
void RequireOneChange(const TNameTable &before, const TNameTable &after)
{
  Require(after.Leading == before.Leading && after.AfterEnd == before.AfterEnd);
  int32_t k = 0;
  while (k < before.Count() && k < after.Count() && SameEntry(*before.At(k), *after.At(k)))
    ++k;
  if (after.Count() == before.Count()) {
    if (k == before.Count())
      return;
    Require(CompareNames(before.At(k)->FileName, after.At(k)->FileName) == 0 &&
            before.At(k)->Following() == after.At(k)->Following());
    for (int32_t i = k + 1; i < before.Count(); ++i)
      Require(SameEntry(*before.At(i), *after.At(i)));
    return;
  }
  Require(after.Count() == before.Count() + 1 && after.At(k)->Following().empty());
  for (int32_t i = k; i < before.Count(); ++i)
    Require(SameEntry(*before.At(i), *after.At(i + 1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
  if (size < 2)
    return 0;
  const std::string bytes(reinterpret_cast<const char *>(data) + 2, size - 2);
  TNameTable before;
  ReadTable(bytes, before);
  const int32_t pick = data[0] % (before.Count() + 1);
  const std::string picked = pick < before.Count() ? before.At(pick)->FileName : "new.fuzz";
  const std::string name = (data[1] & 1) ? FlipCase(picked) : picked;
  const bool carried = (data[1] & 4) != 0;
  std::string text = "text " + std::to_string(data[1] >> 3);
  if (carried)
    text += " " + std::string(DESC_BUFFER_SIZE, 'c');

  const std::string &folder = Folder();
  const std::string file = folder + "/" + DESCRIPTION_FILE_NAME;
  WriteFile(file, bytes);
  std::vector<std::string> made;
  if (data[1] & 2)
    for (const std::string &own : {name, picked})
      if (FileNameFits(own) && ::access((folder + "/" + own).c_str(), F_OK) != 0) {
        WriteFile(folder + "/" + own, "");
        made.push_back(folder + "/" + own);
      }

  int status = 0;
  {
    TExtDescription desc(folder, false, false);
    if (carried)
      desc.SetCarriedDescription(DescriptionEntryName(name), text);
    else
      desc.SetRawDescription(DescriptionEntryName(name), text);
    status = desc.status;
    desc.status = 0;
    desc.Done();
    Require(desc.status == 0);
  }
  const std::string written = ReadFile(file);
  TNameTable after;
  ReadTable(written, after);
  if (status == 0) {
    TExtDescription again(folder, false, true);
    std::string raw, whole;
    again.GetRawDescription(DescriptionEntryName(name), raw);
    again.GetCarriedDescription(DescriptionEntryName(name), whole);
    Require(whole == text && raw.size() <= DESC_BUFFER_SIZE && text.compare(0, raw.size(), raw) == 0 &&
            (carried || raw == text));
  }
  RequireOneChange(before, after);
  if (status != 0)
    Require(after.Count() == before.Count());
  for (const std::string &path : made)
    std::remove(path.c_str());
  return 0;
}
