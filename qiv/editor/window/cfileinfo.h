// The editor's "File information" page: what the file system says about the
// open file, its CRC-32 on request, and what the identification chain finds
// in it.
#pragma once

#include <QString>

#include "filelib/filebase.h"

class QTreeWidget;

namespace qiv {

// The caption of the CRC row; its value reads CRC_PENDING_TEXT while the CRC
// is being computed.
inline constexpr const char *CRC_ROW_CAPTION = "CRC-32 (calculated)";
inline constexpr const char *CRC_PENDING_TEXT = "Calculating...";

// Removes every row, and stops a CRC still being computed for them.
void ClearTheView(QTreeWidget *list);

// Fills the list for the file Fname and runs the identification chain into
// fileinfo and metadata (options 0; with keepfiledates the file's access
// time is left as it was). Nothing happens when the file does not exist.
// With calculatecrc the CRC row is computed by a worker and filled in when it
// is done, so a large file never blocks the window.
void FillTheView(QTreeWidget *list, const QString &Fname, tfileinfo &fileinfo, tmetadata &metadata,
                 bool calculatecrc, bool keepfiledates);

}  // namespace qiv
