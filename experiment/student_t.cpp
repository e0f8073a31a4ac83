#include "experiment/student_t.h"

#include "experiment/student_t_table.h"

namespace tesmara {

// A table rather than a computation: the quantile's series needs an arctangent, and a
// system's maths library rounds that differently on different processors, which moved
// the last digits of the intervals from machine to machine. Stored, the values are the
// exact quantiles, the same everywhere.
double StudentT975(std::uint64_t df) {
  if (df <= static_cast<std::uint64_t>(student_t::TabledDegrees)) {
    return student_t::Quantile975[df];
  }
  // Beyond the table, the Cornish-Fisher expansion around the normal quantile: plain
  // sums and products, rounded alike everywhere; within about 1e-12 from 201 on.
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
