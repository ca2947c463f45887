#include "qiv/editor/config.h"

#include "qiv/common/inifile.h"

namespace qiv::editor {

TConfiguration Configuration;

namespace {

// The settings as the last load read them, or the last save wrote them (the
// defaults before either): a save writes only what differs from them, so a
// setting another program saved meanwhile stays.
TConfiguration Loaded;

constexpr std::string_view SECTION_EXPORTING = "Exporting";
constexpr std::string_view SECTION_IMPORTING = "Importing";
constexpr std::string_view SECTION_OPTIONS = "Options";

// Calls visit(section, key, field) for every stored setting of c, in the
// order a new file lists them.
template <class Config, class Visit>
void EachSetting(Config &c, Visit &&visit)
{
  visit(SECTION_EXPORTING, "xmp", c.ExportToSidecarXMP);
  visit(SECTION_EXPORTING, "qiv", c.ExportToQiv);
  visit(SECTION_EXPORTING, "ntfs", c.ExportToNTFS);
  visit(SECTION_EXPORTING, "pad", c.ExportToPAD);
  visit(SECTION_EXPORTING, "file", c.ExportToFile);
  visit(SECTION_EXPORTING, "backups", c.CreateBackups);
  visit(SECTION_IMPORTING, "db-path", c.MagicDbPath);
  visit(SECTION_IMPORTING, "keepfiledates", c.KeepFileDates);
  visit(SECTION_OPTIONS, "crc", c.CalculateCrc);
}

}  // namespace

std::string ConfigFilePath(bool create) { return SettingsFilePath(CONFIG_PROGRAM_NAME, create); }

bool LoadConfigFile(std::string *notice)
{
  TConfiguration c;  // the defaults, for the keys the file lacks
  const TSettingsReader reader(CONFIG_PROGRAM_NAME);
  EachSetting(c, reader);
  Configuration = Loaded = c;
  if (notice)
    *notice = reader.Notice();
  return true;
}

bool SaveConfigFile()
{
  return SaveChangedSettings(CONFIG_PROGRAM_NAME, "Qivscribe configuration file", Loaded, Configuration,
                             [](auto &c, auto &visit) { EachSetting(c, visit); });
}

}  // namespace qiv::editor
