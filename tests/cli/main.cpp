#include <gtest/gtest.h>

#include <QApplication>

#include "charts/fonts.h"

// The render tests draw the charts and the window in-process: they need the
// application and the same font substitutions as the program.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tesmara::charts::InstallFontSubstitutions();
  return RUN_ALL_TESTS();
}
