#pragma once

#include <array>
#include <cstddef>

#include "fixed_array.h"
#include "run_state.h"

namespace tesmara {

// Shares of the values 1..7, indexed by the value.
using ValueShares = FixedArray<double, 1, ValueCount>;

// The mean M, Pd (one minus the sum of the squared shares) and the variance Var
// of a distribution of shares.
struct ShareStats {
  double M;
  double Pd;
  double Var;
};

// Every term is worked out in extended precision and added to a running sum kept
// as `Sum`: a double, rounded after every term as a run's record keeps it, or a
// long double, kept wide to the end for a population's own values. Several
// distributions are worked out side by side, each with its own chains of sums,
// so that one's additions wait for nothing of another's.
template <typename Sum, std::size_t Count>
std::array<ShareStats, Count> StatsOfShares(
    const std::array<const ValueShares*, Count>& of) noexcept {
  using Wide = long double;
  const auto add = [](Sum sum, Wide term) {
    return static_cast<Sum>(static_cast<Wide>(sum) + term);
  };
  std::array<Sum, Count> m{};
  std::array<Sum, Count> squares{};
  std::array<Sum, Count> var{};
  for (int k = 1; k <= ValueCount; ++k) {
    for (std::size_t d = 0; d < Count; ++d) {
      const Wide share = (*of[d])[k];
      m[d] = add(m[d], static_cast<Wide>(k) * share);
      squares[d] = add(squares[d], share * share);
    }
  }
  for (int k = 1; k <= ValueCount; ++k) {
    for (std::size_t d = 0; d < Count; ++d) {
      const Wide deviation = static_cast<Wide>(k) - m[d];
      var[d] = add(var[d], deviation * deviation * (*of[d])[k]);
    }
  }
  std::array<ShareStats, Count> stats{};
  for (std::size_t d = 0; d < Count; ++d) {
    stats[d] = {static_cast<double>(m[d]), static_cast<double>(1.0L - squares[d]),
                static_cast<double>(var[d])};
  }
  return stats;
}

template <typename Sum>
ShareStats StatsOfShares(const ValueShares& shares) noexcept {
  return StatsOfShares<Sum, 1>({&shares})[0];
}

}  // namespace tesmara
