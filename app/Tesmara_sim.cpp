// The program start: the application, its one window, and the event loop until
// the window is closed.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/Tesmara_sima.h"
#include "charts/fonts.h"

namespace {

// Opening a window needs a display; without one, say so and how to get one
// rather than let the toolkit abort.
bool DisplayMissing() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string_view chosen = platform != nullptr ? platform : "";
  if (!chosen.empty() && !chosen.starts_with("xcb") && !chosen.starts_with("wayland")) {
    return false;
  }
  const auto empty = [](const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
  };
  return empty("DISPLAY") && empty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (DisplayMissing()) {
    std::fputs(
        "tesmara-sim: no display to open (DISPLAY is not set); run it under Xvfb: "
        "Xvfb :99 -screen 0 1280x1024x24 & DISPLAY=:99 ./scripts/run\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  tesmara::charts::InstallFontSubstitutions();

  tesmara::TForm1 window(tesmara::FullPause);
  window.show();
  return QApplication::exec();
}
