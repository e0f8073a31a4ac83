#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>

#include "cli/options.h"

namespace tesmara::cli {

struct SeedsOptions {
  std::optional<std::uint64_t> Seed;
  std::optional<std::uint64_t> Runs;
};

// `seeds`: the seed of each run of a batch, so that `run --seed` replays any of them.
void SetupSeedsCommand(CLI::App& app, CommandContext& context);

}  // namespace tesmara::cli
