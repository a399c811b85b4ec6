/*
 * Gives each test a new main window, shown and active before its body runs, and a folder to fill.
 * Open or OpenTestFolder loads a folder; Select, Row and SortedCaptions then work on the list that
 * Files looks up.
 */
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "TestSupport.h"

namespace guitest {

// The main window, shown and active, on a folder of the test's own and with
// its own settings file.
class TWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    window.SetSettingsFileName(dir.File("tolmira.ini"));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // A failure here ends only this helper, and the test body runs on.
  void Open(const std::string& folder) { ASSERT_TRUE(window.SelectFolder(folder)); }
  void OpenTestFolder() { Open(dir.Path().string()); }
  QTreeWidget& Files() { return *Find<QTreeWidget>(window, "lvFiles"); }
  std::vector<std::string> SortedCaptions() {
    std::vector<std::string> captions = Captions(Files());
    std::sort(captions.begin(), captions.end());
    return captions;
  }
  // Null when no caption matches; among equal captions the first row wins.
  QTreeWidgetItem* Row(const std::string& caption) {
    for (int row = 0; row < Files().topLevelItemCount(); ++row)
      if (Files().topLevelItem(row)->text(0).toStdString() == caption)
        return Files().topLevelItem(row);
    return nullptr;
  }
  void Select(const std::string& caption) { ASSERT_TRUE(SelectRow(Files(), caption)) << caption; }

  // Declared before the window, so destroyed after it.
  testsupport::TempDir dir;
  tolmira::TMainWindow window;
};

}  // namespace guitest
