#include "experiment/summary_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "experiment/csv_records.h"
#include "experiment/group_words.h"
#include "experiment/input_file.h"
#include "experiment/quoted.h"
#include "model/model_parameters.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

// A summary's rows before they are read: one text per column, "" for no value.
struct TextRows {
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
  std::vector<std::size_t> Lines;  // where each row starts, for messages
  SummaryOrigin Origin;
};

struct NotOurs {
  std::string Reason;
};

// The rows of a CSV text: its first record names the columns.
TextRows CsvRows(std::string_view text) {
  TextRows rows;
  CsvRecords records(text);
  try {
    while (std::optional<CsvRecord> record = records.Next()) {
      if (rows.Columns.empty()) {
        rows.Columns = std::move(record->Fields);
      } else {
        rows.Rows.push_back(std::move(record->Fields));
        rows.Lines.push_back(record->Line);
      }
    }
  } catch (const CsvProblem& problem) {
    throw NotOurs{"line " + std::to_string(problem.Line) + ": " + problem.What};
  }
  return rows;
}

std::string JsonText(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) return RealText(value.get<double>());
  throw NotOurs{"a value that is neither text, a number nor null"};
}

// The program and seed a JSON summary names, where they read as batch writes them: a
// version is a short word, a seed a whole number (or its decimal text, from 2^53 on).
SummaryOrigin OriginOf(const nlohmann::ordered_json& document) {
  SummaryOrigin origin;
  const auto version = document.find("version");
  if (version != document.end() && version->is_string()) {
    const std::string& text = version->get_ref<const std::string&>();
    const bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) {
      return std::isalnum(c) != 0 || c == '.' || c == '+' || c == '-';
    });
    if (!text.empty() && text.size() <= 40 && plain) origin.Version = text;
  }
  const auto seed = document.find("seed");
  if (seed != document.end() && seed->is_number_unsigned()) {
    origin.Seed = seed->get<std::uint64_t>();
  } else if (seed != document.end() && seed->is_string()) {
    origin.Seed = NumberFromText<std::uint64_t>(seed->get_ref<const std::string&>());
  }
  return origin;
}

// A JSON summary keeps its rows as objects under "records", one key per column.
TextRows JsonRows(std::string_view text) {
  auto parsed = ParseOurJson(text);
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    throw NotOurs{problem->starts_with("not whole JSON") ? "not valid JSON" : *problem};
  }
  const nlohmann::ordered_json document = std::move(std::get<nlohmann::ordered_json>(parsed));
  if (!document.is_object() || !document.contains("records") || !document["records"].is_array()) {
    throw NotOurs{"no list of \"records\""};
  }
  if (document["records"].empty()) throw NotOurs{"no rows"};
  TextRows rows;
  rows.Origin = OriginOf(document);
  std::size_t index = 0;
  for (const auto& record : document["records"]) {
    ++index;
    if (!record.is_object()) throw NotOurs{"record " + std::to_string(index) + " is no object"};
    if (rows.Columns.empty()) {
      for (const auto& item : record.items()) rows.Columns.push_back(item.key());
    }
    std::vector<std::string> cells;
    for (const std::string& column : rows.Columns) {
      if (!record.contains(column)) {
        throw NotOurs{"record " + std::to_string(index) + " has no \"" + column + "\""};
      }
      cells.push_back(JsonText(record[column]));
    }
    rows.Rows.push_back(std::move(cells));
    rows.Lines.push_back(index);
  }
  return rows;
}

// The most periods a run has, as the parameter table allows them.
const auto MaxPeriods = static_cast<std::uint64_t>(Parameter(ParameterId::Periods).Max);

std::size_t ColumnOf(const TextRows& rows, const std::string& name) {
  const auto found = std::find(rows.Columns.begin(), rows.Columns.end(), name);
  if (found == rows.Columns.end()) throw NotOurs{"no column " + Quoted(name)};
  return static_cast<std::size_t>(found - rows.Columns.begin());
}

// The columns of one statistic: its estimates in EstimateColumns' order, then its own value.
struct StatisticColumns {
  std::array<std::size_t, EstimateColumns.size()> Estimates;
  std::size_t True;
};

std::vector<StatisticColumns> ColumnsOf(const TextRows& rows, StatisticList statistics) {
  std::vector<StatisticColumns> columns;
  for (const Statistic& statistic : statistics) {
    const std::string name(statistic.Name);
    StatisticColumns found{};
    for (std::size_t e = 0; e < EstimateColumns.size(); ++e) {
      found.Estimates[e] = ColumnOf(rows, name + std::string(EstimateColumns[e].Suffix));
    }
    found.True = ColumnOf(rows, name + std::string(TrueColumn.Suffix));
    columns.push_back(found);
  }
  return columns;
}

// One statistic's cell of a row; `at` names the row in messages. Every number is one a
// batch could have written: finite, a mean or population value the statistic can have,
// a spread that is not negative.
SummaryCell ReadCell(const TextRows& rows, const std::vector<std::string>& cells,
                     const Statistic& statistic, const StatisticColumns& columns,
                     SummaryGroup group, const std::string& at) {
  SummaryCell cell;
  const auto read = [&](std::size_t column, std::optional<double> SummaryCell::*value) {
    if (cells[column].empty()) return;
    const std::string what = at + ": " + rows.Columns[column] + " " + Quoted(cells[column]);
    const auto number = NumberFromText<double>(cells[column]);
    if (!number) throw NotOurs{what + " is not a number"};
    if (!std::isfinite(*number)) throw NotOurs{what + " is not a finite number"};
    const bool spread = value == &SummaryCell::Sd || value == &SummaryCell::Ci95;
    if (spread ? *number < 0.0 : !statistic.MeanCanBe(*number, group == SummaryGroup::Difference)) {
      throw NotOurs{what + " is not what " + std::string(statistic.Name) + " can be"};
    }
    cell.*value = number;
  };
  for (std::size_t e = 0; e < EstimateColumns.size(); ++e) {
    read(columns.Estimates[e], EstimateColumns[e].Value);
  }
  read(columns.True, TrueColumn.Value);
  return cell;
}

// The statistics of the program's table whose columns the summary has, in the summary's
// order: what the batch that wrote it was asked for.
StatisticList HeldStatistics(const TextRows& rows) {
  std::vector<std::pair<std::size_t, const Statistic*>> held;
  for (const Statistic& statistic : StatisticTable) {
    const std::string mean = std::string(statistic.Name) + std::string(EstimateColumns[0].Suffix);
    const auto found = std::find(rows.Columns.begin(), rows.Columns.end(), mean);
    if (found != rows.Columns.end()) {
      held.emplace_back(static_cast<std::size_t>(found - rows.Columns.begin()), &statistic);
    }
  }
  if (held.empty()) {
    throw NotOurs{
        "no column " +
        Quoted(std::string(DefaultStatistics[0].Name) + std::string(EstimateColumns[0].Suffix)) +
        " nor of another statistic (accepted: " + StatisticNames(StatisticTable) + ")"};
  }
  std::sort(held.begin(), held.end());
  StatisticList statistics;
  for (const auto& [column, statistic] : held) statistics.Add(*statistic);
  return statistics;
}

SummaryTable ReadRows(const TextRows& rows, std::string_view where, StatisticList statistics) {
  SummaryTable table;
  table.Statistics = statistics;
  table.Origin = rows.Origin;
  // A parameter without a column is at its default in every row: the summary was written
  // before the parameter was. A summary with none of them is none of ours.
  std::vector<std::optional<std::size_t>> parameterColumns;
  for (const ParameterInfo& parameter : ParameterTable) {
    table.Parameters.emplace_back(parameter.Name);
    const auto found = std::find(rows.Columns.begin(), rows.Columns.end(), parameter.Name);
    parameterColumns.push_back(found == rows.Columns.end() ? std::nullopt
                                                           : std::optional(static_cast<std::size_t>(
                                                                 found - rows.Columns.begin())));
  }
  if (std::none_of(parameterColumns.begin(), parameterColumns.end(),
                   [](const auto& column) { return column.has_value(); })) {
    ColumnOf(rows, table.Parameters.front());
  }
  const auto pointColumn = std::find(rows.Columns.begin(), rows.Columns.end(), "point");
  const std::size_t period = ColumnOf(rows, "period");
  const std::size_t group = ColumnOf(rows, "group");
  const std::size_t runs = ColumnOf(rows, "runs");
  const std::size_t withData = ColumnOf(rows, "with_data");
  if (statistics.empty()) statistics = HeldStatistics(rows);
  table.Statistics = statistics;
  const std::vector<StatisticColumns> statisticColumns = ColumnsOf(rows, statistics);
  if (rows.Rows.empty()) throw NotOurs{"no rows"};

  for (std::size_t r = 0; r < rows.Rows.size(); ++r) {
    const std::vector<std::string>& cells = rows.Rows[r];
    const std::string at = std::string(where) + ' ' + std::to_string(rows.Lines[r]);
    if (cells.size() != rows.Columns.size()) {
      throw NotOurs{at + " has " + std::to_string(cells.size()) + " cells, the header " +
                    std::to_string(rows.Columns.size())};
    }
    SummaryRow row;
    if (pointColumn != rows.Columns.end()) {
      const std::string& point =
          cells[static_cast<std::size_t>(pointColumn - rows.Columns.begin())];
      row.Point = NumberFromText<std::uint64_t>(point);
      if (!row.Point) throw NotOurs{at + ": point " + Quoted(point) + " is not a whole number"};
    }
    for (std::size_t p = 0; p < ParameterCount; ++p) {
      const std::optional<std::size_t>& column = parameterColumns[p];
      if (!column) {
        row.Condition.emplace_back(ParameterTable[p].Default);
        continue;
      }
      if (cells[*column].empty()) throw NotOurs{at + " has no " + rows.Columns[*column]};
      row.Condition.push_back(cells[*column]);
    }
    const auto periodValue = NumberFromText<std::uint64_t>(cells[period]);
    // No longer than a run can be, which bounds the figure's work by period.
    if (!periodValue || *periodValue < 1 || *periodValue > MaxPeriods) {
      throw NotOurs{at + ": period " + Quoted(cells[period]) + " is not a whole number from 1 to " +
                    std::to_string(MaxPeriods)};
    }
    row.Period = static_cast<int>(*periodValue);
    const int groupNumber = GroupNumber(cells[group]);
    if (groupNumber == 0) {
      throw NotOurs{at + ": group " + Quoted(cells[group]) + " is not " + GroupWordList()};
    }
    row.Group = static_cast<SummaryGroup>(groupNumber);
    const auto runsValue = NumberFromText<std::uint64_t>(cells[runs]);
    const auto withDataValue = NumberFromText<std::uint64_t>(cells[withData]);
    if (!runsValue || !withDataValue || *withDataValue > *runsValue) {
      throw NotOurs{at + ": runs " + Quoted(cells[runs]) + " and with_data " +
                    Quoted(cells[withData]) + " are not two counts with with_data <= runs"};
    }
    row.Runs = *runsValue;
    row.WithData = *withDataValue;
    for (std::size_t s = 0; s < statistics.size(); ++s) {
      row.Cells.push_back(ReadCell(rows, cells, statistics[s], statisticColumns[s], row.Group, at));
    }
    table.Rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace

std::variant<SummaryTable, std::string> ReadSummary(std::string_view text,
                                                    StatisticList statistics) {
  text = WithoutByteOrderMark(text);
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return std::string("it is empty");
  // The text format's first line, for a reader, not for a program.
  const std::string_view firstLine = text.substr(start, text.find('\n', start) - start);
  if (firstLine.find(" per condition, seed ") != std::string_view::npos) {
    return std::string("it is the text format; plot reads batch --format csv or json");
  }
  try {
    if (text[start] == '{') return ReadRows(JsonRows(text), "record", statistics);
    return ReadRows(CsvRows(text), "line", statistics);
  } catch (const NotOurs& problem) {
    return problem.Reason;
  }
}

}  // namespace tesmara
