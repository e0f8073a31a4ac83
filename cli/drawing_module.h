#pragma once

#include "cli/command_line.h"

namespace tesmara::cli {

// Commands that load the module at their first call; when the module cannot be
// loaded, they say so and fail.
RenderCommand RenderFromModule();
PlotCommand PlotFromModule();

}  // namespace tesmara::cli
