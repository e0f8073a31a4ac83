#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/batch_api.h"
#include "experiment/fit.h"

namespace tesmara {

// A fit's options as every face (the command line, the Python package) gives them, turned
// into the engine's settings and checked, each bad one a BadSetting in the command line's
// words.

// Generations of a fit rarely go past ten; fifty populations' worth of runs leaves room for
// a low acceptance rate in each.
inline constexpr std::uint64_t DefaultBudgetPopulations = 50;

// smc or rejection; `where` names the word in a refusal ("--method").
FitMethod FitMethodNamed(const std::string& word, const std::string& where);

// --min-acceptance, a rate from 0 to 1.
double CheckedAcceptance(double rate);

// A parameter's values from an experiment file, by the parameter's place in the table.
using FileLists = std::array<std::optional<std::vector<ParameterValue>>, ParameterCount>;

// The parameters a fit holds fixed: each the words given for it (--forget 0.2), else the
// experiment file's values, else its default; one value each. A fitted parameter takes its
// prior alone: words for it are refused, the file's values of it left aside.
Condition FitFixedCondition(const std::vector<FitPrior>& priors, const ParameterTexts& words,
                            const FileLists& fileLists = {});

// Refuses a fit whose budget may simulate more than `maxWork` person-periods: runs x persons
// x periods at the most of each, bounded before the fit starts.
void CheckFitWork(const FitSettings& settings, std::uint64_t maxWork);

}  // namespace tesmara
