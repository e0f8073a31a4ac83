// The summary reader and the figure's layout, as `plot` reads a summary and lays it
// out. The last byte chooses the figure: a --by parameter, or none, and --difference.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "experiment/figure_layout.h"
#include "experiment/summary_table.h"
#include "fuzz/promises.h"

using namespace tesmara;
using tesmara::fuzz::Expect;

namespace {

// An absent value passes; only one that is present has to be finite.
void ExpectFinite(const std::optional<double>& x) {
  Expect(!x || fuzz::Finite(*x), "finite numbers");
}

void ExpectTable(const SummaryTable& table) {
  Expect(!table.Rows.empty(), "a summary has rows");
  for (const SummaryRow& row : table.Rows) {
    Expect(row.WithData <= row.Runs, "no more runs with data than runs");
    Expect(row.Cells.size() == table.Statistics.size(), "a cell of each statistic");
    for (const SummaryCell& cell : row.Cells) {
      // Each column holds a pointer to a member of SummaryCell, so a column added to
      // EstimateColumns is checked here with no further change.
      for (const SummaryColumn& column : EstimateColumns) ExpectFinite(cell.*column.Value);
      ExpectFinite(cell.*TrueColumn.Value);
    }
  }
}

void ExpectRanges(const std::vector<AxisRange>& ranges) {
  for (const AxisRange& range : ranges) {
    Expect(fuzz::Finite(range.Low) && fuzz::Finite(range.High) && fuzz::Finite(range.Step),
           "finite axes");
    // Both tests are strict: an axis with Low equal to High has no width, and a Step of 0 would
    // never get from one to the other.
    Expect(range.Low < range.High && range.Step > 0, "an axis that goes up");
  }
}

void ExpectLayout(const FigureLayout& layout) {
  Expect(layout.FirstPeriod <= layout.LastPeriod, "periods in order");
  // A figure of one period may have FirstPeriod equal to LastPeriod, yet its horizontal axis must
  // still have a width.
  Expect(fuzz::Finite(layout.Along.Low) && fuzz::Finite(layout.Along.High) &&
             layout.Along.Low < layout.Along.High,
         "a horizontal axis that goes right");
  ExpectRanges(layout.Ranges);
  ExpectRanges(layout.DifferenceRanges);
  for (const FigureRow& row : layout.Rows) {
    for (const FigurePanel& panel : row.Panels) {
      auto points = [](const std::vector<FigurePoint>& line) {
        for (const FigurePoint& point : line) {
          ExpectFinite(point.Value);
          ExpectFinite(point.Low);
          ExpectFinite(point.High);
        }
      };
      for (const FigureSeries& series : panel.Series) points(series.Points);
      for (const FigureReference& reference : panel.References) points(reference.Points);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The choice byte must exist: with a size of 0, size - 1 would wrap round and data[size - 1]
  // would read outside the input.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size - 1);
  const unsigned choice = data[size - 1];
  auto read = ReadSummary(text);
  if (const auto* reason = std::get_if<std::string>(&read)) {
    fuzz::ExpectReason(*reason);
    return 0;
  }
  const SummaryTable& table = std::get<SummaryTable>(read);
  ExpectTable(table);
  PlotOptions options;
  options.Difference = (choice & 1) != 0;
  // The rest of the byte picks --by and --x, or --rows and --cols, among the parameters and
  // out_size.
  std::vector<std::string> names = table.Parameters;
  names.emplace_back(OutSizeName);
  // One more than the names, because 0 stands for an option left unset; a pick of n above 0 means
  // names[n - 1].
  const std::size_t choices = names.size() + 1;
  // With two parameters there are three names and four choices. The byte 0x17 sets Difference and
  // leaves 11 after the shift: by is 11 % 4 = 3, which is out_size, and other is 11 / 4 % 4 = 2,
  // the second parameter.
  const std::size_t by = (choice >> 1) % choices;
  const std::size_t other = (choice >> 1) / choices % choices;
  if (by > 0) options.By = names[by - 1];
  // The top bit sends other to X or to Rows, never both: 0x17 sets X, while 0x97 gives the same
  // two picks and sets Rows. By may name the same parameter as either, and LayOutFigure must then
  // refuse with a reason or return a sound layout.
  if (other > 0 && (choice & 0x80) == 0) options.X = names[other - 1];
  if (other > 0 && (choice & 0x80) != 0) options.Rows = names[other - 1];
  auto layout = LayOutFigure(table, options);
  if (const auto* reason = std::get_if<std::string>(&layout)) {
    fuzz::ExpectReason(*reason);
    return 0;
  }
  ExpectLayout(std::get<FigureLayout>(layout));
  return 0;
}
