/*
 * Writes a list of statistics as text and reads text such as "M,SD" back into a list whose rows
 * come from a given table. Messages about an empty or unknown name end with that table's names.
 */
#include "experiment/statistics.h"

#include "experiment/sweep.h"

namespace tesmara {

std::string StatisticNames(StatisticList statistics) {
  std::string names;
  for (const Statistic& statistic : statistics) {
    if (!names.empty()) names += ", ";
    names += statistic.Name;
  }
  return names;
}

std::variant<StatisticList, std::string> ParseStatistics(std::string_view text,
                                                         StatisticList table) {
  const std::string accepted = " (accepted: a list of " + StatisticNames(table) + ")";
  StatisticList chosen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view name = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (name.empty()) return "an empty statistic in '" + Echoed(text) + "'" + accepted;
    const std::size_t row = table.Find(name);
    if (row == table.size()) return "unknown statistic '" + Echoed(name) + "'" + accepted;
    if (chosen.Contains(name)) return "statistic " + std::string(name) + " is named twice";
    chosen.Add(table[row]);
    if (comma == std::string_view::npos) return chosen;
    // After a trailing comma the search goes on at the end of the text: "M," gives start 2 and an
    // empty name, refused just like an empty list.
    start = comma + 1;
  }
}

}  // namespace tesmara
