#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "experiment/design_sample.h"
#include "experiment/figure_layout.h"
#include "experiment/fit_study.h"
#include "experiment/statistics.h"
#include "experiment/sweep.h"

namespace tesmara {

// A study's figure as a TOML table [plot]: the figure's file (`output`) and any of the
// figure's options, named as on the command line without the dashes.
struct ExperimentPlot {
  std::optional<std::string> Output;
  PlotOptions Options;
  std::set<std::string> Given;  // the options the table sets, by name ("by", "width", ...)
};

// An experiment as a TOML file: the whole study, each key what the batch option of its
// name sets (the command line's option replaces the file's key):
//
//   runs = 1000
//   seed = 7
//   stats = ["M", "Pd", "SD"]
//   output = "summary.json"
//   format = "json"
//   per_run = "runs.csv.gz"
//   per_run_shares = false
//   per_run_periods = [1, 5]
//   checkpoint = "done"
//   [parameters]
//   dist = "all"
//   rate = [5, 10, 20, 40]
//   forget = "0.1:0.3:0.1"
//   [plot]
//   output = "figure.pdf"
//   x = "rate"
//   by = "forget"
//   width = 84
//
// Names of files are taken as the command line takes them: from the working directory.
struct ExperimentFile {
  std::optional<std::uint64_t> Runs;
  std::optional<std::uint64_t> Seed;
  std::array<std::optional<std::vector<ParameterValue>>, ParameterCount> Lists;
  ParameterOrigins Origins;           // "FILE:LINE" of each parameter the file gives
  std::optional<DesignStudy> Design;  // [design], see design_table.h
  FitStudy Fit;                       // [observed] and [fit], read by fit_file.cpp
  std::optional<StatisticList> Statistics;
  std::optional<std::string> Output;  // the summary's file, or "-"
  std::optional<std::string> Format;  // "text", "json" or "csv"
  std::optional<std::string> PerRun;
  std::optional<bool> PerRunShares;
  std::optional<std::string> PerRunPeriods;  // a list as --per-run-periods takes it
  std::optional<std::string> Checkpoint;
  ExperimentPlot Plot;
};

// Reads and checks the file; bad input throws BadSetting naming the file, the line
// and the key.
ExperimentFile ReadExperimentFile(const std::filesystem::path& path);

// The file's text, which ReadExperimentFile reads back as `file`: what `batch
// --write-experiment` writes. Every list is written out as its values.
std::string ExperimentFileText(const ExperimentFile& file);

// Copies the options [plot] gives into `figure`, but those named in `given` (the
// command line's, by name without dashes).
void TakePlotOptions(const ExperimentPlot& plot, const std::set<std::string>& given,
                     PlotOptions& figure);

}  // namespace tesmara
