#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/plot/figure_layout.h"
#include "cli/plot/summary_table.h"

namespace tesmara::cli {

// What `plot` was asked for.
struct PlotRequest {
  std::filesystem::path Summary;
  std::filesystem::path Output;  // .png or .svg
  PlotOptions Options;
};

// `plot`: reads a summary written by `batch` and writes its figure, PNG or SVG by
// the output's extension, atomically. Returns the program's exit status: bad input
// (not a summary, an unwritable output, a request the summary cannot answer) is
// one line on `err`.
int PlotSummaryFile(const PlotRequest& request, std::ostream& out, std::ostream& err);

// Why a figure could not be written, and whether the request or the writing failed.
struct PlotProblem {
  std::string Message;
  bool BadInput = true;
};

// The figure of a summary at hand (`batch --plot`), written atomically. Makes the
// application it needs, on the offscreen platform, when there is none.
std::optional<PlotProblem> WriteFigure(const SummaryTable& summary, const PlotOptions& options,
                                       const std::filesystem::path& output);

// `batch --plot`: the figure of a summary's text (CSV or JSON, as batch writes it);
// `source` names the summary in a message, e.g. "'summary.csv'".
std::optional<PlotProblem> PlotSummaryText(std::string_view summary, std::string_view source,
                                           const PlotOptions& options,
                                           const std::filesystem::path& output);

}  // namespace tesmara::cli
