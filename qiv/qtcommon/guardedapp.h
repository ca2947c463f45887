// The application object of the Qt programs.
#pragma once

#include <QApplication>

namespace qiv {

// No exception may leave an event handler: it is shown in an error box, as
// the component library did, and the program goes on.
class TGuardedApplication : public QApplication {
public:
  using QApplication::QApplication;

  bool notify(QObject *receiver, QEvent *event) override;
};

}  // namespace qiv
