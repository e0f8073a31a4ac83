#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "share_stats.h"

namespace tesmara {

// The product's choices, in the order of the window's radio items. The window's
// labels, the charts' captions, the companion's words and the model's shares and
// rates all come from these two tables.

struct Distribution {
  std::string_view Name;     // the radio item, and the companion's word for it
  std::string_view Caption;  // follows the population chart's title
  ValueShares Shares;        // of the values 1..7; they add up to exactly 1
};

inline constexpr std::array<Distribution, 3> Distributions{{
    {"bell", ": Bell", {{0.05, 0.10, 0.20, 0.30, 0.20, 0.10, 0.05}}},
    {"skew", ": Skew", {{0.25, 0.35, 0.20, 0.10, 0.05, 0.03, 0.02}}},
    {"bimodal", ": Bimodal", {{0.25, 0.15, 0.075, 0.05, 0.075, 0.15, 0.25}}},
}};

struct OutgroupRate {
  int Percent;             // the companion's word for it, and the model's rate
  std::string_view Label;  // the radio item
};

inline constexpr std::array<OutgroupRate, 4> OutgroupRates{{
    {5, " 5%"},
    {10, "10%"},
    {20, "20%"},
    {40, "40%"},
}};

inline constexpr int DistCount = static_cast<int>(Distributions.size());
inline constexpr int OutRateCount = static_cast<int>(OutgroupRates.size());

// The item of a distribution by its name, of a rate by its percent; -1 for none.
constexpr int DistItem(std::string_view name) noexcept {
  for (int i = 0; i < DistCount; ++i) {
    if (Distributions[static_cast<std::size_t>(i)].Name == name) return i;
  }
  return -1;
}
constexpr int OutRateItem(int percent) noexcept {
  for (int i = 0; i < OutRateCount; ++i) {
    if (OutgroupRates[static_cast<std::size_t>(i)].Percent == percent) return i;
  }
  return -1;
}

// The items selected when the window opens, and the companion's defaults, by what they are:
// a row added to either table moves no default.
inline constexpr int DefaultDist = DistItem("bell");
inline constexpr int DefaultOutRate = OutRateItem(10);
static_assert(DefaultDist >= 0 && DefaultOutRate >= 0, "a default names no row of its table");

// What the window's two radio groups have selected, as their item indexes: a row
// of Distributions and a row of OutgroupRates.
struct Choices {
  int Dist = DefaultDist;
  int Rate = DefaultOutRate;

  friend bool operator==(const Choices&, const Choices&) = default;
};

// The window always has an item selected; an index it never gives is taken as the
// nearest item, so that a choice always names a row that exists.
constexpr int NearestItem(int index, int count) noexcept {
  return index < 0 ? 0 : (index >= count ? count - 1 : index);
}

// The rows the two choices select.
constexpr const Distribution& ChosenDistribution(Choices chosen) noexcept {
  return Distributions[static_cast<std::size_t>(NearestItem(chosen.Dist, DistCount))];
}
constexpr const OutgroupRate& ChosenOutgroupRate(Choices chosen) noexcept {
  return OutgroupRates[static_cast<std::size_t>(NearestItem(chosen.Rate, OutRateCount))];
}

}  // namespace tesmara
