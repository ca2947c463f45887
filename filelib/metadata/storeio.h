// File input shared by the stores that rewrite a file they read first (the
// XMP sidecar, PAD files).
#pragma once

#include <memory>
#include <string>

#include "common/objects.h"

namespace qiv {

// The whole file in a memory stream positioned at its start; nil when it
// cannot be opened or read whole, so that a rewrite never starts from a part.
std::unique_ptr<TMemoryStream> ReadWholeFile(const std::string &fname);

}  // namespace qiv
