/*
 * Dispatches events as QApplication does, but reports an escaping std::exception through the
 * message sink instead.
 */
#include "qiv/qtcommon/guardedapp.h"

#include <exception>

#include "qiv/qtcommon/messagesink.h"

namespace qiv {

bool TGuardedApplication::notify(QObject *receiver, QEvent *event)
{
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception &e) {
    MessageSink().Critical(nullptr, "Error", QString::fromUtf8(e.what()));
  }
  // Reached only after a caught exception, so the event counts as unhandled.
  return false;
}

}  // namespace qiv
