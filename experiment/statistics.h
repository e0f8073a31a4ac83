#pragma once

#include <array>
#include <span>
#include <string_view>

#include "model/run_state.h"
#include "model/share_stats.h"

namespace tesmara {

// A statistic of a perceived distribution of the values 1..7. Every output writes a
// column (or key) of each statistic of its table, every reader reads them and every
// figure gives each a panel: a statistic added to the table appears everywhere.
struct Statistic {
  std::string_view Name;     // the column or key: M, and M_mean, M_sd, ... in a summary
  std::string_view Caption;  // what a reader of a figure is told it is
  double Lowest;             // what a perceived distribution of the values 1..7 can give
  double Highest;
  // Its value from a group's perceived shares, every sum rounded to a double as a run's
  // record keeps it.
  double (*OfPerceived)(const ValueShares& shares);
  // The population's own value from its shares, the sums kept wide; none when nullptr.
  double (*OfPopulation)(const ValueShares& shares);
  // Where the run's record keeps it for the window's charts. Read from there, a run's
  // numbers are the model's own, not worked out a second time; a statistic the record
  // does not keep (nullptr) is worked out from the perceived shares.
  StatSeries TRunState::*InRecord;

  // Whether a mean over runs can be this: within the statistic's range, or for the
  // difference of the groups within the differences of two values in it. A few units
  // in the last place to spare, for the rounding of means folded from many blocks.
  constexpr bool MeanCanBe(double mean, bool ofDifference) const {
    const double span = Highest - Lowest;
    const double lowest = ofDifference ? -span : Lowest;
    const double highest = ofDifference ? span : Highest;
    const double slack = 1e-9 * (highest - lowest);
    return mean >= lowest - slack && mean <= highest + slack;
  }
};

// The statistics an output writes or a reader reads, in column order.
using StatisticList = std::span<const Statistic>;

inline constexpr auto StatisticTable = std::to_array<Statistic>({
    {"M", "M (mean)", 1, 7, MeanOfShares<double>, MeanOfShares<Extended>, &TRunState::StatM},
    {"Pd", "Pd (chance to differ)", 0, 1, PdOfShares<double>, PdOfShares<Extended>,
     &TRunState::StatPd},
    {"Var", "Var (variance)", 0, 9, VarOfShares<double>, VarOfShares<Extended>,
     &TRunState::StatVar},
});

}  // namespace tesmara
