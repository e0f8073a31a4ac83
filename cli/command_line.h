#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "drawing/drawing_commands.h"
#include "model/choices.h"
#include "output/exit_status.h"

namespace tesmara::cli {

// The whole program: parses `args` (without the program's name) and carries out
// the command. Output goes to `out`, messages to `err`. Without a render command
// the program offers no `render`, without a plot command no `plot` and no `--plot`.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const RenderCommand& render = {}, const PlotCommand& plot = {});

}  // namespace tesmara::cli
