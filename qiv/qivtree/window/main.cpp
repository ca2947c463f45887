// The qivtree program: the structure viewer's main window and its about box.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "qiv/qivtree/window/formview.h"

namespace {

// No exception may leave an event handler: show it as the framework would and
// go on.
class TQivtreeApplication : public QApplication {
public:
  using QApplication::QApplication;

  bool notify(QObject *receiver, QEvent *event) override
  {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
      QMessageBox::critical(nullptr, "Error", QString::fromUtf8(e.what()), QMessageBox::Ok);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char *argv[])
{
  TQivtreeApplication app(argc, argv);
  qiv::TMainForm form;
  form.show();
  return app.exec();
}
