/*
 * Loads a finished fit's folder into one FitPosterior for plotting. ReadRecord goes first and
 * takes the axes, targets and caption from fit.json; ReadParticles then uses those lists to work
 * out which columns posterior.csv must have, and refuses a table whose header differs. The helpers
 * throw Unread at the first problem, and ReadFitPosterior turns that into the one-line reason it
 * returns, so a half-filled posterior never reaches the caller.
 */
#include "experiment/fit_posterior.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "experiment/input_file.h"
#include "experiment/quoted.h"
#include "experiment/sweep.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

using Json = nlohmann::ordered_json;

// The posterior's columns before the parameters' (then the targets' simulated means).
enum PosteriorColumn : std::uint8_t { ParticleColumn, WeightColumn, DistanceColumn, FirstValue };

// Carries the finished message from any helper up to ReadFitPosterior, which is the only place
// that catches it.
struct Unread {
  std::string Why;
};

std::string ReadText(const std::filesystem::path& path) {
  // ReadInput is given MaxTextInputBytes as its limit and returns either the bytes or an
  // InputProblem, whose message is passed on unchanged.
  auto bytes = ReadInput(path, MaxTextInputBytes);
  if (auto* problem = std::get_if<InputProblem>(&bytes)) throw Unread{problem->Message};
  return std::move(std::get<std::string>(bytes));
}

// An empty text is NaN, meaning no data, and not an error; callers that must have a value test for
// NaN themselves. A written infinity is refused along with text that is no number.
double Number(std::string_view text, const std::string& where) {
  if (text.empty()) return std::numeric_limits<double>::quiet_NaN();
  const std::optional<double> value = NumberFromText<double>(text);
  if (!value || !std::isfinite(*value)) {
    throw Unread{where + ": '" + Echoed(text) + "' is not a number"};
  }
  return *value;
}

// Empty fields are kept, so "a,,b" gives three fields and an empty line gives one. The views point
// into `line`, whose text must outlive them.
std::vector<std::string_view> Split(std::string_view line, char by) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = line.find(by, start);
    fields.push_back(line.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return fields;
    start = at + 1;
  }
}

// The key is checked first because operator[] on a const object must not be given a missing key.
// The result refers into `object` and lives no longer than it does.
const Json& Field(const Json& object, const char* key, const std::string& where) {
  if (!object.is_object() || !object.contains(key)) throw Unread{where + ": no \"" + key + "\""};
  return object[key];
}

std::string Text(const Json& node, const std::string& where) {
  if (!node.is_string()) throw Unread{where + ": not a string"};
  return node.get<std::string>();
}

void ReadRecord(const std::filesystem::path& path, FitPosterior& posterior) {
  const std::string name = Quoted(path.string());
  auto parsed = ParseOurJson(ReadText(path));
  if (auto* problem = std::get_if<std::string>(&parsed)) throw Unread{name + ": " + *problem};
  const Json& record = std::get<Json>(parsed);
  // The format word must be the one FitRecordJson writes; a change there has to be made here too.
  if (!record.is_object() || !record.contains("format") || record["format"] != "tesmara-fit-1") {
    throw Unread{name + " is not the record of tesmara fit"};
  }
  const Json& settings = Field(record, "settings", name);
  const Json& priors = Field(settings, "priors", name);
  if (!priors.is_object() || priors.empty() || priors.size() > 16) {
    throw Unread{name + ": \"priors\" is not a table of parameters"};
  }
  // An ordered_json keeps the order of the file, so the axes come in the order the fit wrote them,
  // which is the order ReadParticles expects of the columns.
  for (const auto& [parameter, prior] : priors.items()) {
    FitPosterior::Axis axis;
    axis.Name = parameter;
    const std::string words = Text(prior, name);
    const std::size_t colon = words.find(':');
    // A colon marks an interval, as PriorText writes it: "0.1:0.5" gives Low 0.1 and High 0.5,
    // while "1,2,4" has no colon and gives three choices with Low 1 and High 4.
    if (colon != std::string::npos) {
      axis.Low = Number(std::string_view(words).substr(0, colon), name);
      axis.High = Number(std::string_view(words).substr(colon + 1), name);
    } else {
      for (const std::string_view choice : Split(words, ',')) {
        axis.Choices.push_back(Number(choice, name));
      }
      axis.Low = *std::min_element(axis.Choices.begin(), axis.Choices.end());
      axis.High = *std::max_element(axis.Choices.begin(), axis.Choices.end());
    }
    // A missing end, as in "0.1:", was read as NaN and is refused here, as is an interval whose
    // ends are reversed.
    if (std::isnan(axis.Low) || std::isnan(axis.High) || !(axis.Low <= axis.High)) {
      throw Unread{name + ": the prior of " + Echoed(parameter) + " is not LOW:HIGH or choices"};
    }
    posterior.Parameters.push_back(std::move(axis));
  }
  const Json& observed = Field(record, "observed", name);
  if (!observed.is_array() || observed.empty() || observed.size() > 1000) {
    throw Unread{name + ": \"observed\" is not a list of targets"};
  }
  for (const Json& target : observed) {
    // Rebuilds the target's column name to compare with the CSV header: statistic "Pd", group
    // "outgroup" and period 5 give "Pd_outgroup_5". dump() writes a whole number without quotes,
    // as the name needs.
    const std::string column = Text(Field(target, "statistic", name), name) + "_" +
                               Text(Field(target, "group", name), name) + "_" +
                               Field(target, "period", name).dump();
    posterior.Targets.push_back({column, Number(Text(Field(target, "value", name), name), name)});
  }
  std::string seed = Field(settings, "seed", name).dump();
  posterior.Caption = "tesmara " + Echoed(Text(Field(record, "version", name), name)) + ", fit " +
                      Echoed(Text(Field(settings, "method", name), name)) + ", seed " + seed;
}

void ReadParticles(const std::filesystem::path& path, FitPosterior& posterior) {
  const std::string name = Quoted(path.string());
  const std::string text = ReadText(path);
  std::vector<std::string_view> lines = Split(text, '\n');
  // The newline that ends the last row leaves an empty piece after it, which is not a particle.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() < 2) throw Unread{name + ": no particles"};
  const std::vector<std::string_view> header = Split(lines[0], ',');
  const std::size_t firstTarget = FirstValue + posterior.Parameters.size();
  const std::size_t width = firstTarget + posterior.Targets.size();
  // The width is tested first, and `matches` guards both loops below, so no index passes the
  // header's end. With 2 parameters and 3 targets the width is 3 + 2 + 3 = 8.
  bool matches = header.size() == width && header[ParticleColumn] == "particle" &&
                 header[WeightColumn] == "weight";
  for (std::size_t p = 0; matches && p < posterior.Parameters.size(); ++p) {
    matches = header[FirstValue + p] == posterior.Parameters[p].Name;
  }
  for (std::size_t t = 0; matches && t < posterior.Targets.size(); ++t) {
    matches = header[firstTarget + t] == posterior.Targets[t].Column;
  }
  if (!matches) throw Unread{name + ": its header is not that of the fit beside it"};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string where = name + ":" + std::to_string(i + 1);
    const std::vector<std::string_view> fields = Split(lines[i], ',');
    if (fields.size() != width)
      throw Unread{where + ": " + std::to_string(fields.size()) + " fields"};
    const double weight = Number(fields[WeightColumn], where);
    // Written as a negation so that NaN, from an empty weight, is refused as well as a negative
    // one.
    if (!(weight >= 0.0)) throw Unread{where + ": a weight must be 0 or more"};
    posterior.Weights.push_back(weight);
    std::vector<double> values;
    for (std::size_t p = 0; p < posterior.Parameters.size(); ++p) {
      values.push_back(Number(fields[FirstValue + p], where));
      if (std::isnan(values.back())) throw Unread{where + ": a parameter without a value"};
    }
    posterior.Values.push_back(std::move(values));
    std::vector<double> simulated;
    for (std::size_t t = 0; t < posterior.Targets.size(); ++t) {
      // An empty field stays NaN here, since a particle's runs may give a target no data. The
      // distance field is not read at all.
      simulated.push_back(Number(fields[firstTarget + t], where));
    }
    posterior.Simulated.push_back(std::move(simulated));
  }
  posterior.Caption += ", " + std::to_string(posterior.Weights.size()) + " particles";
}

}  // namespace

bool IsFitFolder(const std::filesystem::path& path) {
  // With an error_code these calls report failure instead of throwing, so a path that cannot be
  // examined counts as no fit folder.
  std::error_code error;
  return std::filesystem::is_directory(path, error) &&
         std::filesystem::exists(path / "fit.json", error);
}

std::variant<FitPosterior, std::string> ReadFitPosterior(const std::filesystem::path& folder) {
  FitPosterior posterior;
  try {
    // The order matters: ReadParticles needs the parameters and targets from the record, and
    // appends the particle count to its caption.
    ReadRecord(folder / "fit.json", posterior);
    ReadParticles(folder / "posterior.csv", posterior);
  } catch (const Unread& unread) {
    return unread.Why;
  } catch (const Json::exception&) {
    // Only ReadRecord handles JSON, so a library exception can be blamed on fit.json.
    return Quoted((folder / "fit.json").string()) + " is not the record of tesmara fit";
  }
  return posterior;
}

}  // namespace tesmara
