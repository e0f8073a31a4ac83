#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "experiment/design_sample.h"
#include "experiment/parameter_space.h"

namespace tesmara {

// An index and the half-width of its 95% bootstrap interval: 1.96 times the spread of the
// index over resamples of the design's groups or trajectories; none without resamples.
struct IndexEstimate {
  double Value = 0.0;
  double Conf = 0.0;
};

// Sobol's indices of each parameter, in the design's order: the first-order S1 (Saltelli
// 2010), the total ST (Jansen), and with the second order S2 of each pair i < j (Saltelli
// 2002), SecondOrder[i][j].
struct SobolIndices {
  std::vector<IndexEstimate> First;
  std::vector<IndexEstimate> Total;
  std::vector<std::vector<IndexEstimate>> SecondOrder;
  double Variance = 0.0;  // of the outputs of A and B together
};

// The indices from the outputs of a Saltelli design, one per point in its order; the
// groups resampled `bootstrap` times with draws from `seed`. Throws BadSetting when the
// outputs do not fill whole groups or do not vary.
SobolIndices SobolAnalysis(std::span<const double> outputs, std::size_t parameters,
                           bool secondOrder, std::uint64_t bootstrap, std::uint64_t seed);

// Morris's measures of each parameter over its elementary effects (the change of the output
// over the step's length in the unit interval): the mean mu, the mean of the absolute
// effects mu*, their standard deviation sigma, and mu*'s interval from resampled effects.
struct MorrisMeasures {
  std::vector<double> Mu;
  std::vector<IndexEstimate> MuStar;
  std::vector<double> Sigma;
  std::vector<std::size_t> Effects;  // how many steps moved the parameter
};

// The measures from the outputs of a design of trajectories, each a point and one more per
// parameter moved one at a time. Throws BadSetting naming the point at fault when two points
// of a trajectory differ in more than one parameter, or a value lies outside the space.
MorrisMeasures MorrisAnalysis(const ParameterSpace& space, const Design& design,
                              std::span<const double> outputs, std::uint64_t bootstrap,
                              std::uint64_t seed);

}  // namespace tesmara
