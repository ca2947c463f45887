// Licence types of the licence-type field: the names stored in the field.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qiv {

constexpr int QIV_LICENSETYPE_UNKNOWN = 0;
constexpr int QIV_LICENSETYPE_ADWARE = 1;
constexpr int QIV_LICENSETYPE_COMMERCIAL = 2;
constexpr int QIV_LICENSETYPE_DEMO = 3;
constexpr int QIV_LICENSETYPE_FREEWARE = 4;
constexpr int QIV_LICENSETYPE_OPENSOURCE = 5;
constexpr int QIV_LICENSETYPE_PUBLIC_DOMAIN = 6;
constexpr int QIV_LICENSETYPE_SHAREWARE = 7;
constexpr int QIV_MIN_LICENSETYPES_INDEX = 0;
constexpr int QIV_MAX_LICENSETYPES_INDEX = 7;

// The names by index (each at most 16 characters).
inline constexpr std::array<std::string_view, QIV_MAX_LICENSETYPES_INDEX + 1> license_types = {
    "unknown", "adware", "commercial", "demo", "freeware", "open source", "public domain",
    "shareware"};

// True when licensetype is exactly (case-sensitively) one of the names.
bool qiv_isvalidlicensetype(std::string_view licensetype);

// The name of index license; empty outside 0..7.
std::string qiv_getlicensetypestring(int license);

}  // namespace qiv
