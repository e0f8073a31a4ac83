/*
 * Runs the model once and keeps what each period did. RecordRun joins a RunRecorder to a ModelRun;
 * the run reports its steps through StepDone, which copies the part of the state that belongs to
 * each step into the current period's record. InitRun must come first, as it makes the records,
 * and NextPeriod must open a period before its other steps fill it.
 */
#include "experiment/run_record.h"

#include "model/random_source.h"
#include "model/run.h"

namespace tesmara {

namespace {

std::vector<int> Members(const PersonSet& set) {
  std::vector<int> out;
  for (int n = PersonSet::First; n <= set.Last(); ++n) {
    if (set.Contains(n)) out.push_back(n);
  }
  return out;
}

}  // namespace

void RunRecorder::TakeStats(const TRunState& state) {
  PeriodRecord& period = Current(state);
  // This is only a view of the state and the host, so the period's numbers are copied out of it
  // below.
  const RunStatistics kept = Statistics(state);
  period.Perceived = state.Perceived;
  period.Stats.resize(Result.Statistics.size());
  for (std::size_t s = 0; s < period.Stats.size(); ++s) {
    for (int g = 1; g <= GroupCount; ++g) period.Stats[s][g] = kept.Series(s)[g][state.Period];
  }
  for (int g = 1; g <= GroupCount; ++g) period.NoData[g] = state.NoData[g][state.Period];
}

void RunRecorder::StepDone(RunStep step, const TRunState& state, std::uint64_t draws) {
  // The base class sees the step first, because TakeStats reads the series it works out.
  StatisticsHost::StepDone(step, state, draws);
  switch (step) {
    case RunStep::InitRun:
      Result.OutSize = state.OutSize;
      Result.Periods.assign(static_cast<std::size_t>(state.NoData.Periods()), PeriodRecord{});
      break;
    case RunStep::NextPeriod:
      DrawsAtPeriodStart = draws;
      Current(state) = PeriodRecord{};
      Current(state).Period = state.Period;
      // The later steps use the trace without testing for it, so it has to exist from here on
      // whenever Tracing is set.
      if (Tracing) Current(state).Trace.emplace();
      break;
    case RunStep::MakePopulation:
      if (Tracing) {
        PeriodTrace& trace = *Current(state).Trace;
        trace.People = state.People;
        for (int n = 1; n <= state.People.Size(); ++n) {
          if (state.People[n].Group == Outgroup) trace.Outgroup.push_back(n);
        }
      }
      break;
    case RunStep::Encounter:
      if (Tracing) Current(state).Trace->Met = Members(state.Met);
      break;
    case RunStep::Forget:
      // The same set as after Encounter, read again once Forget has changed it; each copy must be
      // taken at its own step.
      if (Tracing) Current(state).Trace->Kept = Members(state.Met);
      break;
    case RunStep::Memorize:
      Current(state).MemCount = state.MemCount;
      break;
    case RunStep::Recall:
      if (Tracing) {
        std::vector<int>& recalled = Current(state).Trace->Recalled;
        for (int k = 1; k <= state.MemCount; ++k) {
          if (state.Recalled[k]) recalled.push_back(k);
        }
      }
      break;
    case RunStep::CalcStats:
      TakeStats(state);
      break;
    case RunStep::Pause:
      // `draws` is a running total: 100 at NextPeriod and 160 here make 60 for the period.
      Current(state).Draws = draws - DrawsAtPeriodStart;
      break;
    default:
      break;
  }
}

RunRecord RecordRun(const Condition& setting, std::uint32_t seed, bool trace,
                    StatisticList statistics) {
  RunRecorder host(setting, trace, statistics);
  MersenneSource source;
  ModelRun run(host, source, NoPause);
  run.UseParameters(setting.Model);
  // Only a tracing recorder reads state.Recalled, so the run is asked to keep it just then.
  run.KeepRecalled(trace);
  run.UseSeed(seed);
  run.RunSimulation();
  RunRecord record = host.Record();
  // The recorder never sets the seed; it is filled in from the run itself.
  record.Seed = run.LastSeed();
  return record;
}

}  // namespace tesmara
