#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/batch.h"

namespace tesmara::cli {

// One summary line of a batch: one condition, period and group. A mean is
// missing when no run had data; a spread when fewer than two had.
struct Estimate {
  std::optional<double> Mean;
  std::optional<double> Sd;
  std::optional<double> Ci95;
};

struct BatchRow {
  Choices Chosen;
  int Period = 0;
  int Group = 0;
  std::uint64_t Runs = 0;
  std::uint64_t WithData = 0;
  double NoDataShare = 0.0;
  Estimate M;
  Estimate Pd;
  Estimate Var;
  ShareStats Truth{};
};

// The rows in the order condition (as listed), period, group.
std::vector<BatchRow> BatchRows(const BatchOptions& options, const BatchSummary& summary);

void WriteBatchCsv(const std::vector<BatchRow>& rows, std::ostream& out);
void WriteBatchJson(const BatchOptions& options, const std::vector<BatchRow>& rows,
                    std::ostream& out);
void WriteBatchText(const BatchOptions& options, const std::vector<BatchRow>& rows,
                    std::ostream& out);

}  // namespace tesmara::cli
