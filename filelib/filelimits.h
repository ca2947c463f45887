// The dimensions of the file records: how many metadata fields, technical
// strings and language variants they hold, and the length of a format
// identifier. Kept apart from the records themselves so that the field
// validators, which the records' setters call, need not include them.
#pragma once

namespace qiv {

constexpr int FILE_MAX_METADATA_ELEMENTS = 19;
constexpr int FILE_MAX_FILEINFO_STRING_ELEMENTS = 10;
constexpr int FILE_MAX_LANG = 7;
constexpr int FILE_MIN_LANG_INDEX = 1;
constexpr int FILE_MAX_LANG_INDEX = 7;
constexpr int FILE_LANG_INDEX_DEFAULT = 0;
constexpr int FILE_LANG_INDEX_EN = 1;
constexpr int FILE_LANG_INDEX_ES = 2;
constexpr int FILE_LAMG_INDEX_DE = 3;
constexpr int FILE_LANG_INDEX_FR = 4;
constexpr int FILE_LANG_INDEX_JA = 5;
constexpr int FILE_LANG_INDEX_RU = 6;
constexpr int FILE_LANG_INDEX_ZH = 7;
constexpr int FILE_FFID_LENGTH = 20;

}  // namespace qiv
