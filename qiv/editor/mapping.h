// The mapping tables of the editor's store pages: under which name each
// store keeps each field of a page. They are display text only; the stores
// read and write their own names.
#pragma once

#include <array>
#include <string_view>

namespace qiv {

constexpr int MAX_MAPPING_ROWS = 23;

// One row: the page section (the list's "View" column), the field label
// ("Property") and the store's name for the field ("File property name"),
// empty when the store has no such field; the list shows an empty name as "-".
struct TMappingEntry {
  std::string_view group;
  std::string_view label;
  std::string_view name;
};

// Rows 1 to MAX_MAPPING_ROWS; element 0 is unused. The three tables share
// their groups and labels.
using TMappingTable = std::array<TMappingEntry, MAX_MAPPING_ROWS + 1>;

// The description-file page and the XMP sidecar page: XMP property names.
extern const TMappingTable XMPMapping;
// The PAD page: element paths of the PAD file.
extern const TMappingTable PADMapping;
// The NTFS page: properties of the summary-information set.
extern const TMappingTable PropertySetMapping;

}  // namespace qiv
