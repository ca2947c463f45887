#include "qiv/qivscope/config.h"

#include "qiv/common/inifile.h"

namespace qiv {

TConfiguration Configuration;

namespace {

// The settings as the last load read them, or the last save wrote them (the
// defaults before either): a save writes only what differs from them, so a
// setting another program saved meanwhile stays.
TConfiguration Loaded;

constexpr std::string_view SECTION_SEARCH = "Basic search";
constexpr std::string_view SECTION_VIEW = "View";
constexpr std::string_view SECTION_GENERAL = "General";
constexpr std::string_view SECTION_EDITOR = "Editor";
constexpr std::string_view SECTION_REPORTS = "Reports";

// Calls visit(section, key, field) for every stored setting of c, in the
// order a new file lists them. FlatMode is never stored.
template <class Config, class Visit>
void EachSetting(Config &c, Visit &&visit)
{
  visit(SECTION_SEARCH, "filenames", c.BasicSearchFilenames);
  visit(SECTION_SEARCH, "dates", c.BasicSearchDates);
  visit(SECTION_SEARCH, "titles", c.BasicSearchTitles);
  visit(SECTION_SEARCH, "creators", c.BasicSearchCreators);
  visit(SECTION_SEARCH, "case sensitive", c.BasicSearchCaseSensitive);
  visit(SECTION_GENERAL, "extract", c.ExtractInfo);
  visit(SECTION_GENERAL, "debug", c.Debug);
  visit(SECTION_GENERAL, "keepfiledates", c.KeepFileDates);
  visit(SECTION_GENERAL, "createbackups", c.CreateBackups);
  visit(SECTION_GENERAL, "db-path", c.MagicDbPath);
  visit(SECTION_GENERAL, "css-path", c.CSSFilePath);
  visit(SECTION_EDITOR, "application", c.EditorApplication);
  visit(SECTION_EDITOR, "parameters", c.EditorParameters);
  visit(SECTION_VIEW, "crc", c.CalculateCrc);
  for (std::size_t i = 0; i < MAX_COLUMNS; ++i)
    visit(SECTION_VIEW, Columninfo[i].ShortTitle, c.DisplayColumn[i]);
  visit(SECTION_REPORTS, "AbsolutePaths", c.ReportAbsolutePaths);
  visit(SECTION_REPORTS, "export", c.ReportExportTerms);
}

}  // namespace

std::string ConfigFilePath(bool create) { return SettingsFilePath(CONFIG_PROGRAM_NAME, create); }

bool LoadConfigFile(std::string *notice)
{
  TConfiguration c;  // the defaults, for the keys the file lacks; FlatMode cleared
  const TSettingsReader reader(CONFIG_PROGRAM_NAME);
  EachSetting(c, reader);
  Configuration = Loaded = c;
  if (notice)
    *notice = reader.Notice();
  return true;
}

bool SaveConfigFile()
{
  return SaveChangedSettings(CONFIG_PROGRAM_NAME, "Qivscope configuration file", Loaded, Configuration,
                             [](auto &c, auto &visit) { EachSetting(c, visit); });
}

}  // namespace qiv
