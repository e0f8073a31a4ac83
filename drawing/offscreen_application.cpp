#include "drawing/offscreen_application.h"

#include <QApplication>
#include <cstdio>

#include "charts/fonts.h"

namespace tesmara {

namespace {

// Drops the two notes the toolkit gives about drawing offscreen without a desktop
// session; they say nothing about the images.
void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
      text.startsWith(QStringLiteral("This plugin does not support propagateSizeHints"))) {
    return;
  }
  std::fputs(qPrintable(qFormatLogMessage(type, context, text) + QLatin1Char('\n')), stderr);
}

}  // namespace

// The window needs widgets, so the application is a QApplication.
std::unique_ptr<QApplication> EnsureOffscreenApplication() {
  if (QCoreApplication::instance() != nullptr) return nullptr;
  qInstallMessageHandler(QuietOffscreenNotes);
  // Images need no display: whatever the environment names, a display that is missing or
  // refuses the connection must not end the program.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tesmara";
  static char* argv[] = {name, nullptr};
  auto app = std::make_unique<QApplication>(argc, argv);
  charts::InstallFontSubstitutions();
  return app;
}

}  // namespace tesmara
