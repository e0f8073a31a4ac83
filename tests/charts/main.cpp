#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "charts/fonts.h"

// The canvas needs an application for its palette and fonts; the tests run headless.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  tesmara::charts::InstallFontSubstitutions();
  return RUN_ALL_TESTS();
}
