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

void RunRecorder::StepDone(RunStep step, const TRunState& state, std::uint64_t draws) {
  switch (step) {
    case RunStep::InitRun:
      Result.OutSize = state.OutSize;
      Result.Periods.assign(static_cast<std::size_t>(state.StatM.Periods()), PeriodRecord{});
      break;
    case RunStep::NextPeriod:
      DrawsAtPeriodStart = draws;
      Current(state) = PeriodRecord{};
      Current(state).Period = state.Period;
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
      if (Tracing) Current(state).Trace->Kept = Members(state.Met);
      break;
    case RunStep::Memorize:
      Current(state).MemCount = state.MemCount;
      break;
    case RunStep::CalcStats: {
      PeriodRecord& period = Current(state);
      period.Perceived = state.Perceived;
      for (int g = 1; g <= GroupCount; ++g) {
        period.M[g] = state.StatM[g][state.Period];
        period.Pd[g] = state.StatPd[g][state.Period];
        period.Var[g] = state.StatVar[g][state.Period];
        period.NoData[g] = state.NoData[g][state.Period];
      }
      break;
    }
    case RunStep::Pause:
      Current(state).Draws = draws - DrawsAtPeriodStart;
      break;
    default:
      break;
  }
}

RunRecord RecordRun(const Condition& setting, std::uint32_t seed, bool trace) {
  RunRecorder host(setting, trace);
  MersenneSource source;
  ModelRun run(host, source, NoPause);
  run.UseParameters(setting.Model);
  run.UseSeed(seed);
  run.RunSimulation();
  RunRecord record = host.Record();
  record.Seed = run.LastSeed();
  return record;
}

}  // namespace tesmara
