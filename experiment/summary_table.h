#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "experiment/statistics.h"

namespace tesmara {

// The rows of a batch summary, by the numbers of group_words.h: per group,
// `difference` is ingroup minus outgroup within each run.
enum class SummaryGroup { Ingroup = 1, Outgroup, Difference };

// One statistic of one row; empty where the summary has no value (no run with
// data, too few runs for an interval, no population value for `difference`).
struct SummaryCell {
  std::optional<double> Mean;
  std::optional<double> Sd;
  std::optional<double> Ci95;
  std::optional<double> True;
};

// A summary's columns of a statistic, after its name: M_mean, M_sd and M_ci95 in
// turn, and M_true after those of every statistic.
struct SummaryColumn {
  std::string_view Suffix;
  std::optional<double> SummaryCell::*Value;
};
inline constexpr std::array<SummaryColumn, 3> EstimateColumns{{
    {"_mean", &SummaryCell::Mean},
    {"_sd", &SummaryCell::Sd},
    {"_ci95", &SummaryCell::Ci95},
}};
inline constexpr SummaryColumn TrueColumn{"_true", &SummaryCell::True};
// The column whose presence says that a summary holds a statistic.
inline constexpr const SummaryColumn& MeanColumn = EstimateColumns[0];
static_assert(MeanColumn.Value == &SummaryCell::Mean, "the mean is the first estimate's column");

struct SummaryRow {
  std::optional<std::uint64_t> Point;  // a design's point (from 0), where the summary has one
  std::vector<std::string> Condition;  // the parameters' values as written, in table order
  int Period = 0;
  SummaryGroup Group = SummaryGroup::Ingroup;
  std::uint64_t Runs = 0;
  std::uint64_t WithData = 0;
  std::vector<SummaryCell> Cells;  // in the order of the summary's statistics
};

// What made a summary, where it says: a JSON summary names the program's version and
// the seed; a CSV summary names neither.
struct SummaryOrigin {
  std::string Version;
  std::optional<std::uint64_t> Seed;
};

// A summary as `batch` writes it: the model's parameters, in table order, its
// statistics and its rows in file order.
struct SummaryTable {
  SummaryOrigin Origin;
  std::vector<std::string> Parameters;
  StatisticList Statistics = DefaultStatistics;
  std::vector<SummaryRow> Rows;
};

// Reads a summary written by `batch` (recognised by its content, not its name) with
// a column of each of these statistics; with none named, of each statistic of the
// program's table that it has columns of, in its order. Anything else, or a summary
// without rows, gives a one-line reason instead.
std::variant<SummaryTable, std::string> ReadSummary(std::string_view text,
                                                    StatisticList statistics = {});

}  // namespace tesmara
