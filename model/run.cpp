#include "run.h"

#include <algorithm>
#include <array>
#include <string>

#include "share_memo.h"

namespace tesmara {

namespace {

// Sums and products are worked out in extended precision and stored as doubles,
// so a running sum is rounded once per added term.
using Wide = Extended;

constexpr double StoreSum(double sum, Wide term) noexcept {
  return static_cast<double>(static_cast<Wide>(sum) + term);
}

constexpr bool IsExtreme(int value) noexcept {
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

std::int32_t RoundHalfEven(Extended x) noexcept {
  const Extended whole = Floor(x);
  const Extended fraction = x - whole;  // exact for the magnitudes a chart or a count sees
  auto rounded = static_cast<std::int64_t>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && rounded % 2 != 0)) ++rounded;
  return static_cast<std::int32_t>(rounded);
}

void ModelRun::RunSimulation() {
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

void ModelRun::InitRun() {
  Host.ClearProcessCharts();
  SeedUsed = FixedSeed ? *FixedSeed : ClockSeed();
  Source.Seed(SeedUsed);
  SetShares();
  SetOutRate();
  Record.Period = 0;
  Record.MemCount = 0;
  Done(RunStep::InitRun);
}

void ModelRun::UseParameters(const ModelParameters& parameters) {
  Model = parameters;
  Record.Resize(Model.Persons, Model.Periods);
  SetChances();
}

void ModelRun::SetChances() {
  for (int v = 1; v <= ValueCount; ++v) {
    MeetChance[v] = IsExtreme(v) ? Model.MeetExtreme : Model.MeetOther;
    RecallChance[v] = IsExtreme(v) ? Model.RecallExtreme : Model.RecallOther;
  }
}

void ModelRun::SetShares() {
  // Added up in the order of the values and rounded after every term, as a search
  // that added the shares one by one would; the search only compares.
  double sum = 0.0;
  for (int k = 1; k <= ValueCount; ++k) RunningShares[k] = sum = StoreSum(sum, Model.Dist[k]);
}

void ModelRun::SetOutRate() {
  Record.OutSize = OutgroupSize(Model.Persons, Model.Rate);
  for (int g = 1; g <= GroupCount; ++g) Record.NoData[g].Fill(false);
}

void ModelRun::NextPeriod() {
  ++Record.Period;
  Host.ShowPeriodNumber(std::to_string(Record.Period));
  Done(RunStep::NextPeriod);
}

void ModelRun::MakePopulation() {
  // Pass 1: draw person numbers until OutSize different ones form the outgroup.
  for (TPerson& person : Record.People) person.Group = Ingroup;
  int count = 0;
  do {
    TPerson& drawn = Record.People[Source.NextInt(Model.Persons) + 1];
    count += drawn.Group != Outgroup;
    drawn.Group = Outgroup;
  } while (count != Record.OutSize);

  // Pass 2: each person's value by a cumulative search over the shares; a draw
  // equal to a running sum takes the value at which that sum was reached, and a
  // draw above the last sum (shares summing to just below 1) takes 7. The sums
  // never decrease, so the value is one more than the number of sums below the draw.
  Source.ForDraws(Model.Persons, [this](int j, double r) {
    int below = 0;
    for (int k = 1; k < ValueCount; ++k) below += RunningShares[k] < r;
    TPerson& person = Record.People[j];
    person.Value = static_cast<std::uint8_t>(1 + below);
    person.Weight = 1.0;
  });
  Done(RunStep::MakePopulation);
}

void ModelRun::Encounter() {
  Record.Met.Clear();
  Source.ForDraws(Model.Persons, [this](int i, double r) {
    Record.Met.IncludeIf(i, r <= MeetChance[Record.People[i].Value]);
  });
  Done(RunStep::Encounter);
}

void ModelRun::Forget() {
  // One draw for each person met, in the order of their numbers.
  Record.Met.ForEach([this](int i) { Record.Met.ExcludeIf(i, Source.NextReal() <= Model.Forget); });
  Done(RunStep::Forget);
}

void ModelRun::Memorize() {
  Record.Met.ForEach([this](int i) { Record.Memory[++Record.MemCount] = Record.People[i]; });
  Done(RunStep::Memorize);
}

void ModelRun::Recall() {
  ByGroupAndValue<double> tally;
  std::array<double, GroupCount + 1> total{};
  // Every entry a run memorises weighs 1.0; a memory holding any other weight is
  // summed by weight, entry by entry.
  const TPerson* const memory = Record.Memory.begin();
  const bool wholeRecalls = std::all_of(memory, memory + Record.MemCount,
                                        [](const TPerson& e) { return e.Weight == 1.0; });
  if (wholeRecalls) {
    // Adding 1.0 or 0.0 to a whole number is exact, so counting gives the very sums.
    std::array<std::array<std::int32_t, ValueCount + 1>, GroupCount + 1> recalls{};
    // Two loops rather than a test per entry, so that a run without a trace
    // keeps its tight loop.
    if (Record.KeepRecalled) {
      Source.ForDraws(Record.MemCount, [&](int k, double r) {
        const TPerson& entry = Record.Memory[k];
        const bool recalled = r < RecallChance[entry.Value];
        Record.Recalled[k] = recalled;
        recalls[entry.Group][entry.Value] += recalled;
      });
    } else {
      Source.ForDraws(Record.MemCount, [&](int k, double r) {
        const TPerson& entry = Record.Memory[k];
        recalls[entry.Group][entry.Value] += r < RecallChance[entry.Value];
      });
    }
    for (int g = 1; g <= GroupCount; ++g) {
      std::int32_t all = 0;
      for (int v = 1; v <= ValueCount; ++v) {
        tally[g][v] = recalls[g][v];
        all += recalls[g][v];
      }
      total[g] = all;
    }
  } else {
    for (int g = 1; g <= GroupCount; ++g) tally[g].Fill(0.0);
    for (int k = 1; k <= Record.MemCount; ++k) {
      const TPerson& entry = Record.Memory[k];
      // Adding nothing for an entry not recalled keeps the loop free of a branch
      // that the draws would make unpredictable.
      const bool recalled = Source.NextReal() < RecallChance[entry.Value];
      if (Record.KeepRecalled) Record.Recalled[k] = recalled;
      double& cell = tally[entry.Group][entry.Value];
      cell = StoreSum(cell, recalled ? entry.Weight : 0.0);
    }
    // The two groups' sums side by side: each is still added up value by value.
    for (int v = 1; v <= ValueCount; ++v) {
      for (int g = 1; g <= GroupCount; ++g) total[g] = StoreSum(total[g], tally[g][v]);
    }
  }

  for (int g = 1; g <= GroupCount; ++g) {
    if (!(total[g] > 0.0)) {
      Record.Perceived[g].Fill(0.0);
      Record.NoData[g][Record.Period] = true;
    } else if (wholeRecalls && total[g] < WholeShareLimit) {
      // The very doubles of the extended quotient, by the hardware's own division.
      for (int v = 1; v <= ValueCount; ++v) Record.Perceived[g][v] = tally[g][v] / total[g];
    } else {
      for (int v = 1; v <= ValueCount; ++v) {
        Record.Perceived[g][v] = static_cast<double>(static_cast<Wide>(tally[g][v]) / total[g]);
      }
    }
  }
  Done(RunStep::Recall);
}

void ModelRun::CalcStats() {
  const int p = Record.Period;
  for (int g = 1; g <= GroupCount; ++g) {
    const ShareStats stats = RememberedStatsOfShares(Record.Perceived[g]);
    Record.StatM[g][p] = stats.M;
    Record.StatPd[g][p] = stats.Pd;
    Record.StatVar[g][p] = stats.Var;
  }
  Done(RunStep::CalcStats);
}

void ModelRun::ShowPeriod() {
  Host.ShowPeriodCharts(Record);
  Done(RunStep::ShowPeriod);
}

void ModelRun::Pause() {
  for (std::int32_t outer = PauseLength.Outer; outer > 0; --outer) {
    for (std::int32_t inner = PauseLength.Inner; inner > 0; --inner) KeepCounter(inner);
  }
  Done(RunStep::Pause);
}

void ModelRun::ReportEnd() {
  Host.AppendMemoLine(EndOfJobLine);
  Done(RunStep::ReportEnd);
}

}  // namespace tesmara
