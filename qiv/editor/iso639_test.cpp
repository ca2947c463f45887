#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qiv/editor/iso639.h"

namespace qiv {
namespace {

// The items of the pages' language check list.
const std::vector<std::string> ITEMS = {
    "Other",     "Arabic",   "Chinese",    "Czech",   "Danish",  "English", "Finnish",
    "French",    "German",   "Greek, Modern", "Hindi", "Hungarian", "Italian", "Japanese",
    "Korean",    "Polish",   "Portuguese", "Romanian", "Russian", "Spanish", "Swedish",
    "Turkish",   "Urdu",     "Vietnamese", "Yiddish"};

int Index(const std::string &item)
{
  return static_cast<int>(std::find(ITEMS.begin(), ITEMS.end(), item) - ITEMS.begin());
}

std::vector<bool> Ticks(std::initializer_list<const char *> items)
{
  std::vector<bool> ticks(ITEMS.size(), false);
  for (const char *item : items)
    ticks[Index(item)] = true;
  return ticks;
}

TEST(Iso639, NamesAndCodes)
{
  EXPECT_EQ(getlangname_en("de"), "German");
  EXPECT_EQ(getlangname_en("ger"), "German");
  EXPECT_EQ(getlangname_en("xx"), "");
  EXPECT_EQ(getlangname_en(""), "");
  EXPECT_EQ(CleanName("Greek, Modern (1453-)"), "Greek, Modern");
  EXPECT_EQ(CleanName("  English "), "English");
  EXPECT_EQ(getlangcode_en("Other"), "");
  EXPECT_EQ(getlangcode_en(""), "");
}

TEST(Iso639, NamesAreTheFirstNameWithoutItsParenthesisedPart)
{
  struct Case {
    const char *code, *name;
  } cases[] = {
      {"el", "Greek, Modern"},  // "Greek, Modern (1453-)"
      {"gre", "Greek, Modern"},
      {"es", "Spanish"},        // "Spanish; Castilian"
      {"spa", "Spanish"},
      {"ES", ""},               // codes compare case-sensitively
      {"spanish", ""},          // longer than a code
      {"en", "English"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(getlangname_en(c.code), c.name) << c.code;
}

TEST(Iso639, CodesAreFoundByAnyOfTheNamesIgnoringCase)
{
  struct Case {
    const char *name, *code;
  } cases[] = {
      {"Greek, Modern", "el"}, {"greek, modern", "el"},  {"Spanish", "es"}, {"spanish", "es"},
      {"Castilian", "es"},     {"CASTILIAN", "es"},      {"Other", ""},     {"Spanish; Castilian", ""},
      {"Greek, Modern (1453-)", ""},  // the parenthesised part is no name
  };
  for (const Case &c : cases)
    EXPECT_EQ(getlangcode_en(c.name), c.code) << c.name;
}

TEST(Iso639, CleanNameRemovesOnlyAClosedParenthesis)
{
  struct Case {
    const char *name, *clean;
  } cases[] = {
      {"Greek, Modern (1453-)", "Greek, Modern"},
      {"Tonga (Tonga Islands)", "Tonga"},
      {"a (b) c", "a  c"},
      {"Name (unclosed", "Name (unclosed"},
      {"Name ) (x", "Name ) (x"},
      {"  English ", "English"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CleanName(c.name), c.clean) << c.name;
}

TEST(Iso639, EveryCheckListLanguageHasItsCode)
{
  // Names with alternatives or a period in parentheses are found by their
  // first name, so ticking them is never lost on saving.
  const char *codes[] = {"ar", "zh", "cs", "da", "en", "fi", "fr", "de", "el", "hi", "hu", "it",
                         "ja", "ko", "pl", "pt", "ro", "ru", "es", "sv", "tr", "ur", "vi", "yi"};
  for (std::size_t i = 1; i < ITEMS.size(); ++i)
    EXPECT_EQ(getlangcode_en(ITEMS[i]), codes[i - 1]) << ITEMS[i];
}

TEST(Iso639, StoredListsTickTheirItems)
{
  struct Case {
    const char *stored;
    std::vector<bool> ticks;
  } cases[] = {
      {"en, fr", Ticks({"English", "French"})},
      {"es,ro,el", Ticks({"Spanish", "Romanian", "Greek, Modern"})},
      {"en-GB", Ticks({"English"})},
      {"ger", Ticks({"German"})},
      {"nl", Ticks({"Other"})},           // a language the list does not offer
      {"nl, de", Ticks({"German"})},      // "Other" only when nothing else is ticked
      {"", Ticks({})},
  };
  for (const Case &c : cases)
    EXPECT_EQ(LanguageListTicks(c.stored, ITEMS), c.ticks) << c.stored;
}

TEST(Iso639, TheListToSaveKeepsWhatTheCheckListCannotShow)
{
  struct Case {
    const char *stored;
    std::vector<bool> ticked;
    bool changed;
    const char *list;
  } cases[] = {
      {"", Ticks({"English", "French"}), true, "en, fr"},
      {"", Ticks({"Other"}), false, ""},
      {"", Ticks({}), false, ""},
      // Left as it was shown: nothing to write, whatever the spelling.
      {"en,fr", Ticks({"English", "French"}), false, "en, fr"},
      {"nl", Ticks({"Other"}), false, "nl"},
      // Languages the list does not offer survive a change of the others.
      {"nl, de", Ticks({"German", "French"}), true, "nl, de, fr"},
      {"nl, de", Ticks({}), true, "nl"},
      // A region stays with its ticked language; an unticked one goes.
      {"en-GB, fr", Ticks({"English"}), true, "en-GB"},
      {"en", Ticks({}), true, ""},
  };
  for (const Case &c : cases) {
    std::string list = "junk";
    EXPECT_EQ(LanguageListToSave(c.stored, ITEMS, c.ticked, list), c.changed) << c.stored;
    EXPECT_EQ(list, c.list) << c.stored;
  }
}

}  // namespace
}  // namespace qiv
