#pragma once

#include "choices.h"
#include "model_parameters.h"

namespace tesmara {

// The window's model with its two choices: the chosen distribution and outgroup
// rate, every other constant at its default. The one way from the window's
// choices to a model: the window's runs and the engine's conditions of the
// choices both come through here.
inline ModelParameters ChosenParameters(Choices chosen) {
  ModelParameters parameters;
  parameters.Dist = ChosenDistribution(chosen).Shares;
  parameters.Rate = ChosenOutgroupRate(chosen).Percent;
  return parameters;
}

}  // namespace tesmara
