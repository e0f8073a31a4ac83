#pragma once

#include <string>

namespace tesmara::cli {

// The shortest decimal text that reads back as exactly the same double.
std::string RealText(double value);

}  // namespace tesmara::cli
