#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "charts/fonts.h"

// The window tests run headless on the offscreen platform.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  tesmara::charts::InstallFontSubstitutions();
  return RUN_ALL_TESTS();
}
