#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "experiment/batch.h"
#include "experiment/summary_table.h"

namespace tesmara {

// One summary line of a batch: one condition, period and group, with a cell of
// each statistic of the batch.
struct BatchRow {
  std::size_t Condition = 0;  // index into the batch's conditions
  int Period = 0;
  int Group = 0;  // a number of group_words.h
  std::uint64_t Runs = 0;
  std::uint64_t WithData = 0;
  double NoDataShare = 0.0;
  std::vector<SummaryCell> Cells;  // in the order of the batch's statistics
  std::vector<GapSigns> Signs;     // of a difference row, in the same order; none otherwise
};

// The standardized within-run gap of a difference row's statistic, Cohen's d_z: its mean over
// its standard deviation, with the half-width of a 95% interval from d_z's large-sample
// standard error sqrt(1/n + d_z^2 / 2n) and Student's t; none for the two groups' rows, fewer
// than two runs with data, or no spread.
struct EffectSize {
  double Dz = 0.0;
  double Ci95 = 0.0;
};
std::optional<EffectSize> EffectSizeOf(const BatchRow& row, std::size_t statistic);

// The share of a difference row's runs (those with data in both groups) in which the
// ingroup's value of the statistic is above the outgroup's, and the share in which the two are
// equal (exactly: an equal count of the same people's values gives equal values); the rest
// have it below. Runs without data in a group count in neither the shares nor their
// denominator, as in the gap's mean. None for the two groups' rows and without runs with data.
struct GapShares {
  double Above = 0.0;
  double Ties = 0.0;
};
std::optional<GapShares> GapSharesOf(const BatchRow& row, std::size_t statistic);

// Where a batch asks for effect sizes (BatchOptions::EffectSizes), the columns
// `<statistic>_dz`, `<statistic>_dz_ci95`, `<statistic>_above_share` and
// `<statistic>_tie_share` of every statistic follow the population's values, in CSV and JSON.

// The rows in the order condition (as listed), period, group. Every format writes
// the parameters in table order, the outgroup's size in persons (out_size), then
// period and group, then the statistics.
std::vector<BatchRow> BatchRows(const BatchOptions& options, const BatchSummary& summary);
// The same rows, each made only when its turn comes and handed to `use`: what writes a summary
// of any size without holding all its rows.
void ForEachBatchRow(const BatchOptions& options, const BatchSummary& summary,
                     const std::function<void(const BatchRow&)>& use);

void WriteBatchCsv(const BatchOptions& options, const std::vector<BatchRow>& rows,
                   std::ostream& out);
// JSON also carries the program's version, the seed, the runs, the list of values of
// every parameter and, when the batch left out impossible cells, those cells.
void WriteBatchJson(const BatchOptions& options, const ParameterLists& lists,
                    const std::vector<BatchRow>& rows, std::ostream& out);
void WriteBatchText(const BatchOptions& options, const std::vector<BatchRow>& rows,
                    std::ostream& out);

// The same bytes, written row by row straight from the summary as ForEachBatchRow makes them.
void WriteBatchCsv(const BatchOptions& options, const BatchSummary& summary, std::ostream& out);
void WriteBatchJson(const BatchOptions& options, const ParameterLists& lists,
                    const BatchSummary& summary, std::ostream& out);
void WriteBatchText(const BatchOptions& options, const BatchSummary& summary, std::ostream& out);

}  // namespace tesmara
