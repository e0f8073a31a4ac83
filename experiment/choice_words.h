#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/choices.h"

namespace tesmara {

// The companion's words for the choices.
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

}  // namespace tesmara
