#include "experiment/shard.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "experiment/group_words.h"
#include "experiment/input_file.h"
#include "experiment/quoted.h"
#include "experiment/version.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view PartFormat = "tesmara partial result";

// A part that does not read as a whole partial result; the text says what is wrong.
struct Corrupt : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The experiment: two parts of the same one have equal experiments.
Json ExperimentJson(const PartialResult& part) {
  Json parameters = Json::object();
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    Json values = Json::array();
    for (const ParameterValue& value : part.Lists[i]) values.push_back(value.Text);
    parameters[std::string(ParameterTable[i].Name)] = std::move(values);
  }
  Json experiment = {{"seed", part.Options.Seed},
                     {"runs", part.Options.Runs},
                     {"block_runs", part.BlockRuns},
                     {"parameters", std::move(parameters)}};
  // Its conditions leave out the crossing's impossible cells; without the word they would
  // not be read back.
  if (!part.Options.Impossible.empty()) experiment["skip_impossible"] = true;
  return experiment;
}

const Json& Field(const Json& object, const char* name) {
  if (!object.is_object() || !object.contains(name)) {
    throw Corrupt(std::string("no \"") + name + "\"");
  }
  return object.at(name);
}

std::uint64_t WholeField(const Json& object, const char* name) {
  const Json& value = Field(object, name);
  if (!value.is_number_unsigned()) throw Corrupt(std::string("\"") + name + "\" is no count");
  return value.get<std::uint64_t>();
}

// A count that indexes memory: one beyond this machine's size_t (a 32-bit one's) would
// otherwise wrap onto a small index.
std::size_t IndexField(const Json& object, const char* name) {
  const std::uint64_t value = WholeField(object, name);
  if (value > SIZE_MAX) throw Corrupt(std::string("\"") + name + "\" is beyond this machine");
  return static_cast<std::size_t>(value);
}

std::string TextField(const Json& object, const char* name) {
  const Json& value = Field(object, name);
  if (!value.is_string()) throw Corrupt(std::string("\"") + name + "\" is no text");
  return value.get<std::string>();
}

double RealCell(const Json& value) {
  if (!value.is_number()) throw Corrupt("a statistic is no number");
  const double x = value.get<double>();
  if (!std::isfinite(x)) throw Corrupt("a statistic is not finite");
  return x;
}

// A piece's cells, period by period and group by group: the count of runs with data,
// then the mean and sum of squared deviations of each statistic.
void WriteCells(const ConditionSummary& piece, std::ostream& out) {
  const char* separator = "";
  for (int p = 1; p <= piece.PeriodCount(); ++p) {
    for (int g = 1; g <= SummaryGroups; ++g) {
      out << separator << '[' << piece.RunsWithData(p, g);
      for (const RunningStats& stats : piece.Cell(p, g)) {
        out << ',' << RealText(stats.Mean()) << ',' << RealText(stats.SumSquares());
      }
      out << ']';
      separator = ",";
    }
  }
}

ConditionSummary ReadCells(const Json& cells, std::uint64_t runs, int periods,
                           StatisticList statisticList) {
  const std::size_t statistics = statisticList.size();
  const std::size_t cellFields = 1 + 2 * statistics;
  ConditionSummary piece(periods, statistics);
  const auto cellCount = static_cast<std::size_t>(periods) * SummaryGroups;
  if (!cells.is_array() || cells.size() != cellCount) {
    throw Corrupt("a piece has not one cell per period and group");
  }
  std::size_t i = 0;
  for (int p = 1; p <= periods; ++p) {
    for (int g = 1; g <= SummaryGroups; ++g) {
      const Json& cell = cells[i++];
      if (!cell.is_array() || cell.size() != cellFields || !cell[0].is_number_unsigned()) {
        throw Corrupt("a cell is not a count and a mean and spread of each statistic");
      }
      const auto count = cell[0].get<std::uint64_t>();
      if (count > runs) throw Corrupt("a cell counts more runs than its block has");
      const std::span<RunningStats> stats = piece.Cell(p, g);
      for (std::size_t s = 0; s < statistics; ++s) {
        const double mean = RealCell(cell[1 + 2 * s]);
        const double squares = RealCell(cell[2 + 2 * s]);
        // Values within a range of width w deviate from their mean by at most w, so
        // their squared deviations sum to no more than count * w^2: anything beyond
        // could not come from a run, and would overflow when parts are folded.
        const Statistic& statistic = statisticList[s];
        const double span = statistic.Highest - statistic.Lowest;
        const double widest = 2.0 * span;
        if (squares < 0.0 || (count == 0 && (mean != 0.0 || squares != 0.0)) ||
            (count > 0 && !statistic.MeanCanBe(mean, g == Difference)) ||
            squares > static_cast<double>(count) * widest * widest) {
          throw Corrupt("a cell's statistics are impossible");
        }
        stats[s] = RunningStats::FromState(count, mean, squares);
      }
    }
  }
  return piece;
}

// The experiment of a part: its seed, runs and block size, and every parameter's values
// read as the command line reads them.
void ReadExperiment(const Json& experiment, PartialResult& part) {
  part.Options.Seed = WholeField(experiment, "seed");
  part.Options.Runs = WholeField(experiment, "runs");
  part.BlockRuns = WholeField(experiment, "block_runs");
  if (part.Options.Runs == 0 || part.Options.Runs > MaxBatchRuns) {
    throw Corrupt("a bad number of runs");
  }
  if (part.BlockRuns == 0) throw Corrupt("a bad block size");
  const Json& parameters = Field(experiment, "parameters");
  if (!parameters.is_object() || parameters.size() != ParameterCount) {
    throw Corrupt("not the model's parameters");
  }
  try {
    for (std::size_t i = 0; i < ParameterCount; ++i) {
      const ParameterInfo& info = ParameterTable[i];
      const std::string name(info.Name);
      const Json& values = Field(parameters, name.c_str());
      if (!values.is_array() || values.empty()) throw Corrupt("no values of " + name);
      part.Lists[i].clear();
      for (const Json& value : values) {
        if (!value.is_string()) throw Corrupt("a value of " + name + " is no text");
        const std::string text = value.get<std::string>();
        // One value each, as written: a list or a range would have been expanded.
        const std::vector<ParameterValue> one = ParseValues(info.Id, text, name);
        if (one.size() != 1 || one.front().Text != text) {
          throw Corrupt("a value of " + name + " is not one value as written");
        }
        part.Lists[i].push_back(one.front());
      }
    }
    const bool skip = experiment.contains("skip_impossible");
    if (skip && experiment.at("skip_impossible") != true) throw Corrupt("a bad skip_impossible");
    Crossing crossing = CrossConditions(part.Lists, skip);
    part.Options.Conditions = std::move(crossing.Conditions);
    part.Options.Impossible = std::move(crossing.Impossible);
  } catch (const BadSetting& bad) {
    throw Corrupt(bad.what());
  }
}

// The statistics a part holds: those it names, or the usual ones where it names none.
StatisticList PartStatistics(const Json& json, StatisticList known) {
  std::string names;
  const auto add = [&names](std::string_view name) {
    if (!names.empty()) names += ',';
    names += name;
  };
  if (!json.contains("statistics")) {
    for (const Statistic& statistic : DefaultStatistics) add(statistic.Name);
  } else {
    const Json& list = json["statistics"];
    if (!list.is_array() || list.empty()) throw Corrupt("\"statistics\" is not a list of names");
    for (const Json& name : list) {
      // A comma would split one name in two.
      if (!name.is_string() || name.get<std::string>().find(',') != std::string::npos) {
        throw Corrupt("\"statistics\" is not a list of names");
      }
      add(name.get<std::string>());
    }
  }
  // Listed as the command line lists them: one checker of names for both.
  auto parsed = ParseStatistics(names, known);
  if (auto* problem = std::get_if<std::string>(&parsed)) throw Corrupt(*problem);
  return std::get<StatisticList>(parsed);
}

}  // namespace

std::optional<ShardSpec> ParseShard(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto index = NumberFromText<std::uint64_t>(text.substr(0, slash));
  const auto count = NumberFromText<std::uint64_t>(text.substr(slash + 1));
  if (!index || !count || *index < 1 || *index > *count || *count > MaxShards) return std::nullopt;
  return ShardSpec{*index, *count};
}

UnitRange ShardUnits(const BatchLayout& layout, ShardSpec shard) {
  // The first (units mod N) shards take one unit more than the others.
  const std::uint64_t units = layout.Units();
  const std::uint64_t share = units / shard.Count;
  const std::uint64_t extra = units % shard.Count;
  const auto start = [&](std::uint64_t k) { return k * share + std::min(k, extra); };
  return {start(shard.Index - 1), start(shard.Index)};
}

PartialResult UnitPart(const BatchOptions& options, const ParameterLists& lists,
                       const BatchLayout& layout, std::uint64_t unit, ConditionSummary summary) {
  PartialResult part;
  part.Version = TESMARA_VERSION;
  part.Options = options;
  part.Lists = lists;
  part.BlockRuns = layout.BlockRuns();
  part.Shard = {unit + 1, layout.Units()};
  part.Units = {unit, unit + 1};
  // One block makes one piece: the node ShardPieces names for it.
  part.Pieces.push_back({ShardPieces(layout, part.Units).front(), std::move(summary)});
  return part;
}

bool SameExperiment(const PartialResult& a, const PartialResult& b) {
  return ExperimentJson(a) == ExperimentJson(b) && a.Options.Statistics == b.Options.Statistics;
}

std::optional<PartialResult> RunShard(const BatchOptions& options, const ParameterLists& lists,
                                      ShardSpec shard, const BatchControl& control,
                                      std::uint64_t blockRuns) {
  const BatchLayout layout(options.Runs, options.Conditions.size(), blockRuns);
  PartialResult part;
  part.Version = TESMARA_VERSION;
  part.Options = options;
  part.Lists = lists;
  part.BlockRuns = layout.BlockRuns();
  part.Shard = shard;
  part.Units = ShardUnits(layout, shard);
  std::optional<BlockTree> tree;
  std::size_t condition = 0;
  const auto flush = [&] {
    if (!tree) return;
    for (const auto& [node, summary] : tree->Pieces()) {
      part.Pieces.push_back({{condition, node}, summary});
    }
  };
  const bool complete = RunUnits(options, layout, part.Units, control,
                                 [&](std::uint64_t index, ConditionSummary&& block) {
                                   const BatchUnit unit = layout.Unit(index);
                                   if (!tree || unit.Condition != condition) {
                                     flush();
                                     tree.emplace(layout.BlocksPerCondition());
                                     condition = unit.Condition;
                                   }
                                   tree->Add({0, unit.Block}, std::move(block));
                                 });
  if (!complete) return std::nullopt;
  flush();
  return part;
}

void WritePartial(const PartialResult& part, std::ostream& out) {
  const Json head = {{"format", PartFormat},
                     {"version", part.Version},
                     {"experiment", ExperimentJson(part)},
                     {"shard", {part.Shard.Index, part.Shard.Count}},
                     {"units", {part.Units.First, part.Units.Last}}};
  Json headed = head;
  if (part.Rows) {
    headed["rows"] = {
        {"file", part.Rows->File}, {"bytes", part.Rows->Bytes}, {"crc32", part.Rows->Crc32}};
  }
  // A part of the usual statistics leaves them unsaid, as every part did before a batch
  // could choose them.
  if (part.Options.Statistics != DefaultStatistics) {
    Json names = Json::array();
    for (const Statistic& statistic : part.Options.Statistics) names.push_back(statistic.Name);
    headed["statistics"] = std::move(names);
  }
  std::string text = headed.dump();
  text.pop_back();  // the closing brace: the blocks follow, one line each
  out << text << ",\n\"pieces\":[";
  for (std::size_t i = 0; i < part.Pieces.size(); ++i) {
    const ShardPiece& where = part.Pieces[i].Where;
    out << (i == 0 ? "\n" : ",\n") << "{\"condition\":" << where.Condition
        << ",\"level\":" << where.Node.Level << ",\"index\":" << where.Node.Index << ",\"cells\":[";
    WriteCells(part.Pieces[i].Summary, out);
    out << "]}";
  }
  out << "\n]}\n";
}

std::variant<PartialResult, std::string> ReadPartial(std::string_view text, StatisticList known) {
  try {
    auto parsed = ParseOurJson(text);
    if (auto* problem = std::get_if<std::string>(&parsed)) throw Corrupt(*problem);
    const Json json = std::move(std::get<Json>(parsed));
    if (!json.is_object() || !json.contains("format") || json["format"] != PartFormat) {
      throw Corrupt("not written by tesmara batch --shard");
    }
    PartialResult part;
    part.Options.Statistics = PartStatistics(json, known);
    const StatisticList statistics = part.Options.Statistics;
    part.Version = TextField(json, "version");
    ReadExperiment(Field(json, "experiment"), part);
    const BatchLayout layout(part.Options.Runs, part.Options.Conditions.size(), part.BlockRuns);

    const Json& shard = Field(json, "shard");
    const Json& units = Field(json, "units");
    if (!shard.is_array() || shard.size() != 2 || !shard[0].is_number_unsigned() ||
        !shard[1].is_number_unsigned() || !units.is_array() || units.size() != 2 ||
        !units[0].is_number_unsigned() || !units[1].is_number_unsigned()) {
      throw Corrupt("\"shard\" or \"units\" is not a pair of counts");
    }
    part.Shard = {shard[0].get<std::uint64_t>(), shard[1].get<std::uint64_t>()};
    if (part.Shard.Index < 1 || part.Shard.Index > part.Shard.Count ||
        part.Shard.Count > MaxShards) {
      throw Corrupt("no such shard");
    }
    part.Units = {units[0].get<std::uint64_t>(), units[1].get<std::uint64_t>()};
    if (part.Units != ShardUnits(layout, part.Shard)) {
      throw Corrupt("its units are not those of its shard");
    }

    if (json.contains("rows")) {
      const Json& rows = json["rows"];
      const std::uint64_t crc = WholeField(rows, "crc32");
      if (crc > UINT32_MAX) throw Corrupt("\"crc32\" is no CRC-32");
      part.Rows = KeptRows{TextField(rows, "file"), WholeField(rows, "bytes"),
                           static_cast<std::uint32_t>(crc)};
    }

    const std::vector<ShardPiece> shape = ShardPieces(layout, part.Units);
    const Json& pieces = Field(json, "pieces");
    if (!pieces.is_array() || pieces.size() != shape.size()) {
      throw Corrupt("not the pieces its units fold into");
    }
    const BlockTree tree(layout.BlocksPerCondition());
    part.Pieces.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const ShardPiece where{IndexField(pieces[i], "condition"),
                             {WholeField(pieces[i], "level"), WholeField(pieces[i], "index")}};
      if (where != shape[i]) throw Corrupt("not the pieces its units fold into");
      const auto [first, last] = tree.Blocks(where.Node);
      const std::uint64_t runs = layout.LastRun(last - 1) - layout.FirstRun(first);
      const int periods = part.Options.Conditions[where.Condition].Model.Periods;
      part.Pieces.push_back(
          {where, ReadCells(Field(pieces[i], "cells"), runs, periods, statistics)});
    }
    return part;
  } catch (const Corrupt& e) {
    return std::string(e.what());
  } catch (const Json::exception& e) {
    return std::string("not whole JSON: ") + e.what();
  }
}

std::variant<MergedBatch, std::string> MergePartials(const std::vector<NamedPart>& parts) {
  if (parts.empty()) return std::string("no parts to merge");
  const NamedPart& first = parts.front();
  const Json experiment = ExperimentJson(first.Part);
  std::map<std::uint64_t, const NamedPart*> byShard;
  for (const NamedPart& named : parts) {
    const PartialResult& part = named.Part;
    if (part.Version != TESMARA_VERSION) {
      return Quoted(named.Name) + " was written by tesmara " + part.Version + ", this is " +
             TESMARA_VERSION + " (run every shard and the merge with one version)";
    }
    if (ExperimentJson(part) != experiment) {
      return Quoted(named.Name) + " belongs to another experiment than " + Quoted(first.Name);
    }
    if (part.Options.Statistics != first.Part.Options.Statistics) {
      return Quoted(named.Name) + " holds the statistics " +
             StatisticNames(part.Options.Statistics) + ", " + Quoted(first.Name) + " " +
             StatisticNames(first.Part.Options.Statistics) +
             " (run every shard with the same --stats)";
    }
    if (part.Shard.Count != first.Part.Shard.Count) {
      return Quoted(named.Name) + " is shard " + std::to_string(part.Shard.Index) + " of " +
             std::to_string(part.Shard.Count) + ", but " + Quoted(first.Name) + " is one of " +
             std::to_string(first.Part.Shard.Count);
    }
    const auto [at, fresh] = byShard.emplace(part.Shard.Index, &named);
    if (!fresh) {
      return Quoted(named.Name) + " repeats shard " + std::to_string(part.Shard.Index) + " of " +
             std::to_string(part.Shard.Count) + ", already given in " + Quoted(at->second->Name);
    }
  }
  const std::uint64_t shards = first.Part.Shard.Count;
  for (std::uint64_t k = 1; k <= shards; ++k) {
    if (!byShard.contains(k)) {
      return "shard " + std::to_string(k) + " of " + std::to_string(shards) +
             " is missing: no part given covers it (" + std::to_string(parts.size()) +
             " parts given)";
    }
  }

  const BatchLayout layout(first.Part.Options.Runs, first.Part.Options.Conditions.size(),
                           first.Part.BlockRuns);
  MergedBatch merged{first.Part.Options, first.Part.Lists, BatchSummary(first.Part.Options)};
  std::optional<BlockTree> tree;
  std::size_t condition = 0;
  std::size_t whole = 0;
  for (const auto& [index, named] : byShard) {
    for (const PartPiece& piece : named->Part.Pieces) {
      if (!tree || piece.Where.Condition != condition) {
        tree.emplace(layout.BlocksPerCondition());
        condition = piece.Where.Condition;
      }
      tree->Add(piece.Where.Node, piece.Summary);
      if (tree->Whole()) {
        merged.Summary.Of(condition) = tree->Pieces().front().second;
        ++whole;
      }
    }
  }
  // Each part matched its shard's shape, so this holds; a check costs nothing.
  if (whole != layout.Conditions()) return std::string("the parts do not cover every run once");
  return merged;
}

std::variant<MergedBatch, std::string> MergePartFiles(const std::vector<std::string>& files,
                                                      StatisticList known) {
  std::vector<NamedPart> parts;
  parts.reserve(files.size());
  for (const std::string& name : files) {
    auto text = ReadInput(name, MaxPartBytes);
    if (auto* problem = std::get_if<InputProblem>(&text)) return problem->Message;
    auto read = ReadPartial(std::get<std::string>(text), known);
    if (auto* reason = std::get_if<std::string>(&read)) {
      return Quoted(name) + " is not a whole partial result of tesmara batch --shard (" + *reason +
             ")";
    }
    parts.push_back({name, std::move(std::get<PartialResult>(read))});
  }
  return MergePartials(parts);
}

std::variant<MergedBatch, std::string> ChooseStatistics(const MergedBatch& merged,
                                                        StatisticList chosen) {
  const StatisticList held = merged.Options.Statistics;
  std::vector<std::size_t> which;
  for (const Statistic& statistic : chosen) {
    const std::size_t at = held.Find(statistic.Name);
    if (at == held.size()) {
      return "the parts hold no " + std::string(statistic.Name) + " (they hold " +
             StatisticNames(held) + ")";
    }
    which.push_back(at);
  }
  MergedBatch out{merged.Options, merged.Lists, merged.Summary};
  out.Options.Statistics = StatisticList();
  for (const std::size_t at : which) out.Options.Statistics.Add(held[at]);
  for (std::size_t c = 0; c < merged.Options.Conditions.size(); ++c) {
    out.Summary.Of(c) = merged.Summary.Of(c).Selected(which);
  }
  return out;
}

}  // namespace tesmara
