#include "common/objects.h"

#include "common/system.h"

namespace qiv {

void Abstract()
{
  RunError(reAbstractCall);
}

}  // namespace qiv
