// File-system facts about one file for the editor's file-information page.
#pragma once

#include <cstdint>
#include <string>

#include "common/files.h"

namespace qiv {

// Fills stats (cleared first) with what the file system says about the file
// fname (links followed): name, folder, size, owner, link count, attributes,
// times in UTC (creation only where the file system keeps it) and the shell
// association of its extension. 0, or the system error number with stats
// left cleared.
int GetFilestats(const std::string &fname, TFileStats &stats);

// The size of the regular file fname in bytes, or -1 when it cannot be
// opened.
int64_t GetFilesize(const std::string &fname);

}  // namespace qiv
