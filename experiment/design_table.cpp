#include "experiment/design_table.h"

#include <algorithm>

#include "model/number_text.h"

namespace tesmara {

namespace {

class TableReader {
 public:
  explicit TableReader(const std::string& fileName) : Name(fileName) {}

  std::string Line(const toml::node& node) const {
    return Name + ":" + std::to_string(node.source().begin.line);
  }

  [[noreturn]] void Fail(const toml::node& node, std::string_view key,
                         const std::string& problem) const {
    throw BadSetting(Line(node) + ": " + Echoed(key) + ": " + problem);
  }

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

  bool Flag(const toml::node& node, std::string_view key) const {
    const auto value = node.value_exact<bool>();
    if (!value) Fail(node, key, "must be true or false");
    return *value;
  }

  // A range in the words of --param: a string as written, a list joined by commas.
  std::string Words(const toml::node& node, std::string_view key) const {
    const auto word = [&](const toml::node& item) -> std::string {
      if (const auto text = item.value_exact<std::string>()) return *text;
      if (const auto whole = item.value_exact<std::int64_t>()) return std::to_string(*whole);
      if (const auto real = item.value_exact<double>()) return RealText(*real);
      Fail(item, key, "must be \"LOW:HIGH\" or a list of choices");
    };
    const toml::array* list = node.as_array();
    if (list == nullptr) return word(node);
    std::string text;
    for (const toml::node& item : *list) {
      if (!text.empty()) text += ',';
      text += word(item);
    }
    if (text.empty()) Fail(node, key, "an empty list");
    return text;
  }

 private:
  std::string Name;
};

}  // namespace

DesignStudy ReadDesignTable(const toml::node& node, const std::string& fileName) {
  const TableReader reader(fileName);
  const toml::table* table = node.as_table();
  if (table == nullptr) reader.Fail(node, "design", "must be a table [design]");
  DesignStudy study;
  study.Origin = reader.Line(node);
  bool methodGiven = false;
  bool seedGiven = false;
  for (const auto& [key, value] : *table) {
    const std::string_view name = key.str();
    if (name == "method") {
      const auto text = value.value_exact<std::string>();
      const auto method = text ? DesignMethodNamed(*text) : std::nullopt;
      if (!method) reader.Fail(value, name, "must be \"lhs\", \"sobol\", \"morris\" or \"grid\"");
      study.Options.Method = *method;
      methodGiven = true;
    } else if (name == "n") {
      study.Options.N = reader.Whole(value, name, 1, MaxDesignPoints);
    } else if (name == "seed") {
      study.Options.Seed = reader.Whole(value, name, 0, UINT64_MAX);
      seedGiven = true;
    } else if (name == "scramble") {
      study.Options.Scrambled = reader.Flag(value, name);
    } else if (name == "second_order") {
      study.Options.SecondOrder = reader.Flag(value, name);
    } else if (name == "levels") {
      study.Options.Levels = reader.Whole(value, name, 2, MaxConditions);
    } else if (name == "candidates") {
      study.Options.Candidates = reader.Whole(value, name, 2, 1000);
    } else if (name == "parameters") {
      const toml::table* ranges = value.as_table();
      if (ranges == nullptr) reader.Fail(value, name, "must be a table [design.parameters]");
      // In the parameter table's order, as every output lists them (a TOML table keeps none).
      std::vector<std::pair<ParameterRange, std::string>> given;
      for (const auto& [parameterKey, range] : *ranges) {
        const ParameterInfo* info = ParameterNamed(parameterKey.str());
        if (info == nullptr) {
          reader.Fail(range, parameterKey.str(),
                      "unknown parameter (accepted: " + ParameterNames() + ")");
        }
        const std::string where = reader.Line(range) + ":";
        given.emplace_back(ParseRange(info->Id, reader.Words(range, info->Name), where), where);
      }
      std::sort(given.begin(), given.end(),
                [](const auto& a, const auto& b) { return a.first.Id < b.first.Id; });
      for (auto& [range, where] : given) study.Space.Add(std::move(range), where);
    } else {
      reader.Fail(value, name,
                  "unknown key (accepted: method, n, seed, scramble, second_order, levels, "
                  "candidates, [design.parameters])");
    }
  }
  if (!methodGiven) reader.Fail(node, "design", "needs method = \"lhs\", \"sobol\", ...");
  if (study.Space.Empty()) {
    reader.Fail(node, "design", "needs [design.parameters] with a range of each varied parameter");
  }
  if (study.Options.Method != DesignMethod::Grid && study.Options.N == 0) {
    reader.Fail(node, "design", "needs n, the number of points, groups or trajectories");
  }
  const bool draws = study.Options.Method == DesignMethod::Lhs ||
                     study.Options.Method == DesignMethod::Morris || study.Options.Scrambled;
  if (draws && !seedGiven)
    reader.Fail(node, "design", "needs seed: the design's draws must replay");
  if (study.Options.Method == DesignMethod::Grid && !table->contains("levels")) {
    study.Options.Levels = 5;
  }
  return study;
}

}  // namespace tesmara
