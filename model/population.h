#pragma once

#include "choices.h"
#include "fixed_array.h"

namespace tesmara {

// The shares of every distribution, one row per choice, as the value search reads them.
inline constexpr auto PopDist = [] {
  FixedArray<ValueShares, 0, DistCount - 1> rows{};
  for (int d = 0; d < DistCount; ++d) rows[d] = Distributions[static_cast<std::size_t>(d)].Shares;
  return rows;
}();

}  // namespace tesmara
