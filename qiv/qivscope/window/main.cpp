// The qivscope program: the explorer's main window.
#include <QApplication>
#include <exception>

#include "qiv/qivscope/window/messagesink.h"
#include "qiv/qivscope/window/qivform.h"

namespace {

// No exception may leave an event handler: show it as the component library
// did and go on.
class TQivscopeApplication : public QApplication {
public:
  using QApplication::QApplication;

  bool notify(QObject *receiver, QEvent *event) override
  {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
      qiv::MessageSink().Critical(nullptr, "Error", QString::fromUtf8(e.what()));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char *argv[])
{
  TQivscopeApplication app(argc, argv);
  app.setApplicationName("Qivscope");
  qiv::TQivApp form;
  form.show();
  return app.exec();
}
