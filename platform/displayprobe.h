// What the check for a display asks of the system: whether a display
// server's socket takes a connection, and why not, and what a library wrote on the
// standard error while it was asked.
#pragma once

#include <string>

namespace qiv::platform {

// Whether the Unix socket at path takes a connection at once (a server
// listens there and has room for one more): 0, else why not as an errno
// value (ENOENT where there is no socket, ECONNREFUSED where nothing
// listens on it, EACCES where this user may not connect). The connection
// is closed again.
[[nodiscard]] int UnixSocketConnectError(const std::string &path);

// Takes over the standard error for its life: what anything in the process
// writes there meanwhile is kept (up to the room of a pipe; more is
// dropped), not shown. Text() or the end of the object gives the standard
// error back.
class TStandardErrorCapture {
public:
  TStandardErrorCapture();
  ~TStandardErrorCapture();
  TStandardErrorCapture(const TStandardErrorCapture &) = delete;
  TStandardErrorCapture &operator=(const TStandardErrorCapture &) = delete;

  // Gives the standard error back, and what was written until then.
  std::string Text();

private:
  void GiveBack();

  int saved_ = -1;    // the standard error as it was
  int reading_ = -1;  // the pipe's end that holds what was written
};

}  // namespace qiv::platform
