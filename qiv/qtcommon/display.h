// Whether the programs can show their windows, decided before a
// QApplication is made: Qt aborts the program when no platform it may use
// can start, and waits without end on a display server that never answers.
#pragma once

#include <string>

namespace qiv {

// Why Qt could not open a window for a program started with argc/argv:
// empty where it can. The platforms Qt tries are those it would: the
// -platform argument, else QT_QPA_PLATFORM (a list separated by ';',
// options after a ':'), else Wayland where WAYLAND_DISPLAY is set, then X.
// A platform counts where Qt has its plugin and, for X, the server of the
// -display argument (else DISPLAY) accepts a connection within a few
// seconds (tried here, then closed); for Wayland, the compositor's socket
// takes one. Else the answer ends the sentence "the window needs a
// display, and ...": the server that did not answer or refused the
// connection, with its reason, or "there is none".
std::string WhyWindowsCannotOpen(int argc, const char *const *argv);

// For a program whose window is all it does: where no window can open it
// says why on the standard error under the program's name, with how to run
// it, and answers false; the program then ends with 1.
[[nodiscard]] bool WindowsCanOpen(const char *program, int argc, const char *const *argv);

}  // namespace qiv
