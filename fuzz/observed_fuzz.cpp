// The observed targets' reader, as `fit --observed` reads a CSV of targets: whatever it
// accepts is a target a fit can compare, a bounded number of them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "experiment/group_words.h"
#include "experiment/observed_targets.h"
#include "fuzz/promises.h"

using namespace tesmara;
using tesmara::fuzz::Expect;

// The reader returns either a reason or the targets, and both are ordinary outcomes that return 0.
// Only a promise that fails in Expect aborts the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = ReadObservedTargets(text, "targets.csv");
  if (const auto* reason = std::get_if<std::string>(&read)) {
    fuzz::ExpectReason(*reason);
    // The prefix is the name handed to ReadObservedTargets above, so the two strings must change
    // together.
    Expect(reason->starts_with("targets.csv:"), "a refusal names the file and line");
    return 0;
  }
  const auto& targets = std::get<std::vector<ObservedTarget>>(read);
  Expect(!targets.empty() && targets.size() <= MaxObservedTargets, "a bounded number of targets");
  for (const ObservedTarget& target : targets) {
    Expect(target.Period >= 1 && target.Period <= 1000, "a period of a run");
    Expect(target.Group >= 1 && target.Group <= SummaryGroups, "a group of the outputs");
    // This has to come before the lookup below: Expect aborts on a bad index, so StatisticTable is
    // never read past its end.
    Expect(target.Statistic < StatisticTable.size(), "a statistic of the table");
    const Statistic& statistic = StatisticTable[target.Statistic];
    // Finite is tested first, so MeanCanBe never gets a NaN or an infinity.
    Expect(
        fuzz::Finite(target.Value) && statistic.MeanCanBe(target.Value, target.Group == Difference),
        "a value the statistic can have");
    // A target without an Sd passes; one that is given must be above 0, so zero is refused too.
    Expect(!target.Sd || (fuzz::Finite(*target.Sd) && *target.Sd > 0), "a positive standard error");
  }
  return 0;
}
