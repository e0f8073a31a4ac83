#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/drawing_commands.h"
#include "experiment/figure_layout.h"
#include "experiment/summary_table.h"

namespace tesmara {

// `plot` and `batch --plot` carried out in this process: reads the summary, lays out
// its figure and writes it atomically, PNG, SVG or PDF by the output's extension. Bad
// input (not a summary of ours, an unwritable output, a request the summary cannot
// answer) is one line on `err` and status 2; nothing is left behind on failure.
PlotCommand PlotToFile();

// Why a figure could not be written, and whether the request or the writing failed.
struct PlotProblem {
  std::string Message;
  bool BadInput = true;
};

// The figure of a summary's text (CSV or JSON, as batch writes it), a column of panels
// for each of these statistics (none: each the summary holds); `source` names the
// summary in a message, e.g. "'summary.csv'". What made the summary, where the text
// does not say, is `known`. Where `drawn` is given, the figure's bytes go there and nothing
// is written; what the reader should be told beside the figure goes to `notices`.
std::optional<PlotProblem> PlotSummaryText(std::string_view summary, std::string_view source,
                                           const PlotOptions& options,
                                           const std::filesystem::path& output, int dpi = 300,
                                           const SummaryOrigin& known = {},
                                           StatisticList statistics = {},
                                           std::string* drawn = nullptr,
                                           std::vector<std::string>* notices = nullptr);

}  // namespace tesmara
