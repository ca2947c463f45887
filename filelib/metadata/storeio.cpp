#include "filelib/metadata/storeio.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/dos.h"
#include "filelib/filevalidation.h"
#include "filestreams/xmlutils.h"
#include "platform/folderlock.h"
#include "platform/fs.h"
#include "platform/replace.h"

namespace qiv {

std::unique_ptr<TMemoryStream> ReadWholeFile(const std::string &fname)
{
  TBufStream in(fname, stOpenRead, 8192);
  int64_t size = in.GetSize();
  if (in.Status != stOk || size < 0)
    return nullptr;
  auto out = std::make_unique<TMemoryStream>(size, 8192);
  if (out->Status != stOk)
    return nullptr;
  out->CopyFrom(in, size);
  if (in.Status != stOk || out->Status != stOk || out->GetSize() != size)
    return nullptr;
  out->Seek(0);
  return out;
}

bool ItemPresent(const std::string &path)
{
  platform::FileInfo info;
  return platform::StatFile(path, info) == 0;
}

std::string_view WriteErrorText(int err)
{
  switch (err) {
  case EACCES:
  case EPERM:
    return "Writing there is not permitted.";
  case EROFS:
    return "The file system is read-only.";
  case ENOSPC:
    return "The disk is full.";
  case EDQUOT:
    return "The disk quota is used up.";
  case EFBIG:
    return "The file would be larger than the file-size limit allows.";
  case ENOENT:
    return ITEM_GONE_TEXT;
  case ESTALE:
    return CHANGED_MEANWHILE_TEXT;
  case ENOTSUP:
    return ACCESS_NOT_KEPT_TEXT;
  case platform::GROUP_NOT_KEPT:
    return GROUP_NOT_KEPT_TEXT;
  default:
    return {};
  }
}

namespace {

// text, kept for the rest of the program: the reasons a store tells live as
// long as the program, and the texts naming a character, or a file and its
// group, are few.
std::string_view Kept(std::string text)
{
  static std::mutex lock;
  static std::set<std::string, std::less<>> texts;
  std::lock_guard<std::mutex> guard(lock);
  return *texts.insert(std::move(text)).first;
}

}  // namespace

std::string_view WriteErrorText(int err, const std::string &file)
{
  if (err != platform::GROUP_NOT_KEPT)
    return WriteErrorText(err);
  const std::string group = platform::FileGroup(file);
  if (group.empty())
    return GROUP_NOT_KEPT_TEXT;
  std::string dir, name, ext;
  FSplit(file, dir, name, ext);
  return Kept("The file " + name + ext + " belongs to the group \"" + group +
              "\": only a member of that group or an administrator can save it without changing its group, so it "
              "was left as it was.");
}

namespace {

// A value that XML cannot carry, and the field holding it, in words.
struct THeldFault {
  TXMLCharFault fault;
  std::string field;
};

// The metadata fields and the technical strings in the words of the pages
// that show them, by index (entry 0 is unused).
constexpr std::array<std::string_view, FILE_MAX_METADATA_ELEMENTS + 1> FIELD_WORDS = {
    "",        "creator",     "subject",           "source",       "rights statement", "identifier",  "type",
    "date",    "contributor", "publisher",         "relation",     "coverage",         "description", "title",
    "version", "origin",      "short description", "license type", "track number",     "usage terms"};
constexpr std::array<std::string_view, FILE_MAX_FILEINFO_STRING_ELEMENTS + 1> TECHNICAL_WORDS = {
    "",        "format identifier", "MIME type",    "creation time",   "modification time", "metadata date",
    "comment", "file name",         "dependencies", "file extensions", "languages"};

// The first value of values that XML cannot carry, with the words of its
// field: words, or the words of its index in values.
template <typename Values, typename Words>
std::optional<THeldFault> FirstFault(const Values &values, const Words &words)
{
  for (std::size_t i = 0; i < values.size(); ++i)
    if (std::optional<TXMLCharFault> fault = FindCharXMLCannotCarry(values[i]))
      return THeldFault{*fault, std::string(words(i))};
  return std::nullopt;
}

// The fault in the words of a reason: "the character U+000B, which XML
// metadata cannot carry", or for bytes that are no UTF-8 "the byte 0xE9,
// which is not UTF-8 text".
std::string FaultWords(const TXMLCharFault &fault)
{
  return fault.utf8 ? "the character " + XMLCharFaultName(fault) + ", which XML metadata cannot carry"
                    : XMLCharFaultName(fault) + ", which is not UTF-8 text";
}

// Whether c ends a name in markup: a blank, '=', '/', '>', or a control
// character (which a reason must not carry).
bool EndsName(char c)
{
  return static_cast<unsigned char>(c) <= ' ' || c == '=' || c == '/' || c == '>';
}

// The tag of an element or the name of an attribute that starts at xml[at].
std::string_view NameAt(std::string_view xml, std::size_t at)
{
  std::size_t end = at;
  while (end < xml.size() && !EndsName(xml[end]))
    ++end;
  return xml.substr(at, end - at);
}

// The name of the attribute whose quoted value opens at xml[quote].
std::string_view AttributeBefore(std::string_view xml, std::size_t quote)
{
  std::size_t end = quote;
  while (end > 0 && EndsName(xml[end - 1]))
    --end;
  std::size_t start = end;
  while (start > 0 && !EndsName(xml[start - 1]))
    --start;
  return xml.substr(start, end - start);
}

// The qualified name of what holds the byte at of an XML text as the store
// wrote it: the attribute whose value holds it, else the innermost element
// whose content holds it, passing over the elements of the RDF syntax
// (rdf:li, rdf:Alt...) and of the packet (x:xmpmeta) for the property they
// carry. Empty where no value
// holds it (a comment, a processing instruction, a declaration). The text
// is read from its start once, whatever its form.
std::string_view HolderAt(std::string_view xml, std::size_t at)
{
  std::vector<std::string_view> open;
  std::size_t i = 0;
  while (i < at) {
    if (xml[i] != '<') {
      i = std::min(xml.find('<', i), at);
      continue;
    }
    const std::string_view rest = xml.substr(i);
    const auto past = [&](std::string_view end) {
      const std::size_t found = xml.find(end, i);
      return found == std::string_view::npos ? xml.size() : found + end.size();
    };
    if (rest.starts_with("<![CDATA[")) {
      i = past("]]>");  // content of the element open
      continue;
    }
    if (rest.starts_with("<!--") || rest.starts_with("<?") || rest.starts_with("<!")) {
      const std::size_t end = past(rest.starts_with("<!--") ? "-->" : rest.starts_with("<?") ? "?>" : ">");
      if (at < end)
        return {};
      i = end;
      continue;
    }
    const bool closing = rest.starts_with("</");
    const std::string_view name = NameAt(xml, i + (closing ? 2 : 1));
    char quote = 0;
    std::size_t j = i + 1;
    std::size_t opened = 0;
    for (; j < xml.size() && (quote != 0 || xml[j] != '>'); ++j) {
      if (quote != 0 && xml[j] == quote)
        quote = 0;
      else if (quote == 0 && (xml[j] == '"' || xml[j] == '\''))
        quote = xml[opened = j];
      if (j == at)
        return quote != 0 && j > opened ? AttributeBefore(xml, opened) : name;
    }
    if (closing && !open.empty())
      open.pop_back();
    else if (!closing && (j == 0 || xml[j - 1] != '/'))
      open.push_back(name);
    i = j + 1;
  }
  for (auto element = open.rbegin(); element != open.rend(); ++element)
    if (!element->starts_with("rdf:") && !element->starts_with("x:"))
      return *element;
  return {};
}

// The metadata field whose property holder names; 0 for any other.
std::size_t FieldOf(std::string_view holder)
{
  for (std::size_t i = 1; i < metadata_terms.size(); ++i)
    if (metadata_terms[i] == holder)
      return i;
  return 0;
}

// What holds a value stored as holder names it, in words: the field where
// it is one of the metadata fields ("The title"), else the name as the
// store wrote it.
std::string HolderWords(std::string_view holder)
{
  if (holder.empty())
    return "The metadata";
  if (const std::size_t field = FieldOf(holder); field != 0)
    return "The " + std::string(FIELD_WORDS[field]);
  return "The value of " + std::string(holder);
}

// How many characters XML cannot carry a reason looks at, past the first:
// enough for the few values a save replaces, and the look stays short
// however many the text holds.
constexpr int FAULTS_LOOKED_AT = 16;

// The length of the UTF-8 form of code.
std::size_t UTF8Length(uint32_t code)
{
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

}  // namespace

std::string_view XMLRefusalText(const tmetadata &metadata, const tfileinfo &fileinfo)
{
  const auto field = [](std::size_t i) { return FIELD_WORDS[i]; };
  std::optional<THeldFault> held = FirstFault(metadata.data, field);
  const std::pair<const tlanguagearray *, int> variants[] = {
      {&metadata.title_extra, FILE_METADATA_TITLE_INDEX},
      {&metadata.description_extra, FILE_METADATA_DESCRIPTION_INDEX},
      {&metadata.shortdescription_extra, FILE_METADATA_SHORTDESCRIPTION_INDEX},
      {&metadata.eula_extra, FILE_METADATA_EULA_INDEX}};
  for (const auto &[values, index] : variants)
    if (!held)
      held = FirstFault(*values, [index = index](std::size_t) {
        return std::string(FIELD_WORDS[static_cast<std::size_t>(index)]) + " in another language";
      });
  if (!held)
    held = FirstFault(fileinfo.data_string, [](std::size_t i) { return TECHNICAL_WORDS[i]; });
  if (!held)
    return {};
  return Kept("The " + held->field + " holds " + FaultWords(held->fault) + ".");
}

std::string_view XMLStoredRefusalText(std::string_view xml, const tmetadata &written)
{
  // Bytes that are not UTF-8 may be text in another encoding, which the
  // store reads as such: only a character is named.
  std::optional<TXMLCharFault> named;
  std::string_view holder;
  std::size_t from = 0;
  for (int looked = 0; looked <= FAULTS_LOOKED_AT; ++looked) {
    std::optional<TXMLCharFault> fault = FindCharXMLCannotCarry(xml.substr(from));
    if (!fault || !fault->utf8)
      break;
    fault->offset += from;
    const std::string_view at = HolderAt(xml, fault->offset);
    const std::size_t field = FieldOf(at);
    const bool replaced = field != 0 && (!written.data[field].empty() || written.data_deleted[field]);
    if (!named || !replaced) {
      named = fault;
      holder = at;
    }
    if (!replaced)
      break;
    from = fault->offset + UTF8Length(fault->code);
  }
  if (!named)
    return {};
  return Kept(HolderWords(holder) + " stored there already holds the character " + XMLCharFaultName(*named) +
              ", which XML cannot carry, so it was left as it was.");
}

std::string_view XMLStoredRefusalText(TStream &xml, const tmetadata &written)
{
  xml.Seek(0);
  std::string text(static_cast<std::size_t>(std::max<int64_t>(xml.GetSize(), 0)), '\0');
  xml.Read(text.data(), text.size());
  return xml.Status == stOk ? XMLStoredRefusalText(text, written) : std::string_view();
}

int CloseForItem(tdhandle fdh, TItemCheck check, const TCloseTelling &close, std::string_view &why)
{
  why = {};
  std::optional<platform::FolderLock> lock;
  if (check == TItemCheck::MustExist && FileIsValidHandle(fdh) &&
      (fdh->fmode & (FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP)) != 0) {
    std::string folder, name, ext;
    FSplit(fdh->fname, folder, name, ext);
    lock.emplace(folder);
    if (!lock->Held() || !ItemPresent(fdh->fname)) {
      why = lock->Held() ? ITEM_GONE_TEXT : WriteErrorText(lock->Error());
      (void)file_close(fdh);
      return FILE_STATUS_UPDATE_DENIED;
    }
  }
  int err = 0;
  const int status = close(fdh, err, why);
  if (status != FILE_STATUS_OK && why.empty())
    why = WriteErrorText(err);
  return status;
}

}  // namespace qiv
