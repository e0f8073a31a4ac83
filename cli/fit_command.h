#pragma once

#include <CLI/CLI.hpp>

#include "cli/options.h"

namespace tesmara::cli {

// `fit`: which values of some parameters reproduce observed targets (approximate Bayesian
// computation over the batch engine).
void SetupFitCommand(CLI::App& app, CommandContext& context);

}  // namespace tesmara::cli
