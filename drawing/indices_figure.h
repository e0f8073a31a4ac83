#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "drawing/plot_command.h"

namespace tesmara {

// Whether a text is the long form of `analyze --format csv`: a figure of indices, not of a
// summary.
bool IsIndicesText(std::string_view text);

// The figure of an analysis: a panel per output, a bar per parameter and index (S1 and ST,
// or mu*) with its 95% interval as a whisker, the parameters sorted by ST or mu*, largest
// first; PNG, SVG or PDF by the output's extension, written atomically (or put in `drawn`).
std::optional<PlotProblem> PlotIndicesText(std::string_view text, std::string_view source,
                                           const std::filesystem::path& output, int dpi,
                                           std::string* drawn = nullptr);

}  // namespace tesmara
