#include "experiment/batch_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "experiment/choice_words.h"
#include "experiment/parameter_json.h"
#include "model/number_text.h"
#include "experiment/student_t.h"

namespace tesmara {

namespace {

using Json = nlohmann::ordered_json;

Estimate Estimated(const RunningStats& stats) {
  Estimate e;
  const std::uint64_t n = stats.Count();
  if (n >= 1) e.Mean = stats.Mean();
  if (n >= 2) {
    e.Sd = stats.StdDev();
    e.Ci95 = StudentT975(n - 1) * *e.Sd / std::sqrt(static_cast<double>(n));
  }
  return e;
}

std::string Cell(const std::optional<double>& value) {
  return value ? RealText(*value) : "";
}

Json JsonCell(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A seed of 2^53 or more as a decimal string: a reader that parses every JSON number as a
// double (R, JavaScript, pandas) would round it, and the batch would not replay.
Json SeedJson(std::uint64_t seed) {
  constexpr std::uint64_t ExactInDouble = std::uint64_t{1} << 53U;
  return seed < ExactInDouble ? Json(seed) : Json(std::to_string(seed));
}

std::string TextEstimate(const Estimate& e, std::optional<double> truth) {
  char value[48];
  if (!e.Mean) {
    std::snprintf(value, sizeof value, "%-18s", "no data");
  } else if (!e.Ci95) {
    std::snprintf(value, sizeof value, "%-18.4f", *e.Mean);
  } else {
    std::snprintf(value, sizeof value, "%.4f \u00b1 %-8.4f", *e.Mean, *e.Ci95);
  }
  char text[80];
  if (truth) {
    std::snprintf(text, sizeof text, "%s (%.4f)", value, *truth);
  } else {
    std::snprintf(text, sizeof text, "%s %8s", value, "");
  }
  return text;
}

}  // namespace

std::vector<BatchRow> BatchRows(const BatchOptions& options, const BatchSummary& summary) {
  std::vector<BatchRow> rows;
  for (std::size_t c = 0; c < options.Conditions.size(); ++c) {
    const ShareStats truth = StatsOfShares<long double>(options.Conditions[c].Model.Dist);
    for (int p = 1; p <= options.Conditions[c].Model.Periods; ++p) {
      for (int g = 1; g <= SummaryGroups; ++g) {
        const CellStats& cell = summary.Cell(c, p, g);
        BatchRow row;
        row.Condition = c;
        row.Period = p;
        row.Group = g;
        row.Runs = options.Runs;
        row.WithData = cell.M.Count();
        row.NoDataShare =
            static_cast<double>(row.Runs - row.WithData) / static_cast<double>(row.Runs);
        row.M = Estimated(cell.M);
        row.Pd = Estimated(cell.Pd);
        row.Var = Estimated(cell.Var);
        if (g != Difference) row.Truth = truth;
        rows.push_back(row);
      }
    }
  }
  return rows;
}

void WriteBatchCsv(const BatchOptions& options, const std::vector<BatchRow>& rows,
                   std::ostream& out) {
  for (const ParameterInfo& info : ParameterTable) out << info.Name << ',';
  out << "period,group,runs,with_data,no_data_share,M_mean,M_sd,M_ci95,Pd_mean,Pd_sd,"
         "Pd_ci95,Var_mean,Var_sd,Var_ci95,M_true,Pd_true,Var_true\n";
  for (const BatchRow& row : rows) {
    for (const std::string& text : options.Conditions[row.Condition].Text) out << text << ',';
    out << row.Period << ',' << SummaryGroupNames[static_cast<std::size_t>(row.Group)] << ','
        << row.Runs << ',' << row.WithData << ',' << RealText(row.NoDataShare);
    for (const Estimate* e : {&row.M, &row.Pd, &row.Var}) {
      out << ',' << Cell(e->Mean) << ',' << Cell(e->Sd) << ',' << Cell(e->Ci95);
    }
    if (row.Truth) {
      out << ',' << RealText(row.Truth->M) << ',' << RealText(row.Truth->Pd) << ','
          << RealText(row.Truth->Var) << '\n';
    } else {
      out << ",,,\n";
    }
  }
}

void WriteBatchJson(const BatchOptions& options, const ParameterLists& lists,
                    const std::vector<BatchRow>& rows, std::ostream& out) {
  Json parameters = Json::object();
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    Json values = Json::array();
    for (const ParameterValue& value : lists[i]) {
      values.push_back(ParameterJson(ParameterTable[i], value.Text));
    }
    parameters[std::string(ParameterTable[i].Name)] = std::move(values);
  }
  Json records = Json::array();
  for (const BatchRow& row : rows) {
    Json record = Json::object();
    const Condition& condition = options.Conditions[row.Condition];
    for (std::size_t i = 0; i < ParameterCount; ++i) {
      record[std::string(ParameterTable[i].Name)] =
          ParameterJson(ParameterTable[i], condition.Text[i]);
    }
    record["period"] = row.Period;
    record["group"] = SummaryGroupNames[static_cast<std::size_t>(row.Group)];
    record["runs"] = row.Runs;
    record["with_data"] = row.WithData;
    record["no_data_share"] = row.NoDataShare;
    const std::pair<const char*, const Estimate*> stats[] = {
        {"M", &row.M}, {"Pd", &row.Pd}, {"Var", &row.Var}};
    for (const auto& [name, e] : stats) {
      record[std::string(name) + "_mean"] = JsonCell(e->Mean);
      record[std::string(name) + "_sd"] = JsonCell(e->Sd);
      record[std::string(name) + "_ci95"] = JsonCell(e->Ci95);
    }
    record["M_true"] = row.Truth ? Json(row.Truth->M) : Json(nullptr);
    record["Pd_true"] = row.Truth ? Json(row.Truth->Pd) : Json(nullptr);
    record["Var_true"] = row.Truth ? Json(row.Truth->Var) : Json(nullptr);
    records.push_back(std::move(record));
  }
  const Json document = {{"version", TESMARA_VERSION},
                         {"seed", SeedJson(options.Seed)},
                         {"runs", options.Runs},
                         {"parameters", std::move(parameters)},
                         {"records", std::move(records)}};
  out << document.dump(2) << '\n';
}

void WriteBatchText(const BatchOptions& options, const std::vector<BatchRow>& rows,
                    std::ostream& out) {
  out << options.Runs << (options.Runs == 1 ? " run" : " runs") << " per condition, seed "
      << options.Seed
      << "; mean \u00b1 95% half-width over the runs with data (in parentheses: the population's "
         "own "
         "value)\n";
  // Beside dist and rate, the text shows the parameters that differ between
  // conditions or from their defaults.
  std::vector<std::size_t> shown;
  for (std::size_t i = 2; i < ParameterCount; ++i) {
    for (const Condition& c : options.Conditions) {
      if (c.Text[i] != ParameterTable[i].Default) {
        shown.push_back(i);
        break;
      }
    }
  }
  const auto extra = [&](const Condition* c) {
    std::string text;
    for (const std::size_t i : shown) {
      const std::string value = c == nullptr ? std::string(ParameterTable[i].Name) : c->Text[i];
      char cell[64];
      std::snprintf(cell, sizeof cell, "%*s ", static_cast<int>(ParameterTable[i].Name.size()),
                    value.c_str());
      text += cell;
    }
    return text;
  };
  char head[160];
  std::snprintf(head, sizeof head, "%-8s %4s %s%6s  %-10s %9s  %-30s %-30s %s\n", "dist", "rate",
                extra(nullptr).c_str(), "period", "group", "no data", "M", "Pd", "Var");
  out << head;
  for (const BatchRow& row : rows) {
    const Condition& c = options.Conditions[row.Condition];
    std::string lead;
    char cell[80];
    std::snprintf(cell, sizeof cell, "%-8s %3s%% ", c.Text[0].c_str(), c.Text[1].c_str());
    lead += cell;
    lead += extra(&c);
    std::snprintf(cell, sizeof cell, "%6d  %-10s %8.1f%%  ", row.Period,
                  SummaryGroupNames[static_cast<std::size_t>(row.Group)], 100.0 * row.NoDataShare);
    lead += cell;
    out << lead << TextEstimate(row.M, row.Truth ? std::optional(row.Truth->M) : std::nullopt)
        << "  " << TextEstimate(row.Pd, row.Truth ? std::optional(row.Truth->Pd) : std::nullopt)
        << "  " << TextEstimate(row.Var, row.Truth ? std::optional(row.Truth->Var) : std::nullopt)
        << '\n';
  }
}

}  // namespace tesmara
