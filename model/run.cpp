#include "run.h"

#include <cmath>
#include <string>

#include "population.h"

namespace tesmara {

namespace {

// Sums and products are worked out in extended precision and stored as doubles,
// so a running sum is rounded once per added term.
using Wide = long double;

constexpr double StoreSum(double sum, Wide term) noexcept {
  return static_cast<double>(static_cast<Wide>(sum) + term);
}

bool IsExtreme(std::uint8_t value) noexcept {
  return value == 1 || value == ValueCount;
}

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
  } while (Record.Period != Model.Periods);
  ReportEnd();
}

void TRun::InitRun() {
  Host.ClearProcessCharts();
  SeedUsed = FixedSeed ? *FixedSeed : ClockSeed();
  Source.Seed(SeedUsed);
  SetShares();
  SetOutRate();
  Record.Period = 0;
  Record.MemCount = 0;
  Done(TStep::InitRun);
}

void TRun::UseParameters(const ModelParameters& parameters) {
  Model = parameters;
  ChoicesFromWindow = false;
  Record.Resize(Model.Persons, Model.Periods);
}

void TRun::SetShares() {
  // The window's choice is read once: it cannot change while a run is under way.
  if (ChoicesFromWindow) Model.Dist = PopDist[NearestItem(Host.DistPopIndex(), DistCount)];
  // Added up in the order of the values and rounded after every term, as a search
  // that added the shares one by one would; the search only compares.
  double sum = 0.0;
  for (int k = 1; k <= ValueCount; ++k) RunningShares[k] = sum = StoreSum(sum, Model.Dist[k]);
}

void TRun::SetOutRate() {
  const double percent =
      ChoicesFromWindow
          ? OutgroupRates[static_cast<std::size_t>(NearestItem(Host.OutRateIndex(), OutRateCount))]
                .Percent
          : Model.Rate;
  Record.OutRateValue = percent / 100.0;
  Record.OutSize = OutgroupSize(Model.Persons, percent);
  for (int g = 1; g <= GroupCount; ++g) Record.NoData[g].Fill(false);
}

void TRun::NextPeriod() {
  ++Record.Period;
  Host.ShowPeriodNumber(std::to_string(Record.Period));
  Done(TStep::NextPeriod);
}

void TRun::MakePopulation() {
  // Pass 1: draw person numbers until OutSize different ones form the outgroup.
  for (TPerson& person : Record.People) person.Group = Ingroup;
  int count = 0;
  do {
    const int n = Source.NextInt(Model.Persons) + 1;
    if (Record.People[n].Group != Outgroup) {
      Record.People[n].Group = Outgroup;
      ++count;
    }
  } while (count != Record.OutSize);

  // Pass 2: each person's value by a cumulative search over the shares; a draw
  // equal to a running sum takes the value at which that sum was reached, and a
  // draw above the last sum (shares summing to just below 1) takes 7.
  for (int j = 1; j <= Model.Persons; ++j) {
    const double r = Source.NextReal();
    int k = 1;
    while (RunningShares[k] < r && k < ValueCount) ++k;
    TPerson& person = Record.People[j];
    person.Value = static_cast<std::uint8_t>(k);
    person.Weight = 1.0;
  }
  Done(TStep::MakePopulation);
}

void TRun::Encounter() {
  Record.Met.Clear();
  for (int i = 1; i <= Model.Persons; ++i) {
    const double threshold =
        IsExtreme(Record.People[i].Value) ? Model.MeetExtreme : Model.MeetOther;
    Record.Met.IncludeIf(i, Source.NextReal() <= threshold);
  }
  Done(TStep::Encounter);
}

void TRun::Forget() {
  for (int i = 1; i <= Model.Persons; ++i) {
    if (Record.Met.Contains(i) && Source.NextReal() <= Model.Forget) Record.Met.Exclude(i);
  }
  Done(TStep::Forget);
}

void TRun::Memorize() {
  for (int i = 1; i <= Model.Persons; ++i) {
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
    const double threshold = IsExtreme(entry.Value) ? Model.RecallExtreme : Model.RecallOther;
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
