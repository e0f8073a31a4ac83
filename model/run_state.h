#pragma once

#include <cstdint>

#include "fixed_array.h"
#include "person_set.h"

namespace tesmara {

// Fixed sizes of the model.
inline constexpr int PersonsPerPeriod = 20;
inline constexpr int PeriodsPerRun = 5;
inline constexpr int GroupCount = 2;
inline constexpr int ValueCount = 7;
inline constexpr int MemoryCapacity = 500;

inline constexpr std::uint8_t Ingroup = 1;
inline constexpr std::uint8_t Outgroup = 2;

// One simulated person, as drawn in a period and as held in memory.
struct TPerson {
  std::uint8_t Group;  // 1 = ingroup, 2 = outgroup
  std::uint8_t Value;  // trait value 1..7
  double Weight;       // weight of the trace when memory is recalled

  friend bool operator==(const TPerson&, const TPerson&) = default;
};

template <typename T>
using TByGroupAndPeriod = FixedArray<FixedArray<T, 1, PeriodsPerRun>, 1, GroupCount>;
template <typename T>
using TByGroupAndValue = FixedArray<FixedArray<T, 1, ValueCount>, 1, GroupCount>;

using TStatSeries = TByGroupAndPeriod<double>;
using TNoDataFlags = TByGroupAndPeriod<bool>;

// The whole working state of one run. The group is the first index of every
// two-dimensional field.
struct TRunState {
  double OutRateValue;
  std::uint8_t OutSize;
  TNoDataFlags NoData;
  std::int32_t Period;
  std::uint8_t MemCount;
  FixedArray<TPerson, 1, PersonsPerPeriod> People;
  PersonSet Met;
  FixedArray<TPerson, 1, MemoryCapacity> Memory;
  TByGroupAndValue<double> Perceived;
  TStatSeries StatM;
  TStatSeries StatPd;
  TStatSeries StatVar;
};

}  // namespace tesmara
