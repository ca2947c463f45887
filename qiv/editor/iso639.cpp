#include "qiv/editor/iso639.h"

#include "common/ffid.h"
#include "common/langcodes.h"
#include "common/utils.h"
#include "filelib/filebase.h"

namespace qiv {

namespace {

// The name by which a check list item names a language: the first of its
// alternative names, without the parenthesised part.
std::string ShortName(std::string_view name_en) { return CleanName(name_en.substr(0, name_en.find(';'))); }

// The values of a comma-separated list, trimmed, empty ones left out.
std::vector<std::string> SplitList(std::string_view list)
{
  std::vector<std::string> values;
  std::string value;
  for (std::size_t idx = 0; idx <= list.size();) {
    GetNextCommaSeparatedValue(list, idx, value);
    if (!value.empty())
      values.push_back(value);
  }
  return values;
}

// The index of the item that names the primary language of a language tag
// or of a bare three-letter code; -1 when none does.
int ItemOf(const std::string &value, const std::vector<std::string> &items)
{
  std::string primary, sub, code;
  if (!langtag_split(value, primary, sub))
    primary = LowString(value);
  if (!FileLangCodeToTwoLetters(primary, code))
    return -1;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (getlangcode_en(items[i]) == code)
      return static_cast<int>(i);
  return -1;
}

}  // namespace

std::string getlangname_en(std::string_view code)
{
  if (code.empty())
    return std::string();
  for (const TLangInfo &info : LangInfo)
    if (info.code == code || info.biblio_code == code)
      return std::string(info.name_en);
  return std::string();
}

std::string getlangcode_en(std::string_view name)
{
  if (name.empty())
    return std::string();
  for (const TLangInfo &info : LangInfo)
    if (!info.code.empty() && info.name_en == name)
      return std::string(info.code);
  for (const TLangInfo &info : LangInfo)
    if (!info.code.empty() && ShortName(info.name_en) == name)
      return std::string(info.code);
  return std::string();
}

std::string CleanName(std::string_view name)
{
  std::size_t open = name.find('(');
  if (open == std::string_view::npos)
    return Trim(name);
  std::size_t close = name.find(')', open);
  std::string rest = close == std::string_view::npos ? std::string() : std::string(name.substr(close + 1));
  return Trim(std::string(name.substr(0, open)) + rest);
}

std::vector<bool> LanguageListTicks(std::string_view stored, const std::vector<std::string> &items)
{
  std::vector<bool> ticks(items.size(), false);
  std::vector<std::string> values = SplitList(stored);
  bool any = false;
  for (const std::string &value : values) {
    int item = ItemOf(value, items);
    if (item >= 0)
      ticks[static_cast<std::size_t>(item)] = any = true;
  }
  if (values.empty() || any)
    return ticks;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (getlangcode_en(items[i]).empty()) {
      ticks[i] = true;
      break;
    }
  }
  return ticks;
}

bool LanguageListToSave(std::string_view stored, const std::vector<std::string> &items,
                        const std::vector<bool> &ticked, std::string &list)
{
  auto isTicked = [&](int item) { return item >= 0 && static_cast<std::size_t>(item) < ticked.size() && ticked[item]; };
  std::vector<std::string> old = SplitList(stored), kept;
  std::vector<bool> covered(items.size(), false);
  for (const std::string &value : old) {
    int item = ItemOf(value, items);
    if (item < 0 || isTicked(item))
      kept.push_back(value);
    if (item >= 0)
      covered[static_cast<std::size_t>(item)] = true;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string code = getlangcode_en(items[i]);
    if (isTicked(static_cast<int>(i)) && !covered[i] && !code.empty())
      kept.push_back(code);
  }
  list.clear();
  for (const std::string &value : kept) {
    if (!list.empty())
      list += ", ";
    list += value;
  }
  return kept != old;
}

}  // namespace qiv
