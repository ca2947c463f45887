/*
 * Maps a file extension to a MIME type, a document-type name and an application, using the
 * freedesktop MIME database and the desktop entries below the XDG folders. The constructor reads
 * everything once: simple suffix globs from each data folder's mime/globs2, alias and subclass
 * pairs, every .desktop entry below applications, then the mimeapps.list files of the config
 * folders before those of the data folders. Lookup runs TypeOf, Canonical, Comment and AppFor in
 * that order; after construction only Comment reads files, and it caches each result under a
 * mutex. LookupShellAssociation keeps one shared instance and rebuilds it when the XDG variables
 * change; each caller holds its own reference while its lookup runs.
 */
#include "platform/mimeassoc.h"

#include "platform/file.h"
#include "platform/fs.h"

#include <cstdlib>
#include <deque>
#include <set>
#include <unistd.h>

namespace qiv::platform {

namespace {

constexpr std::size_t kMaxDataFile = 16u << 20;   // globs2, aliases, subclasses
constexpr std::size_t kMaxSmallFile = 1u << 20;   // desktop entries, lists, type descriptions
constexpr int kMaxAppDepth = 3;                    // sub-folders of an applications folder
constexpr std::size_t kMaxParentWalk = 64;         // types visited looking for an application

// Reads a regular file of at most limit bytes; false when it is missing,
// not a regular file, unreadable or larger.
bool ReadSmallFile(const std::string &path, std::size_t limit, std::string &out)
{
  out.clear();
  int fd = OpenFile(path, Access::Read);
  if (fd < 0)
    return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0)
      break;
    // A read error fails the whole file, as does one byte past limit; a file of exactly limit
    // bytes is kept. On failure out may hold a partial read, which callers ignore.
    if (n < 0 || out.size() + std::size_t(n) > limit) {
      ok = false;
      break;
    }
    out.append(buf, std::size_t(n));
  }
  ::close(fd);
  return ok;
}

std::vector<std::string_view> Lines(std::string_view text)
{
  std::vector<std::string_view> lines;
  // A final newline adds no empty line, because the loop ends once text is empty; "a\n\nb" gives
  // "a", "", "b". The \r of a CRLF ending is dropped.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view s)
{
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Always returns at least one part, so "" gives one empty part and "a;;b;" gives "a", "", "b", "".
std::vector<std::string_view> Split(std::string_view s, char sep)
{
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t end = s.find(sep);
    parts.push_back(s.substr(0, end));
    if (end == std::string_view::npos)
      return parts;
    s.remove_prefix(end + 1);
  }
}

// ASCII only and independent of the locale.
std::string Lower(std::string_view s)
{
  std::string r(s);
  for (char &c : r)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return r;
}

// A MIME type safe to use as a file name below mime/: "media/subtype" of
// token characters, neither part starting with a dot.
bool IsPlainType(std::string_view type)
{
  // Neither part may be empty or begin with a dot. Any character after the first slash must be a
  // token character, so a second slash also fails. "image/png" passes, "a/b/c" fails at its second
  // slash and "../x" fails at its first character.
  std::size_t slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size() ||
      type[0] == '.' || type[slash + 1] == '.')
    return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    char c = type[i];
    bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
    if (!token && i != slash)
      return false;
  }
  return true;
}

// A "*.suffix" glob whose suffix holds no further pattern characters.
bool SimpleSuffix(std::string_view glob, std::string_view &suffix)
{
  // "*.png" gives "png" and "*.tar.gz" gives "tar.gz"; "*." is too short, and "*.[ch]" is rejected
  // for its bracket.
  if (glob.size() < 3 || glob.substr(0, 2) != "*.")
    return false;
  suffix = glob.substr(2);
  return suffix.find_first_of("*?[") == std::string_view::npos;
}

// The string escapes of desktop entries: \s \n \t \r \\.
std::string Unescape(std::string_view v)
{
  std::string r;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A backslash at the very end is kept as written.
    if (v[i] != '\\' || i + 1 == v.size()) {
      r += v[i];
      continue;
    }
    switch (v[++i]) {
    case 's': r += ' '; break;
    case 'n': r += '\n'; break;
    case 't': r += '\t'; break;
    case 'r': r += '\r'; break;
    // An unknown escape drops only the backslash, so "\;" becomes ";".
    default: r += v[i]; break;
    }
  }
  return r;
}

// The program of an Exec line: its first argument, unquoted.
std::string ExecProgram(std::string_view exec)
{
  exec = Trim(exec);
  std::string prog;
  // For a quoted program, the text up to the next unescaped quote is taken, and a backslash keeps
  // the character after it: "\"/opt/my app/run\" %f" gives "/opt/my app/run". Otherwise the
  // program ends at the first space or tab: "gimp %U" gives "gimp".
  if (!exec.empty() && exec[0] == '"') {
    for (std::size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size())
        ++i;
      prog += exec[i];
    }
    return prog;
  }
  return std::string(exec.substr(0, exec.find_first_of(" \t")));
}

std::string DecodeEntities(std::string_view s)
{
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string r;
  // Only the five predefined entities are decoded; numeric and unknown references pass through
  // unchanged.
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool done = false;
    if (s[i] == '&')
      for (auto [name, c] : kEntities)
        if (s.substr(i, name.size()) == name) {
          r += c;
          // The -1 makes up for the loop's own increment.
          i += name.size() - 1;
          done = true;
          break;
        }
    if (!done)
      r += s[i];
  }
  return r;
}

// The first <comment> of a type description that carries no language.
std::string UntranslatedComment(std::string_view xml)
{
  std::size_t pos = 0;
  while ((pos = xml.find("<comment", pos)) != std::string_view::npos) {
    std::size_t close = xml.find('>', pos);
    if (close == std::string_view::npos)
      return std::string();
    // 8 is the length of "<comment", so attrs is whatever lies between the element name and its
    // '>'.
    std::string_view attrs = xml.substr(pos + 8, close - pos - 8);
    pos = close + 1;
    if (!attrs.empty() && attrs[0] != ' ' && attrs[0] != '\t' && attrs[0] != '\n')
      continue;  // another element whose name begins with "comment"
    // Comments with xml:lang are translations. A comment closed as "<comment />" has no text.
    if (attrs.find("xml:lang") != std::string_view::npos || (!attrs.empty() && attrs.back() == '/'))
      continue;
    std::size_t end = xml.find("</comment>", pos);
    if (end == std::string_view::npos)
      return std::string();
    // Spaces and tabs around the text are trimmed. Markup inside the element is kept as it stands.
    return DecodeEntities(Trim(xml.substr(pos, end - pos)));
  }
  return std::string();
}

bool EndsWith(std::string_view s, std::string_view tail)
{
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::vector<std::string> PathList(const char *var, const char *fallback)
{
  const char *v = std::getenv(var);
  // An unset or empty variable falls back to the default list. Relative entries are dropped, and
  // so are empty ones such as those from "::".
  if (!v || !*v)
    v = fallback;
  std::vector<std::string> dirs;
  for (std::string_view d : Split(v, ':'))
    if (!d.empty() && d[0] == '/')
      dirs.emplace_back(d);
  return dirs;
}

std::string HomeBased(const char *var, const char *below)
{
  const char *v = std::getenv(var);
  // An absolute value is used directly; otherwise the path is home plus below. A home of "/" gives
  // "/.local/share" rather than "//.local/share". An empty home gives an empty result, which the
  // caller skips.
  if (v && v[0] == '/')
    return v;
  std::string home = HomeDirectory();
  return home.empty() ? std::string() : (home == "/" ? "" : home) + below;
}

}  // namespace

XdgDirs CurrentXdgDirs()
{
  XdgDirs dirs;
  if (std::string d = HomeBased("XDG_DATA_HOME", "/.local/share"); !d.empty())
    dirs.data.push_back(d);
  for (auto &d : PathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    dirs.data.push_back(d);
  if (std::string c = HomeBased("XDG_CONFIG_HOME", "/.config"); !c.empty())
    dirs.config.push_back(c);
  for (auto &c : PathList("XDG_CONFIG_DIRS", "/etc/xdg"))
    dirs.config.push_back(c);
  // Names are lower-cased for building list names: "ubuntu:GNOME" gives "ubuntu" and "gnome", so
  // the constructor reads "gnome-mimeapps.list".
  if (const char *v = std::getenv("XDG_CURRENT_DESKTOP"))
    for (std::string_view d : Split(v, ':'))
      if (!d.empty())
        dirs.desktops.push_back(Lower(d));
  return dirs;
}

MimeAssociations::MimeAssociations(const XdgDirs &dirs) : datadirs_(dirs.data)
{
  // blocked collects types that a more important folder marked __NOGLOBS__. A less important
  // folder adds no globs for them, while globs already read from the same or earlier folders stay.
  std::set<std::string> blocked;
  for (const auto &d : dirs.data) {
    std::string text;
    if (!ReadSmallFile(d + "/mime/globs2", kMaxDataFile, text))
      continue;
    std::set<std::string> noglobs;
    for (std::string_view line : Lines(text)) {
      if (line.empty() || line[0] == '#')
        continue;
      auto f = Split(line, ':');
      // A line is weight:type:glob, with optional flags after it. The weight must be one to three
      // digits, so std::stoi cannot overflow. "50:image/png:*.png" gives weight 50, and a "cs"
      // flag makes the glob case-sensitive.
      if (f.size() < 3 || f[0].empty() || f[0].find_first_not_of("0123456789") != std::string_view::npos ||
          f[0].size() > 3)
        continue;
      std::string type(f[1]);
      std::string_view suffix;
      if (f[2] == "__NOGLOBS__")
        noglobs.insert(type);
      else if (!blocked.count(type) && SimpleSuffix(f[2], suffix)) {
        bool cs = false;
        for (std::size_t i = 3; i < f.size(); ++i)
          for (auto flag : Split(f[i], ','))
            cs = cs || flag == "cs";
        globs_[Lower(suffix)].push_back({std::stoi(std::string(f[0])), type, std::string(suffix), cs});
      }
    }
    blocked.insert(noglobs.begin(), noglobs.end());
  }
  // Pairs gather from every folder in importance order, so Canonical's front() is the alias from
  // the most important folder.
  for (const auto &d : dirs.data) {
    ReadPairs(d + "/mime/aliases", aliases_);
    ReadPairs(d + "/mime/subclasses", parents_);
  }
  // Folders are read most important first. ReadApps skips an id it has already stored, so the
  // first folder's entry shadows later ones with the same id.
  for (const auto &d : dirs.data)
    ReadApps(d + "/applications", "", 0);

  // lists_ ends up with each config folder's desktop-specific lists and then its mimeapps.list,
  // followed by the same lists for each data folder's applications folder; index 0 is the most
  // important.
  auto addLists = [&](const std::string &folder) {
    for (const auto &desk : dirs.desktops)
      ReadAppList(folder + "/" + desk + "-mimeapps.list");
    ReadAppList(folder + "/mimeapps.list");
  };
  for (const auto &c : dirs.config)
    addLists(c);
  for (const auto &d : dirs.data)
    addLists(d + "/applications");
}

void MimeAssociations::ReadPairs(const std::string &file, std::map<std::string, std::vector<std::string>> &into)
{
  std::string text;
  if (!ReadSmallFile(file, kMaxDataFile, text))
    return;
  for (std::string_view line : Lines(text)) {
    // A line splits at its first space into key and trimmed value, and one key may gather several
    // values.
    std::size_t blank = line.find(' ');
    if (line.empty() || line[0] == '#' || blank == std::string_view::npos)
      continue;
    into[std::string(line.substr(0, blank))].emplace_back(Trim(line.substr(blank + 1)));
  }
}

void MimeAssociations::ReadApps(const std::string &folder, const std::string &prefix, int depth)
{
  std::unique_ptr<DirSearch> search;
  if (FindFiles(folder + "/*", search) != 0)
    return;
  FileInfo e;
  while (search->Next(e)) {
    if (e.name == "." || e.name == "..")
      continue;
    std::string path = folder + "/" + e.name;
    // A subfolder adds its name and a dash to the id, so applications/kde/foo.desktop becomes
    // "kde-foo.desktop". The recursion stops after three nested levels.
    if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (depth < kMaxAppDepth)
        ReadApps(path, prefix + e.name + "-", depth + 1);
      continue;
    }
    std::string id = prefix + e.name;
    std::string text;
    if (!EndsWith(e.name, ".desktop") || apps_.count(id) || !ReadSmallFile(path, kMaxSmallFile, text))
      continue;
    App app;
    bool inEntry = false;
    for (std::string_view line : Lines(text)) {
      if (!line.empty() && line[0] == '[') {
        // Only keys in the [Desktop Entry] group are read. Localised keys such as "Name[de]" don't
        // equal "Name". A repeated key overwrites the earlier value.
        inEntry = line == "[Desktop Entry]";
        continue;
      }
      std::size_t eq = line.find('=');
      if (!inEntry || line.empty() || line[0] == '#' || eq == std::string_view::npos)
        continue;
      std::string_view key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
      if (key == "Name")
        app.name = Unescape(value);
      else if (key == "Exec")
        app.exec = ExecProgram(Unescape(value));
      else if (key == "Hidden")
        app.hidden = value == "true";
      else if (key == "MimeType")
        for (std::string_view t : Split(value, ';'))
          if (!t.empty())
            app.types.emplace_back(t);
    }
    // An entry is stored even without Exec or MimeType. apporder_ keeps the discovery order that
    // AppFor's last fallback follows.
    apps_.emplace(id, std::move(app));
    apporder_.push_back(id);
  }
}

void MimeAssociations::ReadAppList(const std::string &file)
{
  std::string text;
  if (!ReadSmallFile(file, kMaxSmallFile, text))
    return;
  AppList list;
  // Lines before a known group header, or inside any other group, are ignored.
  std::map<std::string, std::vector<std::string>> *group = nullptr;
  for (std::string_view line : Lines(text)) {
    if (!line.empty() && line[0] == '[') {
      group = line == "[Default Applications]"  ? &list.defaults
              : line == "[Added Associations]"   ? &list.added
              : line == "[Removed Associations]" ? &list.removed
                                                 : nullptr;
      continue;
    }
    std::size_t eq = line.find('=');
    if (!group || line.empty() || line[0] == '#' || eq == std::string_view::npos)
      continue;
    // A key that repeats within a group appends to its earlier ids.
    auto &ids = (*group)[std::string(Trim(line.substr(0, eq)))];
    for (std::string_view id : Split(Trim(line.substr(eq + 1)), ';'))
      if (!id.empty())
        ids.emplace_back(id);
  }
  // A readable file with no known group still adds an empty list, which matches nothing.
  lists_.push_back(std::move(list));
}

std::string MimeAssociations::TypeOf(std::string_view suffix) const
{
  // Candidates come from the lower-cased suffix. A case-sensitive glob counts only when the suffix
  // matches it exactly as written, so "JPG" finds the globs of "jpg" unless they are marked cs.
  auto it = globs_.find(Lower(suffix));
  if (it == globs_.end())
    return std::string();
  const Glob *best = nullptr;
  // The strict > keeps the earliest glob of the highest weight, which is the one from the more
  // important folder or from earlier in the same file.
  for (const auto &g : it->second)
    if ((!g.casesensitive || g.suffix == suffix) && (!best || g.weight > best->weight))
      best = &g;
  return best ? best->type : std::string();
}

std::string MimeAssociations::Canonical(const std::string &type) const
{
  auto it = aliases_.find(type);
  // Only one step is taken; an alias that is itself an alias is not followed.
  return it == aliases_.end() || it->second.empty() ? type : it->second.front();
}

std::string MimeAssociations::Comment(const std::string &type) const
{
  // The type becomes part of a file name below each data folder, so anything else gets no comment.
  if (!IsPlainType(type))
    return std::string();
  // Lookup is const and may run on one shared instance from several threads, so the mutable cache
  // needs this lock.
  std::lock_guard<std::mutex> hold(commentlock_);
  auto it = comments_.find(type);
  if (it != comments_.end())
    return it->second;
  std::string comment, text;
  // The first folder that has the file decides, even when it holds no untranslated comment. Empty
  // results are cached as well, so each type is read at most once.
  for (const auto &d : datadirs_)
    if (ReadSmallFile(d + "/mime/" + type + ".xml", kMaxSmallFile, text)) {
      comment = UntranslatedComment(text);
      break;
    }
  comments_.emplace(type, comment);
  return comment;
}

const MimeAssociations::App *MimeAssociations::Installed(const std::string &id) const
{
  auto it = apps_.find(id);
  return it == apps_.end() || it->second.hidden ? nullptr : &it->second;
}

const MimeAssociations::App *MimeAssociations::AppFor(const std::string &start) const
{
  // A breadth-first walk over the type and its ancestors. For each type it tries, in order: the
  // defaults of every list, the added associations minus removed ones, any entry that lists the
  // type, and then the parents. It stops after more than 64 types have been queued.
  std::deque<std::string> queue{start};
  std::set<std::string> seen{start};
  while (!queue.empty() && seen.size() <= kMaxParentWalk) {
    std::string type = queue.front();
    queue.pop_front();

    for (const auto &list : lists_)
      if (auto d = list.defaults.find(type); d != list.defaults.end())
        for (const auto &id : d->second)
          if (const App *app = Installed(id))
            return app;

    // A removal hides the application in its own list and every less important one.
    std::set<std::string> removed;
    // Removals accumulate from the most to the least important list. A removal in list 0 blocks an
    // addition in list 2, but a removal in list 2 leaves an addition in list 0 in place.
    for (const auto &list : lists_) {
      if (auto r = list.removed.find(type); r != list.removed.end())
        removed.insert(r->second.begin(), r->second.end());
      if (auto a = list.added.find(type); a != list.added.end())
        for (const auto &id : a->second)
          if (const App *app = Installed(id); app && !removed.count(id))
            return app;
    }
    // The removals gathered from every list also exclude entries that merely name the type.
    for (const auto &id : apporder_) {
      const App &app = apps_.at(id);
      if (!app.hidden && !removed.count(id))
        for (const auto &t : app.types)
          if (t == type)
            return &app;
    }

    std::vector<std::string> parents;
    if (auto p = parents_.find(type); p != parents_.end())
      for (const auto &parent : p->second)
        parents.push_back(Canonical(parent));
    // Every text/ type except text/plain gets text/plain as an extra parent.
    if (type.rfind("text/", 0) == 0 && type != "text/plain")
      parents.push_back("text/plain");
    // seen keeps a cycle among subclasses from being queued again.
    for (auto &parent : parents)
      if (seen.insert(parent).second)
        queue.push_back(parent);
  }
  return nullptr;
}

ShellAssociation MimeAssociations::Lookup(std::string_view ext) const
{
  ShellAssociation result;
  // The extension needs its dot and at least one character after it, so "." and "jpg" give an
  // empty result.
  if (ext.size() < 2 || ext[0] != '.')
    return result;
  std::string type = TypeOf(ext.substr(1));
  if (type.empty())
    return result;
  // Aliases are resolved before the comment and application lookups, which key on canonical names.
  type = Canonical(type);
  result.comment = Comment(type);
  if (const App *app = AppFor(type)) {
    result.appname = app->name;
    result.exename = app->exec;
  }
  return result;
}

ShellAssociation LookupShellAssociation(std::string_view ext)
{
  static std::mutex lock;
  // key joins the six variables with a NUL after each. An unset variable and an empty one
  // therefore compare equal, while "a" with "bc" differs from "ab" with "c".
  static std::string key;
  static std::shared_ptr<const MimeAssociations> db;

  std::string now;
  for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                          "XDG_CURRENT_DESKTOP"}) {
    const char *v = std::getenv(var);
    now += v ? v : "";
    now += '\0';
  }
  std::shared_ptr<const MimeAssociations> current;
  {
    // The database is built while lock is held, so concurrent callers wait for a rebuild.
    std::lock_guard<std::mutex> hold(lock);
    if (!db || key != now) {
      db = std::make_shared<const MimeAssociations>(CurrentXdgDirs());
      key = now;
    }
    // This copy keeps the instance alive after another thread replaces db, which lets Lookup run
    // outside the lock.
    current = db;
  }
  return current->Lookup(ext);
}

}  // namespace qiv::platform
