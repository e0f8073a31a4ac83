/*
 * Turns what a user gave for a fit into checked values, throwing BadSetting for what it refuses.
 * The functions share no state; the priors link them. FitFixedCondition uses them to tell which
 * parameters may not be given a value, and CheckFitWork, run on the filled settings, uses them to
 * bound the cost of a run.
 */
#include "experiment/fit_request.h"

#include <algorithm>

#include "model/number_text.h"

namespace tesmara {

FitMethod FitMethodNamed(const std::string& word, const std::string& where) {
  if (word == "smc") return FitMethod::Smc;
  if (word == "rejection") return FitMethod::Rejection;
  throw BadSetting{where + ": '" + Echoed(word) + "' is not a method (accepted: smc, rejection)"};
}

double CheckedAcceptance(double rate) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(rate >= 0.0 && rate <= 1.0)) {
    throw BadSetting{"--min-acceptance " + RealText(rate) + " (accepted: 0 to 1)"};
  }
  return rate;
}

Condition FitFixedCondition(const std::vector<FitPrior>& priors, const ParameterTexts& words,
                            const FileLists& fileLists) {
  std::array<bool, ParameterCount> fitted{};
  for (const FitPrior& prior : priors) {
    const auto i = static_cast<std::size_t>(prior.Id);
    if (words[i]) {
      throw BadSetting{"--" + std::string(ParameterTable[i].Name) + " and --param " +
                       std::string(ParameterTable[i].Name) +
                       " both given (a fitted parameter has a prior, not a value)"};
    }
    fitted[i] = true;
  }
  ParameterLists lists = DefaultLists();
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    const std::string name(ParameterTable[i].Name);
    if (words[i]) {
      lists[i] = ParseValues(ParameterTable[i].Id, *words[i], "--" + name);
    } else if (fileLists[i] && !fitted[i]) {
      lists[i] = *fileLists[i];
    }
    // A fitted parameter reaches this check with its default list, since its words were refused
    // and its file values passed over. An empty list is refused like a longer one.
    if (lists[i].size() != 1) {
      std::string problem = name + " takes one value in a fit (fit it with --param ";
      problem += name;
      problem += "=LOW:HIGH or v1,v2)";
      throw BadSetting{problem};
    }
  }
  return ExpandConditions(lists).front();
}

void CheckFitWork(const FitSettings& settings, std::uint64_t maxWork) {
  double persons = settings.Fixed.Model.Persons;
  double periods = settings.Fixed.Model.Periods;
  for (const FitPrior& prior : settings.Priors) {
    // The prior's largest value replaces the fixed one: priors reaching 200 persons and 40 periods
    // count 8000 person-periods a run, whatever the fixed condition holds.
    const double most = prior.Discrete()
                            ? *std::max_element(prior.Choices.begin(), prior.Choices.end())
                            : prior.High;
    if (prior.Id == ParameterId::Persons) persons = most;
    if (prior.Id == ParameterId::Periods) periods = most;
  }
  // Multiplied as doubles, since a product of 64-bit integers could wrap round and slip under the
  // limit.
  const double work = static_cast<double>(settings.Budget) * persons * periods;
  if (work > static_cast<double>(maxWork)) {
    throw BadSetting{"the fit may simulate " + std::to_string(settings.Budget) + " runs, " +
                     RealText(work) + " person-periods, more than --max-work " +
                     std::to_string(maxWork) + " (a smaller --budget, or raise --max-work)"};
  }
}

}  // namespace tesmara
