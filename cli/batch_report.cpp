/*
 * Turns the running statistics of a finished batch into flat rows and writes them as CSV, JSON or
 * a text table. BatchRows comes first: it reads the summary once and settles which estimates
 * exist, so the writers only format what the rows hold. A missing estimate stays an empty optional
 * up to the writer, which shows it as an empty field in CSV, null in JSON and words or a shorter
 * cell in text.
 */
#include "cli/batch_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/choice_words.h"
#include "cli/real_text.h"
#include "cli/student_t.h"

namespace tesmara::cli {

namespace {

using Json = nlohmann::ordered_json;

// The half-width is t times Sd over the square root of n, with n - 1 degrees of freedom: 4 runs
// with an Sd of 2 give StudentT975(3) * 2 / 2. Below two runs there is no spread, so Sd and Ci95
// stay empty together and n - 1 never reaches 0 here.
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
  // The comparison is strict because 2^53 + 1 already rounds to 2^53 in a double: 9007199254740991
  // is written as a number, 9007199254740992 as a string.
  return seed < ExactInDouble ? Json(seed) : Json(std::to_string(seed));
}

// A mean without Ci95 means exactly one run had data. With mean 4.25, half-width 0.5 and truth 4
// the cell reads "4.2500 ± 0.5000   (4.0000)". snprintf cuts a longer text to the buffer.
std::string TextEstimate(const Estimate& e, double truth) {
  char text[64];
  if (!e.Mean) {
    std::snprintf(text, sizeof text, "%-18s (%.4f)", "no data", truth);
  } else if (!e.Ci95) {
    std::snprintf(text, sizeof text, "%-18.4f (%.4f)", *e.Mean, truth);
  } else {
    std::snprintf(text, sizeof text, "%.4f \u00b1 %-8.4f (%.4f)", *e.Mean, *e.Ci95, truth);
  }
  return text;
}

}  // namespace

std::vector<BatchRow> BatchRows(const BatchOptions& options, const BatchSummary& summary) {
  std::vector<BatchRow> rows;
  for (std::size_t c = 0; c < options.Conditions.size(); ++c) {
    // The population's own values depend only on the distribution, so one computation serves each
    // period and group of the condition.
    const ShareStats truth = PopulationStats(options.Conditions[c].Dist);
    for (int p = 1; p <= PeriodsPerRun; ++p) {
      for (int g = 1; g <= GroupCount; ++g) {
        const CellStats& cell = summary.Cell(c, p, g);
        BatchRow row;
        row.Chosen = options.Conditions[c];
        row.Period = p;
        row.Group = g;
        row.Runs = options.Runs;
        row.WithData = cell.M.Count();
        // Needs at least one run, and WithData no larger than Runs, since the subtraction is
        // unsigned. With 200 runs of which 150 had data the share is 50 / 200 = 0.25.
        row.NoDataShare =
            static_cast<double>(row.Runs - row.WithData) / static_cast<double>(row.Runs);
        row.M = Estimated(cell.M);
        row.Pd = Estimated(cell.Pd);
        row.Var = Estimated(cell.Var);
        row.Truth = truth;
        rows.push_back(row);
      }
    }
  }
  return rows;
}

void WriteBatchCsv(const std::vector<BatchRow>& rows, std::ostream& out) {
  out << "dist,rate,period,group,runs,with_data,no_data_share,M_mean,M_sd,M_ci95,Pd_mean,Pd_sd,"
         "Pd_ci95,Var_mean,Var_sd,Var_ci95,M_true,Pd_true,Var_true\n";
  for (const BatchRow& row : rows) {
    out << DistName(row.Chosen.Dist) << ',' << RatePercent(row.Chosen.Rate) << ',' << row.Period
        << ',' << row.Group << ',' << row.Runs << ',' << row.WithData << ','
        << RealText(row.NoDataShare);
    // The order M, Pd, Var and within it mean, sd, ci95 must match the header line above; nothing
    // else ties the 19 columns to their names.
    for (const Estimate* e : {&row.M, &row.Pd, &row.Var}) {
      out << ',' << Cell(e->Mean) << ',' << Cell(e->Sd) << ',' << Cell(e->Ci95);
    }
    out << ',' << RealText(row.Truth.M) << ',' << RealText(row.Truth.Pd) << ','
        << RealText(row.Truth.Var) << '\n';
  }
}

void WriteBatchJson(const BatchOptions& options, const std::vector<BatchRow>& rows,
                    std::ostream& out) {
  // Starts as an explicit array so that no rows give [] and not null.
  Json records = Json::array();
  for (const BatchRow& row : rows) {
    Json record = {{"dist", DistName(row.Chosen.Dist)},
                   {"rate", RatePercent(row.Chosen.Rate)},
                   {"period", row.Period},
                   {"group", row.Group},
                   {"runs", row.Runs},
                   {"with_data", row.WithData},
                   {"no_data_share", row.NoDataShare}};
    const std::pair<const char*, const Estimate*> stats[] = {
        {"M", &row.M}, {"Pd", &row.Pd}, {"Var", &row.Var}};
    // Keys are put together from the name and a suffix, such as Pd_ci95, and match the CSV's
    // column names. The ordered JSON type keeps them in the order they are added.
    for (const auto& [name, e] : stats) {
      record[std::string(name) + "_mean"] = JsonCell(e->Mean);
      record[std::string(name) + "_sd"] = JsonCell(e->Sd);
      record[std::string(name) + "_ci95"] = JsonCell(e->Ci95);
    }
    record["M_true"] = row.Truth.M;
    record["Pd_true"] = row.Truth.Pd;
    record["Var_true"] = row.Truth.Var;
    records.push_back(std::move(record));
  }
  const Json document = {
      {"seed", SeedJson(options.Seed)}, {"runs", options.Runs}, {"records", std::move(records)}};
  out << document.dump(2) << '\n';
}

void WriteBatchText(const BatchOptions& options, const std::vector<BatchRow>& rows,
                    std::ostream& out) {
  out << options.Runs << (options.Runs == 1 ? " run" : " runs") << " per condition, seed "
      << options.Seed
      << "; mean \u00b1 95% half-width over the runs with data (in parentheses: the population's "
         "own "
         "value)\n";
  char head[160];
  std::snprintf(head, sizeof head, "%-8s %4s %6s  %-9s %9s  %-30s %-30s %s\n", "dist", "rate",
                "period", "group", "no data", "M", "Pd", "Var");
  out << head;
  for (const BatchRow& row : rows) {
    char lead[80];
    // The std::string gives %s a terminated text and lives until the call ends. A share of 0.25
    // prints as 25.0%.
    std::snprintf(lead, sizeof lead, "%-8s %3d%% %6d  %-9s %8.1f%%  ",
                  std::string(DistName(row.Chosen.Dist)).c_str(), RatePercent(row.Chosen.Rate),
                  row.Period, GroupNames[row.Group], 100.0 * row.NoDataShare);
    out << lead << TextEstimate(row.M, row.Truth.M) << "  " << TextEstimate(row.Pd, row.Truth.Pd)
        << "  " << TextEstimate(row.Var, row.Truth.Var) << '\n';
  }
}

}  // namespace tesmara::cli
