// The explorer's settings: one record in memory, loaded from the per-user
// settings file at start; what the run changed is written back when the main
// window closes.
#pragma once

#include <array>
#include <string>

#include "qiv/qivscope/columns.h"

namespace qiv {

// The program name that names the settings file (qivscope.ini).
inline constexpr std::string_view CONFIG_PROGRAM_NAME = "qivscope";

struct TConfiguration {
  bool FlatMode = false;  // list the whole subtree; never stored
  bool CalculateCrc = false;
  bool BasicSearchFilenames = true;
  bool BasicSearchCreators = false;
  bool BasicSearchDates = true;
  bool BasicSearchTitles = true;
  bool BasicSearchCaseSensitive = false;
  bool ExtractInfo = false;
  bool Debug = false;
  std::string MagicDbPath = "magic.db";
  std::string CSSFilePath = "default.css";
  std::array<bool, MAX_COLUMNS> DisplayColumn = {true, true, true, true, true, true, true,
                                                 true, true, true, true, true, true, true,
                                                 true, true, true, true, true};
  bool KeepFileDates = true;
  std::string EditorApplication;
  std::string EditorParameters;
  bool ReportAbsolutePaths = false;
  bool CreateBackups = true;
  std::string ReportExportTerms = "13,1";  // title, then creator
};

// The settings of the running explorer.
extern TConfiguration Configuration;

// The settings file: the per-user configuration folder, "qiv/qivscope.ini".
// With create the "qiv" folder is made when missing. Empty when there is no
// configuration folder.
std::string ConfigFilePath(bool create);

// Reads every setting into Configuration, a missing key (or file) giving its
// default, and clears FlatMode. A file that is no text at all is moved aside
// under a unique name, so the next save does not overwrite it; notice (when
// given) then receives what to tell the user, else it is emptied. Always true.
bool LoadConfigFile(std::string *notice = nullptr);

// Writes into the settings file the settings of Configuration that changed
// since LoadConfigFile (or the last save), and those the file lacks, keeping
// every other key and section as the file holds it when it is saved: a
// setting another program saved meanwhile stays unless this one changed it
// too (TSettingsWriter). False when the folder cannot be made, a value
// cannot be written (it holds a line break) or the file cannot be written;
// the file is then left as it was.
[[nodiscard]] bool SaveConfigFile();

}  // namespace qiv
