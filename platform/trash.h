// The desktop's trash, as the freedesktop.org trash layout keeps it: a trash
// folder holds files/ (the trashed entries) and info/ (one NAME.trashinfo per
// entry, telling its original path and when it was trashed).
//
// The user's own trash is $XDG_DATA_HOME/Trash (~/.local/share/Trash by
// default); an entry on another volume goes to .Trash-<uid> at the top of its
// own volume, since moving it home would mean copying it. Nothing is ever
// erased for good here.
#pragma once

#include <string>

namespace qiv::platform {

// Moves path (a file, a folder with its contents, or a symbolic link itself)
// into the trash, with one rename. Returns 0, or an errno value with the
// entry left where it was: the entry's own error (ENOENT...), or the error
// that made every fitting trash unusable (EXDEV when there is none on the
// entry's volume, EROFS, EACCES...).
int MoveToTrash(const std::string &path);

// The user's own trash folder, "$XDG_DATA_HOME/Trash" (an absolute
// XDG_DATA_HOME) or "~/.local/share/Trash"; empty when no home is known.
std::string HomeTrashFolder();

}  // namespace qiv::platform
