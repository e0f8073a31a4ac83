#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/parameter_space.h"

namespace tesmara {

// A calibration study as an experiment file holds it: the file of observed targets under
// [observed] and the fit's method, size and priors under [fit]:
//
//   [observed]
//   file = "targets.csv"      # beside the experiment file unless a path from /
//   [fit]
//   method = "smc"            # or "rejection"
//   particles = 200
//   budget = 400000           # simulated runs at most
//   min_acceptance = 0.02
//   tolerance = 0.1           # the final tolerance
//   generations = 10
//   [fit.priors]
//   forget = "0:0.6"
//   meet_other = "0.2:0.8"
struct FitStudy {
  std::optional<std::string> Observed;  // the targets' file, relative to where we run
  std::optional<std::string> Method;
  std::optional<std::uint64_t> Particles;
  std::optional<std::uint64_t> Budget;
  std::optional<double> MinAcceptance;
  std::optional<double> Tolerance;
  std::optional<std::uint64_t> Generations;
  ParameterSpace Priors;
};

}  // namespace tesmara
