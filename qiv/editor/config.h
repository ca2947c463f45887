// The editor's settings: one record in memory, loaded from the per-user
// settings file when the main window is created; what the run changed is
// written back when it closes. The explorer's settings unit has the same
// names, so these live in their own namespace.
#pragma once

#include <string>
#include <string_view>

namespace qiv::editor {

// The program name that names the settings file (qivscribe.ini).
inline constexpr std::string_view CONFIG_PROGRAM_NAME = "qivscribe";

struct TConfiguration {
  bool ExportToSidecarXMP = false;  // Save/Export writes the XMP sidecar page
  bool ExportToQiv = true;          // ... the description-file page
  bool ExportToPAD = false;         // ... the PAD page
  bool ExportToNTFS = false;        // ... the NTFS page
  bool ExportToFile = false;        // ... the embedded metadata into the file itself
  bool CreateBackups = true;        // embedded-metadata writes keep the old file
  bool KeepFileDates = true;        // opening a file leaves its last-access time
  std::string MagicDbPath = "magic.db";
  bool CalculateCrc = false;  // the file-information page computes the CRC-32
};

// The settings of the running editor.
extern TConfiguration Configuration;

// The settings file: the per-user configuration folder, "qiv/qivscribe.ini".
// With create the "qiv" folder is made when missing. Empty when there is no
// configuration folder.
std::string ConfigFilePath(bool create);

// Reads every setting into Configuration; a missing key, a missing or
// unreadable file, or no configuration folder gives the defaults. A file that
// is no text at all is moved aside under a unique name, so the next save does
// not overwrite it; notice (when given) then receives what to tell the user,
// else it is emptied. Always true.
bool LoadConfigFile(std::string *notice = nullptr);

// Writes into the settings file the settings of Configuration that changed
// since LoadConfigFile (or the last save), and those the file lacks, keeping
// every other key and section as the file holds it when it is saved: a
// setting another program saved meanwhile stays unless this one changed it
// too (TSettingsWriter). False when the folder cannot be made, a value
// cannot be written (it holds a line break) or the file cannot be written;
// the file is then left as it was.
[[nodiscard]] bool SaveConfigFile();

}  // namespace qiv::editor
