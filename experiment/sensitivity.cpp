/*
 * Turns the outputs of an experiment's design points into measures of how much each parameter
 * matters, by two methods. SobolAnalysis cuts the outputs into equal groups, SaltelliLayout finds
 * each point in its group, and Indices computes every index over a list of groups: first each
 * group once for the estimate, then random resamples for the interval. MorrisAnalysis walks the
 * points in order, credits each change of output to the one parameter that moved, and averages per
 * parameter. Both feed resampled results to Spread, whose deviation times Z975 is the half-width
 * reported. Position alone ties an output to its point, so the order must be the design's.
 */
#include "experiment/sensitivity.h"

#include <cmath>

#include "experiment/sobol_sequence.h"

namespace tesmara {

namespace {

// 1.96: the normal's 97.5% point, for a 95% interval from the bootstrap's spread.
constexpr double Z975 = 1.959963984540054;

// Mean and spread, one value at a time (Welford).
class Spread {
 public:
  void Add(double x) noexcept {
    ++N;
    // The old mean gives delta and the updated one the second factor; using the same mean twice
    // would make Squares wrong. Adding 2 then 4: delta is 2, Mean becomes 3, Squares 2 * (4 - 3) =
    // 2, so Sd is sqrt(2 / 1).
    const double delta = x - Mean;
    Mean += delta / static_cast<double>(N);
    Squares += delta * (x - Mean);
  }
  double Sd() const noexcept {
    // Fewer than two values have no spread: 0 here is what makes an interval 0 without resamples.
    return N < 2 ? 0.0 : std::sqrt(Squares / static_cast<double>(N - 1));
  }

 private:
  std::uint64_t N = 0;
  double Mean = 0.0;
  double Squares = 0.0;
};

// Where each kind of point lies in a group of Saltelli's scheme.
struct SaltelliLayout {
  std::size_t D = 0;
  std::size_t Rows = 0;
  bool SecondOrder = false;

  // A group is A, then D points AB, then D points BA with the second order, then B last. With D =
  // 3 and Rows = 8, group 1 has A at 8, AB at 9 to 11, BA at 12 to 14 and B at 15. BA may be asked
  // for only when SecondOrder is set.
  std::size_t A(std::size_t group) const { return group * Rows; }
  std::size_t AB(std::size_t group, std::size_t i) const { return group * Rows + 1 + i; }
  std::size_t BA(std::size_t group, std::size_t i) const { return group * Rows + 1 + D + i; }
  std::size_t B(std::size_t group) const { return group * Rows + Rows - 1; }
};

// Every index of the groups chosen: S1 of each parameter, ST of each, S2 of each pair.
std::vector<double> Indices(std::span<const double> y, const SaltelliLayout& at,
                            std::span<const std::size_t> groups) {
  const std::size_t d = at.D;
  const auto n = static_cast<double>(groups.size());
  double sum = 0.0;
  // A group listed twice in a resample counts twice, here and in the sums below.
  for (const std::size_t j : groups) sum += y[at.A(j)] + y[at.B(j)];
  const double mean = sum / (2 * n);
  double squares = 0.0;
  for (const std::size_t j : groups) {
    squares +=
        (y[at.A(j)] - mean) * (y[at.A(j)] - mean) + (y[at.B(j)] - mean) * (y[at.B(j)] - mean);
  }
  const double variance = squares / (2 * n);
  std::vector<double> out(2 * d, 0.0);
  for (std::size_t i = 0; i < d; ++i) {
    double first = 0.0;
    double total = 0.0;
    for (const std::size_t j : groups) {
      const double a = y[at.A(j)];
      const double ab = y[at.AB(j, i)];
      // AB is A with parameter i taken from B, so ab - a is the effect of changing that parameter
      // alone.
      first += y[at.B(j)] * (ab - a);
      total += (a - ab) * (a - ab);
    }
    // A variance of 0 makes these infinite or NaN, so callers must check the last entry before
    // using the others.
    out[i] = first / n / variance;
    out[d + i] = total / (2 * n) / variance;
  }
  if (at.SecondOrder) {
    for (std::size_t i = 0; i < d; ++i) {
      for (std::size_t k = i + 1; k < d; ++k) {
        double joint = 0.0;
        for (const std::size_t j : groups) {
          joint += y[at.BA(j, i)] * y[at.AB(j, k)] - y[at.A(j)] * y[at.B(j)];
        }
        // The pair's joint share less what each gives alone leaves their interaction. Pairs are
        // appended with i < k, so for d = 3 entries 6, 7 and 8 are (0,1), (0,2) and (1,2).
        out.push_back(joint / n / variance - out[i] - out[k]);
      }
    }
  }
  // The variance goes last, where callers find it with back() whatever the number of pairs.
  out.push_back(variance);
  return out;
}

}  // namespace

SobolIndices SobolAnalysis(std::span<const double> outputs, std::size_t parameters,
                           bool secondOrder, std::uint64_t bootstrap, std::uint64_t seed) {
  const SaltelliLayout at{parameters, SaltelliGroupRows(parameters, secondOrder), secondOrder};
  if (parameters == 0 || outputs.empty() || outputs.size() % at.Rows != 0) {
    throw BadSetting(std::to_string(outputs.size()) + " outputs do not fill groups of " +
                     std::to_string(at.Rows) + " points (a sobol design of " +
                     std::to_string(parameters) + " parameters" +
                     (secondOrder ? ", with --second-order)" : ", without --second-order)"));
  }
  const std::size_t n = outputs.size() / at.Rows;
  std::vector<std::size_t> all(n);
  for (std::size_t j = 0; j < n; ++j) all[j] = j;
  const std::vector<double> estimate = Indices(outputs, at, all);
  // Written as a negated comparison so that a NaN variance is refused too.
  if (!(estimate.back() > 0.0) || !std::isfinite(estimate.back())) {
    throw BadSetting("the outputs of A and B do not vary: no variance to share out");
  }
  std::vector<Spread> spreads(estimate.size());
  DesignRandom random(seed);
  std::vector<std::size_t> drawn(n);
  for (std::uint64_t b = 0; b < bootstrap; ++b) {
    // Whole groups are drawn with replacement, since the estimators pair the A, AB, BA and B
    // points of one group.
    for (std::size_t& j : drawn) j = random.Below(n);
    const std::vector<double> again = Indices(outputs, at, drawn);
    // A resample whose A and B happen to be all alike says nothing of the spread.
    if (!(again.back() > 0.0)) continue;
    for (std::size_t k = 0; k < again.size(); ++k) spreads[k].Add(again[k]);
  }
  const auto take = [&](std::size_t k) {
    return IndexEstimate{estimate[k], Z975 * spreads[k].Sd()};
  };
  SobolIndices indices;
  indices.Variance = estimate.back();
  for (std::size_t i = 0; i < parameters; ++i) {
    indices.First.push_back(take(i));
    indices.Total.push_back(take(parameters + i));
  }
  if (secondOrder) {
    // The matrix is filled on both sides of the diagonal; the diagonal itself keeps zeros.
    indices.SecondOrder.assign(parameters, std::vector<IndexEstimate>(parameters));
    std::size_t k = 2 * parameters;
    for (std::size_t i = 0; i < parameters; ++i) {
      for (std::size_t j = i + 1; j < parameters; ++j) {
        // k must advance in the very order in which Indices appended the pairs.
        indices.SecondOrder[i][j] = indices.SecondOrder[j][i] = take(k++);
      }
    }
  }
  return indices;
}

MorrisMeasures MorrisAnalysis(const ParameterSpace& space, const Design& design,
                              std::span<const double> outputs, std::uint64_t bootstrap,
                              std::uint64_t seed) {
  const std::size_t d = space.Size();
  const std::size_t steps = d + 1;
  if (design.Parameters.size() != d || outputs.size() != design.Points.size() ||
      design.Points.empty() || design.Points.size() % steps != 0) {
    throw BadSetting(std::to_string(design.Points.size()) + " points and " +
                     std::to_string(outputs.size()) + " outputs do not fill trajectories of " +
                     std::to_string(steps) + " points (a morris design of " + std::to_string(d) +
                     " parameters)");
  }
  std::vector<std::vector<double>> effects(d);
  for (std::size_t p = 1; p < design.Points.size(); ++p) {
    // With 3 parameters a trajectory has 4 points, so point 4 starts the second one and is not
    // compared with point 3.
    if (p % steps == 0) continue;  // a new trajectory starts
    // d is no valid parameter, so it stands for "none moved yet".
    std::size_t moved = d;
    for (std::size_t i = 0; i < d; ++i) {
      if (design.Points[p][i].Text == design.Points[p - 1][i].Text) continue;
      if (moved != d) {
        throw BadSetting("point " + std::to_string(p) + " differs from point " +
                         std::to_string(p - 1) +
                         " in more than one parameter: not a trajectory of one-at-a-time steps");
      }
      moved = i;
    }
    if (moved == d) continue;  // a step between two levels of one value moves nothing
    const ParameterRange& range = space.Ranges()[moved];
    const auto from = UnitOf(range, design.Points[p - 1][moved]);
    const auto to = UnitOf(range, design.Points[p][moved]);
    if (!from || !to) {
      throw BadSetting("point " + std::to_string(p) + ": " + std::string(range.Info().Name) +
                       " lies outside the design's range");
    }
    // The step keeps its sign: an output falling from 5 to 3 while the parameter goes from 0.75 to
    // 0.25 gives -2 / -0.5 = 4.
    effects[moved].push_back((outputs[p] - outputs[p - 1]) / (*to - *from));
  }
  MorrisMeasures measures;
  // One generator serves the parameters in turn, so a parameter's draws depend on how many effects
  // those before it had.
  DesignRandom random(seed);
  for (std::size_t i = 0; i < d; ++i) {
    const std::vector<double>& e = effects[i];
    const auto n = static_cast<double>(e.size());
    double sum = 0.0;
    double absolute = 0.0;
    for (const double x : e) {
      sum += x;
      absolute += std::fabs(x);
    }
    const double mu = e.empty() ? 0.0 : sum / n;
    double squares = 0.0;
    for (const double x : e) squares += (x - mu) * (x - mu);
    Spread means;
    // Without effects the resampled mean would be 0 / 0, and the NaN would end up in the interval.
    for (std::uint64_t b = 0; b < bootstrap && !e.empty(); ++b) {
      double resampled = 0.0;
      for (std::size_t k = 0; k < e.size(); ++k) resampled += std::fabs(e[random.Below(e.size())]);
      means.Add(resampled / n);
    }
    measures.Mu.push_back(mu);
    // Effects that cancel show the difference: 2 and -2 give mu 0 but mu* 2.
    measures.MuStar.push_back({e.empty() ? 0.0 : absolute / n, Z975 * means.Sd()});
    measures.Sigma.push_back(e.size() < 2 ? 0.0 : std::sqrt(squares / (n - 1)));
    measures.Effects.push_back(e.size());
  }
  return measures;
}

}  // namespace tesmara
