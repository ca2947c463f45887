// Language names and codes of the editor's pages: the English names of ISO
// 639 languages, and the language list of a store read into and out of the
// pages' language check list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qiv {

// The English name of the language whose two-letter or bibliographic
// three-letter code is code (case-sensitive): its first name, without the
// parenthesised part ("el" gives "Greek, Modern", "es" gives "Spanish");
// empty when there is none.
std::string getlangname_en(std::string_view code);

// The two-letter code of the first language that has name, ignoring ASCII
// case, among its ';'-separated names without their parenthesised part (so
// "Castilian" and "spanish" name "Spanish; Castilian", "Greek, Modern" names
// "Greek, Modern (1453-)"); empty when none is so named or the language has no
// two-letter code.
std::string getlangcode_en(std::string_view name);

// name without the text from its first '(' through the ')' after it,
// trimmed; a '(' without a ')' after it is kept.
std::string CleanName(std::string_view name);

// The ticks of the check list items for a stored language list (comma-
// separated language tags): each value ticks the item that names its primary
// language; when values are given but none ticks an item, the first item
// without a language ("Other") is ticked.
std::vector<bool> LanguageListTicks(std::string_view stored, const std::vector<std::string> &items);

// The language list to store after the user left the check list as ticked.
// Values of stored that no item names (languages the list does not offer,
// unreadable codes) are kept as they are, as are the values of ticked items
// (a region such as "en-GB" stays); each other ticked item adds its code.
// The values are joined with ", ". False when the list holds the same values
// as stored: nothing needs to be written.
bool LanguageListToSave(std::string_view stored, const std::vector<std::string> &items,
                        const std::vector<bool> &ticked, std::string &list);

}  // namespace qiv
