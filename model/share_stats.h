#pragma once

#include <type_traits>

#include "extended.h"
#include "fixed_array.h"
#include "run_state.h"

namespace tesmara {

// Shares of the values 1..7, indexed by the value.
using ValueShares = FixedArray<double, 1, ValueCount>;

// Below this total, a count's share count / total rounded to a double from the extended
// quotient (rounded first to 64 bits, then to 53) is the double quotient itself (rounded
// once): the second rounding moves a result only when the quotient's bits 54 to 64 are a
// one and ten zeros, or a zero and ten ones, and the binary digits of a fraction with a
// small denominator seldom run so. A test tries every count and total below the limit;
// the first pair beyond it that differs is 115 / 2051.
inline constexpr double WholeShareLimit = 2048;

// Every term is worked out in extended precision and added to a running sum kept
// as `Sum` keeps it: rounded to a double after every term, as a run's record keeps it,
// or an Extended, kept wide to the end for a population's own values. The sum is carried
// as an Extended either way, with no conversion to double and back for every term.
namespace share_sums {

using Wide = Extended;

// Every term and every running sum here is a share, a product of shares and squares, or a
// sum of them: never negative.
template <typename Sum>
constexpr Wide Add(Wide sum, Wide term) noexcept {
  static_assert(std::is_same_v<Sum, double> || std::is_same_v<Sum, Extended>);
  if constexpr (std::is_same_v<Sum, double>) {
    return RoundedToDouble(SumOfNonNegatives(sum, term));
  } else {
    return SumOfNonNegatives(sum, term);
  }
}

template <typename Sum>
constexpr Wide Mean(const ValueShares& shares) noexcept {
  Wide m = 0.0;
  for (int k = 1; k <= ValueCount; ++k) m = Add<Sum>(m, static_cast<Wide>(k) * shares[k]);
  return m;
}

template <typename Sum>
constexpr Wide Squares(const ValueShares& shares) noexcept {
  Wide squares = 0.0;
  for (int k = 1; k <= ValueCount; ++k) {
    const Wide share = shares[k];
    squares = Add<Sum>(squares, share * share);
  }
  return squares;
}

template <typename Sum>
constexpr Wide VarianceAround(const ValueShares& shares, Wide m) noexcept {
  Wide var = 0.0;
  for (int k = 1; k <= ValueCount; ++k) {
    const Wide deviation = static_cast<Wide>(k) - m;
    var = Add<Sum>(var, deviation * deviation * shares[k]);
  }
  return var;
}

}  // namespace share_sums

// The mean M of a distribution of shares.
template <typename Sum>
constexpr double MeanOfShares(const ValueShares& shares) noexcept {
  return static_cast<double>(share_sums::Mean<Sum>(shares));
}

// Pd, the chance that two persons drawn differ: one minus the sum of the squared shares.
template <typename Sum>
constexpr double PdOfShares(const ValueShares& shares) noexcept {
  return static_cast<double>(Extended{1} - share_sums::Squares<Sum>(shares));
}

// The variance Var, around the mean as its own sum keeps it.
template <typename Sum>
constexpr double VarOfShares(const ValueShares& shares) noexcept {
  return static_cast<double>(
      share_sums::VarianceAround<Sum>(shares, share_sums::Mean<Sum>(shares)));
}

// M, Pd and Var together, as a period's step works them out: the mean once.
struct ShareStats {
  double M;
  double Pd;
  double Var;
};

template <typename Sum>
constexpr ShareStats StatsOfShares(const ValueShares& shares) noexcept {
  const Extended m = share_sums::Mean<Sum>(shares);
  return {static_cast<double>(m),
          static_cast<double>(Extended{1} - share_sums::Squares<Sum>(shares)),
          static_cast<double>(share_sums::VarianceAround<Sum>(shares, m))};
}

}  // namespace tesmara
