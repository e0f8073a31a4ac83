#pragma once

#include "cli/command_line.h"

namespace tesmara::cli {

// The commands that draw. They live in a module of their own, loaded only when one
// of them is asked for, so that the companion's other commands start without the
// toolkit's libraries.
struct DrawingCommands {
  RenderCommand Render;
  PlotCommand Plot;
};

// The module's one exported function, by this name, returns its commands.
inline constexpr const char* DrawingEntryName = "TesmaraDrawingCommands";
using DrawingEntry = const DrawingCommands* (*)();

// Commands that load the module at their first call; when the module cannot be
// loaded, they say so and fail.
RenderCommand RenderFromModule();
PlotCommand PlotFromModule();

}  // namespace tesmara::cli
