/*
 * Looks up language codes: Windows primary language numbers to two-letter codes, a code checked
 * against the ISO 639 list, and a language-tag splitter that checks the primary part with it.
 */
#include "common/langcodes.h"

#include "common/utils.h"

namespace qiv {

// Rows without a two-letter code hold an empty id. Number 26 has two rows; the lookup stops at the
// first, so 26 gives "hr".
const std::array<TMSLanguageCode, MAX_MSLANGCODES> mslanguagecodes = {{
    {0, ""},
    {1, "ar"},
    {2, "bg"},
    {3, "ca"},
    {4, "zh"},
    {5, "cs"},
    {6, "da"},
    {7, "de"},
    {8, "el"},
    {9, "en"},
    {10, "es"},
    {11, "fi"},
    {12, "fr"},
    {13, "he"},
    {14, "hu"},
    {15, "is"},
    {16, "it"},
    {17, "ja"},
    {18, "ko"},
    {19, "nl"},
    {20, "nb"},
    {21, "pl"},
    {22, "pt"},
    {24, "ro"},
    {25, "ru"},
    {26, "hr"},
    {26, "sr"},
    {27, "sk"},
    {28, "sq"},
    {29, "sv"},
    {30, "th"},
    {31, "tr"},
    {32, "ur"},
    {33, "id"},
    {34, "uk"},
    {35, "be"},
    {36, "sl"},
    {37, "et"},
    {38, "lv"},
    {39, "lt"},
    {41, ""},
    {42, "vi"},
    {43, "hy"},
    {44, ""},
    {45, "eu"},
    {47, "mk"},
    {54, "af"},
    {55, "ka"},
    {56, ""},
    {57, "hi"},
    {62, "ms"},
    {63, "kk"},
    {64, ""},
    {65, "sw"},
    {67, "uz"},
    {68, "tt"},
    {69, "bn"},
    {70, "pa"},
    {71, "gu"},
    {72, "or"},
    {73, "ta"},
    {74, "te"},
    {75, "kn"},
    {76, "ml"},
    {77, "as"},
    {78, "mr"},
    {79, "sa"},
    {80, "mn"},
    {86, "gl"},
    {87, ""},
    {88, ""},
    {89, "sd"},
    {90, ""},
    {96, "ks"},
    {97, "ne"},
    {101, "dv"},
    {127, ""},
}};

std::string MicrosoftLangageCodeToISOCode(int langcode)
{
  // A linear search; the uint8 code is promoted to int, so 300 or -1 match no row and give an
  // empty string.
  for (const TMSLanguageCode &row : mslanguagecodes)
    if (row.code == langcode)
      return std::string(row.id);
  return {};
}

bool isvalidlangcode(std::string_view s)
{
  // Rejecting the empty string also keeps the list's empty two-letter codes from matching. The
  // comparison keeps case, so "FR" fails.
  if (s.empty() || s.size() > 3)
    return false;
  for (const TLangInfo &row : LangInfo)
    if (row.code == s || row.biblio_code == s)
      return true;
  return false;
}

namespace {

bool IsAcceptedPrimary(std::string_view primary)
{
  // The private "x" and reserved "i" pass without a look-up.
  return primary == PRIMARY_TAG_PRIVATE || primary == PRIMARY_TAG_RESERVED || isvalidlangcode(primary);
}

}  // namespace

bool langtag_split(std::string_view s, std::string &primary, std::string &sub)
{
  // Work on locals: the caller may pass the tag's own storage as an output.
  std::string p, rest;
  bool ok = false;
  if (s.size() <= static_cast<std::size_t>(LANGTAG_MAX_LENGTH)) {
    // A tag of 1 or 2 characters is all primary; 3 or more without a dash is refused, so "fre"
    // alone fails though it is a listed code. Outputs are still written on failure: "zz-US" gives
    // "zz" and "US" with false, "-en" an empty primary.
    if (s.size() == 1 || s.size() == 2) {
      p = LowString(s);
      ok = IsAcceptedPrimary(p);
    } else if (std::size_t dash = s.find('-'); dash != std::string_view::npos) {
      p = LowString(s.substr(0, dash));
      rest = s.substr(dash + 1);
      // Any blank, tab, CR or LF in the subtags refuses the tag; an empty rest, as in "en-", is
      // accepted.
      ok = IsAcceptedPrimary(p) && rest.find_first_of("\t\n\r ") == std::string::npos;
    }
  }
  primary = std::move(p);
  sub = std::move(rest);
  return ok;
}

}  // namespace qiv
