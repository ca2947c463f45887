// The qivscope program: the explorer's main window.

#include "platform/process.h"
#include "qiv/qivscope/window/qivform.h"
#include "qiv/qtcommon/display.h"
#include "qiv/qtcommon/guardedapp.h"
#include "qiv/qtcommon/qtnotes.h"
#include "qiv/qtcommon/qtthreads.h"

int main(int argc, char *argv[])
{
  qiv::platform::IgnoreFileSizeLimitSignal();
  qiv::TDisplayHold display;
  if (!qiv::WindowsCanOpen("qivscope", argc, argv, display))
    return 1;
  qiv::LeaveOutRuntimeFolderNote();
  qiv::TWaitForQtThreads qtThreads;  // goes after the application
  qiv::TGuardedApplication app(argc, argv);
  display.Release();  // the application has its own connection now
  app.setApplicationName("Qivscope");
  qiv::TQivApp form;
  form.show();
  return app.exec();
}
