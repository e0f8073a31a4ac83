/*
 * Runs the tests on Qt's offscreen platform, unless QT_QPA_PLATFORM is already set: setenv's 0
 * keeps it.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "charts/fonts.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  tesmara::charts::InstallFontSubstitutions();
  return RUN_ALL_TESTS();
}
