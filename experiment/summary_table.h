#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tesmara {

// The rows of a batch summary: per group, `difference` is ingroup minus outgroup
// within each run. In the order of the batch's group numbers, from 1.
enum class SummaryGroup { Ingroup, Outgroup, Difference };

// The three statistics of a perceived distribution, in the summary's column order.
struct SummaryStatistic {
  std::string_view Name;     // column prefix: M_mean, M_sd, ...
  std::string_view Caption;  // what a reader of a figure is told it is
  double Lowest;             // what a perceived distribution of the values 1..7 can give
  double Highest;
};
inline constexpr std::array<SummaryStatistic, 3> SummaryStatistics{{
    {"M", "M (mean)", 1, 7},
    {"Pd", "Pd (chance to differ)", 0, 1},
    {"Var", "Var (variance)", 0, 9},
}};

// One statistic of one row; empty where the summary has no value (no run with
// data, too few runs for an interval, no population value for `difference`).
struct SummaryCell {
  std::optional<double> Mean;
  std::optional<double> Sd;
  std::optional<double> Ci95;
  std::optional<double> True;
};

struct SummaryRow {
  std::vector<std::string> Condition;  // the parameters' values as written, in table order
  int Period = 0;
  SummaryGroup Group = SummaryGroup::Ingroup;
  std::uint64_t Runs = 0;
  std::uint64_t WithData = 0;
  std::array<SummaryCell, SummaryStatistics.size()> Cells;
};

// A summary as `batch` writes it: the model's parameters, in table order, and its
// rows in file order.
struct SummaryTable {
  std::vector<std::string> Parameters;
  std::vector<SummaryRow> Rows;
};

// Reads a summary written by `batch` (recognised by its content, not its name).
// Anything else, or a summary without rows, gives a one-line reason instead.
std::variant<SummaryTable, std::string> ReadSummary(std::string_view text);

}  // namespace tesmara
