/*
 * Turns a parameter space and the sampler's options into a list of points by one of four methods,
 * then checks and prints such a list. SampleDesign is the way in: it records the parameters' ids
 * in the space's order, bounds the number of points, and moves the half-filled Design into the
 * method's function, which appends the points. Lhs and Sobol work with coordinates in the unit
 * cube and turn them into values through Mapped; Morris and Grid work with level numbers and use
 * GridValue. Column i of a point belongs to Parameters[i] throughout, which ImpossiblePoints and
 * DesignCsv rely on.
 */
#include "experiment/design_sample.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "experiment/sobol_sequence.h"

namespace tesmara {

namespace {

[[noreturn]] void Refuse(const std::string& problem) {
  throw BadSetting(problem);
}

// Exactly MaxDesignPoints passes; one more throws.
void CheckPoints(std::uint64_t points) {
  if (points > MaxDesignPoints) {
    Refuse("the design has " + std::to_string(points) + " points (accepted: at most " +
           std::to_string(MaxDesignPoints) + ")");
  }
}

// Takes one coordinate per range, in the order of Ranges(), so `unit` must hold at least
// space.Size() numbers.
std::vector<ParameterValue> Mapped(const ParameterSpace& space, const std::vector<double>& unit) {
  std::vector<ParameterValue> point;
  for (std::size_t i = 0; i < space.Size(); ++i)
    point.push_back(ValueAt(space.Ranges()[i], unit[i]));
  return point;
}

// Each coordinate's N strata, one point in each, in an order drawn afresh per coordinate;
// a point lies anywhere within its stratum.
Design LatinHypercube(const ParameterSpace& space, const SampleOptions& options, Design design) {
  // One generator serves the shuffles and the offsets alike, so the order of the draws is part of
  // what a seed means: swapping the loops below would change the design an old seed gives.
  DesignRandom random(options.Seed);
  const std::size_t n = options.N;
  const std::size_t d = space.Size();
  std::vector<std::vector<double>> unit(n, std::vector<double>(d));
  std::vector<std::size_t> order(n);
  for (std::size_t j = 0; j < d; ++j) {
    std::iota(order.begin(), order.end(), 0);
    // A shuffle from the back: place i - 1 takes one of the first i entries, itself included, and
    // is then left alone. It stops at i = 2, since a single entry has nowhere to go.
    for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);
    for (std::size_t i = 0; i < n; ++i) {
      // Stratum k runs from k/n to (k+1)/n. With n = 4, order[i] = 2 and a draw of 0.5 the
      // coordinate is 2.5 / 4 = 0.625, inside the third stratum.
      unit[i][j] = (static_cast<double>(order[i]) + random.NextReal()) / static_cast<double>(n);
    }
  }
  for (const auto& u : unit) design.Points.push_back(Mapped(space, u));
  return design;
}

// Per group j: A_j, then A_j with coordinate i of B_j for each i, then (second order) B_j
// with coordinate i of A_j, then B_j. A is the sequence's first d coordinates, B the next d.
Design Saltelli(const ParameterSpace& space, const SampleOptions& options, Design design) {
  const std::size_t d = space.Size();
  // A and B are the two halves of one point of the sequence, so d parameters need 2d dimensions;
  // the check comes before the sequence is built with that number.
  if (2 * d > static_cast<std::size_t>(SobolSequence::MaxDimensions())) {
    Refuse("sobol takes at most " + std::to_string(SobolSequence::MaxDimensions() / 2) +
           " parameters");
  }
  const SobolSequence sequence(static_cast<int>(2 * d));
  for (std::uint64_t j = 0; j < options.N; ++j) {
    const std::vector<double> point =
        options.Scrambled ? sequence.ScrambledPoint(j, options.Seed) : sequence.Point(j);
    // With d = 3 the point has six coordinates: the first three become A_j, the last three B_j.
    const std::vector<double> a(point.begin(), point.begin() + static_cast<std::ptrdiff_t>(d));
    const std::vector<double> b(point.begin() + static_cast<std::ptrdiff_t>(d), point.end());
    design.Points.push_back(Mapped(space, a));
    for (std::size_t i = 0; i < d; ++i) {
      std::vector<double> ab = a;
      // A fresh copy of A each time, so that one coordinate alone differs from A: for d = 3 and i
      // = 1 the row is a0, b1, a2.
      ab[i] = b[i];
      design.Points.push_back(Mapped(space, ab));
    }
    if (options.SecondOrder) {
      for (std::size_t i = 0; i < d; ++i) {
        std::vector<double> ba = b;
        ba[i] = a[i];
        design.Points.push_back(Mapped(space, ba));
      }
    }
    // B closes the group. The number of rows pushed per group has to agree with SaltelliGroupRows,
    // which SampleDesign uses to bound the design beforehand.
    design.Points.push_back(Mapped(space, b));
  }
  return design;
}

// A trajectory on the grid of p levels: a start drawn at random, then each parameter in an
// order drawn at random moved by p/2 levels, up from the lower half, down from the upper.
using Trajectory = std::vector<std::vector<std::size_t>>;  // d + 1 points of levels

Trajectory DrawTrajectory(std::size_t d, std::size_t levels, DesignRandom& random) {
  std::vector<std::size_t> at(d);
  // The starting levels are drawn before the order of the moves; both come from the caller's
  // generator, so successive trajectories continue one stream of draws.
  for (std::size_t& k : at) k = random.Below(levels);
  std::vector<std::size_t> order(d);
  std::iota(order.begin(), order.end(), 0);
  for (std::size_t i = d; i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);
  Trajectory trajectory{at};
  const std::size_t jump = levels / 2;
  for (const std::size_t i : order) {
    // With an even number of levels the move stays on the grid: for 4 levels the jump is 2, so
    // level 1 goes up to 3 and level 2 goes down to 0. Each parameter moves once, which gives d +
    // 1 points, neighbours differing in one parameter.
    at[i] = at[i] < jump ? at[i] + jump : at[i] - jump;
    trajectory.push_back(at);
  }
  return trajectory;
}

// Campolongo's distance of two trajectories: the sum of the distances of every point of one
// to every point of the other.
double Distance(const Trajectory& a, const Trajectory& b, std::size_t levels) {
  // Scales a gap of levels to the unit interval, so that the lowest and highest level are 1 apart.
  // It needs two levels or more, which Morris has checked; with 4 levels a gap of 2 counts as 2/3.
  const double scale = 1.0 / static_cast<double>(levels - 1);
  double sum = 0.0;
  for (const auto& x : a) {
    for (const auto& y : b) {
      double squares = 0.0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        const double gap = (static_cast<double>(x[i]) - static_cast<double>(y[i])) * scale;
        squares += gap * gap;
      }
      sum += std::sqrt(squares);
    }
  }
  return sum;
}

// Of the candidates, the r that lie far apart: the farthest pair, then each time the one
// farthest from those chosen (a greedy stand-in for the best of every combination).
std::vector<std::size_t> SpreadOut(const std::vector<Trajectory>& candidates, std::size_t r,
                                   std::size_t levels) {
  const std::size_t m = candidates.size();
  // A full square table, filled on both sides of the diagonal, so that later lookups need not
  // order the pair. Morris allows at most 1000 candidates, hence at most a million entries.
  std::vector<double> distance(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = i + 1; j < m; ++j) {
      distance[i * m + j] = distance[j * m + i] = Distance(candidates[i], candidates[j], levels);
    }
  }
  std::vector<std::size_t> chosen;
  std::vector<bool> taken(m, false);
  // The search starts from the pair 0 and 1, so there must be at least two candidates; Morris
  // refuses N below 2 when it chooses. The strict comparison below keeps the earlier pair on a
  // tie, so the same candidates give the same choice.
  std::size_t bestI = 0;
  std::size_t bestJ = 1;
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = i + 1; j < m; ++j) {
      if (distance[i * m + j] > distance[bestI * m + bestJ]) {
        bestI = i;
        bestJ = j;
      }
    }
  }
  for (const std::size_t c : {bestI, bestJ}) {
    chosen.push_back(c);
    taken[c] = true;
  }
  while (chosen.size() < r) {
    std::size_t best = m;
    // Sums of distances are never negative, so starting from -1 lets the first free candidate win
    // even when its sum is 0. A free one is left in each round because r is at most m; otherwise
    // `best` would stay at m, past the end of `taken`.
    double farthest = -1.0;
    for (std::size_t c = 0; c < m; ++c) {
      if (taken[c]) continue;
      double sum = 0.0;
      for (const std::size_t s : chosen) sum += distance[c * m + s];
      if (sum > farthest) {
        farthest = sum;
        best = c;
      }
    }
    chosen.push_back(best);
    taken[best] = true;
  }
  return chosen;
}

Design Morris(const ParameterSpace& space, const SampleOptions& options, Design design) {
  const std::size_t d = space.Size();
  const std::size_t p = options.Levels;
  // The number of levels must be even for the jump of p/2 to keep within the grid from both
  // halves, and at least 2 for the scale in Distance.
  if (p < 2 || p % 2 != 0 || p > 1000) {
    Refuse("--levels " + std::to_string(p) +
           ": morris takes an even number of levels from 2 to 1000");
  }
  const std::size_t r = options.N;
  // Candidates = 0 means no choosing: exactly N trajectories are drawn and used in the order
  // drawn.
  const std::uint64_t drawn = options.Candidates == 0 ? r : options.Candidates;
  if (options.Candidates != 0 && (options.Candidates < r || options.Candidates > 1000 || r < 2)) {
    Refuse("--candidates " + std::to_string(options.Candidates) +
           ": choosing N spread-out trajectories takes N >= 2 and N to 1000 candidates");
  }
  DesignRandom random(options.Seed);
  std::vector<Trajectory> candidates;
  for (std::uint64_t t = 0; t < drawn; ++t) candidates.push_back(DrawTrajectory(d, p, random));
  std::vector<std::size_t> chosen(r);
  std::iota(chosen.begin(), chosen.end(), 0);
  if (options.Candidates != 0) chosen = SpreadOut(candidates, r, p);
  // After SpreadOut the trajectories come in the order they were picked, not in the order drawn.
  // Either way the d + 1 points of one stay together as consecutive rows.
  for (const std::size_t t : chosen) {
    for (const auto& levels : candidates[t]) {
      std::vector<ParameterValue> point;
      for (std::size_t i = 0; i < d; ++i)
        point.push_back(GridValue(space.Ranges()[i], levels[i], p));
      design.Points.push_back(std::move(point));
    }
  }
  return design;
}

// Every combination of the levels, the last parameter varying fastest: an interval's
// `levels` from LOW to HIGH (of a whole-number interval no more than it has), every choice.
Design Grid(const ParameterSpace& space, const SampleOptions& options, Design design) {
  if (options.Levels < 2 || options.Levels > MaxConditions) {
    Refuse("--levels " + std::to_string(options.Levels) + ": a grid takes 2 to 10,000 levels");
  }
  std::vector<std::vector<ParameterValue>> lists;
  std::uint64_t count = 1;
  for (const ParameterRange& range : space.Ranges()) {
    std::vector<ParameterValue> values;
    const std::size_t levels =
        range.Levels() == 0 ? options.Levels : std::min(range.Levels(), options.Levels);
    if (!range.Interval) {
      values = range.Choices;
    } else {
      for (std::size_t k = 0; k < levels; ++k) values.push_back(GridValue(range, k, levels));
    }
    // Capped at one more than the limit after each factor, so that many parameters cannot overflow
    // the product while a grid too large is still seen as such.
    count = std::min<std::uint64_t>(count * values.size(), MaxDesignPoints + 1);
    lists.push_back(std::move(values));
  }
  // Checked before a point is built; SampleDesign leaves the grid's size to this function, as it
  // depends on the lists.
  CheckPoints(count);
  std::vector<std::size_t> at(lists.size(), 0);
  for (std::uint64_t c = 0; c < count; ++c) {
    std::vector<ParameterValue> point;
    for (std::size_t i = 0; i < lists.size(); ++i) point.push_back(lists[i][at[i]]);
    design.Points.push_back(std::move(point));
    // Counts like an odometer: the last place steps first, and a place that runs out returns to 0
    // and carries to the one before. Lists of 2 and 3 values give 00, 01, 02, 10, 11, 12.
    for (std::size_t i = lists.size(); i-- > 0;) {
      if (++at[i] < lists[i].size()) break;
      at[i] = 0;
    }
  }
  return design;
}

}  // namespace

std::optional<DesignMethod> DesignMethodNamed(std::string_view name) noexcept {
  for (const DesignMethodInfo& info : DesignMethods) {
    if (info.Name == name) return info.Method;
  }
  return std::nullopt;
}

std::string_view DesignMethodName(DesignMethod method) noexcept {
  for (const DesignMethodInfo& info : DesignMethods) {
    if (info.Method == method) return info.Name;
  }
  return {};
}

// The 2 stands for the rows A and B: with 3 parameters a group has 5 rows, or 8 with the second
// order.
std::size_t SaltelliGroupRows(std::size_t parameters, bool secondOrder) noexcept {
  return (secondOrder ? 2 * parameters : parameters) + 2;
}

Design SampleDesign(const ParameterSpace& space, const SampleOptions& options) {
  if (space.Empty()) Refuse("a design varies one parameter or more (accepted: --param NAME=...)");
  Design design;
  for (const ParameterRange& range : space.Ranges()) design.Parameters.push_back(range.Id);
  if (options.Method != DesignMethod::Grid) {
    if (options.N < 1) Refuse("-n must be 1 or more");
    // Rows per unit of N: a Saltelli group, a trajectory of d + 1 points, or a single Latin
    // hypercube point. For Sobol with N = 1024 and 3 parameters without the second order that
    // makes 5120 points.
    const std::uint64_t perN = options.Method == DesignMethod::Sobol
                                   ? SaltelliGroupRows(space.Size(), options.SecondOrder)
                               : options.Method == DesignMethod::Morris ? space.Size() + 1
                                                                        : 1;
    // An N already over the limit is passed on unmultiplied and refused as it is; multiplied
    // first, a huge N could wrap round to a small product and be accepted.
    CheckPoints(options.N > MaxDesignPoints ? options.N : options.N * perN);
  }
  switch (options.Method) {
    case DesignMethod::Lhs:
      return LatinHypercube(space, options, std::move(design));
    case DesignMethod::Sobol:
      return Saltelli(space, options, std::move(design));
    case DesignMethod::Morris:
      return Morris(space, options, std::move(design));
    case DesignMethod::Grid:
      return Grid(space, options, std::move(design));
  }
  return design;
}

std::vector<std::size_t> ImpossiblePoints(const Design& design, int persons) {
  const auto column = [&](ParameterId id) -> std::optional<std::size_t> {
    const auto found = std::find(design.Parameters.begin(), design.Parameters.end(), id);
    if (found == design.Parameters.end()) return std::nullopt;
    return static_cast<std::size_t>(found - design.Parameters.begin());
  };
  const std::optional<std::size_t> rate = column(ParameterId::Rate);
  const std::optional<std::size_t> people = column(ParameterId::Persons);
  std::vector<std::size_t> impossible;
  // Without a rate among the design's parameters the list is empty, whatever the persons.
  if (!rate) return impossible;
  for (std::size_t p = 0; p < design.Points.size(); ++p) {
    const auto& point = design.Points[p];
    const int n = people ? static_cast<int>(point[*people].Number) : persons;
    const int size = OutgroupSize(n, point[*rate].Number);
    // Both groups need somebody: with 10 persons an outgroup of 1 to 9 passes, 0 or 10 does not.
    if (size < 1 || size > n - 1) impossible.push_back(p);
  }
  return impossible;
}

std::string DesignCsv(const Design& design) {
  std::string text;
  for (std::size_t i = 0; i < design.Parameters.size(); ++i) {
    if (i > 0) text += ',';
    text += Parameter(design.Parameters[i]).Name;
  }
  text += '\n';
  for (const auto& point : design.Points) {
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (i > 0) text += ',';
      // Writes the value's own text, not its number formatted anew, so the digits in the file are
      // those the value carries.
      text += point[i].Text;
    }
    text += '\n';
  }
  return text;
}

}  // namespace tesmara
