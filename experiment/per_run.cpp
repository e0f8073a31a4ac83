/*
 * Writes the per-run CSV as text: PerRunHeader gives the column names and AppendPerRunRows the
 * rows of one run, added to the end of a string the caller owns. The two build their columns
 * separately but in the same order, so a file needs the same statistics, shares and point choice
 * in both.
 */
#include "experiment/per_run.h"

#include "experiment/group_words.h"
#include "model/model_parameters.h"
#include "model/number_text.h"

namespace tesmara {

std::string PerRunHeader(StatisticList statistics, bool shares, bool points) {
  std::string header = points ? "point,run,seed" : "run,seed";
  for (const ParameterInfo& info : ParameterTable) {
    header += ',';
    header += info.Name;
  }
  header += ",out_size,period,group,no_data";
  for (const Statistic& statistic : statistics) {
    header += ',';
    header += statistic.Name;
  }
  if (shares) {
    for (int v = 1; v <= ValueCount; ++v) header += ",p" + std::to_string(v);
  }
  header += '\n';
  return header;
}

void AppendPerRunRows(const Condition& condition, std::optional<std::uint64_t> point,
                      std::uint64_t run, std::uint32_t seed, const RunStatistics& statistics,
                      bool shares, std::string& out, std::span<const int> periods) {
  // The cells that are equal in every row of this run are put together once and copied to each
  // row.
  std::string lead = point ? std::to_string(*point) + ',' : std::string();
  lead += std::to_string(run);
  lead += ',';
  lead += std::to_string(seed);
  for (const std::string& text : condition.Text) {
    lead += ',';
    lead += text;
  }
  lead += ',';
  lead += std::to_string(OutSize(condition));
  const std::size_t count = statistics.Statistics().size();
  // Each comma opens one empty cell, so a row without data keeps the header's width: 4 statistics
  // with shares need 4 + ValueCount commas.
  const std::size_t empty = count + (shares ? ValueCount : 0);
  // This iterator only moves forward, which is why the periods must ascend. With {2, 5}, period 1
  // is skipped, 2 is written, 3 and 4 are skipped, 5 is written, and period 6 ends the loop. A
  // period beyond the run's last gives no row.
  auto kept = periods.begin();
  for (int p = 1; p <= statistics.Periods(); ++p) {
    if (!periods.empty()) {
      while (kept != periods.end() && *kept < p) ++kept;
      if (kept == periods.end()) break;
      if (*kept != p) continue;
    }
    for (int g = 1; g <= GroupCount; ++g) {
      out += lead;
      out += ',';
      out += std::to_string(p);
      out += ',';
      out += Groups[g].Word;
      if (statistics.NoData()[g][p]) {
        out += ",1";
        out.append(empty, ',');
        out += '\n';
        continue;
      }
      out += ",0";
      for (std::size_t s = 0; s < count; ++s) {
        out += ',';
        out += RealText(statistics.Series(s)[g][p]);
      }
      if (shares) {
        for (const double share : statistics.Perceived(p)[g]) {
          out += ',';
          out += RealText(share);
        }
      }
      out += '\n';
    }
  }
}

}  // namespace tesmara
