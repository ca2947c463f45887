// The settings files of the programs: a small INI layer.
//
// Section and key names are compared with surrounding blanks removed and ASCII
// letters in either case; values are read and written without the blanks
// around them, as the common INI readers take them, so a hand-edited
// "db-path = my db.db" names "my db.db". Everything the
// program does not know (other keys, other sections, comments, blank lines)
// stays in place, so saving never loses what another version or the user put
// there. A value, key or section name holding CR or LF is refused: it would
// break the file into lines that mean something else.
//
// Files are saved whole into a unique temporary beside the target and moved
// over it with one rename, so a crash never leaves a half-written file; a file
// that cannot be parsed is moved aside under a unique name rather than being
// overwritten. A program's save holds the file's lock from its load to its
// rename (UpdateIniFile), so programs saving at once never lose each
// other's keys; a program saves only the settings it changed
// (TSettingsWriter), so it never undoes another's.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replace.h"

namespace qiv {

// Settings files larger than this are not settings files.
constexpr std::size_t MAX_INI_FILE_SIZE = 4 * 1024 * 1024;

class TIniFile {
public:
  // Replaces the contents with text, whose lines end in LF, CR LF or CR, as
  // the common INI readers take it: a UTF-8 byte-order mark first, ';' and
  // '#' comment lines, "[section]" lines (a comment may follow), and
  // "key=value" lines. A line that is none of these, or a key before any
  // section, is no setting: it is passed over and kept. False, leaving the
  // contents empty, only when text is no text at all (a NUL or another
  // control character that text does not hold).
  [[nodiscard]] bool Parse(std::string_view text);

  // The file as text, each line ending in LF; the byte-order mark and every
  // line that is no setting as they were read.
  std::string Text() const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  // The value of a key without the blanks around it, or def when the key is
  // missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // A key read as a whole decimal number: not 0 gives true; a missing key or
  // a value that is no number gives def.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Sets a key to value without the blanks around it, adding the section and
  // the key at their ends when missing.
  // False, changing nothing, when a name is empty or blank, or any text holds
  // CR, LF or a control character that text does not hold (see Parse), a key
  // holds '=' or starts with ';', '#' or '[', or a section name holds ']'.
  [[nodiscard]] bool WriteString(std::string_view section, std::string_view key,
                                 std::string_view value);
  // Writes "1" or "0".
  [[nodiscard]] bool WriteBool(std::string_view section, std::string_view key, bool value);

private:
  struct TLine {
    std::string text;  // the line as written; a key's value is what follows its first '='
    std::string key;   // trimmed key of a key line, empty for any other line
  };
  struct TSection {
    std::string name;     // trimmed name as written
    std::string trailer;  // what followed "]" on its line: blanks and a comment
    std::vector<TLine> lines;
  };

  const TSection *FindSection(std::string_view section) const;
  const TLine *FindKey(std::string_view section, std::string_view key) const;

  bool bom_ = false;         // the text began with a UTF-8 byte-order mark
  std::vector<TLine> head_;  // the lines before the first section
  std::vector<TSection> sections_;
};

// Outcome of LoadIniFile.
enum class TIniLoad {
  loaded,     // read and parsed
  missing,    // no such file: the contents are empty
  unreadable, // it could not be read (or is no regular file): left in place, contents empty
  keptaside,  // not an INI file: moved aside (the name in aside), contents empty
};

// Reads the file path into ini. A file that is no text (TIniFile::Parse), or
// larger than MAX_INI_FILE_SIZE, is renamed to
// path + ".unreadable-" + a unique suffix, so that the next save neither
// loses nor overwrites it; aside receives that name. read, when given,
// receives the file as it was read (no file when it was missing or moved
// aside), for SaveIniFile.
TIniLoad LoadIniFile(const std::string &path, TIniFile &ini, std::string *aside = nullptr,
                     platform::FileAsRead *read = nullptr);

// Writes ini to path through a unique temporary in path's folder and one
// rename. An existing file keeps its permissions (a new one is private to
// the user); a symbolic link is followed and the file it names replaced.
// With read (LoadIniFile's), only the file as read is replaced: one another
// program wrote, replaced or made after the load fails the save with
// -ESTALE and stays. Returns 0 or -errno; on failure path is unchanged and
// no temporary stays.
[[nodiscard]] int SaveIniFile(const std::string &path, const TIniFile &ini,
                              const std::optional<platform::FileAsRead> &read = std::nullopt);

// Loads path, lets edit change what it holds and saves it, all under the
// file's lock (its folder's while no file has the name), which every program
// of the system holds for its settings from the load to the replacement: a
// save of another program waits, then finds what this one wrote and keeps
// it. A write by a program that takes no lock, made after the load, is taken
// in too: the file is loaded and edited again, a few times at most. A file
// that edit leaves holding what it held is not rewritten. Returns
// 0 or -errno: the lock's error when it could not be had, -EIO for a file
// that could not be read, -EINVAL when edit answers false, -ESTALE when the
// file kept being written meanwhile, else SaveIniFile's; on failure path is
// unchanged.
[[nodiscard]] int UpdateIniFile(const std::string &path, const std::function<bool(TIniFile &)> &edit);

// The settings file of a program: the per-user configuration folder, "/qiv/",
// program + ".ini". With create the "qiv" folder is made (mode 0700) when
// missing. Empty when no configuration folder can be had or made.
std::string SettingsFilePath(std::string_view program, bool create);

// A program's settings record goes to and from its file through one list of
// its settings, which calls visit(section, key, field) for each, in the order
// a new file shows them: a TSettingsReader loads the record, a
// TSettingsValues notes it as loaded (and as the defaults give it), and a
// TSettingsWriter saves what the run changed.

// The settings of a program as its settings file holds them. A missing or
// unreadable file, or no configuration folder, holds none; a file that is no
// text is moved aside (LoadIniFile), and the notice says so.
class TSettingsReader {
public:
  explicit TSettingsReader(std::string_view program);
  // field := the key's value; a missing key leaves field as it is, its default.
  void operator()(std::string_view section, std::string_view key, bool &field) const;
  void operator()(std::string_view section, std::string_view key, std::string &field) const;
  // What the user is to be told once: that the file was moved aside and the
  // defaults are used; empty otherwise.
  const std::string &Notice() const { return notice_; }

private:
  TIniFile ini_;
  std::string notice_;
};

// The value of each setting of a record, as a file would hold it: "1" or "0"
// for a flag, a text without the blanks around it.
class TSettingsValues {
public:
  void operator()(std::string_view section, std::string_view key, bool field);
  void operator()(std::string_view section, std::string_view key, const std::string &field);
  // The value noted for the key, or nullptr.
  const std::string *Find(std::string_view section, std::string_view key) const;

private:
  struct TValue {
    std::string section, key, value;
  };
  std::vector<TValue> values_;
};

// Saves into ini what a program changed in its run, so that a program never
// undoes what another saved meanwhile: a setting whose value differs from
// the one loaded (a value changed and changed back, or set to what was
// loaded, is no change) is set; one that ini lacks is added with its value in
// defaults, which is what a missing key stands for, so a file lists every
// setting; every other key stays as ini holds it. After the first write
// refused, writes nothing more.
class TSettingsWriter {
public:
  TSettingsWriter(TIniFile &ini, const TSettingsValues &loaded, const TSettingsValues &defaults)
      : ini_(ini), loaded_(loaded), defaults_(defaults)
  {
  }
  void operator()(std::string_view section, std::string_view key, bool field);
  void operator()(std::string_view section, std::string_view key, const std::string &field);
  // False when a write was refused (a value holding a line break or another
  // control character).
  bool Written() const { return written_; }

private:
  void Put(std::string_view section, std::string_view key, const std::string &value);

  TIniFile &ini_;
  const TSettingsValues &loaded_, &defaults_;
  bool written_ = true;
};

// Rewrites a program's settings file (UpdateIniFile): what write(ini) sets
// into what the file holds when it is saved, keeping every other key and
// section, those another program saved meanwhile among them, and "[Info]
// name=" title where the file names no program. A file that would stay as
// it is is not written. False, leaving the file as it was, when the folder
// cannot be made, the file cannot be read or written, or write answers false.
[[nodiscard]] bool SaveSettingsFile(std::string_view program, std::string_view title,
                                    const std::function<bool(TIniFile &)> &write);

// Saves a program's settings record current into its file as changed since
// loaded (TSettingsWriter), the record's settings listed by each(record,
// visit); loaded then becomes what was saved, so that a later save in the
// same run writes only what changed after it. False, as SaveSettingsFile.
template <class Config, class Each>
[[nodiscard]] bool SaveChangedSettings(std::string_view program, std::string_view title, Config &loaded,
                                       const Config &current, Each &&each)
{
  const Config defaults, saving = current;
  TSettingsValues loadedValues, defaultValues;
  each(loaded, loadedValues);
  each(defaults, defaultValues);
  if (!SaveSettingsFile(program, title, [&](TIniFile &ini) {
        TSettingsWriter write(ini, loadedValues, defaultValues);
        each(saving, write);
        return write.Written();
      }))
    return false;
  loaded = saving;
  return true;
}

}  // namespace qiv
