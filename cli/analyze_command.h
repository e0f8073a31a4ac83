/*
 * Carries the settings of the `analyze` subcommand as plain values with their defaults, beside the
 * function that sets it up on a CLI11 app.
 */
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace tesmara::cli {

struct AnalyzeCommandOptions {
  std::string Design;
  std::string Experiment;
  std::string Summary;
  std::string Outputs;
  std::string Column;
  std::string Method;
  std::vector<std::string> Params;
  bool SecondOrder = false;
  std::string Statistic;
  std::string Group;
  // Empty means no period was given, which no number, not even 0, could say.
  std::optional<std::uint64_t> Period;
  std::uint64_t Bootstrap = 1000;
  // A fixed default, where `batch` without a seed draws one from the clock.
  std::uint64_t Seed = 0;
  Format Form = Format::Text;
  std::string Output = StandardOutputWord;
};

// `analyze`: the sensitivity indices of a design's outputs.
void SetupAnalyzeCommand(CLI::App& app, CommandContext& context);

}  // namespace tesmara::cli
