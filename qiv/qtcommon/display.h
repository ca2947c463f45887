// Whether the programs can show their windows, decided before a
// QApplication is made: Qt aborts the program when no platform it may use
// can start, and waits without end on a display server that never answers.
#pragma once

#include <string>

struct xcb_connection_t;

namespace qiv {

// The check's own connection to the X server that Qt is to connect to,
// kept open until the application has made its own: a server that resets
// when its last client leaves (a fresh xvfb-run server) would otherwise
// reset in that moment, and Qt's connection would land in the reset.
class TDisplayHold {
public:
  TDisplayHold() = default;
  explicit TDisplayHold(xcb_connection_t *connection) : connection_(connection) {}
  ~TDisplayHold() { Release(); }
  TDisplayHold(TDisplayHold &&other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
  TDisplayHold &operator=(TDisplayHold &&other) noexcept;
  TDisplayHold(const TDisplayHold &) = delete;
  TDisplayHold &operator=(const TDisplayHold &) = delete;

  // Closes the connection: called once the application has its own.
  void Release();

private:
  xcb_connection_t *connection_ = nullptr;
};

// Whether Qt can open a window for a program started with argc/argv.
struct TDisplayCheck {
  // Why not, ending the sentence "the window needs a display, and ...";
  // empty where it can.
  std::string why;
  // Where Qt is to take X, the check's connection to its server.
  TDisplayHold hold;
};

// The platforms Qt tries are those it would, in its order: the -platform
// argument, else QT_QPA_PLATFORM (a list separated by ';', options after a
// ':'), else Wayland where WAYLAND_DISPLAY is set, then X. A platform
// counts where Qt has its plugin (in its plugin folders or in "platforms"
// beside the program) and, for X, the server of the -display argument
// (else DISPLAY) takes a connection to the screen named within a few
// seconds; for Wayland, the compositor's socket takes one. An X server
// that takes no connection, refuses it or lacks the screen is passed over
// as Qt passes it over; one that does not answer ends the check, since Qt
// would wait for it without end. Where none counts, why: the X server that
// did not answer, refused the connection (with its reason) or lacks the
// screen, the Wayland socket that refused it, or "there is none".
TDisplayCheck CheckDisplay(int argc, const char *const *argv);

// For a program whose window is all it does: where no window can open it
// says why on the standard error under the program's name, with how to run
// it, and answers false; the program then ends with 1. Else hold keeps the
// check's connection until the program releases it, once its application
// is made.
[[nodiscard]] bool WindowsCanOpen(const char *program, int argc, const char *const *argv, TDisplayHold &hold);

}  // namespace qiv
