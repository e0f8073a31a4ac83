#pragma once

#include <cstdint>
#include <optional>

#include "extended.h"
#include "model_parameters.h"
#include "random_source.h"
#include "run_host.h"
#include "run_state.h"

namespace tesmara {

// The busy wait after each period, counted in loop steps rather than time.
struct BusyWait {
  std::int32_t Outer;
  std::int32_t Inner;
};
inline constexpr BusyWait FullPause{50'000, 10'000};
inline constexpr BusyWait NoPause{0, 0};

inline constexpr const char* EndOfJobLine = "Normal End of Job";

// One run of the simulation: the run's record, its random source, its parameters
// and the window side that watches it. The steps take no arguments and work on the
// record, in the order RunSimulation calls them.
class ModelRun {
 public:
  ModelRun(RunHost& host, RandomSource& source, BusyWait pause = FullPause)
      : Host(host), Source(source), PauseLength(pause) {
    SetChances();
  }

  // Seeds the next runs with a fixed seed, or (nullopt) from the clock.
  void UseSeed(std::optional<std::uint32_t> seed) { FixedSeed = seed; }
  // The seed the latest run started from.
  std::uint32_t LastSeed() const noexcept { return SeedUsed; }

  // From the next run on, every constant of the model comes from these parameters,
  // the distribution and the outgroup rate included, and the record is sized for
  // them here, once. Until then a run is the window's model with its default
  // choices.
  void UseParameters(const ModelParameters& parameters);
  const ModelParameters& Parameters() const noexcept { return Model; }

  // From the next run on, the record notes in Recalled which memory entries each
  // Recall brings to mind. The draws and every number of the run stay the same.
  void KeepRecalled(bool keep) {
    Record.KeepRecalled = keep;
    Record.Resize(Model.Persons, Model.Periods);
  }

  void RunSimulation();

  // The steps, public so that a test can drive a single one on a prepared record.
  void InitRun();
  void SetShares();
  void SetOutRate();
  void NextPeriod();
  void MakePopulation();
  void Encounter();
  void Forget();
  void Memorize();
  void Recall();
  void CalcStats();
  void ShowPeriod();
  void Pause();
  void ReportEnd();

  TRunState& State() noexcept { return Record; }
  const TRunState& State() const noexcept { return Record; }

 private:
  void Done(RunStep step) { Host.StepDone(step, Record, Source.Draws()); }
  // The meeting and recall chances of each value, from the model's parameters.
  void SetChances();

  RunHost& Host;
  RandomSource& Source;
  BusyWait PauseLength;
  std::optional<std::uint32_t> FixedSeed;
  std::uint32_t SeedUsed = 0;
  ModelParameters Model;
  ValueShares RunningShares{};  // the value search's running sums of Model.Dist
  FixedArray<double, 1, ValueCount> MeetChance{};
  FixedArray<double, 1, ValueCount> RecallChance{};
  // Each run starts from a fresh record: InitRun sets what the steps read before
  // writing, and every other field is written by the step that first needs it.
  TRunState Record;
};

// Half-to-even rounding of a real to a whole number, as every conversion in the
// model and the charts uses (22.5 gives 22, 37.5 gives 38).
std::int32_t RoundHalfEven(Extended x) noexcept;

}  // namespace tesmara
