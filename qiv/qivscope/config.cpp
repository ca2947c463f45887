#include "qiv/qivscope/config.h"

#include "qiv/common/inifile.h"

namespace qiv {

TConfiguration Configuration;

namespace {

constexpr std::string_view SECTION_INFO = "Info";
constexpr std::string_view SECTION_SEARCH = "Basic search";
constexpr std::string_view SECTION_VIEW = "View";
constexpr std::string_view SECTION_GENERAL = "General";
constexpr std::string_view SECTION_EDITOR = "Editor";
constexpr std::string_view SECTION_REPORTS = "Reports";

}  // namespace

std::string ConfigFilePath(bool create) { return SettingsFilePath(CONFIG_PROGRAM_NAME, create); }

bool LoadConfigFile()
{
  const TConfiguration defaults;
  TIniFile ini;
  if (std::string path = ConfigFilePath(false); !path.empty())
    (void)LoadIniFile(path, ini);
  TConfiguration &c = Configuration;
  c.BasicSearchFilenames = ini.ReadBool(SECTION_SEARCH, "filenames", defaults.BasicSearchFilenames);
  c.BasicSearchDates = ini.ReadBool(SECTION_SEARCH, "dates", defaults.BasicSearchDates);
  c.BasicSearchTitles = ini.ReadBool(SECTION_SEARCH, "titles", defaults.BasicSearchTitles);
  c.BasicSearchCreators = ini.ReadBool(SECTION_SEARCH, "creators", defaults.BasicSearchCreators);
  c.BasicSearchCaseSensitive =
      ini.ReadBool(SECTION_SEARCH, "case sensitive", defaults.BasicSearchCaseSensitive);
  c.CalculateCrc = ini.ReadBool(SECTION_VIEW, "crc", defaults.CalculateCrc);
  for (std::size_t i = 0; i < MAX_COLUMNS; ++i)
    c.DisplayColumn[i] = ini.ReadBool(SECTION_VIEW, Columninfo[i].ShortTitle, defaults.DisplayColumn[i]);
  c.ExtractInfo = ini.ReadBool(SECTION_GENERAL, "extract", defaults.ExtractInfo);
  c.Debug = ini.ReadBool(SECTION_GENERAL, "debug", defaults.Debug);
  c.MagicDbPath = ini.ReadString(SECTION_GENERAL, "db-path", defaults.MagicDbPath);
  c.CSSFilePath = ini.ReadString(SECTION_GENERAL, "css-path", defaults.CSSFilePath);
  c.KeepFileDates = ini.ReadBool(SECTION_GENERAL, "keepfiledates", defaults.KeepFileDates);
  c.CreateBackups = ini.ReadBool(SECTION_GENERAL, "createbackups", defaults.CreateBackups);
  c.EditorApplication = ini.ReadString(SECTION_EDITOR, "application", defaults.EditorApplication);
  c.EditorParameters = ini.ReadString(SECTION_EDITOR, "parameters", defaults.EditorParameters);
  c.ReportAbsolutePaths = ini.ReadBool(SECTION_REPORTS, "AbsolutePaths", defaults.ReportAbsolutePaths);
  c.ReportExportTerms = ini.ReadString(SECTION_REPORTS, "export", defaults.ReportExportTerms);
  c.FlatMode = false;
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
  bool ok = ini.WriteString(SECTION_INFO, "name", "Qivscope configuration file") &&
            ini.WriteBool(SECTION_SEARCH, "filenames", c.BasicSearchFilenames) &&
            ini.WriteBool(SECTION_SEARCH, "dates", c.BasicSearchDates) &&
            ini.WriteBool(SECTION_SEARCH, "titles", c.BasicSearchTitles) &&
            ini.WriteBool(SECTION_SEARCH, "creators", c.BasicSearchCreators) &&
            ini.WriteBool(SECTION_SEARCH, "case sensitive", c.BasicSearchCaseSensitive) &&
            ini.WriteBool(SECTION_GENERAL, "extract", c.ExtractInfo) &&
            ini.WriteBool(SECTION_GENERAL, "debug", c.Debug) &&
            ini.WriteBool(SECTION_GENERAL, "keepfiledates", c.KeepFileDates) &&
            ini.WriteBool(SECTION_GENERAL, "createbackups", c.CreateBackups) &&
            ini.WriteString(SECTION_GENERAL, "db-path", c.MagicDbPath) &&
            ini.WriteString(SECTION_GENERAL, "css-path", c.CSSFilePath) &&
            ini.WriteString(SECTION_EDITOR, "application", c.EditorApplication) &&
            ini.WriteString(SECTION_EDITOR, "parameters", c.EditorParameters) &&
            ini.WriteBool(SECTION_VIEW, "crc", c.CalculateCrc);
  for (std::size_t i = 0; ok && i < MAX_COLUMNS; ++i)
    ok = ini.WriteBool(SECTION_VIEW, Columninfo[i].ShortTitle, c.DisplayColumn[i]);
  ok = ok && ini.WriteBool(SECTION_REPORTS, "AbsolutePaths", c.ReportAbsolutePaths) &&
       ini.WriteString(SECTION_REPORTS, "export", c.ReportExportTerms);
  return ok && SaveIniFile(path, ini) == 0;
}

}  // namespace qiv
