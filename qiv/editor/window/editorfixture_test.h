// For the editor's window tests: a shown, active main window with its own
// settings folder and a scratch folder for the files it opens, and a sink
// that records the message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "filelib/metadata/pad.h"
#include "qiv/editor/window/mainform.h"
#include "qiv/qtcommon/qtfixtures_test.h"

namespace qiv {

class EditorWindowTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(settings.isValid());
    ASSERT_TRUE(folder.isValid());
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    form = std::make_unique<TQivScribeForm>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void TearDown() override
  {
    form.reset();
    pad_done();
    qunsetenv("XDG_CONFIG_HOME");
  }

  QString File(const QString &name) const { return QDir(folder.path()).filePath(name); }

  QTemporaryDir settings, folder;
  qtfixtures::TRecordingSink sink;
  std::unique_ptr<TQivScribeForm> form;
};

}  // namespace qiv
