#pragma once

#include <cmath>

#include "model/share_stats.h"

namespace tesmara {

// Measures of how varied a distribution of shares of the values 1..7 is, beside the
// model's own M, Pd and Var. A value counts as present when its share is above 0.

// The standard deviation SD: the square root of the variance as its own sums keep it.
template <typename Sum>
double SdOfShares(const ValueShares& shares) noexcept {
  return std::sqrt(VarOfShares<Sum>(shares));
}

// The highest value present minus the lowest; 0 where none is.
inline double RangeOfShares(const ValueShares& shares) noexcept {
  int lowest = 0;
  int highest = 0;
  for (int v = 1; v <= ValueCount; ++v) {
    if (shares[v] <= 0.0) continue;
    if (lowest == 0) lowest = v;
    highest = v;
  }
  return highest - lowest;
}

// How many of the values are present.
inline double LevelsOfShares(const ValueShares& shares) noexcept {
  int levels = 0;
  for (int v = 1; v <= ValueCount; ++v) levels += shares[v] > 0.0 ? 1 : 0;
  return levels;
}

// The most entropy seven values can have, log2 7 bits: all equally often.
inline constexpr double MostEntropyBits = 2.807354922057604;

// The Shannon entropy H in bits, -sum p log2 p over the values present. Worked out in
// doubles for the population too: the model's wider reals have no logarithm of their
// own. The sum starts at +0, so one value alone gives 0, never -0.
inline double EntropyOfShares(const ValueShares& shares) noexcept {
  double bits = 0.0;
  for (int v = 1; v <= ValueCount; ++v) {
    const double share = shares[v];
    if (share > 0.0) bits += -share * std::log2(share);
  }
  return bits;
}

}  // namespace tesmara
