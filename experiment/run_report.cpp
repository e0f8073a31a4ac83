/*
 * Writes a finished RunRecord to a stream in three forms: aligned text, one JSON object, or CSV
 * rows. The writers only read the record and share the small helpers at the top. They agree on
 * groups without data: text says so in words, JSON has null and CSV has an empty cell. A period's
 * trace, if it was recorded, appears in the text and the JSON but not in the CSV.
 */
#include "experiment/run_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "experiment/group_words.h"
#include "experiment/parameter_json.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

using Json = nlohmann::ordered_json;

// A text as long as the width or longer still gets one space, so that it cannot run into the next
// cell: at width 22, 20 characters get two spaces and 25 get one.
std::string Padded(std::string_view text, std::size_t width) {
  std::string out(text);
  out.append(text.size() >= width ? 1 : width - text.size(), ' ');
  return out;
}

// The cells of a line, each but the last padded to the column's width.
template <typename Cell>
std::string Columns(std::size_t count, Cell cell) {
  // The header and the rows of WriteRunText both pass through here, so one width keeps them in
  // line. The last cell stays unpadded and leaves no blanks at the line's end.
  constexpr std::size_t Width = 22;
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += i + 1 < count ? Padded(cell(i), Width) : std::string(cell(i));
  }
  return out;
}

std::string NumberList(const std::vector<int>& numbers) {
  std::string out;
  for (const int n : numbers) {
    if (!out.empty()) out += ' ';
    out += std::to_string(n);
  }
  // The dash keeps an empty list visible in the trace lines.
  return out.empty() ? "-" : out;
}

// A group without data has no statistics or shares: null in JSON, an empty cell in CSV, so
// that no reader takes the placeholders the record holds for numbers.
Json ByGroup(const PeriodRecord& period, const FixedArray<double, 1, GroupCount>& values) {
  // Starts as an array with one element per group, group g at index g - 1, so a null keeps the
  // other group's place.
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
  out << "seed " << run.Seed << ", dist " << run.Setting.TextOf(ParameterId::Dist) << ", rate "
      << run.Setting.TextOf(ParameterId::Rate) << "% (outgroup " << run.OutSize << " of "
      << run.Setting.Model.Persons << ")";
  // Dist and rate are always named; the others where they are not their defaults.
  for (const ParameterInfo& info : ParameterTable) {
    if (info.Id == ParameterId::Dist || info.Id == ParameterId::Rate) continue;
    // Compares the text of the setting with the table's default text, not their numbers.
    if (run.Setting.TextOf(info.Id) != info.Default) {
      out << ", " << info.Name << ' ' << run.Setting.TextOf(info.Id);
    }
  }
  out << '\n';
  const std::size_t count = run.Statistics.size();
  out << "period  draws  memory  group     "
      << Columns(count, [&](std::size_t s) { return run.Statistics[s].Name; }) << '\n';
  for (const PeriodRecord& period : run.Periods) {
    if (period.Trace) {
      const PeriodTrace& trace = *period.Trace;
      std::string people;
      for (const TPerson& person : trace.People) {
        if (!people.empty()) people += ' ';
        // A person is the first letter of the group's word and the value, so an ingroup person of
        // value 3 reads "i3".
        people += Groups[person.Group].Word.front() + std::to_string(person.Value);
      }
      out << "  outgroup " << NumberList(trace.Outgroup) << "\n  people   " << people
          << "\n  met      " << NumberList(trace.Met) << "\n  kept     " << NumberList(trace.Kept)
          << "\n  recalled " << NumberList(trace.Recalled) << '\n';
    }
    for (int g = 1; g <= GroupCount; ++g) {
      char lead[64];
      // The widths add up to the 33 characters of the heading before the statistics: 6, 1 + 6, 1 +
      // 7, 2 + 9 and a last space. A change to one needs the same change to the other. The word is
      // copied into a string because %s needs a terminating zero, which a string_view does not
      // promise.
      std::snprintf(lead, sizeof lead, "%6d %6llu %7d  %-9s ", period.Period,
                    static_cast<unsigned long long>(period.Draws), period.MemCount,
                    std::string(Groups[g].Word).c_str());
      out << lead;
      if (period.NoData[g]) {
        out << "no data\n";
      } else {
        out << Columns(count, [&](std::size_t s) { return RealText(period.Stats[s][g]); }) << '\n';
      }
    }
  }
}

void WriteRunJson(const RunRecord& run, std::ostream& out) {
  Json periods = Json::array();
  for (const PeriodRecord& period : run.Periods) {
    // Nested by group, then by value. A group without data still gets a full inner array, of
    // nulls, so the shape is the same in every period.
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
                 {"perceived", std::move(perceived)}};
    for (std::size_t s = 0; s < run.Statistics.size(); ++s) {
      // The record holds statistics by table position; here each becomes a key of its own name,
      // with its values by group.
      item[std::string(run.Statistics[s].Name)] = ByGroup(period, period.Stats[s]);
    }
    Json noData = Json::array();
    for (int g = 1; g <= GroupCount; ++g) noData.push_back(period.NoData[g]);
    item["no_data"] = std::move(noData);
    // These keys are left out altogether when the run was not traced, so a reader must test for
    // them.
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
      item["recalled"] = trace.Recalled;
    }
    periods.push_back(std::move(item));
  }
  Json parameters = Json::object();
  // Setting.Text follows the order of ParameterTable, so one index serves both the name and its
  // value.
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    parameters[std::string(ParameterTable[i].Name)] =
        ParameterJson(ParameterTable[i], run.Setting.Text[i]);
  }
  const Json document = {{"seed", run.Seed},
                         {"dist", run.Setting.TextOf(ParameterId::Dist)},
                         {"rate", Json::parse(run.Setting.TextOf(ParameterId::Rate))},
                         {"parameters", std::move(parameters)},
                         {"out_size", run.OutSize},
                         {"periods", std::move(periods)}};
  out << document.dump(2) << '\n';
}

// The column names and the row cells are written by separate loops, so a column added to one must
// go to the same place in the other.
void WriteRunCsv(const RunRecord& run, std::ostream& out) {
  out << "seed";
  for (const ParameterInfo& info : ParameterTable) out << ',' << info.Name;
  out << ",period,group,draws,mem_count,no_data";
  for (const Statistic& statistic : run.Statistics) out << ',' << statistic.Name;
  for (int v = 1; v <= ValueCount; ++v) out << ",p" << v;
  out << '\n';
  for (const PeriodRecord& period : run.Periods) {
    for (int g = 1; g <= GroupCount; ++g) {
      out << run.Seed;
      for (const std::string& text : run.Setting.Text) out << ',' << text;
      out << ',' << period.Period << ',' << Groups[g].Word << ',' << period.Draws << ','
          << period.MemCount << ',' << (period.NoData[g] ? 1 : 0);
      // Stats is ordered by statistic and then group, so each pass takes group g's value from the
      // next statistic, matching the order of the names in the header.
      for (const FixedArray<double, 1, GroupCount>& values : period.Stats) {
        out << ',' << CsvCell(period, g, values[g]);
      }
      for (const double share : period.Perceived[g]) out << ',' << CsvCell(period, g, share);
      out << '\n';
    }
  }
}

}  // namespace tesmara
