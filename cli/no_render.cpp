#include "drawing/drawing_commands.h"

namespace tesmara {

// Built without Qt, the companion draws nothing.
RenderCommand RenderToFiles() {
  return {};
}

PlotCommand PlotToFile() {
  return {};
}

}  // namespace tesmara
