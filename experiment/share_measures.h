#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "model/extended.h"
#include "model/share_memo.h"
#include "model/share_stats.h"

namespace tesmara {

// Measures of how varied a distribution of shares of the values 1..7 is, beside the
// model's own M, Pd and Var. A value counts as present when its share is above 0.

// The standard deviation SD: the square root of the variance as its own sums keep it.
template <typename Sum>
double SdOfShares(const ValueShares& shares) noexcept {
  if constexpr (std::is_same_v<Sum, double>) {
    return std::sqrt(RememberedStatsOfShares(shares).Var);  // the period's step's own Var
  } else {
    return std::sqrt(VarOfShares<Sum>(shares));
  }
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

namespace share_measures {

// log2 x for 0 < x <= 1 worked out in the model's extended reals, with nothing from the
// machine's maths library, whose last digit differs from one system to the next: x is
// split exactly into m 2^e with m near 1, and log2 m = 2 atanh(s) / ln 2 with
// s = (m - 1) / (m + 1), |s| < 0.18, whose series has shrunk below the 64-bit
// significand after a dozen terms.
inline Extended WorkedLog2(double x) noexcept {
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // exact: 0.5 <= m < 1
  if (m < 0.7071067811865476) {
    m *= 2.0;
    --exponent;
  }
  const Extended s = (Extended(m) - Extended(1)) / (Extended(m) + Extended(1));
  const Extended s2 = s * s;
  Extended term = s;
  Extended sum = s;
  for (int k = 3; k <= 31; k += 2) {
    term = term * s2;
    sum = sum + term / Extended(k);
  }
  // 2 / ln 2 as the sum of two doubles, which the extended reals hold exactly.
  const Extended twoOverLn2 = Extended(2.8853900817779268) + Extended(4.0710547481862066e-17);
  return Extended(exponent) + sum * twoOverLn2;
}

// The same, remembered for the last shares seen in each of 2048 places: a run's shares are
// whole counts over small totals and keep coming back, and the series costs some fifty
// operations of the extended reals, the software type's slow ones among them. The value
// is the series' own, bit for bit. One memo a thread: the batch's workers share nothing.
inline Extended Log2(double x) noexcept {
  struct Place {
    std::uint64_t Bits = 0;  // no share asked for is +0
    Extended Value;
  };
  thread_local std::array<Place, 2048> memo{};
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  Place& place = memo[static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15U) >> 53)];
  if (place.Bits != bits) {
    place.Value = WorkedLog2(x);
    place.Bits = bits;
  }
  return place.Value;
}

}  // namespace share_measures

// The Shannon entropy H in bits, -sum p log2 p over the values present, summed in the
// model's extended reals and rounded once, so every machine writes the same digits. The
// sum starts at +0, so one value alone gives 0, never -0.
inline double WorkedEntropyOfShares(const ValueShares& shares) noexcept {
  Extended bits = 0;
  for (int v = 1; v <= ValueCount; ++v) {
    const double share = shares[v];
    if (share > 0.0) bits = bits - Extended(share) * share_measures::Log2(share);
  }
  const double rounded = static_cast<double>(bits);
  return rounded == 0.0 ? 0.0 : rounded;
}

// The same, remembered for the shares seen last in each of the memo's places, as M, Pd and
// Var are: the same shares keep coming back. One memo a thread.
inline double EntropyOfShares(const ValueShares& shares) noexcept {
  thread_local ShareMemo<double> memo;
  return memo.Get(shares, WorkedEntropyOfShares);
}

}  // namespace tesmara
