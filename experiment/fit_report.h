#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "experiment/fit.h"

namespace tesmara {

// The outputs of a fit, each a text the caller saves: the last population, a summary per
// parameter, a record per generation and the JSON record of the whole fit.

// How the distance is made, in words: what every output states.
std::string FitDistanceWords();

// One row per particle of the last population: particle, weight, distance, the fitted
// parameters, then the means of its runs, one column per target ("Pd_outgroup_5").
std::string PosteriorCsv(const FitSettings& settings, const FitResult& result);

// One row per fitted parameter: its prior, the weighted mean, the median and the 50 % and
// 90 % credible intervals (central: quantiles 0.25 to 0.75 and 0.05 to 0.95).
std::string PosteriorSummaryCsv(const FitSettings& settings, const FitResult& result);

// One row per generation: its tolerance, candidates, acceptance rate, effective sample size,
// the runs it simulated and those of the fit so far.
std::string GenerationsCsv(const FitSettings& settings, const FitResult& result);

// The record of the fit: version, seed, method and settings, the command line, the observed
// targets with their scales, the priors, the fixed parameters, every generation's record,
// why it ended and the posterior summary.
std::string FitRecordJson(const FitSettings& settings, const FitResult& result,
                          const std::string& commandLine);

// The summary for a terminal: a line per parameter, the distance, why it ended.
std::string FitText(const FitSettings& settings, const FitResult& result);

// What a kept generation must match to be taken up again: every setting that moves a
// number, and the program's version (not the threads).
std::string FitFingerprint(const FitSettings& settings);

// Generation `number` of the state as a file of a checkpoint folder, its numbers exact.
std::string KeptGeneration(const FitSettings& settings, const FitState& state, int number);

// A kept generation read back into `state` (generation `number`, after those before it);
// or why not, in one line without the file's name.
std::optional<std::string> TakeUpGeneration(std::string_view text, const FitSettings& settings,
                                            int number, FitState& state);

}  // namespace tesmara
