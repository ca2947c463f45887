// The qivscribe program: the metadata editor's main window.

#include "qiv/editor/window/mainform.h"
#include "qiv/qtcommon/guardedapp.h"

int main(int argc, char *argv[])
{
  qiv::TGuardedApplication app(argc, argv);
  app.setApplicationName("Qivscribe");
  qiv::TQivScribeForm form;
  form.show();
  return app.exec();
}
