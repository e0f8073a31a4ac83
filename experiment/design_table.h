#pragma once

#include <toml++/toml.h>

#include <string>

#include "experiment/design_sample.h"

namespace tesmara {

// The table [design] of an experiment file: `method`, `n`, `seed`, `scramble`,
// `second_order`, `levels`, `candidates` as sample takes them, and [design.parameters] with
// each varied parameter's range, "LOW:HIGH" or a list of choices:
//
//   [design]
//   method = "sobol"
//   n = 1024
//   [design.parameters]
//   rate = "5:40"
//   forget = "0.05:0.3"
//   dist = ["bell", "skew"]
//
// Bad input throws BadSetting naming the file, the line and the key.
DesignStudy ReadDesignTable(const toml::node& node, const std::string& fileName);

}  // namespace tesmara
