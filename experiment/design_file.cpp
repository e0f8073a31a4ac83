/*
 * Reads designs and output columns from CSV text, refusing bad input with a BadSetting that names
 * the source and, where a row is at fault, its line. ReadDesignFile loads a file and hands its
 * text to ReadDesign; ReadOutputColumn takes text already loaded. Both parsers pull records
 * through NextRecord, take the first as the header, and hold each later row to its width before
 * reading cells by place.
 */
#include "experiment/design_file.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "experiment/csv_records.h"
#include "experiment/input_file.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

// The next record of a design's or outputs' CSV, a fault of its quoting naming the file.
std::optional<CsvRecord> NextRecord(CsvRecords& records, const std::string& name) {
  // CsvProblem knows only a line, so it is turned into a BadSetting here, where the name is at
  // hand; callers then have one kind of exception to handle for bad text.
  try {
    return records.Next();
  } catch (const CsvProblem& problem) {
    throw BadSetting(name + ":" + std::to_string(problem.Line) + ": " + problem.What);
  }
}

// Called before any cell is used: the readers index the row by the header's places, which a
// shorter row would not have.
void CheckWidth(const CsvRecord& row, const CsvRecord& header, const std::string& where) {
  if (row.Fields.size() != header.Fields.size()) {
    throw BadSetting(where + ": " + std::to_string(row.Fields.size()) +
                     " values, the header names " + std::to_string(header.Fields.size()));
  }
}

}  // namespace

Design ReadDesign(std::string_view text, const std::string& name) {
  Design design;
  CsvRecords records(text);
  const std::optional<CsvRecord> header = NextRecord(records, name);
  if (!header) {
    throw BadSetting(name +
                     ": no header of parameter names (accepted: a CSV whose first line "
                     "names parameters, " +
                     ParameterNames() + ")");
  }
  const std::string headerAt = name + ":" + std::to_string(header->Line);
  // The order of the columns becomes the order of design.Parameters, so cell i of each row below
  // belongs to parameter i.
  for (const std::string& column : header->Fields) {
    const ParameterInfo* info = ParameterNamed(column);
    if (info == nullptr) {
      throw BadSetting(headerAt + ": '" + Echoed(column) +
                       "' is no parameter (accepted: " + ParameterNames() + ")");
    }
    for (const ParameterId id : design.Parameters) {
      if (id == info->Id) {
        throw BadSetting(headerAt + ": '" + Echoed(column) + "' is named twice");
      }
    }
    design.Parameters.push_back(info->Id);
  }
  while (const std::optional<CsvRecord> row = NextRecord(records, name)) {
    const std::string where = name + ":" + std::to_string(row->Line);
    // Tested before the row is parsed or added, so exactly MaxDesignPoints points are accepted and
    // the next row is refused.
    if (design.Points.size() == MaxDesignPoints) {
      throw BadSetting(where + ": more than " + std::to_string(MaxDesignPoints) +
                       " points (accepted: at most " + std::to_string(MaxDesignPoints) + ")");
    }
    CheckWidth(*row, *header, where);
    std::vector<ParameterValue> point;
    for (std::size_t i = 0; i < row->Fields.size(); ++i) {
      const std::string& cell = row->Fields[i];
      const std::string label = where + ": " + header->Fields[i];
      std::vector<ParameterValue> values = ParseValues(design.Parameters[i], cell, label);
      // The word "all" is refused by itself because the count alone would let it through for a
      // parameter where it yields a single value.
      if (values.size() != 1 || cell == "all") {
        throw BadSetting(label + " '" + Echoed(cell) +
                         "': a point holds one value of each parameter, not a list or range");
      }
      point.push_back(std::move(values.front()));
    }
    design.Points.push_back(std::move(point));
    design.Lines.push_back(row->Line);
  }
  if (design.Points.empty()) throw BadSetting(name + ": no points below the header");
  return design;
}

std::vector<double> ReadOutputColumn(std::string_view text, const std::string& name,
                                     const std::string& column) {
  CsvRecords records(text);
  // An empty text gives a header without fields, so the search below fails and reports the missing
  // column; no separate case is needed.
  const CsvRecord header = NextRecord(records, name).value_or(CsvRecord{});
  // The name must match exactly, and if two columns share it the first is taken.
  const auto found = std::find(header.Fields.begin(), header.Fields.end(), column);
  if (found == header.Fields.end()) {
    throw BadSetting(name + ": no column '" + Echoed(column) + "' in its first line");
  }
  const auto index = static_cast<std::size_t>(found - header.Fields.begin());
  std::vector<double> values;
  while (const std::optional<CsvRecord> row = NextRecord(records, name)) {
    const std::string where = name + ":" + std::to_string(row->Line);
    if (values.size() == MaxDesignPoints) {
      throw BadSetting(where + ": more than " + std::to_string(MaxDesignPoints) + " rows");
    }
    // The whole row must have the header's width, though only the chosen column's cell is parsed;
    // the other columns may hold any text.
    CheckWidth(*row, header, where);
    const std::string& cell = row->Fields[index];
    const auto number = NumberFromText<double>(cell);
    // Parsing alone isn't enough, since a double can also be infinite or not a number, and such a
    // value would spoil the sums of an analysis.
    if (!number || !std::isfinite(*number)) {
      throw BadSetting(where + ": " + Echoed(column) + " '" + Echoed(cell) +
                       "' is not a finite number");
    }
    values.push_back(*number);
  }
  if (values.empty()) throw BadSetting(name + ": no rows below the header");
  return values;
}

Design ReadDesignFile(const std::filesystem::path& path) {
  auto bytes = ReadInput(path, MaxTextInputBytes);
  // ReadInput gives either the bytes or a problem whose message is passed on as it is. Past this
  // line the variant holds the text, so the get below can't throw.
  if (auto* problem = std::get_if<InputProblem>(&bytes)) throw BadSetting(problem->Message);
  return ReadDesign(std::get<std::string>(bytes), path.string());
}

}  // namespace tesmara
