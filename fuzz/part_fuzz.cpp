// The part reader and the merge: the input is one part, or several separated by a
// form feed (a byte JSON never holds outside a string), merged as `merge` would. Each part
// is read as given, then with its checksum made right, so that the fuzzer reaches what
// lies behind the checksum.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "experiment/group_words.h"
#include "experiment/shard.h"
#include "fuzz/promises.h"

using namespace tesmara;
using tesmara::fuzz::Expect;

namespace {

// Means of a statistic's range; a difference of two such means.
void ExpectMerged(const MergedBatch& merged) {
  const auto& statistics = merged.Options.Statistics;
  for (std::size_t c = 0; c < merged.Options.Conditions.size(); ++c) {
    const ConditionSummary& condition = merged.Summary.Of(c);
    Expect(condition.PeriodCount() == merged.Options.Conditions[c].Model.Periods,
           "a summary of each period of its condition");
    for (int period = 1; period <= condition.PeriodCount(); ++period) {
      for (int group = 1; group <= SummaryGroups; ++group) {
        const auto cell = merged.Summary.Cell(c, period, group);
        for (std::size_t s = 0; s < cell.size(); ++s) {
          const RunningStats& stats = cell[s];
          Expect(stats.Count() <= merged.Options.Runs, "no more runs with data than runs");
          if (stats.Count() == 0) continue;
          Expect(fuzz::Finite(stats.Mean()) && fuzz::Finite(stats.SumSquares()), "finite numbers");
          Expect(stats.SumSquares() >= 0, "a spread of zero or more");
          const double low = statistics[s].Lowest, high = statistics[s].Highest;
          const bool difference = group == SummaryGroups;
          const double from = difference ? low - high : low, to = difference ? high - low : high;
          Expect(stats.Mean() >= from && stats.Mean() <= to, "a mean within its statistic's range");
        }
      }
      const auto signs = condition.GapSignsOf(period);
      const auto gaps = merged.Summary.Cell(c, period, SummaryGroups);
      for (std::size_t s = 0; s < signs.size(); ++s) {
        Expect(signs[s].Above + signs[s].Ties <= gaps[s].Count(),
               "no more runs above and tied than runs with data in both groups");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<NamedPart> parts;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\f', start), input.size());
    const std::string_view given = input.substr(start, end - start);
    const auto raw = ReadPartial(given);
    if (const auto* reason = std::get_if<std::string>(&raw)) {
      fuzz::ExpectReason(*reason);
    }
    auto read = ReadPartial(ResealPart(given));
    if (const auto* reason = std::get_if<std::string>(&read)) {
      fuzz::ExpectReason(*reason);
      return 0;
    }
    parts.push_back({"part-" + std::to_string(parts.size() + 1) + ".json",
                     std::get<PartialResult>(std::move(read))});
    start = end + 1;
  }
  auto merged = MergePartials(parts);
  if (const auto* reason = std::get_if<std::string>(&merged)) {
    fuzz::ExpectReason(*reason);
    return 0;
  }
  ExpectMerged(std::get<MergedBatch>(merged));
  return 0;
}
