// The shell host: what the desktop shell does with its in-process
// extensions. It registers a server library, finds the approved handlers a
// kind of item has, loads their libraries, creates their objects, asks the
// column handlers for every file of a folder, and unloads a library when it
// says it may go.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/module.h"

namespace qiv::shellhost {

using platform::CLSID;
using platform::HRESULT;
using platform::IID;

class TShellHost {
public:
  TShellHost() = default;
  ~TShellHost();  // unloads every library, whatever it says
  TShellHost(const TShellHost &) = delete;
  TShellHost &operator=(const TShellHost &) = delete;

  // Loads library and calls its DllRegisterServer (or DllUnregisterServer);
  // a library that cannot be loaded or lacks the entry point gives E_FAIL
  // with the reason in message.
  HRESULT Register(const std::string &library, bool doRegister, std::string &message);

  // The approved handlers of a kind of item: the class identifiers named
  // below "<itemClass>\shellex\<handlers>" in the classes root (itemClass
  // "*", "Directory" or "Folder"; handlers "ColumnHandlers" or
  // "PropertySheetHandlers") that the machine's approved list holds.
  std::vector<CLSID> Handlers(const std::string &itemClass, const std::string &handlers) const;

  // Creates an object of clsid from its registered in-process server,
  // loading the library on first use.
  HRESULT CreateInstance(const CLSID &clsid, const IID &iid, void **object);

  // Unloads each library whose DllCanUnloadNow answers S_OK.
  void FreeUnusedLibraries();
  std::size_t LoadedLibraries() const { return servers_.size(); }

private:
  struct TServer {
    platform::HMODULE module = nullptr;
    void *getClassObject = nullptr;
    void *canUnloadNow = nullptr;
  };
  TServer *Load(const std::string &path, std::string &message);
  std::map<std::string, TServer> servers_;  // by library path
};

// What the detail view shows: the column titles and, per entry of the
// folder, its name and the nine values (empty where the handler gave none).
struct TColumnTable {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
};

// Asks every approved column handler of folders for every visible entry of
// folder (sorted by name) from threads workers at once, as the shell's
// background threads do. False with a message when no handler is there.
bool ListColumns(TShellHost &host, const std::string &folder, int threads, TColumnTable &table,
                 std::string &message);

// The table as text: one line per row, fields separated by tabs. A name is
// written on its line with backslash, line feed, carriage return and tab as
// \\, \n, \r and \t, and every other byte as it is (one that is no UTF-8
// too), so the name can be had back exactly.
std::string FormatColumns(const TColumnTable &table);

}  // namespace qiv::shellhost
