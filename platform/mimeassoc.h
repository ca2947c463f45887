// File-type associations from the freedesktop shared MIME database and the
// desktop entries of the installed applications.
//
// An extension is mapped to a MIME type by the database's simple "*.ext"
// globs (highest weight wins; case-insensitive unless the glob is marked
// case-sensitive); the type's untranslated comment is the document type name;
// the application is the default or associated desktop entry of that type
// (mimeapps.list defaults, added and removed associations, then the entries
// listing the type), falling back to the type's parent types.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qiv::platform {

// The XDG base folders, most important first.
struct XdgDirs {
  std::vector<std::string> data;      // $XDG_DATA_HOME, then $XDG_DATA_DIRS
  std::vector<std::string> config;    // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
  std::vector<std::string> desktops;  // $XDG_CURRENT_DESKTOP names, lower case
};

// The base folders of the current environment, with the standard defaults.
XdgDirs CurrentXdgDirs();

struct ShellAssociation {
  std::string appname;  // the application's name
  std::string exename;  // the program its command line starts
  std::string comment;  // the name of the document type
};

class MimeAssociations {
public:
  // Reads the database and the application entries below dirs. Missing or
  // unreadable files just contribute nothing.
  explicit MimeAssociations(const XdgDirs &dirs);

  // The association of a file extension given with its dot (".jpg"); empty
  // fields where nothing is known.
  ShellAssociation Lookup(std::string_view ext) const;

private:
  struct Glob {
    int weight;
    std::string type;
    std::string suffix;  // as written, for case-sensitive globs
    bool casesensitive;
  };
  struct App {
    std::string name, exec;
    std::vector<std::string> types;
    bool hidden = false;
  };
  struct AppList {
    std::map<std::string, std::vector<std::string>> defaults, added, removed;
  };

  void ReadGlobs(const std::string &file);
  void ReadPairs(const std::string &file, std::map<std::string, std::vector<std::string>> &into);
  void ReadApps(const std::string &folder, const std::string &prefix, int depth);
  void ReadAppList(const std::string &file);

  std::string TypeOf(std::string_view suffix) const;
  std::string Canonical(const std::string &type) const;
  std::string Comment(const std::string &type) const;
  const App *AppFor(const std::string &type) const;
  const App *Installed(const std::string &id) const;

  std::vector<std::string> datadirs_;
  std::map<std::string, std::vector<Glob>> globs_;  // by lower-case suffix
  std::map<std::string, std::vector<std::string>> aliases_, parents_;
  std::map<std::string, App> apps_;                 // by desktop id
  std::vector<std::string> apporder_;               // ids in lookup order
  std::vector<AppList> lists_;                      // most important first

  mutable std::mutex commentlock_;
  mutable std::map<std::string, std::string> comments_;
};

// Lookup with the database of the current environment, read on first use and
// again whenever the XDG variables have changed.
ShellAssociation LookupShellAssociation(std::string_view ext);

}  // namespace qiv::platform
