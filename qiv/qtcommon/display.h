// Whether the programs can show their windows, decided before a
// QApplication is made: Qt aborts the program when no platform it may use
// can start.
#pragma once

namespace qiv {

// Whether Qt can open a window: the platform asked for in QT_QPA_PLATFORM
// (each of a list separated by ';', options after a ':') needs no display
// server, or has the one it connects to; without a platform asked for, Qt
// connects to X or Wayland. An X display counts where its server accepts a
// connection (tried here, then closed); a Wayland one where it is named.
bool CanOpenWindows();

// For a program whose window is all it does: without a display it says so
// on the standard error under the program's name, with how to run it, and
// answers false; the program then ends with 1.
[[nodiscard]] bool WindowsCanOpen(const char *program);

}  // namespace qiv
