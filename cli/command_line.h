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

// What `plot` was asked for, or `batch --plot`: the figure of a summary, as PNG or
// SVG by the output's extension; carried out by a part that needs Qt.
struct PlotRequest {
  std::string Command = "plot";   // the command its messages name
  std::filesystem::path Summary;  // a summary file, read when Text is empty
  std::string Text;               // the summary a batch has just made
  std::filesystem::path Output;   // .png or .svg
  std::string By;                 // a parameter: one line per value
  bool Difference = false;        // also the ingroup minus the outgroup
};
using PlotCommand =
    std::function<int(const PlotRequest& request, std::ostream& out, std::ostream& err)>;

// The whole program: parses `args` (without the program's name) and carries out
// the command. Output goes to `out`, messages to `err`. Without a render command
// the program offers no `render`, without a plot command no `plot` and no `--plot`.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const RenderCommand& render = {}, const PlotCommand& plot = {});

}  // namespace tesmara::cli
