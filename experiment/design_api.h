#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/design_sample.h"
#include "experiment/sensitivity_report.h"

namespace tesmara {

// The design engine for every face (the command line, the Python package): the options of
// `sample` and `analyze` as typed, turned into the engine's request and checked, each bad one
// a BadSetting in the command line's words.

// The methods' names, as a message lists them: "lhs, sobol, morris, grid".
std::string DesignMethodNames();

// sample's options: the method's name, the --param ranges and whatever numbers were given.
struct SampleRequest {
  std::string Method;
  std::vector<std::string> Params;
  std::optional<std::uint64_t> N;
  std::optional<std::uint64_t> Seed;
  bool Scrambled = false;
  bool SecondOrder = false;
  std::optional<std::uint64_t> Levels;
  std::optional<std::uint64_t> Candidates;
};

// What a design is sampled from: the space and the sampler's options.
struct SamplePlan {
  ParameterSpace Space;
  SampleOptions Options;
};

// The plan of a request, each option checked against the method: -n for all but grid, a
// seed for the draws that must replay, the options that belong to one method.
SamplePlan PlanSample(const SampleRequest& request);

// Leaves out of `design` the points the model cannot run (a rate that leaves a group empty),
// when asked to and when its points stand alone (lhs, grid: Saltelli's groups and Morris's
// trajectories would lose their meaning with a point gone), handing each to `leftOut` in
// words ("rate 2, forget 0.1"), in the design's order; else refuses the design naming the
// first. A design with no point left is refused.
void LeaveOutImpossible(Design& design, DesignMethod method, bool skipImpossible,
                        const std::function<void(const std::string&)>& leftOut);

// The method of an analysis, `word` as it was given, checked: sobol or morris, and
// --second-order for sobol alone.
DesignMethod AnalysisMethod(std::optional<DesignMethod> method, const std::string& word,
                            bool secondOrder);

// The design's ranges checked against the design, `designName` naming it ("--design d.csv"):
// morris needs them, and their parameters are the design's columns in their order.
void CheckAnalysisSpace(DesignMethod method, const ParameterSpace& space, const Design& design,
                        const std::string& designName);

// The outputs of a summary's text (`name` names it, "--summary s.csv"), for `points` points.
std::vector<OutputSeries> OutputsOfSummary(std::string_view text, const std::string& name,
                                           std::size_t points, const OutputChoice& choice);

// One output per point, `name` naming where they came from ("--outputs o.csv").
OutputSeries OutputOfColumn(std::string column, std::vector<double> values, const std::string& name,
                            std::size_t points);

// What an analysis analyses: the design, its space and method, the resamples.
struct AnalysisPlan {
  DesignMethod Method = DesignMethod::Sobol;
  bool SecondOrder = false;
  ParameterSpace Space;
  Design Sample;  // the design's points, as read or sampled again
  std::uint64_t Bootstrap = 0;
  std::uint64_t Seed = 0;
};

// The indices of each output. With `skipConstant` (a summary in long form, which holds
// outputs that never vary, such as a population's own values) an output that cannot be
// analysed is left out and handed to `leftOut` with the reason; with none left, or without
// `skipConstant`, the analysis is refused.
AnalysisReport AnalyzeOutputs(
    const AnalysisPlan& plan, std::vector<OutputSeries> outputs, bool skipConstant,
    const std::function<void(const OutputSeries&, const std::string&)>& leftOut = {});

}  // namespace tesmara
