// Qt's notes that tell a user nothing about the program's work, left out
// of its standard error.
#pragma once

namespace qiv {

// Leaves out Qt's note that it chose the runtime folder itself, which it
// writes when XDG_RUNTIME_DIR is not set (a login without a session
// manager, root's shell in a container, a service): Qt then makes and
// checks its own folder (`runtime-USER` in the temporary folder, mode
// 0700) and works as with the variable set. Every other message of Qt goes
// out as before. Called before the QApplication is made, which writes the
// note; more calls change nothing.
void LeaveOutRuntimeFolderNote();

}  // namespace qiv
