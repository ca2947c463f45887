#include "qiv/qtcommon/display.h"

#include <cstdio>

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qiv {

bool CanOpenWindows()
{
  const bool x = !qEnvironmentVariableIsEmpty("DISPLAY");
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (asked.isEmpty())
    return x || wayland;
  for (const QString &platform : asked.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString name = platform.section(QLatin1Char(':'), 0, 0);
    if (name == QLatin1String("xcb") ? x : name.startsWith(QLatin1String("wayland")) ? wayland : true)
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
