#pragma once

#include <string>
#include <string_view>

#include "model/fixed_array.h"
#include "model/run_state.h"

namespace tesmara {

// The groups of every output, by number: the model's two, then the difference
// ingroup minus outgroup within each run, over the runs in which both have data.
inline constexpr int Difference = GroupCount + 1;
inline constexpr int SummaryGroups = GroupCount + 1;

struct GroupWords {
  std::string_view Word;    // in every output's group column and every reader's
  std::string_view Legend;  // what a figure's legend and titles call it
};

inline constexpr FixedArray<GroupWords, 1, SummaryGroups> Groups{{{
    {"ingroup", "perceived ingroup"},
    {"outgroup", "perceived outgroup"},
    {"difference", "ingroup \u2212 outgroup"},
}}};

// The number of the group of this word; 0 when no group has it.
constexpr int GroupNumber(std::string_view word) noexcept {
  for (int g = 1; g <= SummaryGroups; ++g) {
    if (Groups[g].Word == word) return g;
  }
  return 0;
}

// The words for a message: "ingroup, outgroup or difference".
inline std::string GroupWordList() {
  std::string list;
  for (int g = 1; g <= SummaryGroups; ++g) {
    if (g > 1) list += g == SummaryGroups ? " or " : ", ";
    list += Groups[g].Word;
  }
  return list;
}

}  // namespace tesmara
