// The qivscribe program: the metadata editor's main window.

#include "platform/process.h"
#include "qiv/editor/window/mainform.h"
#include "qiv/qtcommon/display.h"
#include "qiv/qtcommon/guardedapp.h"
#include "qiv/qtcommon/qtnotes.h"
#include "qiv/qtcommon/qtthreads.h"

int main(int argc, char *argv[])
{
  qiv::platform::IgnoreFileSizeLimitSignal();
  qiv::TDisplayHold display;
  if (!qiv::WindowsCanOpen("qivscribe", argc, argv, display))
    return 1;
  qiv::LeaveOutRuntimeFolderNote();
  qiv::TWaitForQtThreads qtThreads;  // goes after the application
  qiv::TGuardedApplication app(argc, argv);
  display.Release();  // the application has its own connection now
  app.setApplicationName("Qivscribe");
  qiv::TQivScribeForm form;
  form.show();
  return app.exec();
}
