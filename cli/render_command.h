#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/options.h"
#include "drawing/drawing_commands.h"

namespace tesmara::cli {

struct RenderOptions {
  Choices Chosen;
  std::optional<std::uint32_t> Seed;  // from the clock when not given
  std::string Output;
};

// `render`: the chart panels and the window after a run, drawn by the render command given.
void SetupRenderCommand(CLI::App& app, CommandContext& context, const RenderCommand& render);

}  // namespace tesmara::cli
