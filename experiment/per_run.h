#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "experiment/run_statistics.h"
#include "experiment/statistics.h"
#include "experiment/sweep.h"

namespace tesmara {

// The per-run file: one CSV row per run, condition, period and group (ingroup,
// outgroup), the outgroup's size in persons after the parameters. Rows come by
// condition, then run, then period, then group; the statistics are empty where the
// group had no data. A design's rows begin with the point (its row from 0), as its
// summaries do: two points may have the same values.
// With `shares`, the group's perceived shares of the values 1..7 follow as p1..p7, as
// in a run's CSV; they need statistics whose host kept them.
std::string PerRunHeader(StatisticList statistics = DefaultStatistics, bool shares = false,
                         bool points = false);
// With `periods` (ascending, none: every one), only the rows of those periods are written:
// a file of a million runs at a thousand periods need not hold every period to be read.
void AppendPerRunRows(const Condition& condition, std::optional<std::uint64_t> point,
                      std::uint64_t run, std::uint32_t seed,
                      const RunStatistics& statistics, bool shares, std::string& out,
                      std::span<const int> periods = {});

// The bytes as one gzip member (no name, no time stamp): the same bytes give the
// same member on every run of the program.
std::string GzipMember(std::string_view bytes);

}  // namespace tesmara
