#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/batch.h"
#include "experiment/sweep.h"

namespace tesmara {

// The batch engine for a face that hands over numbers rather than text (the Python
// package): the experiment from the parameters' words as the command line takes them, and
// the per-run rows as columns. The summary's rows come from BatchRows (batch_report.h).

// Each parameter's words as typed (`--rate 10,40`), in table order; none for its default.
using ParameterTexts = std::array<std::optional<std::string>, ParameterCount>;

// Each parameter's values: its default, or the words given read as `batch` reads them, a
// message naming the parameter as its option (--forget).
ParameterLists ListsOfTexts(const ParameterTexts& texts);

// The one condition of a run: each parameter its default or the single value given.
// A list or range is bad input: sweeps are for batch.
Condition SingleCondition(const ParameterTexts& texts);

// Runs per condition as `batch --runs` accepts them: 1 to MaxBatchRuns.
std::uint64_t CheckedRuns(std::uint64_t runs);

// A batch's per-run rows as columns, in the per-run file's order (condition, run, period,
// group), one element per row: what a data frame is made of without a text in between.
struct PerRunColumns {
  std::vector<std::uint64_t> Run;
  std::vector<std::uint32_t> Seed;
  std::vector<std::uint32_t> Condition;  // the batch's condition, by its place
  std::vector<std::uint64_t> Point;      // a design's point (its row from 0); none for a crossing
  std::vector<std::uint16_t> Period;
  std::vector<std::uint8_t> Group;  // a number of group_words.h
  std::vector<std::uint8_t> NoData;
  // By the batch's statistics, then p1..p7 when shares were asked for; NaN without data.
  std::vector<std::vector<double>> Values;
};

// Which periods' rows to keep: every period when empty, else those listed (1-based). A study
// of the last period alone keeps a fifth of the rows.
using KeptPeriods = std::vector<int>;

// The rows a batch of these options keeps, over all its conditions.
std::uint64_t PerRunRowCount(const BatchOptions& options, const KeptPeriods& periods = {}) noexcept;

// A sink that fills `columns` with the rows of the periods kept, made room for every one of
// them beforehand, with each group's perceived shares too when `shares`. Its Write takes only
// what its Encode made.
PerRunSink PerRunColumnsSink(const BatchOptions& options, bool shares, const KeptPeriods& periods,
                             PerRunColumns& columns);

}  // namespace tesmara
