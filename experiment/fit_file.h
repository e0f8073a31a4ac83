#pragma once

#include <toml++/toml.h>
#include <string>
#include <string_view>

#include "experiment/fit_study.h"

namespace tesmara {

// Reads the [observed] and [fit] tables of an experiment file into `study`; false for any
// other key. `where` names a node in messages ("study.toml:7: budget"), `path` is the
// experiment file, beside which a relative targets file lies. Bad input throws BadSetting.
bool ReadFitTable(std::string_view key, const toml::node& node, const std::string& path,
                  FitStudy& study);

}  // namespace tesmara
