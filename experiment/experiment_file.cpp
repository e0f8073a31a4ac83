#include "experiment/experiment_file.h"

#include <toml++/toml.h>
#include <string>

#include "experiment/batch_blocks.h"
#include "experiment/design_table.h"
#include "experiment/fit_file.h"
#include "experiment/input_file.h"
#include "model/echoed_text.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& path)
      : Name(EchoedText(path.string(), LongestEchoedName)) {}

  std::string Line(const toml::node& node) const {
    return Name + ":" + std::to_string(node.source().begin.line);
  }

  std::string Where(const toml::node& node, std::string_view key) const {
    return Line(node) + ": " + Echoed(key);
  }

  [[noreturn]] void Fail(const toml::node& node, std::string_view key,
                         const std::string& problem) const {
    throw BadSetting(Where(node, key) + ": " + problem);
  }

  // A whole number from min to max. TOML's integers stop at 2^63 - 1, so a larger one
  // (a seed up to 2^64 - 1) is written as a string of digits.
  std::uint64_t Whole(const toml::node& node, std::string_view key, std::uint64_t min,
                      std::uint64_t max) const {
    std::optional<std::uint64_t> value;
    if (const auto whole = node.value_exact<std::int64_t>()) {
      if (*whole >= 0) value = static_cast<std::uint64_t>(*whole);
    } else if (const auto text = node.value_exact<std::string>()) {
      value = NumberFromText<std::uint64_t>(*text);
    }
    if (!value || *value < min || *value > max) {
      Fail(node, key,
           "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return *value;
  }

  // A TOML value in the words of the command line: numbers as the shortest
  // decimal that reads back as them, strings as written.
  std::string Word(const toml::node& node, std::string_view key) const {
    if (const auto text = node.value_exact<std::string>()) return *text;
    if (const auto whole = node.value_exact<std::int64_t>()) return std::to_string(*whole);
    if (const auto real = node.value_exact<double>()) return RealText(*real);
    Fail(node, key, "must be a number, a string or a list of them");
  }

  std::vector<ParameterValue> Values(const ParameterInfo& info, const toml::node& node) const {
    std::string text;
    if (const toml::array* list = node.as_array()) {
      if (list->empty()) Fail(node, info.Name, "an empty list");
      for (const toml::node& item : *list) {
        if (!text.empty()) text += ',';
        text += Word(item, info.Name);
      }
    } else {
      text = Word(node, info.Name);
    }
    return ParseValues(info.Id, text, Where(node, info.Name));
  }

 private:
  std::string Name;
};

}  // namespace

ExperimentFile ReadExperimentFile(const std::filesystem::path& path) {
  const FileReader reader(path);
  // Read as every input is, so that a stream serves as an experiment file and a
  // directory or an endless device does not.
  auto bytes = ReadInput(path, MaxTextInputBytes);
  if (auto* problem = std::get_if<InputProblem>(&bytes)) throw BadSetting(problem->Message);
  toml::table root;
  try {
    root = toml::parse(std::get<std::string>(bytes), path.string());
  } catch (const toml::parse_error& error) {
    const auto line = error.source().begin.line;
    throw BadSetting(EchoedText(path.string(), LongestEchoedName) +
                     (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                     EchoedText(error.description(), LongestLibraryMessage));
  }
  ExperimentFile file;
  for (const auto& [key, node] : root) {
    const std::string_view name = key.str();
    if (name == "runs") {
      file.Runs = reader.Whole(node, name, 1, MaxBatchRuns);
    } else if (name == "seed") {
      file.Seed = reader.Whole(node, name, 0, UINT64_MAX);
    } else if (name == "parameters") {
      const toml::table* table = node.as_table();
      if (table == nullptr) reader.Fail(node, name, "must be a table [parameters]");
      for (const auto& [parameterKey, value] : *table) {
        const ParameterInfo* info = ParameterNamed(parameterKey.str());
        if (info == nullptr) {
          reader.Fail(value, parameterKey.str(),
                      "unknown parameter (accepted: " + ParameterNames() + ")");
        }
        file.Lists[static_cast<std::size_t>(info->Id)] = reader.Values(*info, value);
        file.Origins[static_cast<std::size_t>(info->Id)] = reader.Line(value);
      }
    } else if (name == "design") {
      file.Design = ReadDesignTable(node, path.string());
    } else if (!ReadFitTable(name, node, path.string(), file.Fit)) {
      reader.Fail(node, name,
                  "unknown key (accepted: runs, seed, [parameters], [design], [observed], [fit])");
    }
  }
  return file;
}

}  // namespace tesmara
