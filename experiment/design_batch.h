#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "experiment/design_sample.h"
#include "experiment/sweep.h"

namespace tesmara {

// A design's points as a batch's conditions, in the design's order: each point's values, and
// every parameter the design does not vary at its one value of `base`.
struct DesignConditions {
  std::vector<Condition> Conditions;
  std::vector<std::uint64_t> Points;  // the point (row from 0) of each condition
  std::vector<Condition> Impossible;  // points the model cannot run, left out when asked
  std::vector<std::uint64_t> ImpossiblePoints;
  std::vector<std::string> ImpossibleLines;  // "design.csv:9" of each
  // Each parameter's values over the conditions, in the order they first come.
  ParameterLists Lists;
};

// The condition of the first value of each parameter, whether the model can run it or not:
// a design's point, possible or left out.
Condition DesignCell(const ParameterLists& lists);

// The conditions of the design read from `name`. A parameter the design does not vary must
// have one value in `base`; a point whose rate leaves nobody in a group at its persons is
// refused naming its line, or with `skipImpossible` left out (not every point, though).
// Bad input throws BadSetting.
DesignConditions ConditionsOfDesign(const Design& design, const ParameterLists& base,
                                    bool skipImpossible, const std::string& name);

}  // namespace tesmara
