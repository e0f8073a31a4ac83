#pragma once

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
// long double, kept wide to the end for a population's own values.
template <typename Sum>
ShareStats StatsOfShares(const ValueShares& shares) noexcept {
  using Wide = long double;
  const auto add = [](Sum sum, Wide term) {
    return static_cast<Sum>(static_cast<Wide>(sum) + term);
  };
  Sum m = 0.0;
  for (int k = 1; k <= ValueCount; ++k) m = add(m, static_cast<Wide>(k) * shares[k]);
  Sum squares = 0.0;
  for (int k = 1; k <= ValueCount; ++k) {
    const Wide share = shares[k];
    squares = add(squares, share * share);
  }
  Sum var = 0.0;
  for (int k = 1; k <= ValueCount; ++k) {
    const Wide deviation = static_cast<Wide>(k) - m;
    var = add(var, deviation * deviation * shares[k]);
  }
  return {static_cast<double>(m), static_cast<double>(1.0L - squares), static_cast<double>(var)};
}

}  // namespace tesmara
