#pragma once

#include "cli/command_line.h"

namespace tesmara::cli {

// The commands that draw. They live in a module of their own, loaded only when one
// of them is asked for, so that the companion's other commands start without the
// toolkit's libraries.
struct DrawingCommands {
  RenderCommand Render;
};

// The module's one exported function, by this name, returns its commands.
inline constexpr const char* DrawingEntryName = "TesmaraDrawingCommands";
using DrawingEntry = const DrawingCommands* (*)();

// A render command that loads the module at its first call; when the module cannot
// be loaded, it says so and fails.
RenderCommand RenderFromModule();

}  // namespace tesmara::cli
