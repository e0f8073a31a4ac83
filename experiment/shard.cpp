#include "experiment/shard.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "experiment/checksum.h"
#include "experiment/group_words.h"
#include "experiment/input_file.h"
#include "experiment/quoted.h"
#include "experiment/version.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

using Json = nlohmann::ordered_json;

// WritePartial puts this text in each part and ReadPartial compares it whole, so changing it makes
// parts already on disk unreadable.
constexpr std::string_view PartFormat = "tesmara partial result";

// A part that does not read as a whole partial result; the text says what is wrong.
struct Corrupt : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A design's conditions, which no crossing of the lists gives: each point's number and its
// values of every parameter, in table order.
Json DesignJson(const BatchOptions& options) {
  Json points = Json::array();
  for (std::size_t c = 0; c < options.Conditions.size(); ++c) {
    Json values = Json::array();
    for (const std::string& text : options.Conditions[c].Text) values.push_back(text);
    points.push_back({{"point", options.Points[c]}, {"values", std::move(values)}});
  }
  return points;
}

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
  if (!part.Options.Points.empty()) experiment["design"] = DesignJson(part.Options);
  return experiment;
}

// A value that is no object fails like a missing key, so callers can descend without checking the
// type first. The reference points into the object and must not outlive it.
const Json& Field(const Json& object, const char* name) {
  if (!object.is_object() || !object.contains(name)) {
    throw Corrupt(std::string("no \"") + name + "\"");
  }
  return object.at(name);
}

std::uint64_t WholeField(const Json& object, const char* name) {
  const Json& value = Field(object, name);
  // The library keeps -1 as a signed and 1.0 as a floating number, so both are refused here rather
  // than converted.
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

// The field names an object of a part may hold: any other is refused, so that a part
// holds nothing this version would pass over without a word.
void OnlyFields(const Json& object, std::initializer_list<std::string_view> names,
                const char* what) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(names.begin(), names.end(), key) == names.end()) {
      throw Corrupt(std::string(what) + " holds a field this version does not write, " +
                    Quoted(key.substr(0, 40)));
    }
  }
}

// The numbers of a piece's cells as read: a count and the numbers after it of each cell,
// kept flat (a parsed JSON value of each would take about eight times the text).
struct PieceCells {
  std::vector<std::uint64_t> Counts;
  std::vector<std::uint32_t> Sizes;  // the numbers in each cell
  std::vector<double> Reals;         // after each count
  std::vector<bool> Whole;           // of each of Reals: written as a count
};

// Builds the JSON of a part as a parser would, and refuses a key given twice in one object
// (a reader would see only one of them), except for the cells of its pieces: their numbers
// go straight into PieceCells, so that the part takes little more memory than its text.
// NOLINTNEXTLINE(bugprone-exception-escape): its JSON's destructor throws only out of memory
class PartParser {
 public:
  Json Root;
  // The cells of each piece, by its place in "pieces"; none where they were no array.
  std::vector<std::optional<PieceCells>> Cells;
  std::string Problem;

  bool null() { return Value(nullptr); }
  bool boolean(bool value) { return Value(value); }
  bool number_integer(std::int64_t value) {
    return CellDepth > 0 ? CellNumber(false, 0, static_cast<double>(value)) : Value(value);
  }
  bool number_unsigned(std::uint64_t value) {
    return CellDepth > 0 ? CellNumber(true, value, static_cast<double>(value)) : Value(value);
  }
  bool number_float(double value, const std::string& /*text*/) {
    return CellDepth > 0 ? CellNumber(false, 0, value) : Value(value);
  }
  bool string(std::string& value) {
    return CellDepth > 0 ? NotCells("a statistic is no number") : Value(std::move(value));
  }
  bool binary(Json::binary_t& /*value*/) { return Fail("not JSON text"); }
  bool start_object(std::size_t /*size*/) {
    if (CellDepth > 0)
      return NotCells("a cell is not a count and a mean and spread of each statistic");
    Json* made = Place(Json::object());
    Stack.push_back(made);
    Keys.emplace_back();
    return true;
  }
  bool key(std::string& name) {
    if (!Keys.back().insert(name).second) {
      return Fail("the key " + Quoted(name.substr(0, 40)) + " twice in one object");
    }
    Key = std::move(name);
    return true;
  }
  bool end_object() {
    Stack.pop_back();
    Keys.pop_back();
    return true;
  }
  bool start_array(std::size_t /*size*/) {
    if (CellDepth == 1) {
      ++CellDepth;
      Cells.back()->Sizes.push_back(0);
      return true;
    }
    if (CellDepth > 1) {
      return NotCells("a cell is not a count and a mean and spread of each statistic");
    }
    // The cells of a piece: root -> "pieces" -> a piece -> "cells".
    if (Json* pieces = PiecesArray(); Stack.size() == 3 && Key == "cells" && Stack[1] == pieces) {
      Cells.resize(pieces->size());
      Cells.back().emplace();
      CellDepth = 1;
      return Value(nullptr);
    }
    Json* made = Place(Json::array());
    Stack.push_back(made);
    return true;
  }
  bool end_array() {
    if (CellDepth > 0) {
      --CellDepth;
      return true;
    }
    Stack.pop_back();
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& error) {
    return Fail(std::string("not whole JSON: ") + error.what());
  }

 private:
  Json* PiecesArray() {
    if (!Root.is_object()) return nullptr;
    const auto found = Root.find("pieces");
    return found == Root.end() || !found->is_array() ? nullptr : &*found;
  }
  bool Fail(std::string why) {
    Problem = std::move(why);
    return false;
  }
  // Within the cells, only numbers in arrays of numbers; the piece is refused later.
  bool NotCells(const char* why) { return Fail(why); }
  bool CellNumber(bool isCount, std::uint64_t count, double real) {
    if (CellDepth != 2) {
      return NotCells("a cell is not a count and a mean and spread of each statistic");
    }
    PieceCells& cells = *Cells.back();
    if (cells.Sizes.back()++ == 0) {
      if (!isCount)
        return NotCells("a cell is not a count and a mean and spread of each statistic");
      cells.Counts.push_back(count);
    } else {
      cells.Reals.push_back(real);
      cells.Whole.push_back(isCount);
    }
    return true;
  }
  Json* Place(Json value) {
    if (Stack.empty()) {
      Root = std::move(value);
      return &Root;
    }
    Json& top = *Stack.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    Json& slot = top[Key];
    slot = std::move(value);
    return &slot;
  }
  bool Value(Json value) {
    Place(std::move(value));
    return true;
  }

  std::vector<Json*> Stack;                 // the arrays and objects open, innermost last
  std::vector<std::set<std::string>> Keys;  // of each object open
  std::string Key;                          // the key of the value that comes next
  int CellDepth = 0;                        // 1 inside a piece's cells, 2 inside one cell
};

// The seal at the end of a part: "crc32":"<8 hex digits>"}, then a line end.
constexpr std::string_view SealStart = "\"crc32\":\"";
constexpr std::string_view SealEnd = "\"}\n";
constexpr std::size_t SealSize = SealStart.size() + 8 + SealEnd.size();

std::string SealOf(std::string_view content) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(Crc32(0, content)));
  std::string seal(SealStart);
  seal += hex;
  seal += SealEnd;
  return seal;
}

// The checksum at the end of `text`, in the form this version writes it, or nullopt.
std::optional<std::uint32_t> SealIn(std::string_view text) {
  if (text.size() < SealSize) return std::nullopt;
  const std::string_view seal = text.substr(text.size() - SealSize);
  if (!seal.starts_with(SealStart) || !seal.ends_with(SealEnd)) return std::nullopt;
  std::uint32_t crc = 0;
  for (const char c : seal.substr(SealStart.size(), 8)) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    crc = crc * 16 + static_cast<std::uint32_t>(digit);
  }
  return crc;
}

// A piece's cells, period by period and group by group: the count of runs with data,
// then the mean and sum of squared deviations of each statistic; a difference cell ends
// with the runs whose ingroup's value was above the outgroup's and those whose two were
// equal, of each statistic.
void WriteCells(const ConditionSummary& piece, std::ostream& out) {
  const char* separator = "";
  for (int p = 1; p <= piece.PeriodCount(); ++p) {
    for (int g = 1; g <= SummaryGroups; ++g) {
      out << separator << '[' << piece.RunsWithData(p, g);
      for (const RunningStats& stats : piece.Cell(p, g)) {
        out << ',' << RealText(stats.Mean()) << ',' << RealText(stats.SumSquares());
      }
      if (g == Difference) {
        for (const GapSigns& signs : piece.GapSignsOf(p)) {
          out << ',' << signs.Above << ',' << signs.Ties;
        }
      }
      out << ']';
      separator = ",";
    }
  }
}

ConditionSummary ReadCells(const PieceCells& cells, std::uint64_t runs, int periods,
                           StatisticList statisticList) {
  const std::size_t statistics = statisticList.size();
  const std::size_t reals = 2 * statistics;
  ConditionSummary piece(periods, statistics);
  const auto cellCount = static_cast<std::size_t>(periods) * SummaryGroups;
  if (cells.Sizes.size() != cellCount) {
    throw Corrupt("a piece has not one cell per period and group");
  }
  std::size_t i = 0;
  std::size_t at = 0;  // the cell's first number after its count
  for (int p = 1; p <= periods; ++p) {
    for (int g = 1; g <= SummaryGroups; ++g, ++i) {
      // A difference cell's numbers end with two counts a statistic.
      const std::size_t signs = g == Difference ? 2 * statistics : 0;
      // Every cell before held its numbers, so this one's are next, when it has them.
      if (cells.Sizes[i] != 1 + reals + signs || cells.Counts.size() <= i ||
          cells.Reals.size() < at + reals + signs) {
        throw Corrupt(g == Difference ? "a difference cell is not a count, a mean and spread of "
                                        "each statistic and its runs above and tied"
                                      : "a cell is not a count and a mean and spread of each "
                                        "statistic");
      }
      const std::uint64_t count = cells.Counts[i];
      if (count > runs) throw Corrupt("a cell counts more runs than its block has");
      const std::span<RunningStats> stats = piece.Cell(p, g);
      for (std::size_t s = 0; s < statistics; ++s) {
        const double mean = cells.Reals[at + 2 * s];
        const double squares = cells.Reals[at + 2 * s + 1];
        if (!std::isfinite(mean) || !std::isfinite(squares)) {
          throw Corrupt("a statistic is not finite");
        }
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
      for (std::size_t s = 0; s < signs / 2; ++s) {
        const std::size_t k = at + reals + 2 * s;
        // Counts of no more runs than the block has are whole doubles, exactly.
        const double above = cells.Reals[k];
        const double ties = cells.Reals[k + 1];
        if (!cells.Whole[k] || !cells.Whole[k + 1] || above + ties > static_cast<double>(count)) {
          throw Corrupt("a difference cell counts more runs above and tied than it has");
        }
        piece.GapSignsOf(p)[s] = {static_cast<std::uint64_t>(above),
                                  static_cast<std::uint64_t>(ties)};
      }
      at += reals + signs;
    }
  }
  return piece;
}

// A design's conditions as DesignJson writes them, each value one value as written, the
// points rising; every condition one the model can run.
void ReadDesignConditions(const Json& design, BatchOptions& options) {
  if (!design.is_array() || design.empty()) throw Corrupt("\"design\" is no list of points");
  for (const Json& point : design) {
    const std::uint64_t number = WholeField(point, "point");
    if (!options.Points.empty() && number <= options.Points.back()) {
      throw Corrupt("the design's points do not rise");
    }
    const Json& values = Field(point, "values");
    if (!values.is_array() || values.size() != ParameterCount) {
      throw Corrupt("a point of the design has not a value of every parameter");
    }
    ParameterLists lists;
    for (std::size_t i = 0; i < ParameterCount; ++i) {
      const ParameterInfo& info = ParameterTable[i];
      if (!values[i].is_string())
        throw Corrupt("a value of " + std::string(info.Name) + " is no text");
      const std::string text = values[i].get<std::string>();
      std::vector<ParameterValue> one = ParseValues(info.Id, text, std::string(info.Name));
      if (one.size() != 1 || one.front().Text != text) {
        throw Corrupt("a value of " + std::string(info.Name) + " is not one value as written");
      }
      lists[i] = std::move(one);
    }
    // One cell, checked as a crossing checks its cells.
    options.Conditions.push_back(CrossConditions(lists, false).Conditions.front());
    options.Points.push_back(number);
  }
}

// The experiment of a part: its seed, runs and block size, and every parameter's values
// read as the command line reads them.
void ReadExperiment(const Json& experiment, PartialResult& part) {
  if (!experiment.is_object()) throw Corrupt("\"experiment\" is no object");
  OnlyFields(experiment, {"seed", "runs", "block_runs", "parameters", "skip_impossible", "design"},
             "\"experiment\"");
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
    if (experiment.contains("design")) {
      ReadDesignConditions(experiment.at("design"), part.Options);
      return;
    }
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
  // The counterpart of WritePartial, which leaves the key out when the part holds exactly the
  // default statistics.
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
  // The list points at rows of the table behind known, not at the JSON or the joined names, so it
  // stays valid when those are gone. That table has to outlive the part.
  return std::get<StatisticList>(parsed);
}

Json ArithmeticJson(const PartArithmetic& arithmetic) {
  return {{"extended", arithmetic.Extended}, {"flt_eval_method", arithmetic.EvalMethod}};
}

PartArithmetic ReadArithmetic(const Json& json) {
  if (!json.is_object()) throw Corrupt("\"arithmetic\" is no object");
  OnlyFields(json, {"extended", "flt_eval_method"}, "\"arithmetic\"");
  PartArithmetic arithmetic;
  arithmetic.Extended = TextField(json, "extended");
  if (arithmetic.Extended != "x87" && arithmetic.Extended != "software") {
    throw Corrupt("\"extended\" is neither x87 nor software");
  }
  const Json& method = Field(json, "flt_eval_method");
  if (!method.is_number_integer() || method.get<std::int64_t>() < -1 ||
      method.get<std::int64_t>() > 2) {
    throw Corrupt("\"flt_eval_method\" is not -1, 0, 1 or 2");
  }
  arithmetic.EvalMethod = method.get<int>();
  return arithmetic;
}

// The layout a part belongs to: what its shard and piece indices count in.
Json LayoutJson(const BatchLayout& layout) {
  return {{"conditions", layout.Conditions()},
          {"blocks", layout.BlocksPerCondition()},
          {"units", layout.Units()}};
}

// A parameter's values as a message shows them: a long list cut short.
std::string ValuesWords(const Json& values) {
  std::string text;
  for (const Json& value : values) {
    if (!text.empty()) text += ',';
    text += value.is_string() ? value.get<std::string>() : value.dump();
    if (text.size() > 60) return text.substr(0, 60) + "...";
  }
  return text;
}

// The command line and threads of the batch that makes a part, where a command made it.
void NoteMaker(const BatchOptions& options, PartialResult& part) {
  if (options.CommandLine.empty()) return;
  part.CommandLine = ShellLine(options.CommandLine);
  part.Threads = options.Threads;
}

}  // namespace

PartArithmetic ThisArithmetic() {
  return {TESMARA_SOFT_EXTENDED ? "software" : "x87", FLT_EVAL_METHOD};
}

std::string ArithmeticWords(const PartArithmetic& arithmetic) {
  return arithmetic.Extended + " extended reals, FLT_EVAL_METHOD " +
         std::to_string(arithmetic.EvalMethod);
}

std::optional<ShardSpec> ParseShard(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto index = NumberFromText<std::uint64_t>(text.substr(0, slash));
  const auto count = NumberFromText<std::uint64_t>(text.substr(slash + 1));
  // Holding the index to the count and the count to MaxShards bounds both: 3/3 passes, while 0/3
  // and 4/3 do not.
  if (!index || !count || *index < 1 || *index > *count || *count > MaxShards) return std::nullopt;
  return ShardSpec{*index, *count};
}

UnitRange ShardUnits(const BatchLayout& layout, ShardSpec shard) {
  // The first (units mod N) shards take one unit more than the others.
  const std::uint64_t units = layout.Units();
  const std::uint64_t share = units / shard.Count;
  const std::uint64_t extra = units % shard.Count;
  // The start of shard k + 1, which is also the end of shard k, so ranges meet without gap or
  // overlap. Ten units in 3 shards give share 3 and extra 1, with starts 0, 4, 7 and end 10. Two
  // units in 5 shards give share 0, and shards 3 to 5 are empty.
  const auto start = [&](std::uint64_t k) { return k * share + std::min(k, extra); };
  return {start(shard.Index - 1), start(shard.Index)};
}

PartialResult UnitPart(const BatchOptions& options, const ParameterLists& lists,
                       const BatchLayout& layout, std::uint64_t unit, ConditionSummary summary) {
  PartialResult part;
  part.Version = TESMARA_VERSION;
  NoteMaker(options, part);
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
  // Compares what WritePartial would write, so the shard number, the units and the kept rows make
  // no difference. Statistics are not in that JSON and are compared by name and order.
  return ExperimentJson(a) == ExperimentJson(b) && a.Options.Statistics == b.Options.Statistics;
}

std::string ExperimentDifference(const PartialResult& a, const PartialResult& b) {
  const Json ours = ExperimentJson(a);
  const Json theirs = ExperimentJson(b);
  const auto differs = [](const std::string& what, const std::string& is, const std::string& not_) {
    return "its " + what + " is " + is + ", not " + not_;
  };
  if (ours["seed"] != theirs["seed"]) {
    return differs("seed", ours["seed"].dump(), theirs["seed"].dump());
  }
  if (ours["runs"] != theirs["runs"]) {
    return "it has " + ours["runs"].dump() + " runs, not " + theirs["runs"].dump();
  }
  if (ours["block_runs"] != theirs["block_runs"]) {
    return "its blocks are of " + ours["block_runs"].dump() + " runs, not " +
           theirs["block_runs"].dump();
  }
  for (const ParameterInfo& info : ParameterTable) {
    const std::string name(info.Name);
    const Json& mine = ours["parameters"][name];
    const Json& other = theirs["parameters"][name];
    if (mine != other) return differs(name, ValuesWords(mine), ValuesWords(other));
  }
  if (ours.contains("skip_impossible") != theirs.contains("skip_impossible")) {
    return ours.contains("skip_impossible") ? "it skips the impossible cells, the other does not"
                                            : "it runs every cell, the other skips the impossible";
  }
  if (a.Options.Statistics != b.Options.Statistics) {
    return "its statistics are " + StatisticNames(a.Options.Statistics) + ", not " +
           StatisticNames(b.Options.Statistics);
  }
  return {};
}

std::optional<PartialResult> RunShard(const BatchOptions& options, const ParameterLists& lists,
                                      ShardSpec shard, const BatchControl& control,
                                      std::uint64_t blockRuns) {
  const BatchLayout layout(options.Runs, options.Conditions.size(), blockRuns);
  PartialResult part;
  part.Version = TESMARA_VERSION;
  NoteMaker(options, part);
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
  const BatchLayout layout(part.Options.Runs, part.Options.Conditions.size(), part.BlockRuns);
  Json head = {{"format", PartFormat}, {"version", part.Version}};
  // Where and how a command made it, as its JSON summary would say; the merge passes them by.
  if (!part.CommandLine.empty()) {
    head["command_line"] = part.CommandLine;
    head["threads"] = part.Threads;
  }
  head["arithmetic"] = ArithmeticJson(part.Arithmetic);
  head["experiment"] = ExperimentJson(part);
  head["layout"] = LayoutJson(layout);
  head["shard"] = {part.Shard.Index, part.Shard.Count};
  head["units"] = {part.Units.First, part.Units.Last};
  if (part.Rows) {
    head["rows"] = {
        {"file", part.Rows->File}, {"bytes", part.Rows->Bytes}, {"crc32", part.Rows->Crc32}};
  }
  Json names = Json::array();
  for (const Statistic& statistic : part.Options.Statistics) names.push_back(statistic.Name);
  head["statistics"] = std::move(names);
  std::ostringstream text;
  std::string headText = head.dump();
  headText.pop_back();  // the closing brace: the blocks follow, one line each
  text << headText << ",\n\"pieces\":[";
  for (std::size_t i = 0; i < part.Pieces.size(); ++i) {
    const ShardPiece& where = part.Pieces[i].Where;
    text << (i == 0 ? "\n" : ",\n") << "{\"condition\":" << where.Condition
         << ",\"level\":" << where.Node.Level << ",\"index\":" << where.Node.Index
         << ",\"cells\":[";
    WriteCells(part.Pieces[i].Summary, text);
    text << "]}";
  }
  text << "\n],\n";
  const std::string content = std::move(text).str();
  out << content << SealOf(content);
}

std::string ExperimentKey(const PartialResult& part) {
  Json names = Json::array();
  for (const Statistic& statistic : part.Options.Statistics) names.push_back(statistic.Name);
  const Json whole = {{"version", part.Version},
                      {"arithmetic", ArithmeticJson(part.Arithmetic)},
                      {"experiment", ExperimentJson(part)},
                      {"statistics", std::move(names)}};
  // FNV-1a over the text: 64 bits tell experiments apart well enough for a lock.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : whole.dump()) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

std::string ResealPart(std::string_view text) {
  if (SealIn(text)) text.remove_suffix(SealSize);
  return std::string(text) + SealOf(text);
}

std::variant<PartialResult, std::string> ReadPartial(std::string_view text, StatisticList known) {
  try {
    const std::optional<std::uint32_t> seal = SealIn(text);
    if (!seal) {
      throw Corrupt(
          "no checksum at its end: cut short, or not written by this version of tesmara batch "
          "--shard");
    }
    if (*seal != Crc32(0, text.substr(0, text.size() - SealSize))) {
      throw Corrupt("its checksum does not match its content: damaged or edited");
    }
    if (auto deep = JsonTooDeep(text, MaxJsonDepth)) throw Corrupt(*deep);
    PartParser parser;
    if (!Json::sax_parse(text.begin(), text.end(), &parser)) throw Corrupt(parser.Problem);
    const Json& json = parser.Root;
    if (!json.is_object() || !json.contains("format") || json["format"] != PartFormat) {
      throw Corrupt("not written by tesmara batch --shard");
    }
    OnlyFields(json,
               {"format", "version", "command_line", "threads", "arithmetic", "experiment",
                "layout", "shard", "units", "rows", "statistics", "pieces", "crc32"},
               "the part");
    PartialResult part;
    part.Options.Statistics = PartStatistics(json, known);
    const StatisticList statistics = part.Options.Statistics;
    part.Version = TextField(json, "version");
    // Written together, or not at all by a part no command made.
    if (json.contains("command_line") || json.contains("threads")) {
      part.CommandLine = TextField(json, "command_line");
      const std::uint64_t threads = WholeField(json, "threads");
      if (part.CommandLine.empty() || threads == 0 || threads > UINT32_MAX) {
        throw Corrupt("\"command_line\" or \"threads\" is not what a batch writes");
      }
      part.Threads = static_cast<unsigned>(threads);
    }
    part.Arithmetic = ReadArithmetic(Field(json, "arithmetic"));
    ReadExperiment(Field(json, "experiment"), part);
    const BatchLayout layout(part.Options.Runs, part.Options.Conditions.size(), part.BlockRuns);
    const Json& named = Field(json, "layout");
    if (!named.is_object()) throw Corrupt("\"layout\" is no object");
    OnlyFields(named, {"conditions", "blocks", "units"}, "\"layout\"");
    if (named != LayoutJson(layout)) {
      throw Corrupt("\"layout\" is not that of its experiment's conditions and runs");
    }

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
      if (!rows.is_object()) throw Corrupt("\"rows\" is no object");
      OnlyFields(rows, {"file", "bytes", "crc32"}, "\"rows\"");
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
      if (!pieces[i].is_object()) throw Corrupt("a piece is no object");
      OnlyFields(pieces[i], {"condition", "level", "index", "cells"}, "a piece");
      const ShardPiece where{IndexField(pieces[i], "condition"),
                             {WholeField(pieces[i], "level"), WholeField(pieces[i], "index")}};
      if (where != shape[i]) throw Corrupt("not the pieces its units fold into");
      const auto [first, last] = tree.Blocks(where.Node);
      const std::uint64_t runs = layout.LastRun(last - 1) - layout.FirstRun(first);
      const int periods = part.Options.Conditions[where.Condition].Model.Periods;
      // The parser kept the numbers of the piece's cells aside, when they were an array.
      Field(pieces[i], "cells");
      if (i >= parser.Cells.size() || !parser.Cells[i]) {
        throw Corrupt("a piece has not one cell per period and group");
      }
      part.Pieces.push_back({where, ReadCells(*parser.Cells[i], runs, periods, statistics)});
      parser.Cells[i].reset();  // read: its memory goes back before the next piece's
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
    if (part.Arithmetic != first.Part.Arithmetic) {
      return Quoted(named.Name) + " was computed with " + ArithmeticWords(part.Arithmetic) + ", " +
             Quoted(first.Name) + " with " + ArithmeticWords(first.Part.Arithmetic) +
             " (run every shard on machines of one arithmetic)";
    }
    if (ExperimentJson(part) != experiment) {
      return Quoted(named.Name) + " belongs to another experiment than " + Quoted(first.Name) +
             " (" + ExperimentDifference(part, first.Part) + ")";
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
    // The message of an input problem is passed on as it stands, while a reason from ReadPartial
    // gets the file's name put before it.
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
  // Places in the held list, in the order chosen: from M, Pd, Var the choice Var, M gives 2, 0.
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
  // The copy still lists all the held statistics. The list is rebuilt, and each condition's
  // summary selected, from the same places, so that names and cells stay in step.
  out.Options.Statistics = StatisticList();
  for (const std::size_t at : which) out.Options.Statistics.Add(held[at]);
  for (std::size_t c = 0; c < merged.Options.Conditions.size(); ++c) {
    out.Summary.Of(c) = merged.Summary.Of(c).Selected(which);
  }
  return out;
}

}  // namespace tesmara
