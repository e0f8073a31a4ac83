#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>

#include "cli/options.h"

namespace tesmara::cli {

struct RunOptions {
  ParameterWords Parameters;
  std::optional<std::uint32_t> Seed;  // from the clock when not given
  Format Form = Format::Text;
  bool Trace = false;
  StatisticList Statistics = DefaultStatistics;
};

// `run`: one run, exactly as the window performs it.
void SetupRunCommand(CLI::App& app, CommandContext& context);

}  // namespace tesmara::cli
