/*
 * Prepares the outputs that a sensitivity analysis works on and writes its results as CSV, JSON or
 * readable text. SummaryOutputs regroups the rows of a summary into one series per statistic,
 * period and group, with a value for each design point. Once indices have been computed from such
 * series, an AnalysisReport carries both to the writers. The CSV and JSON writers share RowsOf,
 * which flattens either method's results into the same kind of row, while the text writer reads
 * the results directly to rank and align them. Parameters are handled by their position in the
 * report's list and become names only on writing.
 */
#include "experiment/sensitivity_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>

#include "experiment/group_words.h"
#include "experiment/sweep.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

using Json = nlohmann::ordered_json;

// An empty group marks a plain column, named alone; a summary's output reads like "Pd ingroup
// period 2".
std::string OutputWords(const OutputSeries& output) {
  if (output.Group.empty()) return output.Name;
  return output.Name + " " + output.Group + " period " + std::to_string(output.Period);
}

std::string_view NameOf(ParameterId id) {
  return Parameter(id).Name;
}

// One row of the long form: an index of one parameter (or pair) of one output.
struct IndexRow {
  std::string Index;
  // A position in the report's Parameters, not a ParameterId; Other is one too.
  std::size_t Parameter = 0;
  // Set only for S2, which belongs to two parameters; the writers tell pairs by it.
  std::optional<std::size_t> Other;
  double Value = 0.0;
  // Empty where the measure has no interval at all, which differs from an interval of 0.
  std::optional<double> Conf;
};

// Rows come parameter by parameter, with the pairs of S2 after them. The index names given here
// become the CSV's index column and the JSON's keys, so changing one changes both formats.
std::vector<IndexRow> RowsOf(const OutputIndices& output) {
  std::vector<IndexRow> rows;
  if (const auto* sobol = std::get_if<SobolIndices>(&output.Indices)) {
    for (std::size_t i = 0; i < sobol->First.size(); ++i) {
      rows.push_back({"S1", i, std::nullopt, sobol->First[i].Value, sobol->First[i].Conf});
      rows.push_back({"ST", i, std::nullopt, sobol->Total[i].Value, sobol->Total[i].Conf});
    }
    for (std::size_t i = 0; i < sobol->SecondOrder.size(); ++i) {
      // The matrix holds each pair twice, so only the half above the diagonal is read. Without the
      // second order it is empty and gives no rows.
      for (std::size_t j = i + 1; j < sobol->SecondOrder.size(); ++j) {
        rows.push_back({"S2", i, j, sobol->SecondOrder[i][j].Value, sobol->SecondOrder[i][j].Conf});
      }
    }
  } else {
    const auto& morris = std::get<MorrisMeasures>(output.Indices);
    for (std::size_t i = 0; i < morris.Mu.size(); ++i) {
      rows.push_back({"mu", i, std::nullopt, morris.Mu[i], std::nullopt});
      rows.push_back({"mu_star", i, std::nullopt, morris.MuStar[i].Value, morris.MuStar[i].Conf});
      rows.push_back({"sigma", i, std::nullopt, morris.Sigma[i], std::nullopt});
    }
  }
  return rows;
}

// The parameters by ST or mu*, largest first; ties in the design's order.
std::vector<std::size_t> Ranked(const OutputIndices& output) {
  std::vector<double> key;
  if (const auto* sobol = std::get_if<SobolIndices>(&output.Indices)) {
    for (const IndexEstimate& e : sobol->Total) key.push_back(e.Value);
  } else {
    for (const IndexEstimate& e : std::get<MorrisMeasures>(output.Indices).MuStar) {
      key.push_back(e.Value);
    }
  }
  // Positions are sorted rather than values, so that the caller can look up everything else about
  // a parameter. Keys 0.2, 0.7, 0.2 give the order 1, 0, 2.
  std::vector<std::size_t> order(key.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return key[a] > key[b]; });
  return order;
}

std::string Estimate(double value, std::optional<double> conf) {
  char text[64];
  if (conf) {
    // Both forms fill 18 columns, 8 for the value and 10 for the interval or blanks in its place,
    // so that the columns after them line up.
    std::snprintf(text, sizeof text, "%8.4f \u00b1 %-7.4f", value, *conf);
  } else {
    std::snprintf(text, sizeof text, "%8.4f          ", value);
  }
  return text;
}

}  // namespace

// Works in two passes: the rows are first sorted into cells by period and group, and only when
// every point is known to be present are the cells turned into series.
std::vector<OutputSeries> SummaryOutputs(const SummaryTable& summary, std::size_t points,
                                         const OutputChoice& choice) {
  // Positions of the chosen statistics in the summary. Below, k counts within this list, and
  // statistics[k] leads back to the summary's own column.
  std::vector<std::size_t> statistics;
  for (std::size_t s = 0; s < summary.Statistics.size(); ++s) {
    if (choice.Statistic.empty() || summary.Statistics[s].Name == choice.Statistic) {
      statistics.push_back(s);
    }
  }
  if (statistics.empty()) {
    throw BadSetting("--stat '" + Echoed(choice.Statistic) + "': the summary holds none (it has " +
                     StatisticNames(summary.Statistics) + ")");
  }
  // 0 means no filter on the group, and is also what an unknown word yields, hence the check that
  // follows.
  const int group = choice.Group.empty() ? 0 : GroupNumber(choice.Group);
  if (!choice.Group.empty() && group == 0) {
    throw BadSetting("--group '" + Echoed(choice.Group) + "': not " + GroupWordList());
  }
  // Per period and group, each statistic's value at each point; the periods every point has.
  std::map<std::pair<int, int>, std::vector<std::vector<std::optional<double>>>> cells;
  // The highest period seen for each point; 0 means that no row of the point has been seen.
  std::vector<int> periodsOf(points, 0);
  for (const SummaryRow& row : summary.Rows) {
    if (!row.Point) {
      throw BadSetting(
          "the summary has no point column: analyze reads a summary of batch --design");
    }
    // Checked before the number is used as an index into periodsOf and the cells.
    if (*row.Point >= points) {
      throw BadSetting("the summary's point " + std::to_string(*row.Point) + " lies beyond the " +
                       std::to_string(points) + " points of the design");
    }
    const auto p = static_cast<std::size_t>(*row.Point);
    // Noted before the filters below, so that the checks for missing points and common periods see
    // every row, whatever group or period was chosen.
    periodsOf[p] = std::max(periodsOf[p], row.Period);
    if (group != 0 && static_cast<int>(row.Group) != group) continue;
    if (choice.Period && row.Period != *choice.Period) continue;
    auto& at = cells[{row.Period, static_cast<int>(row.Group)}];
    // The first row of a period and group makes room for every statistic at every point. A value
    // left empty afterwards shows up as a missing mean.
    if (at.empty()) at.assign(statistics.size(), std::vector<std::optional<double>>(points));
    for (std::size_t k = 0; k < statistics.size(); ++k) at[k][p] = row.Cells[statistics[k]].Mean;
  }
  for (std::size_t p = 0; p < points; ++p) {
    if (periodsOf[p] == 0) {
      throw BadSetting("the summary has no rows of point " + std::to_string(p) +
                       " (a summary of another design?)");
    }
  }
  // Points may differ in their number of periods, and a series needs a value from each. With
  // points of 3, 5 and 4 periods, only periods 1 to 3 can be analysed.
  const int commonPeriods = *std::min_element(periodsOf.begin(), periodsOf.end());
  // A period asked for by name is refused when some point lacks it, where otherwise the later
  // periods are just left out.
  if (choice.Period && (*choice.Period < 1 || *choice.Period > commonPeriods)) {
    throw BadSetting("--period " + std::to_string(*choice.Period) +
                     ": every point of the summary has periods 1 to " +
                     std::to_string(commonPeriods));
  }
  std::vector<OutputSeries> outputs;
  for (std::size_t k = 0; k < statistics.size(); ++k) {
    for (const auto& [key, values] : cells) {
      const auto [period, g] = key;
      if (period > commonPeriods) continue;
      OutputSeries series{std::string(summary.Statistics[statistics[k]].Name),
                          std::string(Groups[g].Word),
                          period,
                          {}};
      for (std::size_t p = 0; p < points; ++p) {
        // Empty either because the row had no mean or because the point had no row for this group
        // and period.
        if (!values[k][p]) {
          throw BadSetting("point " + std::to_string(p) + " has no mean of " + OutputWords(series) +
                           " (no run had data)");
        }
        series.Values.push_back(*values[k][p]);
      }
      outputs.push_back(std::move(series));
    }
  }
  // Statistic by statistic, then period by period and group by group, as the map keeps them.
  return outputs;
}

// What does not apply is left as an empty field: group and period of a plain column, other except
// for S2, conf for mu and sigma. An interval of 0 is still written as a number.
void WriteAnalysisCsv(const AnalysisReport& report, std::ostream& out) {
  out << "stat,group,period,index,parameter,other,value,conf\n";
  for (const OutputIndices& output : report.Outputs) {
    for (const IndexRow& row : RowsOf(output)) {
      out << output.Output.Name << ',' << output.Output.Group << ','
          << (output.Output.Period > 0 ? std::to_string(output.Output.Period) : "") << ','
          << row.Index << ',' << NameOf(report.Parameters[row.Parameter]) << ','
          << (row.Other ? std::string(NameOf(report.Parameters[*row.Other])) : "") << ','
          << RealText(row.Value) << ',' << (row.Conf ? RealText(*row.Conf) : "") << '\n';
    }
  }
}

// Gathers the long rows again into one object per parameter, with its indices as keys, and keeps
// pairs in a list of their own. The ordered JSON type writes keys in the order they are added
// here.
void WriteAnalysisJson(const AnalysisReport& report, std::ostream& out) {
  Json parameters = Json::array();
  for (const ParameterId id : report.Parameters) parameters.push_back(std::string(NameOf(id)));
  Json outputs = Json::array();
  for (const OutputIndices& output : report.Outputs) {
    Json item = {{"stat", output.Output.Name}};
    // A plain column has neither group nor period, so both keys are left out rather than written
    // empty.
    if (!output.Output.Group.empty()) {
      item["group"] = output.Output.Group;
      item["period"] = output.Output.Period;
    }
    Json byParameter = Json::array();
    Json pairs = Json::array();
    // Keyed by position, so that walking the map gives the parameters in the design's order.
    std::map<std::size_t, Json> of;
    for (const IndexRow& row : RowsOf(output)) {
      if (row.Other) {
        pairs.push_back({{"parameter", NameOf(report.Parameters[row.Parameter])},
                         {"other", NameOf(report.Parameters[*row.Other])},
                         {"S2", row.Value},
                         {"S2_conf", row.Conf.value_or(0.0)}});
        continue;
      }
      Json& entry = of[row.Parameter];
      // A new map entry is null until its first row, which puts the parameter's name ahead of the
      // indices.
      if (entry.is_null()) entry = {{"parameter", NameOf(report.Parameters[row.Parameter])}};
      entry[row.Index] = row.Value;
      // Gives keys such as S1_conf or mu_star_conf; mu and sigma get none.
      if (row.Conf) entry[row.Index + "_conf"] = *row.Conf;
    }
    for (auto& [i, entry] : of) byParameter.push_back(std::move(entry));
    item["indices"] = std::move(byParameter);
    // The key is absent, not an empty list, when no second order was computed.
    if (!pairs.empty()) item["second_order"] = std::move(pairs);
    outputs.push_back(std::move(item));
  }
  const Json document = {{"method", DesignMethodName(report.Method)},
                         {"parameters", std::move(parameters)},
                         {"points", report.Points},
                         {"bootstrap", report.Bootstrap},
                         {"seed", report.Seed},
                         {"outputs", std::move(outputs)}};
  out << document.dump(2) << '\n';
}

void WriteAnalysisText(const AnalysisReport& report, std::ostream& out) {
  // The heading follows Method but the lines below follow the type held in Indices, so the two
  // must agree or the columns would carry wrong titles.
  const bool sobol = report.Method == DesignMethod::Sobol;
  out << DesignMethodName(report.Method) << " indices over " << report.Points
      << " points; \u00b1 the 95% half-width from " << report.Bootstrap
      << " bootstrap resamples (seed " << report.Seed << ")\n";
  // The length of the heading "parameter", the least the first column may be.
  std::size_t width = 9;
  for (const ParameterId id : report.Parameters) width = std::max(width, NameOf(id).size());
  for (const OutputIndices& output : report.Outputs) {
    out << '\n' << OutputWords(output.Output) << '\n';
    char head[160];
    if (sobol) {
      // A title of 19 columns and a space matches an estimate of 18 and the two spaces put between
      // estimates.
      std::snprintf(head, sizeof head, "  %-*s %-19s %s\n", static_cast<int>(width), "parameter",
                    "      S1", "      ST");
    } else {
      std::snprintf(head, sizeof head, "  %-*s %-19s %-19s %s\n", static_cast<int>(width),
                    "parameter", "     mu*", "      mu", "   sigma");
    }
    out << head;
    for (const std::size_t i : Ranked(output)) {
      std::string line = "  ";
      char name[64];
      // The name is copied into a string because %s needs a terminating zero, which a string_view
      // does not promise.
      std::snprintf(name, sizeof name, "%-*s ", static_cast<int>(width),
                    std::string(NameOf(report.Parameters[i])).c_str());
      line += name;
      if (const auto* s = std::get_if<SobolIndices>(&output.Indices)) {
        line += Estimate(s->First[i].Value, s->First[i].Conf) + "  " +
                Estimate(s->Total[i].Value, s->Total[i].Conf);
      } else {
        const auto& m = std::get<MorrisMeasures>(output.Indices);
        // mu* comes first because the lines are ranked by it. The padding that the last estimate
        // leaves at the end of the line is trimmed before writing.
        line += Estimate(m.MuStar[i].Value, m.MuStar[i].Conf) + "  " +
                Estimate(m.Mu[i], std::nullopt) + "  " + Estimate(m.Sigma[i], std::nullopt);
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out << line << '\n';
    }
    // Skipped for Morris and for Sobol without pairs. Unlike the lines above, pairs keep the
    // design's order and are not ranked.
    if (const auto* s = std::get_if<SobolIndices>(&output.Indices); s && !s->SecondOrder.empty()) {
      out << "  second order:\n";
      for (std::size_t i = 0; i < s->SecondOrder.size(); ++i) {
        for (std::size_t j = i + 1; j < s->SecondOrder.size(); ++j) {
          char pair[160];
          std::snprintf(pair, sizeof pair, "  %s x %s  %s\n",
                        std::string(NameOf(report.Parameters[i])).c_str(),
                        std::string(NameOf(report.Parameters[j])).c_str(),
                        Estimate(s->SecondOrder[i][j].Value, s->SecondOrder[i][j].Conf).c_str());
          out << pair;
        }
      }
    }
  }
}

}  // namespace tesmara
