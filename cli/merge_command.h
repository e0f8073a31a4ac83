#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

namespace tesmara::cli {

struct MergeOptions {
  std::vector<std::string> Parts;
  Format Form = Format::Text;
  std::string Output = StandardOutputWord;
  StatisticList Statistics;  // none: all the parts hold
  bool EffectSizes = false;
  std::uint64_t MaxMemoryMib = DefaultMaxMemoryMib;
};

// `merge`: the summary of a batch from the partial results of all its shards.
void SetupMergeCommand(CLI::App& app, CommandContext& context);

}  // namespace tesmara::cli
