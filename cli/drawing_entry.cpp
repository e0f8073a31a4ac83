// The drawing module's entry point: the only symbol it exports.
#include "cli/drawing_module.h"
#include "cli/render.h"

extern "C" __attribute__((visibility("default"))) const tesmara::cli::DrawingCommands*
TesmaraDrawingCommands() {
  static const tesmara::cli::DrawingCommands commands{tesmara::cli::RenderToFiles()};
  return &commands;
}
