#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "cli/options.h"
#include "cli/plot_command.h"
#include "cli/progress_bar.h"
#include "drawing/drawing_commands.h"

namespace tesmara::cli {

// About a day on one core: one core simulates one to four million person-periods a second.
inline constexpr std::uint64_t DefaultMaxWork = 100'000'000'000;

struct BatchCommandOptions {
  std::optional<std::uint64_t> Runs;
  ParameterWords Parameters;
  std::string Experiment;
  std::string Design;  // a design's points as the conditions, or empty for the crossing
  std::string PerRun;
  bool PerRunShares = false;
  std::string PerRunPeriods;  // a list of periods, as --periods takes them; empty: all
  bool SkipImpossible = false;
  bool EffectSizes = false;
  StatisticList Statistics = DefaultStatistics;
  std::optional<std::uint64_t> Seed;
  std::optional<unsigned> Threads;  // one per core when not given
  std::uint64_t MaxWork = DefaultMaxWork;
  std::uint64_t MaxMemoryMib = DefaultMaxMemoryMib;
  Format Form = Format::Text;
  bool FormGiven = false;
  std::string Output = StandardOutputWord;
  std::string Shard;       // K/N, or empty for the whole batch
  std::string Checkpoint;  // the folder finished units are kept in, or empty
  std::string Plot;
  PlotOptions Figure;
  std::string WriteExperiment;  // write the batch's experiment file here instead of running it
  ProgressMode Progress = ProgressMode::Auto;
  std::set<std::string> Given;  // the options typed, by their names without dashes
};

// `batch`: many runs per condition, summarised. Without a plot command, no --plot.
void SetupBatchCommand(CLI::App& app, CommandContext& context, const PlotCommand& plot);

}  // namespace tesmara::cli
