// The qivtree program: the structure viewer's main window and its about box.

#include "platform/process.h"
#include "qiv/qivtree/window/formview.h"
#include "qiv/qtcommon/display.h"
#include "qiv/qtcommon/guardedapp.h"
#include "qiv/qtcommon/qtnotes.h"
#include "qiv/qtcommon/qtthreads.h"

int main(int argc, char *argv[])
{
  qiv::platform::IgnoreFileSizeLimitSignal();
  qiv::TDisplayHold display;
  if (!qiv::WindowsCanOpen("qivtree", argc, argv, display))
    return 1;
  qiv::LeaveOutRuntimeFolderNote();
  qiv::TWaitForQtThreads qtThreads;  // goes after the application
  qiv::TGuardedApplication app(argc, argv);
  display.Release();  // the application has its own connection now
  qiv::TMainForm form;
  form.show();
  return app.exec();
}
