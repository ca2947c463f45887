// The qivscribe program: the metadata editor's main window.
#include <QApplication>
#include <exception>

#include "qiv/editor/window/mainform.h"
#include "qiv/editor/window/messagesink.h"

namespace {

// No exception may leave an event handler: show it as the component library
// did and go on.
class TQivscribeApplication : public QApplication {
public:
  using QApplication::QApplication;

  bool notify(QObject *receiver, QEvent *event) override
  {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
      qiv::MessageSink().Warning(nullptr, "Error", QString::fromUtf8(e.what()));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char *argv[])
{
  TQivscribeApplication app(argc, argv);
  app.setApplicationName("Qivscribe");
  qiv::TQivScribeForm form;
  form.show();
  return app.exec();
}
