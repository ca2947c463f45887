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
  if (!qiv::WindowsCanOpen("qivtree", argc, argv))
    return 1;
  qiv::LeaveOutRuntimeFolderNote();
  qiv::TWaitForQtThreads qtThreads;  // goes after the application
  qiv::TGuardedApplication app(argc, argv);
  qiv::TMainForm form;
  form.show();
  return app.exec();
}
