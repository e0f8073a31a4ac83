#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "drawing/plot_command.h"

namespace tesmara {

// The figure of a fit's output folder: for each parameter its marginal posterior against its
// flat prior, for each pair the particles' scatter, and a posterior predictive check (each
// target's observed value against the means the posterior's particles simulated), as PNG,
// SVG or PDF by the output's extension. Where `drawn` is given, the bytes go there.
std::optional<PlotProblem> PlotFitFolder(const std::filesystem::path& folder,
                                         const std::filesystem::path& output, double widthMm,
                                         int dpi, std::string* drawn = nullptr);

}  // namespace tesmara
