#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "experiment/figure_layout.h"
#include "experiment/statistics.h"
#include "model/choices.h"

namespace tesmara {

// What `render` was asked for; carried out by a part that needs Qt.
struct RenderRequest {
  Choices Chosen;
  std::uint32_t Seed = 0;
  std::filesystem::path Output;
};
using RenderCommand =
    std::function<int(const RenderRequest& request, std::ostream& out, std::ostream& err)>;

// What `plot` was asked for, or `batch --plot`: the figure of a summary, as PNG, SVG
// or PDF by the output's extension; carried out by a part that needs Qt.
struct PlotRequest {
  std::string Command = "plot";   // the command its messages name
  std::filesystem::path Summary;  // a summary file, read when Text is empty
  std::string Text;               // the summary a batch has just made
  std::uint64_t Seed = 0;         // and the seed it was made from
  std::filesystem::path Output;   // .png, .svg or .pdf
  PlotOptions Figure;             // what the figure shows and how large
  StatisticList Statistics;       // a column of panels each; none: all the summary holds
  // Where given, the figure's bytes are put here and nothing is written: batch commits the
  // figure with its other outputs.
  std::string* Drawn = nullptr;
  // Where given, nothing is drawn: the figure of a batch so planned is only checked, before
  // its runs, against what the drawing would refuse (a figure taller than a page).
  const FigurePlan* Planned = nullptr;
};
using PlotCommand =
    std::function<int(const PlotRequest& request, std::ostream& out, std::ostream& err)>;

// The commands that draw. They live in a module of their own, loaded only when one
// of them is asked for, so that the companion's other commands start without the
// toolkit's libraries.
struct DrawingCommands {
  RenderCommand Render;
  PlotCommand Plot;
};

// The module's one exported function, by this name, returns its commands.
inline constexpr const char* DrawingEntryName = "TesmaraDrawingCommands";
using DrawingEntry = const DrawingCommands* (*)();

// The commands as built into this program: the real ones from the drawing library, or
// none in a build without Qt.
RenderCommand RenderToFiles();
PlotCommand PlotToFile();

}  // namespace tesmara
