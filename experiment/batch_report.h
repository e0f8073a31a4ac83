#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "experiment/batch.h"

namespace tesmara {

// One summary line of a batch: one condition, period and group. A mean is
// missing when no run had data; a spread when fewer than two had.
struct Estimate {
  std::optional<double> Mean;
  std::optional<double> Sd;
  std::optional<double> Ci95;
};

struct BatchRow {
  std::size_t Condition = 0;  // index into the batch's conditions
  int Period = 0;
  int Group = 0;  // 1 ingroup, 2 outgroup, 3 (Difference) ingroup minus outgroup
  std::uint64_t Runs = 0;
  std::uint64_t WithData = 0;
  double NoDataShare = 0.0;
  Estimate M;
  Estimate Pd;
  Estimate Var;
  std::optional<ShareStats> Truth;  // the population's own values; none for a difference
};

// The words of the summary's groups, by group number.
inline constexpr std::array<const char*, SummaryGroups + 1> SummaryGroupNames{
    "", "ingroup", "outgroup", "difference"};

// The rows in the order condition (as listed), period, group. Every format writes
// the nine parameters in table order, then period and group, then the estimates.
std::vector<BatchRow> BatchRows(const BatchOptions& options, const BatchSummary& summary);

void WriteBatchCsv(const BatchOptions& options, const std::vector<BatchRow>& rows,
                   std::ostream& out);
// JSON also carries the program's version, the seed, the runs and the list of
// values of every parameter.
void WriteBatchJson(const BatchOptions& options, const ParameterLists& lists,
                    const std::vector<BatchRow>& rows, std::ostream& out);
void WriteBatchText(const BatchOptions& options, const std::vector<BatchRow>& rows,
                    std::ostream& out);

}  // namespace tesmara
