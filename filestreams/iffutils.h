// EA IFF-85 block kinds, reserved group identifiers and the identifier tests
// of the IFF reader.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv::iffutils {

// Block kinds, delivered in idint.
constexpr uint32_t IFF_ID_FORM = 1;
constexpr uint32_t IFF_ID_CHUNK = 2;
constexpr uint32_t IFF_ID_PROP = 3;
constexpr uint32_t IFF_ID_CAT = 4;
constexpr uint32_t IFF_ID_LIST = 5;

// Highest index of ReservedID.
constexpr int MaxReservedID = 30;
constexpr int MaxKnownForms = 67;

// Identifiers that start a group, and the group kind of each.
extern const std::array<std::string_view, MaxReservedID + 1> ReservedID;
extern const std::array<uint32_t, MaxReservedID + 1> ReservedGroupValue;

// text := id cut to 4 characters. code 0 when id has exactly 4 characters,
// each from 0x20 to 0x7E, without a leading space unless all are spaces;
// otherwise -1.
void ChunkIDToString(std::string_view id, int &code, std::string &text);
// As ChunkIDToString, and further every character is 'A'-'Z', '0'-'9' or a
// space and the id is not reserved.
void FormTypeToString(std::string_view id, int &code, std::string &text);
void ContentsTypeToString(std::string_view id, int &code, std::string &text);
// True with the group kind when id is a reserved identifier; else false with
// kind -1.
bool IsReserved(std::string_view id, int32_t &kind);
// The first 4 characters of type tested as a form type for FORM and PROP, as
// a contents type for the other kinds.
bool CheckTypeIdentifier(std::string_view type, uint32_t kind);

}  // namespace qiv::iffutils
