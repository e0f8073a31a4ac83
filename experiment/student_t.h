#pragma once

#include <cstdint>

namespace tesmara {

// The 0.975 quantile of Student's t with `df` degrees of freedom (df >= 1; 0 for none): the
// factor of a 95% confidence half-width, 12.706 for one degree, 1.960 in the limit.
double StudentT975(std::uint64_t df);

}  // namespace tesmara
