// The main of the window tests: one QApplication for every test, on the
// offscreen platform unless the caller chose another. A listing of the
// tests makes none: starting Qt (its fonts above all) can take longer than
// a listing may.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "qiv/qtcommon/qtnotes.h"
#include "qiv/qtcommon/qtthreads.h"

int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's file dialogs keep their state in the user's settings folder, which
  // Qt fixes at its first use. The tests give each test its own
  // XDG_CONFIG_HOME, so that folder would be a finished test's, made again
  // after the test removed it: Qt's own settings live here for the run.
  QTemporaryDir qtSettings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qtSettings.path());
  qiv::LeaveOutRuntimeFolderNote();
  qiv::TWaitForQtThreads qtThreads;
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
