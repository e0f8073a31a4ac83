#include "run.h"

#include <cmath>
#include <string>
#include <type_traits>

#include "population.h"

namespace tesmara {

namespace {

// Sums and products are worked out in extended precision and stored as doubles,
// so a running sum is rounded once per added term.
using Wide = long double;

constexpr double StoreSum(double sum, Wide term) noexcept {
  return static_cast<double>(static_cast<Wide>(sum) + term);
}

// The running sums of each row of PopDist, rounded after every term exactly as
// the value search rounds them. The choice cannot change during a run, so the
// search reads these instead of adding the same terms again for every person.
const auto RunningPopDist = [] {
  std::remove_const_t<decltype(PopDist)> sums{};
  for (int d = 0; d < DistCount; ++d) {
    double sum = 0.0;
    for (int k = 1; k <= ValueCount; ++k) sums[d][k] = sum = StoreSum(sum, PopDist[d][k]);
  }
  return sums;
}();

constexpr bool IsExtreme(std::uint8_t value) noexcept {
  return value == 1 || value == ValueCount;
}

// Extreme values are met and recalled more often: that bias is what the simulation is about.
constexpr double MeetThresholdExtreme = 0.9;
constexpr double MeetThresholdOther = 0.5;
constexpr double ForgetThreshold = 0.1;
constexpr double RecallThresholdExtreme = 0.95;
constexpr double RecallThresholdOther = 0.75;

// Keeps the counter in a register the optimiser must assume is used, so the
// countdown is really executed without a memory access per step.
inline void KeepCounter(std::int32_t& counter) noexcept {
#if defined(__GNUC__)
  asm volatile("" : "+r"(counter));
#else
  static_cast<void>(*static_cast<volatile std::int32_t*>(&counter));
#endif
}

}  // namespace

std::int32_t RoundHalfEven(long double x) noexcept {
  long double whole = std::floor(x);
  const long double fraction = x - whole;  // exact for the magnitudes a chart or a count sees
  if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0.0L)) whole += 1.0L;
  return static_cast<std::int32_t>(whole);
}

void TRun::RunSimulation() {
  InitRun();
  do {
    NextPeriod();
    MakePopulation();
    Encounter();
    Forget();
    Memorize();
    Recall();
    CalcStats();
    ShowPeriod();
    Pause();
  } while (Record.Period != PeriodsPerRun);
  ReportEnd();
}

void TRun::InitRun() {
  Host.ClearProcessCharts();
  SeedUsed = FixedSeed ? *FixedSeed : ClockSeed();
  Source.Seed(SeedUsed);
  SetOutRate();
  Record.Period = 0;
  Record.MemCount = 0;
  Done(TStep::InitRun);
}

void TRun::SetOutRate() {
  Record.OutRateValue = OutgroupRates[NearestItem(Host.OutRateIndex(), OutRateCount)].Value;
  Record.OutSize = static_cast<std::uint8_t>(
      RoundHalfEven(static_cast<Wide>(PersonsPerPeriod) * Record.OutRateValue));
  for (int g = 1; g <= GroupCount; ++g) Record.NoData[g].Fill(false);
}

void TRun::NextPeriod() {
  ++Record.Period;
  Host.ShowPeriodNumber(std::to_string(Record.Period));
  Done(TStep::NextPeriod);
}

void TRun::MakePopulation() {
  // Pass 1: draw person numbers until OutSize different ones form the outgroup.
  PersonSet outgroup;
  int count = 0;
  do {
    const int n = Source.NextInt(PersonsPerPeriod) + 1;
    if (!outgroup.Contains(n)) {
      outgroup.Include(n);
      ++count;
    }
  } while (count != Record.OutSize);

  // Pass 2: each person's value by a cumulative search over the chosen row; a
  // draw equal to a running sum takes the value at which that sum was reached.
  for (int j = 1; j <= PersonsPerPeriod; ++j) {
    const double r = Source.NextReal();
    int row = NearestItem(Host.DistPopIndex(), DistCount);
    int k = 1;
    double sum = RunningPopDist[row][1];
    while (sum < r && k < ValueCount) {
      ++k;
      const int d = NearestItem(Host.DistPopIndex(), DistCount);
      if (d == row) {
        sum = RunningPopDist[d][k];
      } else {
        row = -1;  // the sum has left the stored row: add from here on
        sum = StoreSum(sum, PopDist[d][k]);
      }
    }
    TPerson& person = Record.People[j];
    person.Group = outgroup.Contains(j) ? Outgroup : Ingroup;
    person.Value = static_cast<std::uint8_t>(k);
    person.Weight = 1.0;
  }
  Done(TStep::MakePopulation);
}

void TRun::Encounter() {
  Record.Met.Clear();
  for (int i = 1; i <= PersonsPerPeriod; ++i) {
    const double threshold =
        IsExtreme(Record.People[i].Value) ? MeetThresholdExtreme : MeetThresholdOther;
    Record.Met.IncludeIf(i, Source.NextReal() <= threshold);
  }
  Done(TStep::Encounter);
}

void TRun::Forget() {
  for (int i = 1; i <= PersonsPerPeriod; ++i) {
    if (Record.Met.Contains(i) && Source.NextReal() <= ForgetThreshold) Record.Met.Exclude(i);
  }
  Done(TStep::Forget);
}

void TRun::Memorize() {
  for (int i = 1; i <= PersonsPerPeriod; ++i) {
    if (Record.Met.Contains(i)) {
      ++Record.MemCount;
      Record.Memory[Record.MemCount] = Record.People[i];
    }
  }
  Done(TStep::Memorize);
}

void TRun::Recall() {
  TByGroupAndValue<double> tally;
  for (int g = 1; g <= GroupCount; ++g) tally[g].Fill(0.0);

  for (int k = 1; k <= Record.MemCount; ++k) {
    const TPerson& entry = Record.Memory[k];
    const double threshold = IsExtreme(entry.Value) ? RecallThresholdExtreme : RecallThresholdOther;
    // Adding nothing for an entry not recalled keeps the loop free of a branch
    // that the draws would make unpredictable.
    const bool recalled = Source.NextReal() < threshold;
    double& cell = tally[entry.Group][entry.Value];
    cell = StoreSum(cell, recalled ? entry.Weight : 0.0);
  }

  for (int g = 1; g <= GroupCount; ++g) {
    double total = 0.0;
    for (int v = 1; v <= ValueCount; ++v) total = StoreSum(total, tally[g][v]);
    if (total > 0.0) {
      for (int v = 1; v <= ValueCount; ++v) {
        Record.Perceived[g][v] = static_cast<double>(static_cast<Wide>(tally[g][v]) / total);
      }
    } else {
      Record.Perceived[g].Fill(0.0);
      Record.NoData[g][Record.Period] = true;
    }
  }
  Done(TStep::Recall);
}

void TRun::CalcStats() {
  const int p = Record.Period;
  for (int g = 1; g <= GroupCount; ++g) {
    const ShareStats stats = StatsOfShares<double>(Record.Perceived[g]);
    Record.StatM[g][p] = stats.M;
    Record.StatPd[g][p] = stats.Pd;
    Record.StatVar[g][p] = stats.Var;
  }
  Done(TStep::CalcStats);
}

void TRun::ShowPeriod() {
  Host.ShowPeriodCharts(Record);
  Done(TStep::ShowPeriod);
}

void TRun::Pause() {
  for (std::int32_t outer = PauseLength.Outer; outer > 0; --outer) {
    for (std::int32_t inner = PauseLength.Inner; inner > 0; --inner) KeepCounter(inner);
  }
  Done(TStep::Pause);
}

void TRun::ReportEnd() {
  Host.AppendMemoLine(EndOfJobLine);
  Done(TStep::ReportEnd);
}

}  // namespace tesmara
