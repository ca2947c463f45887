// The property-sheet handler's library: it serves the property-sheet class
// alone, through the entry points every extension exports.
#include "qiv/qivaddons/serverentry.h"
#include "qiv/qivaddons/shell_propsheets/propobj.h"

std::vector<qiv::platform::TComObjectFactory *> qiv::ServerFactories()
{
  return {&propobj::PropSheetFactory()};
}
