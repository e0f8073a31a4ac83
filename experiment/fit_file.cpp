#include "experiment/fit_file.h"

#include <cmath>
#include <filesystem>

#include "experiment/fit.h"
#include "experiment/sweep.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

class TableReader {
 public:
  explicit TableReader(const std::string& path) : Path(path) {}

  std::string Where(const toml::node& node, std::string_view key) const {
    return Path + ":" + std::to_string(node.source().begin.line) + ": " + Echoed(key);
  }
  [[noreturn]] void Fail(const toml::node& node, std::string_view key,
                         const std::string& problem) const {
    throw BadSetting(Where(node, key) + ": " + problem);
  }
  const toml::table& Table(const toml::node& node, std::string_view key) const {
    const toml::table* table = node.as_table();
    if (table == nullptr) Fail(node, key, "must be a table [" + std::string(key) + "]");
    return *table;
  }
  std::string Text(const toml::node& node, std::string_view key) const {
    const auto text = node.value_exact<std::string>();
    if (!text || text->empty()) Fail(node, key, "must be a string");
    return *text;
  }
  std::uint64_t Whole(const toml::node& node, std::string_view key, std::uint64_t min,
                      std::uint64_t max) const {
    const auto whole = node.value_exact<std::int64_t>();
    if (!whole || *whole < 0 || static_cast<std::uint64_t>(*whole) < min ||
        static_cast<std::uint64_t>(*whole) > max) {
      Fail(node, key,
           "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return static_cast<std::uint64_t>(*whole);
  }
  double Real(const toml::node& node, std::string_view key, double min, double max) const {
    std::optional<double> value = node.value_exact<double>();
    if (!value) {
      if (const auto whole = node.value_exact<std::int64_t>()) value = static_cast<double>(*whole);
    }
    if (!value || !std::isfinite(*value) || *value < min || *value > max) {
      Fail(node, key, "must be a number from " + RealText(min) + " to " + RealText(max));
    }
    return *value;
  }
  // A prior in the words --param takes after NAME=.
  std::string PriorWords(const toml::node& node, std::string_view key) const {
    if (const auto text = node.value_exact<std::string>()) return *text;
    const toml::array* list = node.as_array();
    if (list == nullptr || list->empty()) {
      Fail(node, key, "must be \"LOW:HIGH\" or a list of choices");
    }
    std::string words;
    for (const toml::node& item : *list) {
      if (!words.empty()) words += ',';
      if (const auto text = item.value_exact<std::string>()) {
        words += *text;
      } else if (const auto whole = item.value_exact<std::int64_t>()) {
        words += std::to_string(*whole);
      } else if (const auto real = item.value_exact<double>()) {
        words += RealText(*real);
      } else {
        Fail(node, key, "a choice must be a number or a string");
      }
    }
    return words;
  }

 private:
  std::string Path;
};

void ReadObserved(const TableReader& reader, const toml::table& table, const std::string& path,
                  FitStudy& study) {
  for (const auto& [key, node] : table) {
    if (key.str() != "file") reader.Fail(node, key.str(), "unknown key (accepted: file)");
    const std::filesystem::path file = reader.Text(node, key.str());
    study.Observed =
        (file.is_absolute() ? file : std::filesystem::path(path).parent_path() / file).string();
  }
}

void ReadFit(const TableReader& reader, const toml::table& table, FitStudy& study) {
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
          reader.Fail(prior, parameter.str(),
                      "unknown parameter (accepted: " + ParameterNames() + ")");
        }
        const std::string where = reader.Where(prior, parameter.str());
        study.Priors.Add(ParseRange(info->Id, reader.PriorWords(prior, parameter.str()), where),
                         where);
      }
    } else {
      reader.Fail(node, name,
                  "unknown key (accepted: method, particles, budget, min_acceptance, tolerance, "
                  "generations, [fit.priors])");
    }
  }
}

}  // namespace

bool ReadFitTable(std::string_view key, const toml::node& node, const std::string& path,
                  FitStudy& study) {
  const TableReader reader(path);
  if (key == "observed") {
    ReadObserved(reader, reader.Table(node, key), path, study);
    return true;
  }
  if (key == "fit") {
    ReadFit(reader, reader.Table(node, key), study);
    return true;
  }
  return false;
}

}  // namespace tesmara
