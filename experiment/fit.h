#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "experiment/observed_targets.h"
#include "experiment/parameter_space.h"
#include "experiment/sweep.h"
#include "model/model_parameters.h"

namespace tesmara {

// Approximate Bayesian computation over the model: which values of some parameters make the
// means of R runs come close to observed targets. Every particle's runs are a batch of the
// batch engine at that point, seeded from the fit's seed, its generation and its place in the
// generation, so a fit gives the same numbers for any number of threads and a fit resumed
// after a finished generation gives those of one never stopped.

// A uniform prior of one parameter: over [Low, High], or over a few choices.
struct FitPrior {
  ParameterId Id = ParameterId::Forget;
  double Low = 0.0;
  double High = 0.0;
  std::vector<double> Choices;  // a discrete prior when not empty, in the order given
  bool Discrete() const noexcept { return !Choices.empty(); }
};

// The priors of a space's parameters: an interval of reals is uniform over it, one of whole
// numbers and a list uniform over its values. `dist` is refused (BadSetting): a fit moves
// numbers.
std::vector<FitPrior> FitPriors(const ParameterSpace& space);

enum class FitMethod {
  Smc,        // sequential Monte Carlo with a tolerance that falls generation by generation
  Rejection,  // draws from the prior and keeps the particles nearest the targets
};

struct FitSettings {
  FitMethod Method = FitMethod::Smc;
  Condition Fixed;               // the parameters not fitted, and the rest overwritten per particle
  std::vector<FitPrior> Priors;  // in table order
  std::vector<ObservedTarget> Targets;
  std::uint64_t Particles = 200;
  std::uint64_t Runs = 100;     // per particle: the means of these runs meet the targets
  std::uint64_t Budget = 0;     // simulated runs at most, over the whole fit
  double MinAcceptance = 0.02;  // a generation accepting fewer of its candidates is the last
  double FinalTolerance = 0.0;  // a generation at or below this tolerance is the last (0: none)
  int MaxGenerations = 20;      // generations after the first draw from the prior
  double Quantile = 0.5;        // the next tolerance: this quantile of the last distances
  std::uint64_t Seed = 0;
  unsigned Threads = 1;
};

inline constexpr std::uint64_t MaxFitParticles = 5000;
inline constexpr int MaxFitGenerations = 100;

// One accepted parameter point.
struct FitParticle {
  std::vector<double> Values;  // by prior
  double Weight = 0.0;         // the weights of a population sum to 1
  double Distance = 0.0;
  std::vector<double> Simulated;  // the means of its runs, by target
};

// One finished generation; generation 0 is the draw from the prior.
struct FitGeneration {
  int Number = 0;
  double Tolerance = std::numeric_limits<double>::infinity();
  std::uint64_t Candidates = 0;  // simulated to fill the population
  double AcceptanceRate = 1.0;
  double EffectiveSize = 0.0;
  std::uint64_t RunsSoFar = 0;  // simulated runs of the fit up to and with this generation
  std::vector<FitParticle> Population;
};

// How each target is scaled before the distance: by its standard error where the file gave
// one, else by the spread (standard deviation) of the simulated means over the first
// population drawn from the prior.
struct TargetScale {
  double Scale = 1.0;
  bool FromSd = false;
  bool Flat = false;  // the prior gave it no spread: scaled by 1
};

struct FitState {
  std::vector<TargetScale> Scales;  // by target, set by generation 0
  std::vector<FitGeneration> Generations;
};

// Why a fit ended.
std::string FitStopReason(const FitSettings& settings, const FitState& state, bool budgetRanOut);

// The distance of a particle's means to the targets: the root mean square of the scaled
// differences. A target the runs gave no data for puts the particle infinitely far.
double FitDistance(const std::vector<ObservedTarget>& targets,
                   const std::vector<TargetScale>& scales, const std::vector<double>& simulated);

// The seed of a particle's runs: the batch's SplitMix64 state for candidate `index` of
// `generation`.
std::uint64_t ParticleRunSeed(std::uint64_t fitSeed, int generation, std::uint64_t index) noexcept;

// What a caller can watch and do while a fit runs.
struct FitControl {
  const std::atomic<bool>* Stop = nullptr;
  std::atomic<std::uint64_t>* RunsDone = nullptr;
  // Called after each finished generation with the state so far, to keep it.
  std::function<void(const FitState&)> GenerationDone;
};

struct FitResult {
  FitState State;
  std::string Stopped;  // why it ended, in words
  std::uint64_t RunsSimulated = 0;
};

// The settings' own checks, before any work: a prior outside its parameter's range, targets
// beyond the model's periods, too few runs in the budget. One line, or nullopt.
std::optional<std::string> CheckFitSettings(const FitSettings& settings);

// The most runs the fit can simulate: its budget.
std::uint64_t FitWorkBound(const FitSettings& settings) noexcept;

// Runs the fit, going on from `from` (generations kept before; empty to start afresh).
// nullopt when stopped. Throws std::system_error when a thread cannot start.
std::optional<FitResult> RunFit(const FitSettings& settings, const FitControl& control,
                                FitState from = {});

// A weighted quantile of one parameter of a population: the smallest value whose
// cumulative weight reaches q.
double WeightedQuantile(const std::vector<FitParticle>& population, std::size_t parameter,
                        double q);

struct PosteriorSummary {
  double Mean = 0.0;
  double Median = 0.0;
  double Low50 = 0.0, High50 = 0.0;  // the central 50 % interval
  double Low90 = 0.0, High90 = 0.0;  // the central 90 % interval
};

PosteriorSummary SummarizePosterior(const std::vector<FitParticle>& population,
                                    std::size_t parameter);

}  // namespace tesmara
