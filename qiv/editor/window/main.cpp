// The qivscribe program: the metadata editor's main window.

#include "platform/process.h"
#include "qiv/editor/window/mainform.h"
#include "qiv/qtcommon/display.h"
#include "qiv/qtcommon/guardedapp.h"

int main(int argc, char *argv[])
{
  qiv::platform::IgnoreFileSizeLimitSignal();
  if (!qiv::WindowsCanOpen("qivscribe"))
    return 1;
  qiv::TGuardedApplication app(argc, argv);
  app.setApplicationName("Qivscribe");
  qiv::TQivScribeForm form;
  form.show();
  return app.exec();
}
