/*
 * Looks up ISO 639 languages in the LangInfo table by code or by English name. It also converts
 * between a stored comma-separated language list and the ticks of a check list whose items are
 * English names. ItemOf joins the two: it reduces a stored value to a two-letter code and finds
 * the item whose name getlangcode_en maps to that code, so an item with no code (such as "Other")
 * is never matched by a value. LanguageListTicks reads the stored list for display, and
 * LanguageListToSave takes the same stored list plus the ticks the user left to build the list to
 * write.
 */
#include "qiv/editor/iso639.h"

#include "common/ffid.h"
#include "common/langcodes.h"
#include "common/utils.h"
#include "filelib/filebase.h"

namespace qiv {

namespace {

// The index of the item that names the primary language of a language tag
// or of a bare three-letter code; -1 when none does.
int ItemOf(const std::string &value, const std::vector<std::string> &items)
{
  std::string primary, sub, code;
  // When the value does not split as a tag, the whole value, lower-cased, is taken as the primary
  // language, so "ger" and "GER" reach the same code.
  if (!langtag_split(value, primary, sub))
    primary = LowString(value);
  if (!FileLangCodeToTwoLetters(primary, code))
    return -1;
  // Items are compared through their codes, not their text, so both "el" and "gre" find "Greek,
  // Modern"; the first matching item wins.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (getlangcode_en(items[i]) == code)
      return static_cast<int>(i);
  return -1;
}

}  // namespace

std::string getlangname_en(std::string_view code)
{
  // Anything longer than three characters cannot be a code, so a full name such as "spanish"
  // returns empty without scanning the table.
  if (code.empty() || code.size() > 3)
    return std::string();
  for (const TLangInfo &info : LangInfo)
    if (info.code == code || info.biblio_code == code)
      return CleanName(info.name_en.substr(0, info.name_en.find(';')));
  return std::string();
}

std::string getlangcode_en(std::string_view name)
{
  const std::string wanted = UpString(name);
  if (wanted.empty())
    return std::string();
  for (const TLangInfo &info : LangInfo) {
    // Cleaning before splitting drops the parenthesised part, so "Greek, Modern (1453-)" is
    // searched as "Greek, Modern", and the full form matches nothing.
    const std::string names = CleanName(info.name_en);
    // Using <= lets the part after the last ';' (or a name with no ';') be checked; start = end +
    // 1 then passes the size and ends the loop. Example: "Spanish; Castilian" is checked as
    // "SPANISH" and then "CASTILIAN".
    for (std::size_t start = 0; start <= names.size();) {
      std::size_t end = names.find(';', start);
      if (end == std::string::npos)
        end = names.size();
      if (UpString(Trim(std::string_view(names).substr(start, end - start))) == wanted)
        return std::string(info.code);
      start = end + 1;
    }
  }
  return std::string();
}

std::string CleanName(std::string_view name)
{
  const std::size_t open = name.find('(');
  // The ')' is searched only after the '(', so in "Name ) (x" there is no closing one and the name
  // is only trimmed.
  const std::size_t close = open == std::string_view::npos ? open : name.find(')', open);
  if (close == std::string_view::npos)
    return Trim(name);
  // The two sides are joined with nothing added, so "a (b) c" becomes "a  c" with both inner
  // spaces kept.
  return Trim(std::string(name.substr(0, open)) + std::string(name.substr(close + 1)));
}

std::vector<bool> LanguageListTicks(std::string_view stored, const std::vector<std::string> &items)
{
  std::vector<bool> ticks(items.size(), false);
  std::vector<std::string> values = SplitCommaSeparatedValues(stored);
  bool any = false;
  for (const std::string &value : values) {
    int item = ItemOf(value, items);
    if (item >= 0)
      ticks[static_cast<std::size_t>(item)] = any = true;
  }
  // With no values nothing is ticked; when some value matched, only the matched items are ticked.
  if (values.empty() || any)
    return ticks;
  // Every value named a language the items do not offer, so the first item with no code is ticked
  // instead; if every item has a code, nothing is ticked.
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
  // An index beyond ticked counts as unticked, so a shorter ticks vector is accepted.
  auto isTicked = [&](int item) { return item >= 0 && static_cast<std::size_t>(item) < ticked.size() && ticked[item]; };
  std::vector<std::string> old = SplitCommaSeparatedValues(stored), kept;
  std::vector<bool> covered(items.size(), false);
  for (const std::string &value : old) {
    int item = ItemOf(value, items);
    // Unmatched values stay whatever the ticks are; a matched value stays in its own spelling
    // ("en-GB") only while its item is ticked.
    if (item < 0 || isTicked(item))
      kept.push_back(value);
    if (item >= 0)
      covered[static_cast<std::size_t>(item)] = true;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string code = getlangcode_en(items[i]);
    // A ticked item without a code, such as "Other", adds nothing.
    if (isTicked(static_cast<int>(i)) && !covered[i] && !code.empty())
      kept.push_back(code);
  }
  list.clear();
  for (const std::string &value : kept) {
    if (!list.empty())
      list += ", ";
    list += value;
  }
  // The value lists are compared, not the joined text. For example, stored "en,fr" with English
  // and French ticked keeps both values, adds none, and returns false even though the text becomes
  // "en, fr".
  return kept != old;
}

}  // namespace qiv
