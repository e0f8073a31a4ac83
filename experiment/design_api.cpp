/*
 * Checks the options of sampling and analysis and ties them to the engine, with BadSetting as the
 * way out for each refusal. For a sample, PlanSample turns the request into a space and options,
 * and LeaveOutImpossible then prunes the points drawn from them. For an analysis, AnalysisMethod
 * and CheckAnalysisSpace check the method and ranges, OutputsOfSummary or OutputOfColumn supplies
 * the series, and AnalyzeOutputs computes the indices of each. The functions keep no state between
 * calls; what they share travels in the plan and the design.
 */
#include "experiment/design_api.h"

#include <utility>
#include <variant>

#include "experiment/quoted.h"
#include "experiment/summary_table.h"

namespace tesmara {

namespace {

// The persons a point that does not vary them has: the model's default.
int DefaultPersons() {
  // The default is kept as text in the parameter table, so it goes through the parser that typed
  // values use.
  return static_cast<int>(
      ParseValues(ParameterId::Persons, Parameter(ParameterId::Persons).Default, "persons")
          .front()
          .Number);
}

}  // namespace

std::string DesignMethodNames() {
  std::string names;
  for (const DesignMethodInfo& info : DesignMethods) {
    names += (names.empty() ? "" : ", ") + std::string(info.Name);
  }
  return names;
}

SamplePlan PlanSample(const SampleRequest& request) {
  SamplePlan plan;
  SampleOptions& options = plan.Options;
  // The method is settled first because the checks and defaults below depend on it.
  const auto named = DesignMethodNamed(request.Method);
  if (!named) {
    throw BadSetting{"--method: unknown value " + Quoted(request.Method) +
                     " (accepted: " + DesignMethodNames() + ")"};
  }
  options.Method = *named;
  plan.Space = ParseSpace(request.Params, "--param");
  if (options.Method != DesignMethod::Grid && !request.N) {
    throw BadSetting{"-n is required for " + request.Method + " (accepted: -n N)"};
  }
  // Zero stands in only for grid here, since the check above has refused a missing N for the other
  // methods.
  options.N = request.N.value_or(0);
  // Plain sobol and grid pass without a seed, and the seed is then 0; sobol needs one once it is
  // scrambled.
  if ((options.Method == DesignMethod::Lhs || options.Method == DesignMethod::Morris ||
       request.Scrambled) &&
      !request.Seed) {
    throw BadSetting{"--seed is required: the design's draws must replay (accepted: --seed S)"};
  }
  options.Seed = request.Seed.value_or(0);
  if ((request.Scrambled || request.SecondOrder) && options.Method != DesignMethod::Sobol) {
    throw BadSetting{"--scramble and --second-order belong to --method sobol"};
  }
  options.Scrambled = request.Scrambled;
  options.SecondOrder = request.SecondOrder;
  // Without a level count, grid gets 5 and the other methods get 4.
  options.Levels = request.Levels.value_or(options.Method == DesignMethod::Grid ? 5 : 4);
  if (request.Candidates && options.Method != DesignMethod::Morris) {
    throw BadSetting{"--candidates belongs to --method morris"};
  }
  options.Candidates = request.Candidates.value_or(0);
  return plan;
}

void LeaveOutImpossible(Design& design, DesignMethod method, bool skipImpossible,
                        const std::function<void(const std::string&)>& leftOut) {
  // Persons matters because whether a rate leaves a group empty depends on the group's size; the
  // default serves designs that have no persons column.
  const std::vector<std::size_t> impossible = ImpossiblePoints(design, DefaultPersons());
  if (impossible.empty()) return;
  const auto words = [&](std::size_t p) {
    std::string text;
    for (std::size_t i = 0; i < design.Parameters.size(); ++i) {
      text += (i == 0 ? "" : ", ") + std::string(Parameter(design.Parameters[i]).Name) + ' ' +
              design.Points[p][i].Text;
    }
    return text;
  };
  // In lhs and grid designs a point can go without touching the others. For sobol and morris even
  // skipImpossible leads to the refusal, and the message then doesn't offer --skip-impossible.
  const bool alone = method == DesignMethod::Lhs || method == DesignMethod::Grid;
  if (!skipImpossible || !alone) {
    throw BadSetting{
        "point " + std::to_string(impossible.front()) + " (" + words(impossible.front()) +
        ") gives an outgroup of nobody or everybody; " + std::to_string(impossible.size()) +
        " of " + std::to_string(design.Points.size()) +
        " points are impossible (accepted: " + std::string(Parameter(ParameterId::Rate).Accepted) +
        "; raise rate's LOW" + (alone ? ", or --skip-impossible leaves them out)" : ")")};
  }
  // The points are put in words before the erasing starts, because the words are read from
  // design.Points by the original places. The callback is called unchecked, so it must hold a
  // function whenever points may be left out.
  for (const std::size_t p : impossible) leftOut(words(p));
  // Last first, so that each place still names its point.
  for (std::size_t k = impossible.size(); k-- > 0;) {
    // This counts on the places being in ascending order. With points 1 and 3 impossible, erasing
    // 1 first would move point 3 to place 2.
    design.Points.erase(design.Points.begin() + static_cast<std::ptrdiff_t>(impossible[k]));
  }
  if (design.Points.empty()) throw BadSetting{"every point of the design is impossible"};
}

DesignMethod AnalysisMethod(std::optional<DesignMethod> method, const std::string& word,
                            bool secondOrder) {
  // An empty method, from a word that names none, gets the same message as lhs or grid, which is
  // why the word is passed beside it.
  if (!method || (*method != DesignMethod::Sobol && *method != DesignMethod::Morris)) {
    throw BadSetting{"--method " + word +
                     ": analyze finds the indices of sobol and morris designs"};
  }
  if (secondOrder && *method != DesignMethod::Sobol) {
    throw BadSetting{"--second-order belongs to --method sobol"};
  }
  return *method;
}

void CheckAnalysisSpace(DesignMethod method, const ParameterSpace& space, const Design& design,
                        const std::string& designName) {
  if (method == DesignMethod::Morris && space.Empty()) {
    throw BadSetting{
        "--method morris needs the design's --param ranges: an effect is a change "
        "over the step's share of the range"};
  }
  // Past the morris check, an empty space means that a sobol analysis was given no ranges, so
  // there is nothing to compare.
  if (space.Empty()) return;
  std::vector<ParameterId> spaced;
  for (const ParameterRange& range : space.Ranges()) spaced.push_back(range.Id);
  // Order counts as well as membership: ranges for rate, forget don't fit columns forget, rate,
  // because the analysis pairs the two by place.
  if (spaced != design.Parameters) {
    throw BadSetting{designName + ": its columns are not the --param parameters, in their order"};
  }
}

std::vector<OutputSeries> OutputsOfSummary(std::string_view text, const std::string& name,
                                           std::size_t points, const OutputChoice& choice) {
  const auto summary = ReadSummary(text);
  // ReadSummary returns either the table or a message; the message gets the input's name in front
  // here.
  if (const auto* problem = std::get_if<std::string>(&summary)) {
    throw BadSetting{name + ": " + *problem};
  }
  return SummaryOutputs(std::get<SummaryTable>(summary), points, choice);
}

OutputSeries OutputOfColumn(std::string column, std::vector<double> values, const std::string& name,
                            std::size_t points) {
  // Values are matched to points by place alone, so a differing count would leave some without a
  // partner.
  if (values.size() != points) {
    throw BadSetting{name + " has " + std::to_string(values.size()) + " rows, the design " +
                     std::to_string(points) + " points"};
  }
  return OutputSeries{std::move(column), "", 0, std::move(values)};
}

AnalysisReport AnalyzeOutputs(
    const AnalysisPlan& plan, std::vector<OutputSeries> outputs, bool skipConstant,
    const std::function<void(const OutputSeries&, const std::string&)>& leftOut) {
  AnalysisReport report;
  report.Method = plan.Method;
  report.Parameters = plan.Sample.Parameters;
  report.Points = plan.Sample.Points.size();
  report.Bootstrap = plan.Bootstrap;
  report.Seed = plan.Seed;
  for (OutputSeries& output : outputs) {
    // The series is moved in before the analysis, so from here on, in the handler too, it is read
    // through indices.Output. The empty SobolIndices only fills the place until one of the
    // branches assigns the result.
    OutputIndices indices{std::move(output), SobolIndices{}};
    try {
      if (plan.Method == DesignMethod::Sobol) {
        indices.Indices = SobolAnalysis(indices.Output.Values, plan.Sample.Parameters.size(),
                                        plan.SecondOrder, plan.Bootstrap, plan.Seed);
      } else {
        indices.Indices = MorrisAnalysis(plan.Space, plan.Sample, indices.Output.Values,
                                         plan.Bootstrap, plan.Seed);
      }
    } catch (const BadSetting& bad) {
      // Any BadSetting from the analysis counts as a reason to leave the output out, not only a
      // constant series. Without skipConstant the first one ends the whole analysis, with its
      // message unchanged.
      if (!skipConstant) throw;
      if (leftOut) leftOut(indices.Output, bad.what());
      continue;
    }
    report.Outputs.push_back(std::move(indices));
  }
  // Reached when each output was left out, and also when the caller passed none.
  if (report.Outputs.empty()) throw BadSetting{"no output of the summary could be analysed"};
  return report;
}

}  // namespace tesmara
