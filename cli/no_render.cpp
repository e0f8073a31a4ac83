#include "drawing/drawing_commands.h"

namespace tesmara::cli {

// Built without Qt, the companion draws nothing.
RenderCommand RenderToFiles() {
  return {};
}

PlotCommand PlotToFile() {
  return {};
}

}  // namespace tesmara::cli
