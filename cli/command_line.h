#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "model/choices.h"

namespace tesmara::cli {

// What `render` was asked for; carried out by a part that needs Qt.
struct RenderRequest {
  Choices Chosen;
  std::uint32_t Seed = 0;
  std::filesystem::path Output;
};
using RenderCommand =
    std::function<int(const RenderRequest& request, std::ostream& out, std::ostream& err)>;

// The whole program: parses `args` (without the program's name) and carries out
// the command. Output goes to `out`, messages to `err`. Without a render command
// the program offers only `run` and `batch`.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const RenderCommand& render = {});

}  // namespace tesmara::cli
