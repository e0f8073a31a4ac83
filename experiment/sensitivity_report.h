#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "experiment/design_sample.h"
#include "experiment/sensitivity.h"
#include "experiment/summary_table.h"

namespace tesmara {

// One output of a design's points to analyse: a statistic of a group in a period of a
// summary, or a column of any table of outputs (no group, no period).
struct OutputSeries {
  std::string Name;            // the statistic (Pd) or the column
  std::string Group;           // ingroup, outgroup, difference; empty for a column
  int Period = 0;              // 0 for a column
  std::vector<double> Values;  // one per point, in the design's order
};

// Which outputs of a summary to take: each left empty takes them all, in long form.
struct OutputChoice {
  std::string Statistic;
  std::string Group;
  std::optional<int> Period;
};

// The outputs of a summary of `batch --design` (it has a point column) over `points`
// points: the mean of each statistic, group and period chosen, for every point. Bad input
// throws BadSetting: no point column, a point missing or out of the design, a choice the
// summary does not hold, a point without a value (no run had data).
std::vector<OutputSeries> SummaryOutputs(const SummaryTable& summary, std::size_t points,
                                         const OutputChoice& choice);

// The indices of one output.
struct OutputIndices {
  OutputSeries Output;
  std::variant<SobolIndices, MorrisMeasures> Indices;
};

// What an analysis reports besides its indices.
struct AnalysisReport {
  DesignMethod Method = DesignMethod::Sobol;
  std::vector<ParameterId> Parameters;  // in the design's order
  std::size_t Points = 0;
  std::uint64_t Bootstrap = 0;
  std::uint64_t Seed = 0;
  std::vector<OutputIndices> Outputs;
};

// In long form, a row per output, index and parameter (and other parameter for S2):
// stat,group,period,index,parameter,other,value,conf. Morris's mu and sigma have no conf.
void WriteAnalysisCsv(const AnalysisReport& report, std::ostream& out);
void WriteAnalysisJson(const AnalysisReport& report, std::ostream& out);
// For a reader: per output, a line per parameter, sorted by ST or mu*, largest first.
void WriteAnalysisText(const AnalysisReport& report, std::ostream& out);

}  // namespace tesmara
