/*
 * Reads the TOML table [design] into a DesignStudy, the space and options that SampleDesign takes.
 * The keys are handled in whatever order the table yields them, so the checks that involve several
 * keys wait until the loop is over. Ranges are first put into the words of --param and then parsed
 * by ParseRange, which keeps one syntax for both places. Errors go through the reader's Fail, and
 * the code after such a call counts on it not returning.
 */
#include "experiment/design_table.h"

#include <algorithm>

#include "experiment/toml_reader.h"

namespace tesmara {

namespace {

// A range in the words of --param: a string as written, a list joined by commas.
std::string RangeWords(const TomlReader& reader, const toml::node& node, std::string_view key) {
  // Fails at the item rather than at the whole list, so that the message points to the entry at
  // fault.
  const auto word = [&](const toml::node& item) {
    std::optional<std::string> text = TomlReader::Word(item);
    if (!text) reader.Fail(item, key, "must be \"LOW:HIGH\" or a list of choices");
    return *text;
  };
  const toml::array* list = node.as_array();
  if (list == nullptr) return word(node);
  std::string text;
  for (const toml::node& item : *list) {
    // The comma goes in before a word once there is text: ["bell", "skew"] becomes bell,skew. A
    // lone string such as "5:40" has already been returned unchanged.
    if (!text.empty()) text += ',';
    text += word(item);
  }
  if (text.empty()) reader.Fail(node, key, "an empty list");
  return text;
}

}  // namespace

DesignStudy ReadDesignTable(const toml::node& node, const std::string& fileName) {
  const TomlReader reader(fileName);
  const toml::table& table = reader.Table(node, "design");
  DesignStudy study;
  study.Origin = reader.Line(node);
  // These two flags are needed because the options have defaults that are valid settings, Lhs and
  // seed 0; the values alone cannot tell a missing key from one that was written.
  bool methodGiven = false;
  bool seedGiven = false;
  for (const auto& [key, value] : table) {
    const std::string_view name = key.str();
    if (name == "method") {
      // value_exact converts nothing, so a number or boolean here is empty and gets the same
      // message as an unknown name.
      const auto text = value.value_exact<std::string>();
      const auto method = text ? DesignMethodNamed(*text) : std::nullopt;
      if (!method) reader.Fail(value, name, "must be \"lhs\", \"sobol\", \"morris\" or \"grid\"");
      study.Options.Method = *method;
      methodGiven = true;
    } else if (name == "n") {
      // Zero is refused here, which is why N == 0 after the loop can only mean that the key is
      // missing.
      study.Options.N = reader.Whole(value, name, 1, MaxDesignPoints);
    } else if (name == "seed") {
      study.Options.Seed = reader.Whole(value, name, 0, UINT64_MAX);
      seedGiven = true;
    } else if (name == "scramble") {
      study.Options.Scrambled = reader.Flag(value, name);
    } else if (name == "second_order") {
      study.Options.SecondOrder = reader.Flag(value, name);
    } else if (name == "levels") {
      // Checks the range common to the methods, as `method` may not have been read yet. An odd
      // number for morris passes here and is refused by SampleDesign.
      study.Options.Levels = reader.Whole(value, name, 2, MaxConditions);
    } else if (name == "candidates") {
      study.Options.Candidates = reader.Whole(value, name, 2, 1000);
    } else if (name == "parameters") {
      const toml::table& ranges = reader.Table(value, name, "design.parameters");
      // In the parameter table's order, as every output lists them (a TOML table keeps none).
      std::vector<std::pair<ParameterRange, std::string>> given;
      for (const auto& [parameterKey, range] : ranges) {
        const ParameterInfo* info = ParameterNamed(parameterKey.str());
        if (info == nullptr) {
          reader.Fail(range, parameterKey.str(),
                      "unknown parameter (accepted: " + ParameterNames() + ")");
        }
        const std::string where = reader.Line(range) + ":";
        // Each range travels with the place it came from, so that the sort below cannot part them
        // and Add gets the right one.
        given.emplace_back(ParseRange(info->Id, RangeWords(reader, range, info->Name), where),
                           where);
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
  // A grid is exempt: its size follows from the levels and choices.
  if (study.Options.Method != DesignMethod::Grid && study.Options.N == 0) {
    reader.Fail(node, "design", "needs n, the number of points, groups or trajectories");
  }
  // A plain Sobol' design is the same each time and needs no seed; scrambling makes it depend on
  // one.
  const bool draws = study.Options.Method == DesignMethod::Lhs ||
                     study.Options.Method == DesignMethod::Morris || study.Options.Scrambled;
  if (draws && !seedGiven)
    reader.Fail(node, "design", "needs seed: the design's draws must replay");
  // Asks the table, not the value: the options start at 4, and a 4 written in the file must stay 4
  // while a missing key becomes 5.
  if (study.Options.Method == DesignMethod::Grid && !table.contains("levels")) {
    study.Options.Levels = 5;
  }
  return study;
}

}  // namespace tesmara
