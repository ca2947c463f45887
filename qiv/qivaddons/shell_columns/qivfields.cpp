// The column handler's library: it serves the column class alone, through the
// entry points every extension exports.
#include "qiv/qivaddons/serverentry.h"
#include "qiv/qivaddons/shell_columns/columnobj.h"

std::vector<qiv::platform::TComObjectFactory *> qiv::ServerFactories()
{
  return {&columnobj::ColumnFactory()};
}
