// The drawing module's entry point: the only symbol it exports.
#include "drawing/drawing_commands.h"
#include "drawing/plot_command.h"
#include "drawing/render.h"

extern "C" __attribute__((visibility("default"))) const tesmara::DrawingCommands*
TesmaraDrawingCommands() {
  static const tesmara::DrawingCommands commands{tesmara::RenderToFiles(), tesmara::PlotToFile()};
  return &commands;
}
