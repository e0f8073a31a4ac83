#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "model/model_parameters.h"

namespace tesmara {

// A parameter's value as JSON: a number, or the distribution's word or shares.
inline nlohmann::ordered_json ParameterJson(const ParameterInfo& info, const std::string& text) {
  if (info.Kind == ParameterKind::Shares) return text;
  return nlohmann::ordered_json::parse(text);
}

}  // namespace tesmara
