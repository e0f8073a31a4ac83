#pragma once

#include <cstddef>
#include <cstdint>

#include "experiment/batch.h"
#include "experiment/sweep.h"

namespace tesmara {

// The batch of `batch --runs RUNS --dist bell --rate all --seed 7` as the engine takes it:
// four units, one per rate. The checkpoint's tests and its fuzzer write, damage and recall
// the parts of this batch.
struct FourUnits {
  explicit FourUnits(std::uint64_t runs) : Lists(DefaultLists()) {
    Lists[static_cast<std::size_t>(ParameterId::Dist)] =
        ParseValues(ParameterId::Dist, "bell", "--dist");
    Lists[static_cast<std::size_t>(ParameterId::Rate)] =
        ParseValues(ParameterId::Rate, "all", "--rate");
    Options.Runs = runs;
    Options.Conditions = ExpandConditions(Lists);
    Options.Seed = 7;
  }
  ParameterLists Lists;
  BatchOptions Options;
};

}  // namespace tesmara
