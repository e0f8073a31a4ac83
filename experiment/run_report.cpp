#include "experiment/run_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "experiment/choice_words.h"
#include "experiment/parameter_json.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

using Json = nlohmann::ordered_json;

std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + ' ' : text + std::string(width - text.size(), ' ');
}

std::string NumberList(const std::vector<int>& numbers) {
  std::string out;
  for (const int n : numbers) {
    if (!out.empty()) out += ' ';
    out += std::to_string(n);
  }
  return out.empty() ? "-" : out;
}

// A group without data has no M, Pd, Var or shares: null in JSON, an empty cell in CSV, so
// that no reader takes the placeholders the record holds for numbers.
Json ByGroup(const PeriodRecord& period, const FixedArray<double, 1, GroupCount>& values) {
  Json byGroup = Json::array();
  for (int g = 1; g <= GroupCount; ++g)
    byGroup.push_back(period.NoData[g] ? Json(nullptr) : Json(values[g]));
  return byGroup;
}

std::string CsvCell(const PeriodRecord& period, int group, double value) {
  return period.NoData[group] ? std::string() : RealText(value);
}

}  // namespace

void WriteRunText(const RunRecord& run, std::ostream& out) {
  out << "seed " << run.Seed << ", dist " << run.Setting.Text[0] << ", rate " << run.Setting.Text[1]
      << "% (outgroup " << run.OutSize << " of " << run.Setting.Model.Persons << ")";
  for (std::size_t i = 2; i < ParameterCount; ++i) {
    if (run.Setting.Text[i] != ParameterTable[i].Default) {
      out << ", " << ParameterTable[i].Name << ' ' << run.Setting.Text[i];
    }
  }
  out << '\n';
  out << "period  draws  memory  group     " << Padded("M", 22) << Padded("Pd", 22) << "Var\n";
  for (const PeriodRecord& period : run.Periods) {
    if (period.Trace) {
      const PeriodTrace& trace = *period.Trace;
      std::string people;
      for (const TPerson& person : trace.People) {
        if (!people.empty()) people += ' ';
        people += (person.Group == Outgroup ? 'o' : 'i') + std::to_string(person.Value);
      }
      out << "  outgroup " << NumberList(trace.Outgroup) << "\n  people   " << people
          << "\n  met      " << NumberList(trace.Met) << "\n  kept     " << NumberList(trace.Kept)
          << '\n';
    }
    for (int g = 1; g <= GroupCount; ++g) {
      char lead[64];
      std::snprintf(lead, sizeof lead, "%6d %6llu %7d  %-9s ", period.Period,
                    static_cast<unsigned long long>(period.Draws), period.MemCount, GroupNames[g]);
      out << lead;
      if (period.NoData[g]) {
        out << "no data\n";
      } else {
        out << Padded(RealText(period.M[g]), 22) << Padded(RealText(period.Pd[g]), 22)
            << RealText(period.Var[g]) << '\n';
      }
    }
  }
}

void WriteRunJson(const RunRecord& run, std::ostream& out) {
  Json periods = Json::array();
  for (const PeriodRecord& period : run.Periods) {
    Json perceived = Json::array();
    for (int g = 1; g <= GroupCount; ++g) {
      Json shares = Json::array();
      for (const double share : period.Perceived[g])
        shares.push_back(period.NoData[g] ? Json(nullptr) : Json(share));
      perceived.push_back(std::move(shares));
    }
    Json item = {{"period", period.Period},
                 {"draws", period.Draws},
                 {"mem_count", period.MemCount},
                 {"perceived", std::move(perceived)},
                 {"M", ByGroup(period, period.M)},
                 {"Pd", ByGroup(period, period.Pd)},
                 {"Var", ByGroup(period, period.Var)},
                 {"no_data", Json::array({period.NoData[1], period.NoData[2]})}};
    if (period.Trace) {
      const PeriodTrace& trace = *period.Trace;
      Json people = Json::array();
      for (const TPerson& person : trace.People) {
        people.push_back({{"group", person.Group}, {"value", person.Value}});
      }
      item["outgroup"] = trace.Outgroup;
      item["people"] = std::move(people);
      item["met"] = trace.Met;
      item["kept"] = trace.Kept;
    }
    periods.push_back(std::move(item));
  }
  Json parameters = Json::object();
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    parameters[std::string(ParameterTable[i].Name)] =
        ParameterJson(ParameterTable[i], run.Setting.Text[i]);
  }
  const Json document = {{"seed", run.Seed},
                         {"dist", run.Setting.Text[0]},
                         {"rate", Json::parse(run.Setting.Text[1])},
                         {"parameters", std::move(parameters)},
                         {"out_size", run.OutSize},
                         {"periods", std::move(periods)}};
  out << document.dump(2) << '\n';
}

void WriteRunCsv(const RunRecord& run, std::ostream& out) {
  out << "seed";
  for (const ParameterInfo& info : ParameterTable) out << ',' << info.Name;
  out << ",period,group,draws,mem_count,no_data,M,Pd,Var";
  for (int v = 1; v <= ValueCount; ++v) out << ",p" << v;
  out << '\n';
  for (const PeriodRecord& period : run.Periods) {
    for (int g = 1; g <= GroupCount; ++g) {
      out << run.Seed;
      for (const std::string& text : run.Setting.Text) out << ',' << text;
      out << ',' << period.Period << ',' << g << ',' << period.Draws << ',' << period.MemCount
          << ',' << (period.NoData[g] ? 1 : 0) << ',' << CsvCell(period, g, period.M[g]) << ','
          << CsvCell(period, g, period.Pd[g]) << ',' << CsvCell(period, g, period.Var[g]);
      for (const double share : period.Perceived[g]) out << ',' << CsvCell(period, g, share);
      out << '\n';
    }
  }
}

}  // namespace tesmara
