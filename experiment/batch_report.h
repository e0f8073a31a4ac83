#pragma once

#include <cstdint>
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
};

// The rows in the order condition (as listed), period, group. Every format writes
// the parameters in table order, the outgroup's size in persons (out_size), then
// period and group, then the statistics.
std::vector<BatchRow> BatchRows(const BatchOptions& options, const BatchSummary& summary);

void WriteBatchCsv(const BatchOptions& options, const std::vector<BatchRow>& rows,
                   std::ostream& out);
// JSON also carries the program's version, the seed, the runs, the list of values of
// every parameter and, when the batch left out impossible cells, those cells.
void WriteBatchJson(const BatchOptions& options, const ParameterLists& lists,
                    const std::vector<BatchRow>& rows, std::ostream& out);
void WriteBatchText(const BatchOptions& options, const std::vector<BatchRow>& rows,
                    std::ostream& out);

}  // namespace tesmara
