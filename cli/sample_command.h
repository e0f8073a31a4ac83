#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/options.h"
#include "experiment/design_api.h"
#include "experiment/experiment_file.h"

namespace tesmara::cli {

struct SampleCommandOptions {
  SampleRequest Request;  // --method, --param (NAME=LOW:HIGH or NAME=v1,v2,...), -n, ...
  bool SkipImpossible = false;
  std::string Experiment;
  std::string Output = StandardOutputWord;
};

// The design a study describes, sampled as `sample` samples it: points the model cannot run
// refused, or with `skipImpossible` (lhs and grid only) left out and listed on `err`.
Design SampleStudy(const DesignStudy& study, bool skipImpossible, std::ostream& err);

// The words of a design method: the name, checked against the methods there are.
CLI::Validator DesignMethodWord();

// `sample`: a design's points as a CSV that `batch --design` runs.
void SetupSampleCommand(CLI::App& app, CommandContext& context);

}  // namespace tesmara::cli
