/*
 * Fits a model's parameters to observed targets by simulation: it draws parameter sets, runs each
 * through the batch engine and keeps those whose simulated statistics lie close enough to the
 * observed ones. RunFit drives the work and expects settings that CheckFitSettings has passed. It
 * either ranks draws from the prior in one pass or builds generation after generation, each
 * perturbed from the last population under a tolerance that falls. The finished generations and
 * the target scales gather in one FitState, so a state that already holds generations is
 * continued. Random streams hang on seed, generation and candidate index, which keeps the result
 * independent of the thread count.
 */
#include "experiment/fit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "experiment/batch.h"
#include "experiment/batch_blocks.h"
#include "experiment/group_words.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// SplitMix64's output function: what the batch's run seeds come from too.
constexpr std::uint64_t Mixed(std::uint64_t z) noexcept {
  // Each shift-xor and each multiplication by an odd constant can be undone modulo 2^64, so
  // distinct inputs give distinct outputs.
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31U);
}

constexpr std::uint64_t Golden = 0x9e3779b97f4a7c15ULL;

// A stream of its own for each candidate and purpose, so that no candidate's draws depend on
// how many others were drawn before it, or on which thread.
enum class Purpose : std::uint64_t { Runs = 1, Proposal = 2 };

std::uint64_t StreamStart(std::uint64_t seed, int generation, std::uint64_t index,
                          Purpose purpose) noexcept {
  // The keys are folded in one after another, with a full mix between, so that swapping or
  // shifting them does not lead to the same start. Adding 1 to generation and index keeps a zero
  // from dropping out of the xor. For one seed, generation and purpose, two indexes can't share a
  // start, because the multiplier is odd and Mixed is one to one.
  std::uint64_t z = Mixed(seed + Golden);
  z = Mixed(z ^ (static_cast<std::uint64_t>(generation) + 1) * Golden);
  z = Mixed(z ^ (index + 1) * 0xd1b54a32d192ed03ULL);
  return Mixed(z ^ static_cast<std::uint64_t>(purpose) * 0x8cb92ba72f3d8dd7ULL);
}

// Uniform reals from SplitMix64, in [0, 1) with 53 bits: plain integer arithmetic, the same on
// every machine.
class Draws {
 public:
  explicit Draws(std::uint64_t start) noexcept : State(start) {}
  double Uniform() noexcept {
    State += Golden;
    // The shift leaves an integer below 2^53, which a double holds exactly, so the scaling rounds
    // nothing and the largest result is 1 - 2^-53.
    return static_cast<double>(Mixed(State) >> 11U) * 0x1.0p-53;
  }
  // An index from 0 to n - 1; n must be at least 1. With n = 4, a draw of 0.7 gives 2.8 and so
  // index 2. The cap keeps the index in range whatever the product rounds to.
  std::size_t Below(std::size_t n) noexcept {
    return std::min(n - 1, static_cast<std::size_t>(Uniform() * static_cast<double>(n)));
  }

 private:
  std::uint64_t State;
};

// The perturbation of the parameters from a previous population: component by component, a
// uniform step of the same variance as twice the population's (a kernel as wide as Beaumont
// et al.'s), cut to the prior's range and drawn within the cut, so no proposal is wasted
// outside the prior and the kernel's density is known exactly. Uniform steps keep the whole
// fit in arithmetic that every machine rounds alike. A discrete parameter keeps its choice
// with probability Stay, and else takes one of the others.
class Perturbation {
 public:
  static constexpr double Stay = 0.6;

  Perturbation(const FitSettings& settings, const std::vector<FitParticle>& population)
      : Priors(settings.Priors), Population(population), HalfWidth(settings.Priors.size()) {
    for (std::size_t p = 0; p < Priors.size(); ++p) {
      if (Priors[p].Discrete()) continue;
      // The weights are taken to sum to 1 already, so neither the mean nor the variance is divided
      // by their total.
      double mean = 0.0;
      for (const FitParticle& particle : Population) mean += particle.Weight * particle.Values[p];
      double variance = 0.0;
      for (const FitParticle& particle : Population) {
        const double d = particle.Values[p] - mean;
        variance += particle.Weight * d * d;
      }
      const double range = Priors[p].High - Priors[p].Low;
      // A uniform step within plus or minus h has variance h * h / 3, and setting that to twice
      // the population's gives h = sqrt(6 * variance): a variance of 1.5 gives h = 3, whose own
      // variance is 3. The lower bound keeps the window open when all particles agree on a value,
      // since Density divides by its width. Beyond the upper bound a wider step would change
      // nothing, as the window then covers the whole prior.
      HalfWidth[p] = std::clamp(std::sqrt(6.0 * variance), 1e-6 * range, range);
    }
    Cumulative.reserve(Population.size());
    double sum = 0.0;
    // Running sums of the weights, which Propose searches to pick an ancestor. The last entry is
    // the total as actually summed.
    for (const FitParticle& particle : Population) Cumulative.push_back(sum += particle.Weight);
  }

  std::vector<double> Propose(Draws& draws) const {
    // Picks an ancestor with probability proportional to its weight. Weights 0.2, 0.5, 0.3 give
    // sums 0.2, 0.7, 1.0, and u = 0.2 finds the first sum above it, index 1. Scaling by the last
    // sum rather than 1 absorbs rounding in the total, and the cap covers a u that lands on the
    // very end.
    const double u = draws.Uniform() * Cumulative.back();
    const std::size_t from = std::min<std::size_t>(
        Population.size() - 1,
        static_cast<std::size_t>(std::upper_bound(Cumulative.begin(), Cumulative.end(), u) -
                                 Cumulative.begin()));
    std::vector<double> values = Population[from].Values;
    for (std::size_t p = 0; p < Priors.size(); ++p) {
      const FitPrior& prior = Priors[p];
      if (prior.Discrete()) {
        const std::size_t n = prior.Choices.size();
        const std::size_t at = ChoiceIndex(prior, values[p]);
        if (n > 1 && draws.Uniform() >= Stay) {
          // Draws among the n - 1 other choices and steps over the current one: with n = 4 and the
          // current index 1, draws 0, 1, 2 become indexes 0, 2, 3.
          const std::size_t other = draws.Below(n - 1);
          values[p] = prior.Choices[other < at ? other : other + 1];
        }
      } else {
        const auto [low, high] = Window(p, values[p]);
        // The min holds the value inside the window if the sum rounds past its upper end; Density
        // would otherwise give it 0.
        values[p] = std::min(high, low + draws.Uniform() * (high - low));
      }
    }
    return values;
  }

  // The density of proposing `to` from `from`, up to a factor common to every proposal.
  double Density(const std::vector<double>& from, const std::vector<double>& to) const {
    double density = 1.0;
    for (std::size_t p = 0; p < Priors.size(); ++p) {
      const FitPrior& prior = Priors[p];
      if (prior.Discrete()) {
        const std::size_t n = prior.Choices.size();
        // The probability of leaving is shared equally among the other choices: with 5 choices
        // each gets 0.4 / 4 = 0.1. A single choice can't change and adds no factor.
        if (n > 1) density *= from[p] == to[p] ? Stay : (1.0 - Stay) / static_cast<double>(n - 1);
      } else {
        const auto [low, high] = Window(p, from[p]);
        if (to[p] < low || to[p] > high) return 0.0;
        density /= high - low;
      }
    }
    return density;
  }

  // Compares doubles exactly, which works because a discrete parameter's values are copied from
  // Choices and never computed. A value that is not there yields Choices.size().
  static std::size_t ChoiceIndex(const FitPrior& prior, double value) {
    return static_cast<std::size_t>(std::find(prior.Choices.begin(), prior.Choices.end(), value) -
                                    prior.Choices.begin());
  }

 private:
  // The part of the step that stays inside the prior: with a prior of 0 to 10, centre 1 and
  // half-width 3 it is 0 to 4. Propose and Density must both use it, or the weights would no
  // longer match how the candidates were really drawn.
  std::pair<double, double> Window(std::size_t p, double centre) const {
    return {std::max(Priors[p].Low, centre - HalfWidth[p]),
            std::min(Priors[p].High, centre + HalfWidth[p])};
  }

  // Both are references, so the settings and the population must outlive the kernel and the
  // population must not move while it is in use.
  const std::vector<FitPrior>& Priors;
  const std::vector<FitParticle>& Population;
  std::vector<double> HalfWidth;
  std::vector<double> Cumulative;
};

// Takes one draw for each parameter in the order of the priors, even for a parameter with a single
// choice. An interval of 2 to 6 with a draw of 0.25 gives 3.
std::vector<double> DrawFromPrior(const std::vector<FitPrior>& priors, Draws& draws) {
  std::vector<double> values;
  values.reserve(priors.size());
  for (const FitPrior& prior : priors) {
    if (prior.Discrete()) {
      values.push_back(prior.Choices[draws.Below(prior.Choices.size())]);
    } else {
      values.push_back(
          std::min(prior.High, prior.Low + draws.Uniform() * (prior.High - prior.Low)));
    }
  }
  return values;
}

// A candidate before it is accepted or not.
struct Candidate {
  std::vector<double> Values;
  std::vector<double> Simulated;  // NaN where the runs gave no data
};

// Simulates candidates with the batch engine, the statistics the targets name.
class CandidateRunner {
 public:
  CandidateRunner(const FitSettings& settings, const FitControl& control)
      : Settings(settings), Control(control) {
    for (const ObservedTarget& target : settings.Targets) {
      const Statistic& statistic = StatisticTable[target.Statistic];
      // Targets that name the same statistic, say for different periods or groups, share one
      // column, so it is gathered only once.
      if (!Statistics.Contains(statistic.Name)) Statistics.Add(statistic);
      Columns.push_back(Statistics.Find(statistic.Name));
    }
  }

  // Candidates [first, first + count) of a generation, on the fit's threads; nullopt when
  // stopped. `values` makes candidate i's parameters from its own stream of draws.
  template <typename MakeValues>
  std::optional<std::vector<Candidate>> Round(int generation, std::uint64_t first,
                                              std::uint64_t count, const MakeValues& values) {
    // Sized up front so that each thread writes only to the slots whose index it took from `next`;
    // the slots therefore need no lock.
    std::vector<Candidate> out(count);
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex mutex;
    auto work = [&] {
      try {
        // `failed` is read before each candidate, so after a stop or an exception the other
        // threads finish at most the candidate they are on.
        for (std::uint64_t i = next++; i < count && !failed; i = next++) {
          // The stream is keyed by the index within the generation, not within the round, so
          // cutting a generation into other rounds yields the same candidates.
          Draws draws(StreamStart(Settings.Seed, generation, first + i, Purpose::Proposal));
          out[i].Values = values(draws);
          if (!Simulate(generation, first + i, out[i])) {
            failed = true;
            return;
          }
        }
      } catch (...) {
        // An exception that left a thread's function would end the program. The first one is kept
        // here and thrown again on the calling thread; later ones are dropped.
        const std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    };
    // The calling thread works too, so one helper fewer is started than this number. With 8
    // threads allowed and 3 candidates it is 3: two helpers and the caller.
    const auto threads =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(Settings.Threads, 1U), count));
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    try {
      for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // Destroying a std::thread that was not joined ends the program, so the helpers already
      // started are told to quit and joined before the exception goes on.
      failed = true;
      for (std::thread& helper : helpers) helper.join();
      throw;
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    // All helpers are joined by now, so `failure` can be read without the lock.
    if (failure) std::rethrow_exception(failure);
    // A stop asked for during the last candidates also discards the round, even if every slot was
    // filled; callers never see a partial round.
    if (failed || Stopped()) return std::nullopt;
    return out;
  }

  bool Stopped() const noexcept { return Control.Stop != nullptr && Control.Stop->load(); }

 private:
  // Runs one candidate as a batch of a single condition and stores one mean per target, in target
  // order. Returns false when the batch gives no summary, which Round treats as a stop.
  bool Simulate(int generation, std::uint64_t index, Candidate& candidate) const {
    BatchOptions options;
    options.Runs = Settings.Runs;
    options.Seed = ParticleRunSeed(Settings.Seed, generation, index);
    // The threads are already spent on running candidates side by side, so each batch keeps to
    // one.
    options.Threads = 1;
    options.Statistics = Statistics;
    // A copy, since threads share Settings and each candidate writes its own parameters over the
    // fixed ones.
    Condition condition = Settings.Fixed;
    for (std::size_t p = 0; p < Settings.Priors.size(); ++p) {
      const ParameterInfo& info = Parameter(Settings.Priors[p].Id);
      SetNumber(condition.Model, info, candidate.Values[p]);
      // The condition holds each parameter as a number and as text, so both are set together to
      // keep them in step.
      condition.Text[static_cast<std::size_t>(info.Id)] = RealText(candidate.Values[p]);
    }
    options.Conditions.push_back(std::move(condition));
    const std::optional<BatchSummary> summary =
        RunBatch(options, BatchControl{Control.Stop, Control.RunsDone});
    if (!summary) return false;
    candidate.Simulated.clear();
    for (std::size_t t = 0; t < Settings.Targets.size(); ++t) {
      const ObservedTarget& target = Settings.Targets[t];
      const RunningStats& cell = summary->Cell(0, target.Period, target.Group)[Columns[t]];
      // NaN marks a target with no data. FitDistance turns it into an infinite distance, and
      // ScalesFrom leaves it out of the spread.
      candidate.Simulated.push_back(cell.Count() == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                      : cell.Mean());
    }
    return true;
  }

  const FitSettings& Settings;
  const FitControl& Control;
  StatisticList Statistics;
  std::vector<std::size_t> Columns;  // by target, its statistic's place in Statistics
};

// Gives each target the unit its error is measured in: its own standard deviation if it has one,
// else the spread of its simulated values over the prior draws. This makes targets of different
// magnitudes comparable within one distance.
std::vector<TargetScale> ScalesFrom(const FitSettings& settings,
                                    const std::vector<Candidate>& priorDraws) {
  std::vector<TargetScale> scales(settings.Targets.size());
  for (std::size_t t = 0; t < scales.size(); ++t) {
    if (settings.Targets[t].Sd) {
      scales[t] = {*settings.Targets[t].Sd, true, false};
      continue;
    }
    RunningStats spread;
    for (const Candidate& candidate : priorDraws) {
      if (!std::isnan(candidate.Simulated[t])) spread.Add(candidate.Simulated[t]);
    }
    const double sd = spread.StdDev();
    // FitDistance divides by the scale, so a spread of zero or one that is not finite is replaced
    // by 1, and the last flag records that.
    scales[t] = sd > 0.0 && std::isfinite(sd) ? TargetScale{sd, false, false}
                                              : TargetScale{1.0, false, true};
  }
  return scales;
}

// One over the sum of squared weights, for weights that sum to 1. Four particles of 0.25 give 1 /
// 0.25 = 4, while one particle holding all the weight gives 1.
double EffectiveSize(const std::vector<FitParticle>& population) {
  double squares = 0.0;
  for (const FitParticle& particle : population) squares += particle.Weight * particle.Weight;
  return squares > 0.0 ? 1.0 / squares : 0.0;
}

// Moves the vectors out of the candidate, so its distance must be computed beforehand. The weight
// stays 0 until the whole population is known, because it depends on the total.
FitParticle Accepted(Candidate&& candidate, double distance) {
  return {std::move(candidate.Values), 0.0, distance, std::move(candidate.Simulated)};
}

// How many candidates to simulate at once: enough to fill the population at the acceptance
// the last generation had, a few per thread at least. Only the speed depends on it: the
// population is the first candidates accepted, in their order, however many were simulated.
std::uint64_t RoundSize(const FitSettings& settings, std::uint64_t missing, double acceptance) {
  // Halving the acceptance asks for about twice the candidates expected to be needed: 100 missing
  // at a rate of 0.25 gives 100 / 0.125 = 800. The floor of 1e-3 avoids a division by zero, and
  // the 1e9 cap keeps the cast to an integer in range before the clamp.
  const double expected = static_cast<double>(missing) / std::max(acceptance * 0.5, 1e-3);
  const std::uint64_t most = 1U << 14U;
  const std::uint64_t least = 4ULL * std::max(settings.Threads, 1U);
  return std::clamp(static_cast<std::uint64_t>(std::min(expected, 1e9)), least, most);
}

class FitRunner {
 public:
  FitRunner(const FitSettings& settings, const FitControl& control)
      : Settings(settings), Runner(settings, control) {}

  // Generation 0: the first draws from the prior, every one accepted; they also give the
  // scales of the targets without a standard error.
  bool FirstGeneration(FitState& state) {
    const std::uint64_t n = Settings.Particles;
    auto prior = [this](Draws& draws) { return DrawFromPrior(Settings.Priors, draws); };
    std::optional<std::vector<Candidate>> drawn = Runner.Round(0, 0, n, prior);
    if (!drawn) return false;
    // Must come before the distances, which divide by these scales. They are then kept for all
    // later generations, so that distances and tolerances stay comparable from one to the next.
    state.Scales = ScalesFrom(Settings, *drawn);
    FitGeneration first;
    first.Number = 0;
    first.Candidates = n;
    first.RunsSoFar = n * Settings.Runs;
    for (Candidate& candidate : *drawn) {
      const double distance = FitDistance(Settings.Targets, state.Scales, candidate.Simulated);
      first.Population.push_back(Accepted(std::move(candidate), distance));
    }
    // Draws from the prior itself need no correction, so all weigh the same.
    for (FitParticle& particle : first.Population) particle.Weight = 1.0 / static_cast<double>(n);
    first.EffectiveSize = EffectiveSize(first.Population);
    state.Generations.push_back(std::move(first));
    return true;
  }

  // Rejection: every draw the budget allows from the prior, the nearest kept (the earlier on a
  // tie), their farthest distance the tolerance.
  bool Rejection(FitState& state) {
    const std::uint64_t n = Settings.Particles;
    // Counts only candidates whose full set of runs fits: a budget of 1000 at 30 runs allows 33,
    // and the last 10 runs go unused.
    const std::uint64_t candidates = Settings.Budget / Settings.Runs;
    auto prior = [this](Draws& draws) { return DrawFromPrior(Settings.Priors, draws); };
    using Ranked = std::pair<double, std::uint64_t>;
    // Keyed by distance and then index, so keys are unique, ties go to the earlier candidate and
    // the last entry is the one to drop.
    std::map<Ranked, Candidate> nearest;  // at most n at the end of each candidate
    for (std::uint64_t first = 0; first < candidates;) {
      const std::uint64_t count =
          std::min(candidates - first,
                   first == 0 ? std::max<std::uint64_t>(n, 1U << 12U) : std::uint64_t{1} << 12U);
      std::optional<std::vector<Candidate>> drawn = Runner.Round(0, first, count, prior);
      if (!drawn) return false;
      if (first == 0) {
        state.Scales = ScalesFrom(
            Settings, std::vector<Candidate>(drawn->begin(),
                                             drawn->begin() + static_cast<std::ptrdiff_t>(n)));
      }
      for (std::uint64_t i = 0; i < count; ++i) {
        Candidate& candidate = (*drawn)[i];
        const double distance = FitDistance(Settings.Targets, state.Scales, candidate.Simulated);
        const Ranked rank{distance, first + i};
        if (nearest.size() == n && !(rank < nearest.rbegin()->first)) continue;
        nearest.emplace(rank, std::move(candidate));
        if (nearest.size() > n) nearest.erase(std::prev(nearest.end()));
      }
      first += count;
    }
    FitGeneration only;
    only.Number = 0;
    only.Candidates = candidates;
    only.RunsSoFar = candidates * Settings.Runs;
    only.AcceptanceRate = static_cast<double>(n) / static_cast<double>(candidates);
    for (auto& [rank, candidate] : nearest) {
      only.Population.push_back(Accepted(std::move(candidate), rank.first));
      // The map runs from nearest to farthest, so the last assignment leaves the farthest kept
      // distance.
      only.Tolerance = rank.first;
    }
    for (FitParticle& particle : only.Population) particle.Weight = 1.0 / static_cast<double>(n);
    only.EffectiveSize = EffectiveSize(only.Population);
    state.Generations.push_back(std::move(only));
    return true;
  }

  enum class Outcome { Done, Stopped, BudgetRanOut };

  // One generation of the sequential sampler: candidates perturbed from the last
  // population until `Particles` of them come within the tolerance, weighed by the prior
  // over the density of their proposal.
  Outcome NextGeneration(FitState& state, double tolerance) {
    // Refers into state.Generations, which the push_back at the end may reallocate. Neither `last`
    // nor the kernel built on its population may be used after that.
    const FitGeneration& last = state.Generations.back();
    const int number = last.Number + 1;
    const Perturbation kernel(Settings, last.Population);
    const std::uint64_t n = Settings.Particles;
    // How many candidates the rest of the budget pays for. The subtraction is unsigned and counts
    // on RunsSoFar not exceeding Budget.
    const std::uint64_t most = (Settings.Budget - last.RunsSoFar) / Settings.Runs;
    auto propose = [&kernel](Draws& draws) { return kernel.Propose(draws); };
    FitGeneration next;
    next.Number = number;
    next.Tolerance = tolerance;
    std::uint64_t first = 0;
    while (next.Population.size() < n) {
      // The part-filled population is dropped and the state left as it was, so it holds only
      // complete generations.
      if (first >= most) return Outcome::BudgetRanOut;
      const std::uint64_t count = std::min(
          most - first, RoundSize(Settings, n - next.Population.size(), last.AcceptanceRate));
      std::optional<std::vector<Candidate>> drawn = Runner.Round(number, first, count, propose);
      if (!drawn) return Outcome::Stopped;
      // Stops at the n-th acceptance and ignores the rest of the round, which is what makes the
      // population independent of the round size.
      for (std::uint64_t i = 0; i < count && next.Population.size() < n; ++i) {
        Candidate& candidate = (*drawn)[i];
        const double distance = FitDistance(Settings.Targets, state.Scales, candidate.Simulated);
        if (distance > tolerance) continue;
        next.Population.push_back(Accepted(std::move(candidate), distance));
        // Ends up as the position of the last accepted candidate: the one at i = 24 in a round
        // starting at 800 makes it 825. Surplus candidates simulated after it are not counted, so
        // neither the acceptance rate nor RunsSoFar depends on the round size.
        next.Candidates = first + i + 1;
      }
      first += count;
    }
    double total = 0.0;
    for (FitParticle& particle : next.Population) {
      // The density with which the whole last population would propose this particle, summed over
      // every possible ancestor and not just the one it came from. That makes the work grow with
      // the square of the population. The true ancestor adds a positive term, so the division
      // below is defined.
      double proposed = 0.0;
      for (const FitParticle& ancestor : last.Population) {
        proposed += ancestor.Weight * kernel.Density(ancestor.Values, particle.Values);
      }
      // The prior is flat over its range or choices, so its density is the same for every particle
      // and vanishes when the weights are normalised; 1 can stand for it.
      particle.Weight = 1.0 / proposed;
      total += particle.Weight;
    }
    for (FitParticle& particle : next.Population) particle.Weight /= total;
    next.AcceptanceRate = static_cast<double>(n) / static_cast<double>(next.Candidates);
    next.EffectiveSize = EffectiveSize(next.Population);
    next.RunsSoFar = last.RunsSoFar + next.Candidates * Settings.Runs;
    state.Generations.push_back(std::move(next));
    return Outcome::Done;
  }

 private:
  const FitSettings& Settings;
  CandidateRunner Runner;
};

double WeightedDistanceQuantile(const std::vector<FitParticle>& population, double q) {
  std::vector<std::pair<double, double>> ranked;
  ranked.reserve(population.size());
  for (const FitParticle& particle : population)
    ranked.emplace_back(particle.Distance, particle.Weight);
  std::sort(ranked.begin(), ranked.end());
  double total = 0.0;
  for (const auto& [distance, weight] : ranked) total += weight;
  double sum = 0.0;
  for (const auto& [distance, weight] : ranked) {
    sum += weight;
    if (sum >= q * total) return distance;
  }
  return ranked.back().first;
}

double NextTolerance(const FitSettings& settings, const FitState& state) {
  const double tolerance =
      WeightedDistanceQuantile(state.Generations.back().Population, settings.Quantile);
  // Never aims below the final tolerance, so the last generation meets it exactly rather than
  // spending runs on a stricter one.
  return std::max(tolerance, settings.FinalTolerance);
}

// Why no further generation runs; empty while one should.
std::string WhyEnded(const FitSettings& settings, const FitState& state) {
  const FitGeneration& last = state.Generations.back();
  if (settings.Method == FitMethod::Rejection) {
    return "rejection: kept the " + std::to_string(settings.Particles) + " nearest of " +
           std::to_string(last.Candidates) + " draws from the prior";
  }
  // Generation 0 is not counted: a limit of 5 allows generations 1 to 5 after the prior draws.
  if (last.Number >= settings.MaxGenerations) {
    return "reached the most generations, " + std::to_string(settings.MaxGenerations);
  }
  // Generation 0 accepts every draw, so its rate says nothing and the check starts at generation
  // 1.
  if (last.Number >= 1 && last.AcceptanceRate < settings.MinAcceptance) {
    return "the acceptance rate " + RealText(last.AcceptanceRate) + " fell below " +
           RealText(settings.MinAcceptance);
  }
  // A final tolerance of 0 switches this end off.
  if (settings.FinalTolerance > 0.0 && last.Tolerance <= settings.FinalTolerance) {
    return "reached the final tolerance " + RealText(settings.FinalTolerance);
  }
  // Happens when enough weight sits at the tolerance itself, for example through tied distances;
  // another generation would then repeat the same threshold.
  if (last.Number >= 1 && NextTolerance(settings, state) >= last.Tolerance) {
    return "the tolerance no longer falls";
  }
  if (settings.Budget - last.RunsSoFar < settings.Particles * settings.Runs) {
    return "the budget of " + std::to_string(settings.Budget) +
           " runs cannot fill another generation";
  }
  return {};
}

// False for NaN, since both comparisons fail, so the checks that use it reject NaN too.
bool Between(double x, double low, double high) {
  return x >= low && x <= high;
}

}  // namespace

std::vector<FitPrior> FitPriors(const ParameterSpace& space) {
  std::vector<FitPrior> priors;
  for (const ParameterRange& range : space.Ranges()) {
    const ParameterInfo& info = range.Info();
    if (info.Kind == ParameterKind::Shares) {
      throw BadSetting(std::string(info.Name) +
                       " cannot be fitted: a fit moves numbers (set it with --" +
                       std::string(info.Name) + ")");
    }
    FitPrior prior;
    prior.Id = range.Id;
    // Only parameters that are not whole numbers keep an interval. A whole one is spelled out as
    // choices, 2 to 5 becoming 2, 3, 4, 5, so the kernel treats it as discrete.
    if (range.Interval && info.Kind != ParameterKind::Whole) {
      prior.Low = range.Low.Number;
      prior.High = range.High.Number;
    } else if (range.Interval) {
      for (double v = range.Low.Number; v <= range.High.Number; ++v) prior.Choices.push_back(v);
    } else {
      for (const ParameterValue& choice : range.Choices) prior.Choices.push_back(choice.Number);
    }
    priors.push_back(std::move(prior));
  }
  // In table order, as every output lists the parameters.
  std::sort(priors.begin(), priors.end(),
            [](const FitPrior& a, const FitPrior& b) { return a.Id < b.Id; });
  return priors;
}

// Uses another purpose than the proposals do, so a candidate's simulation noise does not share a
// stream with the draws that chose its parameters.
std::uint64_t ParticleRunSeed(std::uint64_t fitSeed, int generation, std::uint64_t index) noexcept {
  return StreamStart(fitSeed, generation, index, Purpose::Runs);
}

// The root mean square of the scaled errors: two targets off by 3 and 4 scales give sqrt(25 / 2),
// about 3.54. Dividing by the number of targets keeps a tolerance's meaning from growing with that
// number. One target without data makes the whole distance infinite, and `targets` must not be
// empty.
double FitDistance(const std::vector<ObservedTarget>& targets,
                   const std::vector<TargetScale>& scales, const std::vector<double>& simulated) {
  double sum = 0.0;
  for (std::size_t t = 0; t < targets.size(); ++t) {
    if (std::isnan(simulated[t])) return Infinity;
    const double d = (simulated[t] - targets[t].Value) / scales[t].Scale;
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(targets.size()));
}

std::string FitStopReason(const FitSettings& settings, const FitState& state, bool budgetRanOut) {
  if (budgetRanOut) {
    return "the budget of " + std::to_string(settings.Budget) + " runs ran out in generation " +
           std::to_string(state.Generations.back().Number + 1) + ", which is left out";
  }
  return WhyEnded(settings, state);
}

std::uint64_t FitWorkBound(const FitSettings& settings) noexcept {
  return settings.Budget;
}

// Returns the first problem found, or nullopt. The priors are gone through first because they may
// replace the fixed periods, persons and rate that the later checks use.
std::optional<std::string> CheckFitSettings(const FitSettings& settings) {
  if (settings.Priors.empty()) return "no parameter to fit (accepted: --param NAME=LOW:HIGH)";
  if (settings.Targets.empty()) return "no observed targets";
  std::set<ParameterId> seen;
  int periods = settings.Fixed.Model.Periods;
  std::vector<double> persons{static_cast<double>(settings.Fixed.Model.Persons)};
  std::vector<double> rates{settings.Fixed.Model.Rate};
  for (const FitPrior& prior : settings.Priors) {
    const ParameterInfo& info = Parameter(prior.Id);
    const std::string name(info.Name);
    if (!seen.insert(prior.Id).second) return name + " is fitted twice";
    if (info.Kind == ParameterKind::Shares) {
      return name + " cannot be fitted (accepted: a parameter with numbers)";
    }
    std::vector<double> values = prior.Choices;
    if (prior.Discrete()) {
      std::set<double> distinct(values.begin(), values.end());
      if (distinct.size() != values.size()) return name + ": a choice is given twice";
    } else {
      if (info.Kind == ParameterKind::Whole) {
        std::string problem = name + " takes whole numbers: give its choices (";
        problem += name;
        return problem + "=v1,v2,...)";
      }
      // Written as a negation so that a NaN end is refused as well.
      if (!(prior.Low < prior.High)) return name + ": the prior's low end must be below its high";
      // The two ends are enough: if both lie in the accepted range, so does everything between
      // them.
      values = {prior.Low, prior.High};
    }
    for (const double value : values) {
      // A percentage must lie strictly between its limits, while the other kinds may equal them.
      const bool inside = info.Kind == ParameterKind::Percent ? value > info.Min && value < info.Max
                                                              : Between(value, info.Min, info.Max);
      if (!std::isfinite(value) || !inside ||
          (info.Kind == ParameterKind::Whole && value != std::floor(value))) {
        return name + ": " + RealText(value) +
               " is outside its range (accepted: " + std::string(info.Accepted) + ")";
      }
    }
    if (prior.Id == ParameterId::Periods) {
      // The fewest periods any candidate can have, since a target must exist for all of them.
      periods = static_cast<int>(*std::min_element(values.begin(), values.end()));
    }
    if (prior.Id == ParameterId::Persons) persons = values;
    if (prior.Id == ParameterId::Rate) rates = values;
  }
  // The outgroup's size grows with the rate and the persons: the corners bound it.
  for (const double p : persons) {
    for (const double r : rates) {
      const int out = OutgroupSize(static_cast<int>(p), r);
      if (out < 1 || out > static_cast<int>(p) - 1) {
        return "rate " + RealText(r) + " with " + RealText(p) + " persons gives an outgroup of " +
               std::to_string(out) + " (accepted: 1 to persons - 1 at every corner of the priors)";
      }
    }
  }
  for (const ObservedTarget& target : settings.Targets) {
    if (target.Period > periods) {
      return "line " + std::to_string(target.Line) + ": period " + std::to_string(target.Period) +
             " is beyond the model's " + std::to_string(periods) + " periods";
    }
  }
  if (settings.Particles < 2 || settings.Particles > MaxFitParticles) {
    return "particles " + std::to_string(settings.Particles) + " (accepted: 2 to " +
           std::to_string(MaxFitParticles) + ")";
  }
  if (settings.Runs < 1 || settings.Runs > MaxBatchRuns)
    return "runs per particle must be 1 or more";
  // Dividing instead of multiplying particles by runs avoids overflow, and the check above has
  // already ruled out zero runs. A budget of 1000 at 30 runs pays for 33 particles, so 34 is
  // refused.
  if (settings.Budget / settings.Runs < settings.Particles) {
    return "the budget of " + std::to_string(settings.Budget) +
           " runs does not fill one population (" + std::to_string(settings.Particles) +
           " particles x " + std::to_string(settings.Runs) + " runs)";
  }
  if (!Between(settings.MinAcceptance, 0.0, 1.0))
    return "the minimum acceptance rate must be 0 to 1";
  if (!(settings.FinalTolerance >= 0.0) || !std::isfinite(settings.FinalTolerance)) {
    return "the final tolerance must be 0 or more";
  }
  if (!(settings.Quantile > 0.0 && settings.Quantile < 1.0)) {
    return "the tolerance quantile must be above 0 and below 1";
  }
  if (settings.MaxGenerations < 1 || settings.MaxGenerations > MaxFitGenerations) {
    return "generations must be 1 to " + std::to_string(MaxFitGenerations);
  }
  return std::nullopt;
}

// Continues from the given state, drawing from the prior only if it holds no generation. Returns
// nullopt when stopped, and the state is lost with it; a caller that wants to resume must save it
// in GenerationDone, which is called after each completed generation.
std::optional<FitResult> RunFit(const FitSettings& settings, const FitControl& control,
                                FitState from) {
  FitResult result;
  result.State = std::move(from);
  FitRunner runner(settings, control);
  FitState& state = result.State;
  if (state.Generations.empty()) {
    const bool drawn = settings.Method == FitMethod::Rejection ? runner.Rejection(state)
                                                               : runner.FirstGeneration(state);
    if (!drawn) return std::nullopt;
    if (control.GenerationDone) control.GenerationDone(state);
  }
  bool budgetRanOut = false;
  while (WhyEnded(settings, state).empty()) {
    // The state has not changed since WhyEnded looked at it, so this is the same tolerance that
    // was found to be still falling.
    const FitRunner::Outcome outcome = runner.NextGeneration(state, NextTolerance(settings, state));
    if (outcome == FitRunner::Outcome::Stopped) return std::nullopt;
    if (outcome == FitRunner::Outcome::BudgetRanOut) {
      budgetRanOut = true;
      break;
    }
    if (control.GenerationDone) control.GenerationDone(state);
  }
  result.Stopped = FitStopReason(settings, state, budgetRanOut);
  // A generation the budget could not fill simulated every candidate the budget left.
  const std::uint64_t before = state.Generations.back().RunsSoFar;
  // With a budget of 1000, 700 runs before and 40 runs per candidate, 300 / 40 gives 7 whole
  // candidates, 280 runs more and 980 in all.
  result.RunsSimulated =
      budgetRanOut ? before + (settings.Budget - before) / settings.Runs * settings.Runs : before;
  return result;
}

// The smallest particle value at which the running weight reaches the share q, without
// interpolation, so a discrete parameter yields one of its own choices. The weights need not sum
// to 1, but the population must not be empty.
double WeightedQuantile(const std::vector<FitParticle>& population, std::size_t parameter,
                        double q) {
  std::vector<std::pair<double, double>> ranked;
  ranked.reserve(population.size());
  for (const FitParticle& particle : population) {
    ranked.emplace_back(particle.Values[parameter], particle.Weight);
  }
  std::sort(ranked.begin(), ranked.end());
  double total = 0.0;
  for (const auto& [value, weight] : ranked) total += weight;
  double sum = 0.0;
  for (const auto& [value, weight] : ranked) {
    sum += weight;
    // A few units in the last place to spare, so that q of equal weights meets its particle.
    if (sum >= q * total * (1.0 - 1e-12)) return value;
  }
  return ranked.back().first;
}

PosteriorSummary SummarizePosterior(const std::vector<FitParticle>& population,
                                    std::size_t parameter) {
  PosteriorSummary summary;
  double total = 0.0;
  for (const FitParticle& particle : population) {
    summary.Mean += particle.Weight * particle.Values[parameter];
    total += particle.Weight;
  }
  summary.Mean /= total;
  summary.Median = WeightedQuantile(population, parameter, 0.5);
  // The 50 and 90 percent intervals are central ones, leaving equal weight on each side: 25
  // percent here and 5 percent below.
  summary.Low50 = WeightedQuantile(population, parameter, 0.25);
  summary.High50 = WeightedQuantile(population, parameter, 0.75);
  summary.Low90 = WeightedQuantile(population, parameter, 0.05);
  summary.High90 = WeightedQuantile(population, parameter, 0.95);
  return summary;
}

}  // namespace tesmara
