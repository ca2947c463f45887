#include "qiv/editor/config.h"

#include "qiv/common/inifile.h"

namespace qiv::editor {

TConfiguration Configuration;

namespace {

constexpr std::string_view SECTION_INFO = "Info";
constexpr std::string_view SECTION_EXPORTING = "Exporting";
constexpr std::string_view SECTION_IMPORTING = "Importing";
constexpr std::string_view SECTION_OPTIONS = "Options";

}  // namespace

std::string ConfigFilePath(bool create) { return SettingsFilePath(CONFIG_PROGRAM_NAME, create); }

bool LoadConfigFile()
{
  const TConfiguration defaults;
  TIniFile ini;
  if (std::string path = ConfigFilePath(false); !path.empty())
    (void)LoadIniFile(path, ini);
  TConfiguration &c = Configuration;
  c.ExportToSidecarXMP = ini.ReadBool(SECTION_EXPORTING, "xmp", defaults.ExportToSidecarXMP);
  c.ExportToQiv = ini.ReadBool(SECTION_EXPORTING, "qiv", defaults.ExportToQiv);
  c.ExportToNTFS = ini.ReadBool(SECTION_EXPORTING, "ntfs", defaults.ExportToNTFS);
  c.ExportToPAD = ini.ReadBool(SECTION_EXPORTING, "pad", defaults.ExportToPAD);
  c.ExportToFile = ini.ReadBool(SECTION_EXPORTING, "file", defaults.ExportToFile);
  c.CreateBackups = ini.ReadBool(SECTION_EXPORTING, "backups", defaults.CreateBackups);
  c.MagicDbPath = ini.ReadString(SECTION_IMPORTING, "db-path", defaults.MagicDbPath);
  c.KeepFileDates = ini.ReadBool(SECTION_IMPORTING, "keepfiledates", defaults.KeepFileDates);
  c.CalculateCrc = ini.ReadBool(SECTION_OPTIONS, "crc", defaults.CalculateCrc);
  return true;
}

bool SaveConfigFile()
{
  std::string path = ConfigFilePath(true);
  if (path.empty())
    return false;
  // The keys of other versions and the user's own lines stay as the file has them.
  TIniFile ini;
  if (LoadIniFile(path, ini) == TIniLoad::unreadable)
    return false;
  const TConfiguration &c = Configuration;
  bool ok = ini.WriteString(SECTION_INFO, "name", "Qivscribe configuration file") &&
            ini.WriteBool(SECTION_EXPORTING, "xmp", c.ExportToSidecarXMP) &&
            ini.WriteBool(SECTION_EXPORTING, "qiv", c.ExportToQiv) &&
            ini.WriteBool(SECTION_EXPORTING, "ntfs", c.ExportToNTFS) &&
            ini.WriteBool(SECTION_EXPORTING, "pad", c.ExportToPAD) &&
            ini.WriteBool(SECTION_EXPORTING, "file", c.ExportToFile) &&
            ini.WriteBool(SECTION_EXPORTING, "backups", c.CreateBackups) &&
            ini.WriteString(SECTION_IMPORTING, "db-path", c.MagicDbPath) &&
            ini.WriteBool(SECTION_IMPORTING, "keepfiledates", c.KeepFileDates) &&
            ini.WriteBool(SECTION_OPTIONS, "crc", c.CalculateCrc);
  return ok && SaveIniFile(path, ini) == 0;
}

}  // namespace qiv::editor
