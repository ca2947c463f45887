/*
 * Looks up licence-type names in the license_types table, either by exact text or by index.
 */
#include "filelib/qivutils.h"

namespace qiv {

bool qiv_isvalidlicensetype(std::string_view licensetype)
{
  for (std::string_view name : license_types) {
    if (name == licensetype)
      return true;
  }
  return false;
}

std::string qiv_getlicensetypestring(int license)
{
  // The bounds are tested before indexing, so -1 or 8 give an empty string and never read outside
  // the array.
  if (license < QIV_MIN_LICENSETYPES_INDEX || license > QIV_MAX_LICENSETYPES_INDEX)
    return std::string();
  return std::string(license_types[license]);
}

}  // namespace qiv
