// Vocabularies of PAD files: the program types and the language names that
// a PAD file uses, with what the record stores for them.
#pragma once

#include <array>
#include <string_view>

#include "filelib/filebase.h"

namespace qiv {

constexpr int MAX_PAD_LICENSES = 6;
constexpr int MAX_PAD_LANGUAGES = 25;

// A program type and the licence-type index it stands for.
struct TPADLicense {
  std::string_view name;
  int code;
};

inline constexpr std::array<TPADLicense, MAX_PAD_LICENSES> pad_license_string = {{
    {"Shareware", FILE_LICENSE_SHAREWARE},
    {"Freeware", FILE_LICENSE_FREEWARE},
    {"Adware", FILE_LICENSE_ADWARE},
    {"Demo", FILE_LICENSE_DEMO},
    {"Commercial", FILE_LICENSE_COMMERCIAL},
    {"Data Only", FILE_LICENSE_UNKNOWN},
}};

// A language name of "Program_Language" and its two-letter code.
struct TPADLanguage {
  std::string_view name;  // at most 32 characters
  std::string_view code;
};

inline constexpr std::array<TPADLanguage, MAX_PAD_LANGUAGES> pad_language_string = {{
    {"Arabic", "ar"},    {"ChineseSimplified", "zh"}, {"ChineseTraditional", "zh"},
    {"Czech", "cs"},     {"Danish", "da"},            {"English", "en"},
    {"Finnish", "fi"},   {"French", "fr"},            {"German", "de"},
    {"Greek", "el"},     {"Hindi", "hi"},             {"Hungarian", "hu"},
    {"Italian", "it"},   {"Japanese", "ja"},          {"Korean", "ko"},
    {"Polish", "pl"},    {"Portuguese", "pt"},        {"Romanian", "ro"},
    {"Russian", "ru"},   {"Spanish", "es"},           {"Swedish", "sv"},
    {"Turkish", "tr"},   {"Urdu", "ur"},              {"Vietnamese", "vi"},
    {"Yiddish", "yi"},
}};

}  // namespace qiv
