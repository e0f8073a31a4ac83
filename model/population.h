#pragma once

#include "fixed_array.h"
#include "run_state.h"

namespace tesmara {

inline constexpr int DistCount = 3;  // bell, skew, bimodal, in the order of the choice

// The three population distributions over the values 1..7, one row per choice.
inline constexpr FixedArray<FixedArray<double, 1, ValueCount>, 0, DistCount - 1> PopDist{{{
    {{0.05, 0.10, 0.20, 0.30, 0.20, 0.10, 0.05}},    // bell
    {{0.25, 0.35, 0.20, 0.10, 0.05, 0.03, 0.02}},    // skew
    {{0.25, 0.15, 0.075, 0.05, 0.075, 0.15, 0.25}},  // bimodal
}}};

// Keeps a distribution index the model did not expect (never one from the window)
// on a row that exists: below 0 reads as bell, above 2 as bimodal.
constexpr int ValidDist(int d) noexcept {
  return d < 0 ? 0 : (d >= DistCount ? DistCount - 1 : d);
}

}  // namespace tesmara
