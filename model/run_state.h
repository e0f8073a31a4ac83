#pragma once

#include <cstdint>

#include "fixed_array.h"
#include "person_set.h"
#include "run_array.h"

namespace tesmara {

// Today's model, which the window runs: persons drawn per period and periods per run.
inline constexpr int PersonsPerPeriod = 20;
inline constexpr int PeriodsPerRun = 5;
inline constexpr int GroupCount = 2;
inline constexpr int ValueCount = 7;

inline constexpr std::uint8_t Ingroup = 1;
inline constexpr std::uint8_t Outgroup = 2;

// One simulated person, as drawn in a period and as held in memory.
struct TPerson {
  std::uint8_t Group;  // 1 = ingroup, 2 = outgroup
  std::uint8_t Value;  // trait value 1..7
  double Weight;       // weight of the trace when memory is recalled

  friend bool operator==(const TPerson&, const TPerson&) = default;
};

// One value per group and period, periods 1..Periods(); sized for today's five
// periods unless resized.
template <typename T>
class ByGroupAndPeriod {
 public:
  ByGroupAndPeriod() : ByGroupAndPeriod(PeriodsPerRun) {}
  explicit ByGroupAndPeriod(int periods) { Resize(periods); }

  void Resize(int periods) {
    for (RunArray<T>& series : Groups) series.Resize(periods);
  }
  int Periods() const noexcept { return Groups[Ingroup].Size(); }  // every group has as many

  RunArray<T>& operator[](int group) noexcept { return Groups[group]; }
  const RunArray<T>& operator[](int group) const noexcept { return Groups[group]; }

  friend bool operator==(const ByGroupAndPeriod&, const ByGroupAndPeriod&) = default;

 private:
  FixedArray<RunArray<T>, 1, GroupCount> Groups;
};

template <typename T>
using ByGroupAndValue = FixedArray<FixedArray<T, 1, ValueCount>, 1, GroupCount>;

using StatSeries = ByGroupAndPeriod<double>;
using NoDataFlags = ByGroupAndPeriod<bool>;

// The whole working state of one run. The group is the first index of every
// two-dimensional field. Sized for a number of persons and periods when a run's
// parameters are set; memory holds every person of every period.
struct TRunState {
  TRunState() : TRunState(PersonsPerPeriod, PeriodsPerRun) {}
  TRunState(int persons, int periods) { Resize(persons, periods); }

  void Resize(int persons, int periods) {
    NoData.Resize(periods);
    People.Resize(persons);
    Met.Resize(persons);
    Memory.Resize(persons * periods);
    Recalled.Resize(KeepRecalled ? persons * periods : 0);
    StatM.Resize(periods);
    StatPd.Resize(periods);
    StatVar.Resize(periods);
  }

  std::int32_t OutSize = 0;
  NoDataFlags NoData;
  std::int32_t Period = 0;
  std::int32_t MemCount = 0;
  RunArray<TPerson> People;
  PersonSet Met;
  RunArray<TPerson> Memory;
  ByGroupAndValue<double> Perceived{};
  StatSeries StatM;
  StatSeries StatPd;
  StatSeries StatVar;
  // Whether Recall notes which memory entries came to mind: only a trace reads
  // it, so a run that keeps no trace neither sizes nor writes Recalled.
  bool KeepRecalled = false;
  // Recalled[k] tells whether Memory[k] came to mind in the latest Recall.
  RunArray<bool> Recalled;
};

}  // namespace tesmara
