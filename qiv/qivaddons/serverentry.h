// The four entry points a shell extension's library exports (the only symbols
// it exports), written once for every extension: qiv_shell_extension builds
// serverentry.cpp into each library, which names its classes by defining
// ServerFactories.
#pragma once

#include <vector>

#include "platform/comserver.h"

namespace qiv {

// The class factories of the library the entry points serve.
std::vector<platform::TComObjectFactory *> ServerFactories();

}  // namespace qiv
