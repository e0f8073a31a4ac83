#include "experiment/design_file.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "experiment/input_file.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

// The fields of one record from `at`, which moves past it; `line` counts the line breaks.
std::vector<std::string> Record(std::string_view text, std::size_t& at, std::size_t& line,
                                const std::string& name) {
  std::vector<std::string> fields(1);
  bool fieldStart = true;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"' && fieldStart) {
      const std::size_t opened = line;
      for (++at;; ++at) {
        if (at == text.size()) {
          throw BadSetting(name + ":" + std::to_string(opened) + ": a quoted field is not closed");
        }
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            fields.back() += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        if (text[at] == '\n') ++line;
        fields.back() += text[at];
      }
      fieldStart = false;
      continue;
    }
    ++at;
    if (c == ',') {
      fields.emplace_back();
      fieldStart = true;
    } else if (c == '\n') {
      ++line;
      break;
    } else if (c != '\r' || (at < text.size() && text[at] != '\n')) {
      fields.back() += c;
      fieldStart = false;
    }
  }
  return fields;
}

bool Blank(const std::vector<std::string>& fields) {
  return fields.size() == 1 && fields.front().empty();
}

}  // namespace

Design ReadDesign(std::string_view text, const std::string& name) {
  constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
  Design design;
  std::size_t at = 0;
  std::size_t line = 1;
  std::vector<std::string> header(1);
  while (at < text.size() && Blank(header)) header = Record(text, at, line, name);
  if (Blank(header)) {
    throw BadSetting(name +
                     ": no header of parameter names (accepted: a CSV whose first line "
                     "names parameters, " +
                     ParameterNames() + ")");
  }
  const std::string headerAt = name + ":" + std::to_string(line - 1);
  for (const std::string& column : header) {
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
  while (at < text.size()) {
    const std::size_t recordLine = line;
    std::vector<std::string> cells = Record(text, at, line, name);
    if (Blank(cells)) continue;
    const std::string where = name + ":" + std::to_string(recordLine);
    if (design.Points.size() == MaxDesignPoints) {
      throw BadSetting(where + ": more than " + std::to_string(MaxDesignPoints) +
                       " points (accepted: at most " + std::to_string(MaxDesignPoints) + ")");
    }
    if (cells.size() != header.size()) {
      throw BadSetting(where + ": " + std::to_string(cells.size()) + " values, the header names " +
                       std::to_string(header.size()));
    }
    std::vector<ParameterValue> point;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string label = where + ": " + header[i];
      std::vector<ParameterValue> values = ParseValues(design.Parameters[i], cells[i], label);
      if (values.size() != 1 || cells[i] == "all") {
        throw BadSetting(label + " '" + Echoed(cells[i]) +
                         "': a point holds one value of each parameter, not a list or range");
      }
      point.push_back(std::move(values.front()));
    }
    design.Points.push_back(std::move(point));
    design.Lines.push_back(recordLine);
  }
  if (design.Points.empty()) throw BadSetting(name + ": no points below the header");
  return design;
}

std::vector<double> ReadOutputColumn(std::string_view text, const std::string& name,
                                     const std::string& column) {
  constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
  std::size_t at = 0;
  std::size_t line = 1;
  std::vector<std::string> header(1);
  while (at < text.size() && Blank(header)) header = Record(text, at, line, name);
  const auto found = std::find(header.begin(), header.end(), column);
  if (found == header.end()) {
    throw BadSetting(name + ": no column '" + Echoed(column) + "' in its first line");
  }
  const auto index = static_cast<std::size_t>(found - header.begin());
  std::vector<double> values;
  while (at < text.size()) {
    const std::size_t recordLine = line;
    const std::vector<std::string> cells = Record(text, at, line, name);
    if (Blank(cells)) continue;
    const std::string where = name + ":" + std::to_string(recordLine);
    if (values.size() == MaxDesignPoints) {
      throw BadSetting(where + ": more than " + std::to_string(MaxDesignPoints) + " rows");
    }
    if (cells.size() != header.size()) {
      throw BadSetting(where + ": " + std::to_string(cells.size()) + " values, the header names " +
                       std::to_string(header.size()));
    }
    const auto number = NumberFromText<double>(cells[index]);
    if (!number || !std::isfinite(*number)) {
      throw BadSetting(where + ": " + Echoed(column) + " '" + Echoed(cells[index]) +
                       "' is not a finite number");
    }
    values.push_back(*number);
  }
  if (values.empty()) throw BadSetting(name + ": no rows below the header");
  return values;
}

Design ReadDesignFile(const std::filesystem::path& path) {
  auto bytes = ReadInput(path, MaxTextInputBytes);
  if (auto* problem = std::get_if<InputProblem>(&bytes)) throw BadSetting(problem->Message);
  return ReadDesign(std::get<std::string>(bytes), path.string());
}

}  // namespace tesmara
