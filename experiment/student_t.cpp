#include "experiment/student_t.h"

#include <cmath>
#include <numbers>

namespace tesmara {

namespace {

// P(|T| < t) for a whole number of degrees of freedom, by the finite series in
// cos(theta) with theta = atan(t / sqrt(df)).
double CentralProbability(double t, std::uint64_t df) {
  const double theta = std::atan(t / std::sqrt(static_cast<double>(df)));
  const double c2 = std::cos(theta) * std::cos(theta);
  const double s = std::sin(theta);
  if (df % 2 == 1) {
    double sum = 0.0;
    if (df > 1) {
      double term = 1.0;
      sum = 1.0;
      for (std::uint64_t k = 3; k + 2 <= df; k += 2) {
        term *= c2 * static_cast<double>(k - 1) / static_cast<double>(k);
        sum += term;
      }
      sum *= s * std::cos(theta);
    }
    return 2.0 / std::numbers::pi * (theta + sum);
  }
  double term = 1.0;
  double sum = 1.0;
  for (std::uint64_t k = 2; k + 2 <= df; k += 2) {
    term *= c2 * static_cast<double>(k - 1) / static_cast<double>(k);
    sum += term;
  }
  return s * sum;
}

}  // namespace

double StudentT975(std::uint64_t df) {
  if (df == 0) return 0.0;
  if (df <= 200) {
    double lo = 0.0;
    double hi = 20.0;
    for (int i = 0; i < 100; ++i) {
      const double mid = 0.5 * (lo + hi);
      (CentralProbability(mid, df) < 0.95 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }
  // Cornish-Fisher expansion around the normal quantile; exact to about 1e-12 here.
  const double z = 1.959963984540054;
  const double v = static_cast<double>(df);
  const double z3 = z * z * z;
  const double z5 = z3 * z * z;
  const double z7 = z5 * z * z;
  const double z9 = z7 * z * z;
  return z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
         (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v) +
         (79 * z9 + 776 * z7 + 1482 * z5 - 1920 * z3 - 945 * z) / (92160 * v * v * v * v);
}

}  // namespace tesmara
