#include "qiv/common/inifile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/files.h"
#include "platform/file.h"
#include "platform/folderlock.h"
#include "platform/fs.h"
#include "platform/fsops.h"
#include "platform/replace.h"
#include "platform/tempfile.h"

namespace qiv {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b)
{
  return platform::CompareIgnoringCase(Trim(a), Trim(b)) == 0;
}

// The value of a key line: everything after its first '='.
std::string_view ValueOf(const std::string &line) { return std::string_view(line).substr(line.find('=') + 1); }

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

bool IsComment(std::string_view body)
{
  return !body.empty() && (body.front() == ';' || body.front() == '#');
}

// Text as people and programs write it: no NUL, and no control character
// but the line ends, tab, vertical tab, form feed and the old end-of-file
// mark (^Z). Anything else is some other kind of file.
bool IsText(std::string_view text)
{
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 && !(b >= '\t' && b <= '\r') && b != 0x1A;
  });
}

// A text that would break its line, or make the file no text that the next
// reading takes.
bool Unwritable(std::string_view s)
{
  return s.find_first_of("\r\n") != std::string_view::npos || !IsText(s);
}

// "[name]", blanks around the name, maybe a comment after it (the trailer,
// kept as written).
bool IsSectionLine(std::string_view line, std::string_view &name, std::string_view &trailer)
{
  const std::string_view body = Trim(line);
  const std::size_t close = body.find(']');
  if (body.empty() || body.front() != '[' || close == std::string_view::npos)
    return false;
  const std::string_view rest = Trim(body.substr(close + 1));
  if (!rest.empty() && !IsComment(rest))
    return false;
  name = Trim(body.substr(1, close - 1));
  trailer = line.substr(line.find(']') + 1);
  while (!trailer.empty() && IsBlank(trailer.back()))
    trailer.remove_suffix(1);
  return true;
}

// The trimmed key of a "key=value" line; empty for a blank or comment line
// and for one that is no setting (no '=', nothing before it, or what a key
// cannot start with).
std::string_view KeyOf(std::string_view line)
{
  const std::string_view body = Trim(line);
  const std::size_t eq = line.find('=');
  if (IsComment(body) || body.starts_with('[') || eq == std::string_view::npos)
    return {};
  return Trim(line.substr(0, eq));
}

}  // namespace

bool TIniFile::Parse(std::string_view text)
{
  head_.clear();
  sections_.clear();
  bom_ = text.starts_with(UTF8_BOM);
  if (!IsText(text)) {
    bom_ = false;
    return false;
  }
  if (bom_)
    text.remove_prefix(UTF8_BOM.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // LF, CR LF and a lone CR all end a line, so no value ever holds a CR.
    std::size_t end = text.find_first_of("\r\n", pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && pos < text.size() && text[pos] == '\n')
      ++pos;
    std::string_view name, trailer;
    if (IsSectionLine(line, name, trailer))
      sections_.push_back({std::string(name), std::string(trailer), {}});
    else if (sections_.empty())
      head_.push_back({std::string(line), {}});  // a key before any section belongs to none
    else
      sections_.back().lines.push_back({std::string(line), std::string(KeyOf(line))});
  }
  return true;
}

std::string TIniFile::Text() const
{
  std::string out(bom_ ? UTF8_BOM : std::string_view());
  for (const TLine &line : head_)
    out += line.text + '\n';
  for (const TSection &section : sections_) {
    out += '[' + section.name + ']' + section.trailer + '\n';
    for (const TLine &line : section.lines)
      out += line.text + '\n';
  }
  return out;
}

const TIniFile::TSection *TIniFile::FindSection(std::string_view section) const
{
  for (const TSection &s : sections_)
    if (SameName(s.name, section))
      return &s;
  return nullptr;
}

const TIniFile::TLine *TIniFile::FindKey(std::string_view section, std::string_view key) const
{
  const TSection *s = FindSection(section);
  if (!s)
    return nullptr;
  for (const TLine &line : s->lines)
    if (!line.key.empty() && SameName(line.key, key))
      return &line;
  return nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
  return FindKey(section, key) != nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
  const TLine *line = FindKey(section, key);
  return std::string(line ? Trim(ValueOf(line->text)) : def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
  const TLine *line = FindKey(section, key);
  if (!line)
    return def;
  std::string_view v = Trim(ValueOf(line->text));
  if (!v.empty() && (v.front() == '-' || v.front() == '+'))
    v.remove_prefix(1);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos)
    return def;
  return v.find_first_not_of('0') != std::string_view::npos;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
  std::string_view name = Trim(section), k = Trim(key);
  value = Trim(value);
  if (name.empty() || k.empty() || Unwritable(section) || Unwritable(key) || Unwritable(value) ||
      name.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos || k.front() == ';' ||
      k.front() == '#' || k.front() == '[')
    return false;
  auto *found = const_cast<TSection *>(FindSection(name));
  if (!found) {
    if (!sections_.empty() || !head_.empty())
      (sections_.empty() ? head_ : sections_.back().lines).push_back({});
    sections_.push_back({std::string(name), {}, {}});
    found = &sections_.back();
  }
  std::string text = std::string(key) + '=' + std::string(value);
  std::size_t insert = 0;
  for (std::size_t i = 0; i < found->lines.size(); ++i) {
    TLine &line = found->lines[i];
    if (line.key.empty())
      continue;
    if (SameName(line.key, k)) {
      // The key keeps its spelling as written in the file.
      line.text = line.text.substr(0, line.text.find('=') + 1) + std::string(value);
      return true;
    }
    insert = i + 1;
  }
  found->lines.insert(found->lines.begin() + static_cast<std::ptrdiff_t>(insert), {text, std::string(k)});
  return true;
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
  return WriteString(section, key, value ? "1" : "0");
}

TIniLoad LoadIniFile(const std::string &path, TIniFile &ini, std::string *aside, platform::FileAsRead *read)
{
  (void)ini.Parse({});
  if (aside)
    aside->clear();
  platform::FileAsRead none;
  platform::FileAsRead &asread = read ? *read : none;
  asread = {};
  int64_t size = 0;
  int fd = platform::OpenFile(path, platform::Access::Read, &size);
  if (fd == -ENOENT)
    return TIniLoad::missing;
  if (fd < 0)
    return TIniLoad::unreadable;
  if (platform::LookAsRead(fd, asread) != 0) {
    platform::CloseFile(fd);
    return TIniLoad::unreadable;
  }
  std::string text;
  bool parsed = false;
  if (size >= 0 && static_cast<uint64_t>(size) <= MAX_INI_FILE_SIZE) {
    // One byte more than the size shows a file that grew meanwhile.
    text.resize(static_cast<std::size_t>(size) + 1);
    platform::IoResult got = platform::ReadFile(fd, text.data(), text.size());
    if (got.error != 0) {
      platform::CloseFile(fd);
      return TIniLoad::unreadable;
    }
    text.resize(got.count);
    parsed = text.size() <= MAX_INI_FILE_SIZE && ini.Parse(text);
  }
  platform::CloseFile(fd);
  if (parsed)
    return TIniLoad::loaded;
  std::string moved;
  if (platform::RenameAside(path, ".unreadable-", moved) != 0)
    return TIniLoad::unreadable;
  asread = {};  // moved aside: a save makes the file anew
  if (aside)
    *aside = moved;
  return TIniLoad::keptaside;
}

int SaveIniFile(const std::string &path, const TIniFile &ini, const std::optional<platform::FileAsRead> &read)
{
  std::string target;
  bool exists = false;
  if (int rc = platform::ResolveLink(path, target, exists); rc != 0)
    return rc;
  platform::TempFile temp(target, 0600);
  if (temp.Descriptor() < 0)
    return temp.Descriptor();
  std::string text = ini.Text();
  platform::IoResult put = platform::WriteFile(temp.Descriptor(), text.data(), text.size());
  // A temporary not put in place goes when temp does, wherever its folder went.
  return put.error != 0 ? -put.error : temp.Place("", {}, platform::UserAttributes::OfReplaced, read);
}

namespace {

// How often an update loads and edits the file again when a program that
// takes no lock wrote it meanwhile: enough for a few writes in a row, not
// forever for a file written without end.
constexpr int UPDATE_TRIES = 5;

int UpdateOnce(const std::string &path, const std::function<bool(TIniFile &)> &edit)
{
  std::string target;
  bool exists = false;
  if (int rc = platform::ResolveLink(path, target, exists); rc != 0)
    return rc;
  // Held from before the load until after the rename: the programs of the
  // system save one after the other, each loading what the one before wrote.
  platform::FileLock lock(target);
  if (!lock.Held())
    return -lock.Error();
  TIniFile ini;
  platform::FileAsRead read;
  const TIniLoad load = LoadIniFile(target, ini, nullptr, &read);
  if (load == TIniLoad::unreadable)
    return -EIO;
  const std::string before = ini.Text();
  if (!edit(ini))
    return -EINVAL;
  // A program that changed nothing leaves the file alone.
  if (load == TIniLoad::loaded && ini.Text() == before)
    return 0;
  return SaveIniFile(target, ini, read);
}

}  // namespace

int UpdateIniFile(const std::string &path, const std::function<bool(TIniFile &)> &edit)
{
  int rc = -ESTALE;
  // Only the file as loaded is replaced (SaveIniFile); one written
  // meanwhile by a program that took no lock, or made while a file that was
  // no text was moved aside, is loaded again, its lines kept.
  for (int tries = 0; tries < UPDATE_TRIES && rc == -ESTALE; ++tries)
    rc = UpdateOnce(path, edit);
  return rc;
}

std::string SettingsFilePath(std::string_view program, bool create)
{
  std::string base = GetLoginConfigDirectory();
  if (base.empty())
    return {};
  std::string folder = base + (base.back() == '/' ? "qiv" : "/qiv");
  // A folder of its own, private to the user, like the configuration folder.
  if (create && platform::CreateFolder(folder, 0700) != 0 && !DirectoryExists(folder))
    return {};
  return folder + '/' + std::string(program) + ".ini";
}

TSettingsReader::TSettingsReader(std::string_view program)
{
  const std::string path = SettingsFilePath(program, false);
  std::string aside;
  if (!path.empty() && LoadIniFile(path, ini_, &aside) == TIniLoad::keptaside)
    notice_ =
        "The settings file " + path + " could not be read; it was kept as " + aside + " and the defaults are used.";
}

void TSettingsReader::operator()(std::string_view section, std::string_view key, bool &field) const
{
  field = ini_.ReadBool(section, key, field);
}

void TSettingsReader::operator()(std::string_view section, std::string_view key, std::string &field) const
{
  field = ini_.ReadString(section, key, field);
}

void TSettingsValues::operator()(std::string_view section, std::string_view key, bool field)
{
  values_.push_back({std::string(section), std::string(key), field ? "1" : "0"});
}

void TSettingsValues::operator()(std::string_view section, std::string_view key, const std::string &field)
{
  values_.push_back({std::string(section), std::string(key), std::string(Trim(field))});
}

const std::string *TSettingsValues::Find(std::string_view section, std::string_view key) const
{
  for (const TValue &v : values_)
    if (SameName(v.section, section) && SameName(v.key, key))
      return &v.value;
  return nullptr;
}

void TSettingsWriter::Put(std::string_view section, std::string_view key, const std::string &value)
{
  if (!written_)
    return;
  const std::string *loaded = loaded_.Find(section, key);
  if (!loaded || *loaded != value)
    written_ = ini_.WriteString(section, key, value);
  else if (!ini_.ValueExists(section, key)) {
    const std::string *def = defaults_.Find(section, key);
    written_ = ini_.WriteString(section, key, def ? *def : value);
  }
}

void TSettingsWriter::operator()(std::string_view section, std::string_view key, bool field)
{
  Put(section, key, field ? "1" : "0");
}

void TSettingsWriter::operator()(std::string_view section, std::string_view key, const std::string &field)
{
  Put(section, key, std::string(Trim(field)));
}

bool SaveSettingsFile(std::string_view program, std::string_view title,
                      const std::function<bool(TIniFile &)> &write)
{
  std::string path = SettingsFilePath(program, true);
  if (path.empty())
    return false;
  // The keys of other versions and programs, those of this program that it
  // did not change, and the user's own lines stay as the file has them when
  // it is saved.
  return UpdateIniFile(path, [&](TIniFile &ini) {
           return (ini.ValueExists("Info", "name") || ini.WriteString("Info", "name", title)) && write(ini);
         }) == 0;
}

}  // namespace qiv
