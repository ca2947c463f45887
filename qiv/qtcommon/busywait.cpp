/*
 * TBusyWait hands the lock-wait hook a callable that runs Serve. The first call installs a
 * TCloseGuard and the wait cursor, and each call processes pending events except user input.
 */
#include "qiv/qtcommon/busywait.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>

namespace qiv {

namespace {

// Refuses to close any window while the command that waits still runs.
class TCloseGuard : public QObject {
public:
  TCloseGuard() { qApp->installEventFilter(this); }
  ~TCloseGuard() override { qApp->removeEventFilter(this); }
  TCloseGuard(const TCloseGuard &) = delete;
  TCloseGuard &operator=(const TCloseGuard &) = delete;

  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (event->type() != QEvent::Close)
      return QObject::eventFilter(watched, event);
    event->ignore();
    return true;
  }
};

}  // namespace

TBusyWait::TBusyWait() : hook_([this] { Serve(); }) {}

TBusyWait::~TBusyWait()
{
  // The cursor was set only when Serve made the guard, so only then is it restored.
  if (closeguard_)
    QApplication::restoreOverrideCursor();
}

void TBusyWait::Serve()
{
  if (!closeguard_) {
    closeguard_ = std::make_unique<TCloseGuard>();
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace qiv
