#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "experiment/design_sample.h"
#include "experiment/fit_study.h"
#include "experiment/sweep.h"

namespace tesmara {

// An experiment as a TOML file: `runs`, `seed` and a table [parameters] whose keys
// are the parameters' names, each a value, a list or a range string:
//
//   runs = 1000
//   seed = 7
//   [parameters]
//   dist = "all"
//   rate = [5, 10, 20, 40]
//   forget = "0.1:0.3:0.1"
struct ExperimentFile {
  std::optional<std::uint64_t> Runs;
  std::optional<std::uint64_t> Seed;
  std::array<std::optional<std::vector<ParameterValue>>, ParameterCount> Lists;
  ParameterOrigins Origins;           // "FILE:LINE" of each parameter the file gives
  std::optional<DesignStudy> Design;  // [design], see design_table.h
  FitStudy Fit;                       // [observed] and [fit], read by fit_file.cpp
};

// Reads and checks the file; bad input throws BadSetting naming the file, the line
// and the key.
ExperimentFile ReadExperimentFile(const std::filesystem::path& path);

}  // namespace tesmara
