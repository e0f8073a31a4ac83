/*
 * Turns the [observed] and [fit] tables of a TOML experiment file into fields of a FitStudy.
 * ReadFitTable picks the reader by the table's key, and the reader walks that table key by key,
 * checking each value's type and range before storing it. Priors are first brought into the text
 * form of a command-line range, so ParseRange parses both sources. A bad value ends the reading
 * through TomlReader::Fail, so keys read before it may already be stored in the study.
 */
#include "experiment/fit_file.h"

#include <filesystem>
#include <optional>

#include "experiment/fit.h"
#include "experiment/sweep.h"
#include "experiment/toml_reader.h"

namespace tesmara {

namespace {

// A prior in the words --param takes after NAME=.
std::string PriorWords(const TomlReader& reader, const toml::node& node, std::string_view key) {
  // A string passes through as it stands; ParseRange judges its form later.
  if (const auto text = node.value_exact<std::string>()) return *text;
  const toml::array* list = node.as_array();
  // The code below dereferences `list`, so it relies on Fail not returning.
  if (list == nullptr || list->empty()) {
    reader.Fail(node, key, "must be \"LOW:HIGH\" or a list of choices");
  }
  std::string words;
  for (const toml::node& item : *list) {
    const std::optional<std::string> word = TomlReader::Word(item);
    if (!word) reader.Fail(node, key, "a choice must be a number or a string");
    // The comma goes before each word but the first: the words 0.1 and 0.3 give "0.1,0.3".
    if (!words.empty()) words += ',';
    words += *word;
  }
  return words;
}

void ReadObserved(const TomlReader& reader, const toml::table& table, const std::string& path,
                  FitStudy& study) {
  for (const auto& [key, node] : table) {
    if (key.str() != "file") reader.Fail(node, key.str(), "unknown key (accepted: file)");
    const std::filesystem::path file = reader.Text(node, key.str());
    // A relative name is taken from the experiment file's folder, not the working directory:
    // "targets.csv" named in "runs/study.toml" becomes "runs/targets.csv". Whether the file exists
    // is not checked here.
    study.Observed =
        (file.is_absolute() ? file : std::filesystem::path(path).parent_path() / file).string();
  }
}

void ReadFit(const TomlReader& reader, const toml::table& table, FitStudy& study) {
  for (const auto& [key, node] : table) {
    const std::string_view name = key.str();
    if (name == "method") {
      study.Method = reader.Text(node, name);
      if (*study.Method != "smc" && *study.Method != "rejection") {
        reader.Fail(node, name, "must be \"smc\" or \"rejection\"");
      }
    } else if (name == "particles") {
      study.Particles = reader.Whole(node, name, 2, MaxFitParticles);
    } else if (name == "budget") {
      study.Budget = reader.Whole(node, name, 1, INT64_MAX);
    } else if (name == "min_acceptance") {
      study.MinAcceptance = reader.Real(node, name, 0.0, 1.0);
    } else if (name == "tolerance") {
      study.Tolerance = reader.Real(node, name, 0.0, 1e300);
    } else if (name == "generations") {
      study.Generations = reader.Whole(node, name, 1, MaxFitGenerations);
    } else if (name == "priors") {
      for (const auto& [parameter, prior] : reader.Table(node, name)) {
        const ParameterInfo* info = ParameterNamed(parameter.str());
        if (info == nullptr) {
          // This must come before `info->Id` is read below, as `info` is null for an unknown name.
          reader.Fail(prior, parameter.str(),
                      "unknown parameter (accepted: " + ParameterNames() + ")");
        }
        const std::string where = reader.Where(prior, parameter.str());
        study.Priors.Add(ParseRange(info->Id, PriorWords(reader, prior, parameter.str()), where),
                         where);
      }
    } else {
      // Refusing unknown keys keeps a misspelled setting from being silently ignored.
      reader.Fail(node, name,
                  "unknown key (accepted: method, particles, budget, min_acceptance, tolerance, "
                  "generations, [fit.priors])");
    }
  }
}

}  // namespace

bool ReadFitTable(std::string_view key, const toml::node& node, const std::string& path,
                  FitStudy& study) {
  const TomlReader reader(path);
  if (key == "observed") {
    ReadObserved(reader, reader.Table(node, key), path, study);
    return true;
  }
  if (key == "fit") {
    ReadFit(reader, reader.Table(node, key), study);
    return true;
  }
  // The study is untouched here, so the caller can try the key elsewhere.
  return false;
}

}  // namespace tesmara
