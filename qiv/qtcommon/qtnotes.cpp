/*
 * Installs, once, a Qt message handler that drops Qt's runtime-folder default warning and passes
 * every other message to the handler it replaced.
 */
#include "qiv/qtcommon/qtnotes.h"

#include <mutex>

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace qiv {

namespace {

QtMessageHandler qtMessages = nullptr;  // the handler before ours, for every other message

void WithoutRuntimeFolderNote(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
  if (type == QtWarningMsg &&
      message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ")))
    return;
  qtMessages(type, context, message);
}

}  // namespace

void LeaveOutRuntimeFolderNote()
{
  // A second install would save this filter as its own predecessor and recurse forever.
  static std::once_flag installed;
  std::call_once(installed, [] { qtMessages = qInstallMessageHandler(WithoutRuntimeFolderNote); });
}

}  // namespace qiv
