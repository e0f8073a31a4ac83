/*
 * Writes a fit's results as CSV tables, a JSON record and a text summary, and saves finished
 * generations so that a fit can be resumed. Real() formats the numbers for the tables and both
 * JSON forms, and SettingsJson and TargetsJson serve the record as well as the fingerprint that
 * ties a kept generation to its fit. KeptGeneration and TakeUpGeneration are a pair: what one
 * writes by position, the other reads by position, so they must change together. Generations are
 * taken up from 0 upward, as generation 0 brings the scales.
 */
#include "experiment/fit_report.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "experiment/group_words.h"
#include "experiment/input_file.h"
#include "experiment/version.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

using Json = nlohmann::ordered_json;

// Written by KeptGeneration and demanded by TakeUpGeneration. A changed layout needs a new word
// here, so that files of the old layout are refused and not misread.
constexpr std::string_view KeptFormat = "tesmara-fit-generation-1";

// A real as every output writes it: the shortest text that reads back as it; "inf" for a
// tolerance not yet set; empty for no data.
std::string Real(double x) {
  // JSON numbers cannot be NaN or infinite, which is why reals go into the JSON as strings made
  // here.
  if (std::isnan(x)) return {};
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return RealText(x);
}

// These are the words ReadFit accepts for `method`; any value but Smc gives "rejection".
std::string MethodWord(FitMethod method) {
  return method == FitMethod::Smc ? "smc" : "rejection";
}

// An interval from 0.1 to 0.5 gives "0.1:0.5", and the choices 1, 2 and 4 give "1,2,4". ReadRecord
// tells the two apart by the colon.
std::string PriorText(const FitPrior& prior) {
  if (!prior.Discrete()) return RealText(prior.Low) + ":" + RealText(prior.High);
  std::string text;
  for (const double choice : prior.Choices) {
    if (!text.empty()) text += ',';
    text += RealText(choice);
  }
  return text;
}

std::string_view PriorName(const FitPrior& prior) {
  return Parameter(prior.Id).Name;
}

// With a null `state` the rows hold only what was given to the fit. The fingerprint needs that,
// because the scales are known only once generation 0 is done and would make the text differ
// before and after it.
Json TargetsJson(const FitSettings& settings, const FitState* state) {
  Json targets = Json::array();
  for (std::size_t t = 0; t < settings.Targets.size(); ++t) {
    const ObservedTarget& target = settings.Targets[t];
    Json row = {{"period", target.Period},
                {"group", Groups[target.Group].Word},
                {"statistic", StatisticTable[target.Statistic].Name},
                {"value", Real(target.Value)}};
    if (target.Sd) row["sd"] = Real(*target.Sd);
    if (state != nullptr && t < state->Scales.size()) {
      const TargetScale& scale = state->Scales[t];
      row["scale"] = Real(scale.Scale);
      // FromSd is asked first, so a target with its own standard error says "sd" whatever Flat
      // holds.
      row["scaled_by"] = scale.FromSd ? "sd"
                         : scale.Flat ? "1 (no spread under the prior)"
                                      : "prior predictive spread";
    }
    targets.push_back(std::move(row));
  }
  return targets;
}

// The result is part of the fingerprint, so any field added or reworded here makes generations
// kept before the change count as another fit's. Threads is left out: the numbers do not depend on
// it, and a fit may be resumed with a different count.
Json SettingsJson(const FitSettings& settings) {
  Json priors = Json::object();
  for (const FitPrior& prior : settings.Priors) {
    priors[std::string(PriorName(prior))] = PriorText(prior);
  }
  Json fixed = Json::object();
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    bool fitted = false;
    // A parameter's id is its index in ParameterTable. Fitted ones are left out of "fixed" because
    // each particle overwrites their value.
    for (const FitPrior& prior : settings.Priors) fitted |= static_cast<std::size_t>(prior.Id) == i;
    if (!fitted) fixed[std::string(ParameterTable[i].Name)] = settings.Fixed.Text[i];
  }
  return {{"method", MethodWord(settings.Method)},
          {"seed", settings.Seed},
          {"particles", settings.Particles},
          {"runs", settings.Runs},
          {"budget", settings.Budget},
          {"min_acceptance", Real(settings.MinAcceptance)},
          {"final_tolerance", Real(settings.FinalTolerance)},
          {"generations", settings.MaxGenerations},
          {"quantile", Real(settings.Quantile)},
          {"priors", std::move(priors)},
          {"fixed", std::move(fixed)}};
}

// `first` holds the leading columns, then come the priors and, if asked for, the targets, each in
// settings order. PosteriorCsv must write its rows in that order, and ReadParticles checks the
// header against fit.json.
std::string Header(const FitSettings& settings, bool withTargets, std::string_view first) {
  std::string header(first);
  for (const FitPrior& prior : settings.Priors) {
    header += ',';
    header += PriorName(prior);
  }
  if (withTargets) {
    for (const ObservedTarget& target : settings.Targets) {
      header += ',';
      header += TargetColumn(target);
    }
  }
  return header + '\n';
}

const FitGeneration& Last(const FitResult& result) {
  // Needs at least one finished generation, as back() of an empty vector is undefined. The
  // reference points into `result`.
  return result.State.Generations.back();
}

}  // namespace

// This wording is kept by hand, apart from FitDistance itself, and goes into both the JSON record
// and the text summary. A change to the distance or its scaling must be made here too.
std::string FitDistanceWords() {
  return "root mean square over the targets of (mean of the particle's runs - observed) / scale; "
         "the scale is the target's sd where given, else the standard deviation of the simulated "
         "means over the first population drawn from the prior";
}

std::string PosteriorCsv(const FitSettings& settings, const FitResult& result) {
  std::string text = Header(settings, true, "particle,weight,distance");
  // Only the last generation's population is written; a particle's number is its place in it.
  const std::vector<FitParticle>& population = Last(result).Population;
  for (std::size_t i = 0; i < population.size(); ++i) {
    const FitParticle& particle = population[i];
    text += std::to_string(i) + ',' + Real(particle.Weight) + ',' + Real(particle.Distance);
    for (const double value : particle.Values) text += ',' + Real(value);
    // A mean without data leaves an empty field, as in "0.5,,0.3", so the later columns keep their
    // places.
    for (const double mean : particle.Simulated) text += ',' + Real(mean);
    text += '\n';
  }
  return text;
}

std::string PosteriorSummaryCsv(const FitSettings& settings, const FitResult& result) {
  std::string text = "parameter,prior,mean,median,low50,high50,low90,high90\n";
  for (std::size_t p = 0; p < settings.Priors.size(); ++p) {
    const PosteriorSummary s = SummarizePosterior(Last(result).Population, p);
    const FitPrior& prior = settings.Priors[p];
    // A list of choices holds commas and has to be quoted to stay one CSV field; an interval has
    // none.
    const std::string priorText =
        prior.Discrete() ? '"' + PriorText(prior) + '"' : PriorText(prior);
    text += std::string(PriorName(prior)) + ',' + priorText + ',' + Real(s.Mean) + ',' +
            Real(s.Median) + ',' + Real(s.Low50) + ',' + Real(s.High50) + ',' + Real(s.Low90) +
            ',' + Real(s.High90) + '\n';
  }
  return text;
}

std::string GenerationsCsv(const FitSettings& settings, const FitResult& result) {
  std::string text =
      "generation,tolerance,candidates,accepted,acceptance_rate,ess,simulated_runs,runs_so_far\n";
  for (const FitGeneration& generation : result.State.Generations) {
    text += std::to_string(generation.Number) + ',' + Real(generation.Tolerance) + ',' +
            std::to_string(generation.Candidates) + ',' +
            std::to_string(generation.Population.size()) + ',' + Real(generation.AcceptanceRate) +
            ',' + Real(generation.EffectiveSize) + ',' +
            std::to_string(generation.Candidates * settings.Runs) + ',' +
            std::to_string(generation.RunsSoFar) + '\n';
  }
  return text;
}

std::string FitRecordJson(const FitSettings& settings, const FitResult& result,
                          const std::string& commandLine) {
  Json generations = Json::array();
  for (const FitGeneration& generation : result.State.Generations) {
    generations.push_back({{"generation", generation.Number},
                           {"tolerance", Real(generation.Tolerance)},
                           {"candidates", generation.Candidates},
                           {"acceptance_rate", Real(generation.AcceptanceRate)},
                           {"ess", Real(generation.EffectiveSize)},
                           {"runs_so_far", generation.RunsSoFar}});
  }
  Json posterior = Json::object();
  for (std::size_t p = 0; p < settings.Priors.size(); ++p) {
    // The summary is worked out afresh from the last population, as in PosteriorSummaryCsv and
    // FitText, so all three outputs agree apart from rounding.
    const PosteriorSummary s = SummarizePosterior(Last(result).Population, p);
    posterior[std::string(PriorName(settings.Priors[p]))] = {
        {"mean", Real(s.Mean)},
        {"median", Real(s.Median)},
        {"ci50", {Real(s.Low50), Real(s.High50)}},
        {"ci90", {Real(s.Low90), Real(s.High90)}}};
  }
  // ReadRecord depends on the names "format", "version", "settings" and "observed" and on fields
  // inside the last two; renaming any of them breaks reading the folder back.
  const Json record = {{"format", "tesmara-fit-1"},
                       {"version", TESMARA_VERSION},
                       {"command_line", commandLine},
                       {"settings", SettingsJson(settings)},
                       {"distance", FitDistanceWords()},
                       {"observed", TargetsJson(settings, &result.State)},
                       {"generations", std::move(generations)},
                       {"stopped", result.Stopped},
                       {"runs_simulated", result.RunsSimulated},
                       {"posterior", std::move(posterior)}};
  return record.dump(2) + '\n';
}

std::string FitText(const FitSettings& settings, const FitResult& result) {
  std::ostringstream out;
  const FitGeneration& last = Last(result);
  out << "fit: " << MethodWord(settings.Method) << ", " << settings.Particles << " particles of "
      << settings.Runs << " runs, seed " << settings.Seed << '\n';
  out << "generations: " << result.State.Generations.size() << ", last tolerance "
      << Real(last.Tolerance) << ", acceptance " << Real(last.AcceptanceRate) << ", ESS "
      << Real(last.EffectiveSize) << ", " << result.RunsSimulated << " runs simulated\n";
  out << "stopped: " << result.Stopped << '\n';
  out << "distance: " << FitDistanceWords() << '\n';
  out << "parameter        mean     median   50 % interval        90 % interval\n";
  for (std::size_t p = 0; p < settings.Priors.size(); ++p) {
    const PosteriorSummary s = SummarizePosterior(last.Population, p);
    // snprintf cuts a line that would pass 160 characters instead of writing beyond the array. The
    // %.4g forms round to four significant digits, for reading only; the CSV and JSON keep the
    // full value.
    std::array<char, 160> line{};
    std::snprintf(line.data(), line.size(),
                  "%-15s  %-7.4g  %-7.4g  %-7.4g to %-7.4g   %-7.4g to %.4g",
                  std::string(PriorName(settings.Priors[p])).c_str(), s.Mean, s.Median, s.Low50,
                  s.High50, s.Low90, s.High90);
    out << line.data() << '\n';
  }
  return out.str();
}

// Holds the version, settings and targets in full, not a hash, so two fits match only when all of
// that text is equal. Scales are left out through the null state.
std::string FitFingerprint(const FitSettings& settings) {
  const Json fingerprint = {{"version", TESMARA_VERSION},
                            {"settings", SettingsJson(settings)},
                            {"observed", TargetsJson(settings, nullptr)}};
  return fingerprint.dump();
}

std::string KeptGeneration(const FitSettings& settings, const FitState& state, int number) {
  // `number` is used as an index, so generation n must stand at place n of the state and must
  // already be finished.
  const FitGeneration& generation = state.Generations[static_cast<std::size_t>(number)];
  Json scales = Json::array();
  for (const TargetScale& scale : state.Scales) {
    // Read back by position: scale, FromSd, Flat. The scales are repeated in every generation's
    // text, though only those of generation 0 are taken into the state.
    scales.push_back({Real(scale.Scale), scale.FromSd, scale.Flat});
  }
  Json particles = Json::array();
  for (const FitParticle& particle : generation.Population) {
    Json values = Json::array();
    for (const double value : particle.Values) values.push_back(Real(value));
    Json simulated = Json::array();
    for (const double mean : particle.Simulated) simulated.push_back(Real(mean));
    // Also read back by position: weight, distance, values by prior, means by target.
    particles.push_back(
        {Real(particle.Weight), Real(particle.Distance), std::move(values), std::move(simulated)});
  }
  const Json kept = {{"format", KeptFormat},
                     {"fit", FitFingerprint(settings)},
                     {"generation", generation.Number},
                     {"tolerance", Real(generation.Tolerance)},
                     {"candidates", generation.Candidates},
                     {"acceptance_rate", Real(generation.AcceptanceRate)},
                     {"ess", Real(generation.EffectiveSize)},
                     {"runs_so_far", generation.RunsSoFar},
                     {"scales", std::move(scales)},
                     {"particles", std::move(particles)}};
  return kept.dump() + '\n';
}

namespace {

// Thrown by the readers below and turned by TakeUpGeneration into its "damaged: ..." answer.
struct Damaged {
  std::string Why;
};

// A real written by Real(): empty for no data.
double RealOf(const Json& node) {
  if (!node.is_string()) throw Damaged{"a number is not a string"};
  const std::string& text = node.get_ref<const std::string&>();
  if (text.empty()) return std::numeric_limits<double>::quiet_NaN();
  const std::optional<double> value = NumberFromText<double>(text);
  if (!value) throw Damaged{"'" + Echoed(text) + "' is not a number"};
  return *value;
}

std::uint64_t CountOf(const Json& object, const char* key) {
  // Negative numbers and fractions are refused too: the parser stores a whole number as unsigned
  // only when it has no minus sign.
  if (!object.contains(key) || !object[key].is_number_unsigned()) {
    throw Damaged{std::string("no count \"") + key + "\""};
  }
  return object[key].get<std::uint64_t>();
}

// The exact length is checked before any element is used, so callers can index the list, and a
// loop over it fills exactly `size` places. It returns the node itself, to be looped over
// directly.
const Json& ArrayOf(const Json& node, std::size_t size) {
  if (!node.is_array() || node.size() != size) throw Damaged{"a list of the wrong length"};
  return node;
}

}  // namespace

// Returns nullopt once the generation has been added to `state`, else the reason it was refused.
std::optional<std::string> TakeUpGeneration(std::string_view text, const FitSettings& settings,
                                            int number, FitState& state) {
  try {
    auto parsed = ParseOurJson(text);
    if (auto* problem = std::get_if<std::string>(&parsed)) throw Damaged{*problem};
    const Json& kept = std::get<Json>(parsed);
    if (!kept.is_object() || !kept.contains("format") || kept["format"] != KeptFormat) {
      throw Damaged{"not a generation kept by tesmara fit"};
    }
    if (!kept.contains("fit") || kept["fit"] != FitFingerprint(settings)) {
      // Returned and not thrown, since a file of another fit is not damaged. The test comes before
      // the lists are read because their expected lengths are taken from these settings.
      return "kept by another fit (other settings, targets or program version)";
    }
    // Catches a file standing in another generation's place, for instance after a rename.
    if (!kept.contains("generation") || kept["generation"] != number) {
      throw Damaged{"not generation " + std::to_string(number)};
    }
    FitGeneration generation;
    generation.Number = number;
    if (!kept.contains("tolerance") || !kept.contains("acceptance_rate") || !kept.contains("ess")) {
      throw Damaged{"a generation's record is missing"};
    }
    generation.Tolerance = RealOf(kept["tolerance"]);
    generation.Candidates = CountOf(kept, "candidates");
    generation.AcceptanceRate = RealOf(kept["acceptance_rate"]);
    generation.EffectiveSize = RealOf(kept["ess"]);
    generation.RunsSoFar = CountOf(kept, "runs_so_far");
    if (!kept.contains("scales") || !kept.contains("particles")) {
      throw Damaged{"no scales or particles"};
    }
    std::vector<TargetScale> scales;
    for (const Json& scale : ArrayOf(kept["scales"], settings.Targets.size())) {
      ArrayOf(scale, 3);
      if (!scale[1].is_boolean() || !scale[2].is_boolean()) throw Damaged{"a scale is damaged"};
      scales.push_back({RealOf(scale[0]), scale[1].get<bool>(), scale[2].get<bool>()});
    }
    // A kept population must be full: with 200 particles set, a list of 199 is refused.
    for (const Json& particle : ArrayOf(kept["particles"], settings.Particles)) {
      ArrayOf(particle, 4);
      FitParticle read;
      read.Weight = RealOf(particle[0]);
      read.Distance = RealOf(particle[1]);
      for (const Json& value : ArrayOf(particle[2], settings.Priors.size())) {
        read.Values.push_back(RealOf(value));
      }
      for (const Json& mean : ArrayOf(particle[3], settings.Targets.size())) {
        read.Simulated.push_back(RealOf(mean));
      }
      generation.Population.push_back(std::move(read));
    }
    // The state is first touched here, after all the parsing, so a damaged text leaves it as it
    // was. ArrayOf has already held `scales` to one per target, so a later generation fails this
    // test if generation 0 was not taken up before it and the state has no scales.
    if (number == 0) {
      state.Scales = std::move(scales);
    } else if (scales.size() != state.Scales.size()) {
      throw Damaged{"its scales are not those of generation 0"};
    }
    state.Generations.push_back(std::move(generation));
  } catch (const Damaged& damaged) {
    return "damaged: " + damaged.Why;
  } catch (const Json::exception&) {
    // Covers type errors the JSON library itself throws, so that they too become an answer and do
    // not reach the caller.
    return "damaged: not the JSON of a kept generation";
  }
  return std::nullopt;
}

}  // namespace tesmara
