// RIFF block kinds, reserved group identifiers and the identifier tests of the
// RIFF reader.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv::rifutils {

// Block kinds, delivered in idint.
constexpr uint32_t RIFF_ID_FORM = 1;   // "RIFF" or "RIFX"
constexpr uint32_t RIFF_ID_CHUNK = 2;
constexpr uint32_t RIFF_ID_LIST = 3;

// Highest index of ReservedID.
constexpr int MaxReservedID = 2;
// Highest index of the group stack: 65 groups may be open at once.
constexpr int MAXNESTING = 64;

// Identifiers that start a group, and the group kind of each.
extern const std::array<std::string_view, MaxReservedID + 1> ReservedID;
extern const std::array<uint32_t, MaxReservedID + 1> ReservedGroupValue;

// text := id cut to 4 characters. code 0 when id has exactly 4 characters and,
// trailing spaces removed, each is from 0x20 to 0x7E; otherwise -1.
void ChunkIDToString(std::string_view id, int &code, std::string &text);
// As ChunkIDToString, and further every character is from 0x20 to 0x7E, there
// is no leading space unless all are spaces, and the id is not reserved.
void FormTypeToString(std::string_view id, int &code, std::string &text);
// True with the group kind when id is a reserved identifier; else false with
// kind -1.
bool IsReserved(std::string_view id, int32_t &kind);
// A RIFF or RIFX form type tested with FormTypeToString, a LIST type with
// ChunkIDToString.
bool CheckTypeIdentifier(std::string_view type, uint32_t kind);

}  // namespace qiv::rifutils
