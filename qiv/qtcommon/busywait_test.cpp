#include "qiv/qtcommon/busywait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "platform/folderlock.h"
#include "testsupport/fixture_folder.h"
#include "testsupport/helperprocess.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;

// The GUI thread waits for a folder another program holds: meanwhile a timer
// of the window runs with the busy cursor showing, the window cannot be
// closed, and the holder let go from there ends the wait with the lock had.
TEST(BusyWait, TheWindowIsServedButNotClosedWhileTheGuiThreadWaits)
{
  platform::ScopedLockWaitForTests wait(20s);
  const std::string dir = fixture::MakeTempDir();
  fixture::HelperLockHolder holder(dir);
  ASSERT_TRUE(holder.Held());
  QWidget window;
  window.show();
  bool ran = false, busy = false, closed = true;
  QTimer::singleShot(0, &window, [&] {
    ran = true;
    busy = QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    closed = window.close();
    holder.Let();
  });
  bool held = false;
  {
    TBusyWait wait;
    platform::FolderLock lock(dir);
    held = lock.Held();
  }
  EXPECT_TRUE(ran);
  EXPECT_TRUE(held);
  EXPECT_TRUE(busy);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qiv
