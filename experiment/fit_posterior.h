#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace tesmara {

// A fit's output folder read back for its figure: the last population from posterior.csv,
// the priors and the observed targets from fit.json.
struct FitPosterior {
  struct Axis {
    std::string Name;
    double Low = 0.0;  // the prior's range: an interval's ends, or the least and most choice
    double High = 0.0;
    std::vector<double> Choices;  // a discrete prior's choices
  };
  struct Target {
    std::string Column;  // "Pd_outgroup_5"
    double Observed = 0.0;
  };
  std::vector<Axis> Parameters;
  std::vector<Target> Targets;
  std::vector<double> Weights;                 // by particle
  std::vector<std::vector<double>> Values;     // by particle, by parameter
  std::vector<std::vector<double>> Simulated;  // by particle, by target; NaN without data
  std::string Caption;                         // version, method, seed, particles
};

// Reads `folder`/fit.json and `folder`/posterior.csv; or why not, in one line naming the file.
std::variant<FitPosterior, std::string> ReadFitPosterior(const std::filesystem::path& folder);

// Whether `path` is a fit's output folder (it holds fit.json), which `plot` draws as a fit.
bool IsFitFolder(const std::filesystem::path& path);

}  // namespace tesmara
