#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/choices.h"

namespace tesmara::cli {

// One setting of the window's two choices, as the item indexes its radio groups
// report: a row of Distributions and a row of OutgroupRates.
struct Condition {
  int Dist = DefaultDist;
  int Rate = DefaultOutRate;

  friend bool operator==(const Condition&, const Condition&) = default;
};

inline constexpr std::array<const char*, GroupCount + 1> GroupNames{"", "ingroup", "outgroup"};

inline std::string_view DistName(int dist) {
  return Distributions[static_cast<std::size_t>(dist)].Name;
}
inline int RatePercent(int rate) {
  return OutgroupRates[static_cast<std::size_t>(rate)].Percent;
}

// The companion's words for the choices ("bell", ...; "5", ...) with their item
// indexes, in the order of the tables.
using ChoiceWords = std::vector<std::pair<std::string, int>>;
inline ChoiceWords DistWords() {
  ChoiceWords words;
  for (int d = 0; d < DistCount; ++d) words.emplace_back(DistName(d), d);
  return words;
}
inline ChoiceWords RateWords() {
  ChoiceWords words;
  for (int r = 0; r < OutRateCount; ++r) words.emplace_back(std::to_string(RatePercent(r)), r);
  return words;
}

// The population's own M, Pd and Var of a distribution: what a perfect observer
// would perceive.
inline ShareStats PopulationStats(int dist) {
  return StatsOfShares<long double>(Distributions[static_cast<std::size_t>(dist)].Shares);
}

}  // namespace tesmara::cli
