#include "qiv/qtcommon/guardedapp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <stdexcept>

#include "qiv/qtcommon/qtfixtures_test.h"
#include "qiv/qtcommon/qtnotes.h"
#include "qiv/qtcommon/qtthreads.h"

namespace qiv {
namespace {

class TThrowingObject : public QObject {
public:
  bool event(QEvent *e) override
  {
    if (e->type() == QEvent::User)
      throw std::runtime_error("Disk full");
    return QObject::event(e);
  }
};

// An exception thrown by an event handler is shown in the error box and the
// program goes on handling events.
TEST(GuardedApplication, AnExceptionOfAHandlerIsShownAndTheProgramGoesOn)
{
  qtfixtures::TRecordingSink sink;
  TThrowingObject object;
  QEvent first(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&object, &first));
  QEvent second(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&object, &second));
  ASSERT_EQ(sink.boxes.size(), 2u);
  for (const qtfixtures::TRecordingSink::Box &box : sink.boxes) {
    EXPECT_EQ(box.kind, "critical");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, "Disk full");
  }
}

}  // namespace
}  // namespace qiv

// The main of this folder's tests: the application is the guarded one, on
// the offscreen platform unless the caller chose another; a listing of the
// tests makes none.
int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qiv::LeaveOutRuntimeFolderNote();
  qiv::TWaitForQtThreads qtThreads;
  qiv::TGuardedApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
