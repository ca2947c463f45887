#include "qiv/qtcommon/display.h"

#include <cstdio>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <xcb/xcb.h>

namespace qiv {

namespace {

// Whether the X server that DISPLAY names accepts a connection, as Qt's X
// platform will ask it to: a variable left from another session (after a
// remote session ended, or naming a server that stopped) names none, and Qt
// would abort the program.
bool XServerAnswers()
{
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    return false;
  xcb_connection_t *connection = xcb_connect(nullptr, nullptr);  // never null: a failed one tells its error
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

}  // namespace

bool CanOpenWindows()
{
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (asked.isEmpty())
    return wayland || XServerAnswers();
  for (const QString &platform : asked.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString name = platform.section(QLatin1Char(':'), 0, 0);
    if (name == QLatin1String("xcb") ? XServerAnswers() : name.startsWith(QLatin1String("wayland")) ? wayland : true)
      return true;
  }
  return false;
}

bool WindowsCanOpen(const char *program)
{
  if (CanOpenWindows())
    return true;
  std::fprintf(stderr, "%s: the window needs a display, and there is none; run it under xvfb-run -a.\n", program);
  return false;
}

}  // namespace qiv
