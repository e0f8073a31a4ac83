#include "cli/batch_command.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>

#include "cli/failure.h"
#include "cli/progress_bar.h"
#include "experiment/checkpoint_folder.h"
#include "experiment/design_batch.h"
#include "experiment/design_file.h"
#include "experiment/experiment_file.h"
#include "experiment/figure_layout.h"
#include "experiment/group_words.h"
#include "experiment/per_run.h"
#include "experiment/quoted.h"
#include "experiment/shard.h"
#include "model/random_source.h"
#include "output/interrupt.h"
#include "output/output.h"

namespace tesmara::cli {

namespace {

constexpr std::uint64_t MaxThreads = 1024;

// The summary a batch holds in memory before it writes it, and the bytes a row of each format
// takes at most (measured: about 730 in JSON, 220 in CSV, 150 in text, 110 in a part).
constexpr std::uint64_t MaxSummaryBytes = std::uint64_t{512} << 20U;
constexpr std::uint64_t JsonRowBytes = 800;
constexpr std::uint64_t CsvRowBytes = 256;
constexpr std::uint64_t TextRowBytes = 192;
constexpr std::uint64_t PartRowBytes = 128;

std::uint64_t SaturatedProduct(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

std::uint64_t SaturatedSum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

const CLI::Validator ShardOfBatch{
    [](std::string& input) -> std::string {
      return ParseShard(input) ? ""
                               : "must be K/N with 1 <= K <= N <= " + std::to_string(MaxShards) +
                                     ", not " + Quoted(input);
    },
    ""};

// The batch as the engine takes it: the command line's options over the experiment file's.
struct PlannedBatch {
  ParameterLists Lists;
  BatchOptions Options;
  bool SeedGiven = false;
  std::optional<ShardSpec> Shard;
  UnitRange Range;                   // the units this batch or shard runs
  std::uint64_t Runs = 0;            // over all its conditions
  std::uint64_t PersonPeriods = 0;   // of those runs, at most the largest number
  std::vector<std::string> Skipped;  // what the batch says of each impossible point it left out
};

// The per-run file, written as it grows, chunk by chunk; it appears under its name
// only when the batch has finished.
struct PerRunFile {
  GrowingOutputFile File;
  PerRunSink Sink;
  std::optional<std::string> Problem;
};

// What the runs leave: the text to deliver (none when stopped), and the summary's CSV,
// whatever the format, which is what --plot draws.
struct BatchResult {
  std::optional<std::string> Text;
  std::string FigureSummary;
};

// The experiment's lists: the file's, each replaced by the command line's where given.
ParameterLists ExperimentLists(const ParameterWords& words, const ExperimentFile& file) {
  ParameterLists lists = DefaultLists();
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    if (words[i]) {
      lists[i] =
          ParseValues(ParameterTable[i].Id, *words[i], "--" + std::string(ParameterTable[i].Name));
    } else if (file.Lists[i]) {
      lists[i] = *file.Lists[i];
    }
  }
  return lists;
}

std::uint64_t CheckedRuns(const std::optional<std::uint64_t>& runs) {
  if (!runs) throw BadInput{"--runs is required (accepted: --runs N, or runs in --experiment)"};
  if (*runs > MaxRuns) {
    throw BadInput{"runs " + std::to_string(*runs) + " is too many (accepted: 1 to " +
                   std::to_string(MaxRuns) + ")"};
  }
  return *runs;
}

// A shard must draw the same runs as its siblings and leaves its format to merge.
ShardSpec CheckedShard(const BatchCommandOptions& command, bool seedGiven) {
  const std::optional<ShardSpec> shard = ParseShard(command.Shard);
  if (!seedGiven) {
    throw BadInput{
        "--shard needs --seed S (or seed in --experiment): every shard must draw "
        "the same runs"};
  }
  if (command.FormGiven) {
    throw BadInput{"--shard writes a partial result for tesmara merge, which takes --format"};
  }
  return *shard;
}

// A batch started again must draw the same runs, and every unit becomes a part the merge
// can take.
void CheckCheckpoint(bool seedGiven, const BatchLayout& layout) {
  if (!seedGiven) {
    throw BadInput{
        "--checkpoint needs --seed S (or seed in --experiment): a batch started again must draw "
        "the same runs"};
  }
  if (layout.Units() > MaxShards) {
    throw BadInput{"--checkpoint keeps at most " + std::to_string(MaxShards) +
                   " units (conditions x blocks of " + std::to_string(layout.BlockRuns()) +
                   " runs), this batch has " + std::to_string(layout.Units()) +
                   " (split it with --shard, or fewer runs or conditions)"};
  }
}

// Each unit a checkpoint keeps is a part that carries the whole design's conditions: a large
// design kept unit by unit would fill the disk.
void CheckDesignCheckpoint(const BatchOptions& options, const BatchLayout& layout) {
  constexpr std::uint64_t PointBytes = 160;  // measured: 110 to 150 with a distribution's shares
  constexpr std::uint64_t MostBytes = std::uint64_t{1} << 30U;
  const std::uint64_t bytes =
      SaturatedProduct(SaturatedProduct(layout.Units(), options.Conditions.size()), PointBytes);
  if (bytes > MostBytes) {
    throw BadInput{"--checkpoint keeps " + std::to_string(layout.Units()) +
                   " units, each with the design's " + std::to_string(options.Conditions.size()) +
                   " points: about " + std::to_string(bytes >> 20U) +
                   " MB (accepted: at most 1024 MB; a design of fewer points, or --shard without "
                   "--checkpoint)"};
  }
}

// A design's points as the conditions: --design's, or those the experiment file's [design]
// describes; a parameter it varies is given nowhere else.
void PlanDesign(const BatchCommandOptions& command, const ExperimentFile& file,
                PlannedBatch& plan) {
  const bool ofFile = command.Design.empty();
  const Design design = ofFile ? SampleDesign(file.Design->Space, file.Design->Options)
                               : ReadDesignFile(command.Design);
  const std::string name = ofFile ? "the [design] of " + command.Experiment : command.Design;
  for (const ParameterId id : design.Parameters) {
    const auto i = static_cast<std::size_t>(id);
    if (command.Parameters[i] || file.Lists[i]) {
      throw BadInput{
          (ofFile ? name : "--design " + name) + " varies " + std::string(ParameterTable[i].Name) +
          ", which " +
          (command.Parameters[i] ? "--" + std::string(ParameterTable[i].Name) : file.Origins[i]) +
          " gives too (accepted: each parameter in one place)"};
    }
  }
  DesignConditions conditions =
      ConditionsOfDesign(design, plan.Lists, command.SkipImpossible, name);
  plan.Lists = std::move(conditions.Lists);
  plan.Options.Conditions = std::move(conditions.Conditions);
  plan.Options.Points = std::move(conditions.Points);
  plan.Options.Impossible = std::move(conditions.Impossible);
  for (std::size_t k = 0; k < plan.Options.Impossible.size(); ++k) {
    const Condition& cell = plan.Options.Impossible[k];
    plan.Skipped.push_back(
        "the impossible point " + std::to_string(conditions.ImpossiblePoints[k]) + " (" +
        conditions.ImpossibleLines[k] + ": rate " + cell.Text[1] + ", persons " + cell.Text[2] +
        ", an outgroup of " + std::to_string(OutSize(cell)) + ")");
  }
}

// The command line's options over the experiment file's keys: each key the file gives
// counts where its option was not typed. What CLI11 would check of options typed together
// is checked here, once the file's are known.
void TakeExperimentFile(const ExperimentFile& file, BatchCommandOptions& command) {
  const auto typed = [&](const char* name) { return command.Given.contains(name); };
  const auto take = [&](const char* name, const std::optional<std::string>& from, std::string& to) {
    if (from && !typed(name)) to = *from;
  };
  if (file.Statistics && !typed("stats")) command.Statistics = *file.Statistics;
  take("output", file.Output, command.Output);
  take("per-run", file.PerRun, command.PerRun);
  take("checkpoint", file.Checkpoint, command.Checkpoint);
  take("plot", file.Plot.Output, command.Plot);
  if (file.PerRunShares && !typed("per-run-shares")) command.PerRunShares = *file.PerRunShares;
  if (file.Format && !typed("format")) {
    const auto& words = FormatWords();
    const auto found = std::find_if(words.begin(), words.end(),
                                    [&](const auto& word) { return word.first == *file.Format; });
    if (found != words.end()) command.Form = static_cast<Format>(found->second);
    command.FormGiven = true;
  }
  TakePlotOptions(file.Plot, command.Given, command.Figure);

  if (command.PerRunShares && command.PerRun.empty()) {
    throw BadInput{"--per-run-shares requires --per-run (or per_run in --experiment)"};
  }
  take("per-run-periods", file.PerRunPeriods, command.PerRunPeriods);
  if (!command.PerRunPeriods.empty() && command.PerRun.empty()) {
    throw BadInput{"--per-run-periods requires --per-run (or per_run in --experiment)"};
  }
  // The rows a checkpoint keeps are every period's: a batch started again with another
  // list would join files of two kinds.
  if (!command.PerRunPeriods.empty() && !command.Checkpoint.empty()) {
    throw BadInput{"--per-run-periods cannot be combined with --checkpoint"};
  }
  if (command.Plot.empty()) {
    for (const char* option : {"by", "difference", "x", "period", "rows", "cols", "width", "dpi",
                               "dodge", "legend", "label"}) {
      if (typed(option) || file.Plot.Given.contains(option)) {
        throw BadInput{"--" + std::string(option) +
                       " requires --plot (or output in the experiment file's [plot])"};
      }
    }
  }
  if (command.Figure.Period > 0 && command.Figure.X.empty()) {
    throw BadInput{"--period requires --x: it is the period of the axis of --x"};
  }
}

PlannedBatch PlanBatch(const BatchCommandOptions& command, const ExperimentFile& file) {
  PlannedBatch plan;
  plan.Lists = ExperimentLists(command.Parameters, file);
  plan.Options.Runs = CheckedRuns(command.Runs ? command.Runs : file.Runs);
  plan.Options.Statistics = command.Statistics;
  plan.Options.EffectSizes = command.EffectSizes;
  // An impossible cell is named where its rate and persons came from: the file's line,
  // unless the command line replaced it.
  ParameterOrigins origins = file.Origins;
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    if (command.Parameters[i]) origins[i].clear();
  }
  if (!command.Design.empty() || file.Design) {
    PlanDesign(command, file, plan);
  } else {
    Crossing crossing = CrossConditions(plan.Lists, command.SkipImpossible, origins);
    plan.Options.Conditions = std::move(crossing.Conditions);
    plan.Options.Impossible = std::move(crossing.Impossible);
    for (const Condition& cell : plan.Options.Impossible) {
      plan.Skipped.push_back("the impossible cell " + CellWords(plan.Lists, cell) +
                             " (an outgroup of " + std::to_string(OutSize(cell)) + ")");
    }
  }
  const std::optional<std::uint64_t> seed = command.Seed ? command.Seed : file.Seed;
  plan.SeedGiven = seed.has_value();
  // A seed from the clock stays below 2^53, so that every reader of the output (a double in R,
  // JavaScript, pandas) keeps it exact and the batch replays.
  constexpr std::uint64_t Below2To53 = (std::uint64_t{1} << 53U) - 1;
  plan.Options.Seed = seed.value_or(ClockTicks() & Below2To53);
  plan.Options.Threads =
      command.Threads.value_or(std::max(1U, std::thread::hardware_concurrency()));
  if (!command.Shard.empty()) plan.Shard = CheckedShard(command, plan.SeedGiven);
  const BatchLayout layout(plan.Options.Runs, plan.Options.Conditions.size());
  if (!command.Checkpoint.empty()) CheckCheckpoint(plan.SeedGiven, layout);
  if (!command.Checkpoint.empty() && !plan.Options.Points.empty()) {
    CheckDesignCheckpoint(plan.Options, layout);
  }
  plan.Range = plan.Shard ? ShardUnits(layout, *plan.Shard) : UnitRange{0, layout.Units()};
  plan.Runs = layout.RunsIn(plan.Range);
  // A condition's units are consecutive: its runs in the range, times its persons and periods.
  const std::uint64_t blocks = layout.BlocksPerCondition();
  for (std::size_t c = 0; c < plan.Options.Conditions.size(); ++c) {
    const std::uint64_t first = std::max(plan.Range.First, c * blocks);
    const std::uint64_t last = std::min(plan.Range.Last, (c + 1) * blocks);
    if (first >= last) continue;
    const ModelParameters& model = plan.Options.Conditions[c].Model;
    const auto perRun =
        static_cast<std::uint64_t>(model.Persons) * static_cast<std::uint64_t>(model.Periods);
    plan.PersonPeriods =
        SaturatedSum(plan.PersonPeriods, SaturatedProduct(layout.RunsIn({first, last}), perRun));
  }
  return plan;
}

// A batch that would run for days or hold more than memory allows is refused before it
// starts, saying how large it is. Returns the bytes its summary takes as text.
std::uint64_t CheckSize(const BatchCommandOptions& command, const PlannedBatch& plan) {
  if (plan.PersonPeriods > command.MaxWork) {
    throw BadInput{"the batch simulates " + std::to_string(plan.PersonPeriods) +
                   " person-periods, more than --max-work " + std::to_string(command.MaxWork) +
                   " (runs x persons x periods over the conditions; raise --max-work to run it)"};
  }
  std::uint64_t rows = 0;
  for (const Condition& condition : plan.Options.Conditions) {
    rows += static_cast<std::uint64_t>(condition.Model.Periods) * SummaryGroups;
  }
  // Measured with the usual three statistics; a row grows with each one more.
  const std::uint64_t usualRowBytes = plan.Shard                     ? PartRowBytes
                                      : command.Form == Format::Json ? JsonRowBytes
                                      : command.Form == Format::Csv  ? CsvRowBytes
                                                                     : TextRowBytes;
  const std::uint64_t statistics = std::max(command.Statistics.size(), DefaultStatistics.size());
  const std::uint64_t rowBytes = usualRowBytes * statistics / DefaultStatistics.size();
  const std::uint64_t bytes = rows * (rowBytes + (command.Plot.empty() ? 0 : CsvRowBytes));
  if (bytes > MaxSummaryBytes) {
    throw BadInput{"the summary would hold " + std::to_string(rows) + " rows, about " +
                   std::to_string(bytes >> 20U) + " MB (accepted: at most " +
                   std::to_string(MaxSummaryBytes >> 20U) + " MB; fewer conditions or periods)"};
  }
  return bytes;
}

// What a batch takes in memory at its peak, measured: each worker thread holds a run of
// about 16 bytes per person-period of the largest condition, the statistics of each period,
// and with --per-run the rows of the four chunks it may have in flight; the summary is held
// as numbers and as text; a figure takes its toolkit, its panels' charts and, as a PNG, its
// pixels twice (the image and its encoding).
constexpr std::uint64_t ThreadBaseBytes = std::uint64_t{1} << 20U;
constexpr std::uint64_t RunBytesPerPersonPeriod = 20;
constexpr std::uint64_t RunBytesPerPeriod = 4096;
constexpr std::uint64_t PerRunChunkBytes = std::uint64_t{4} << 20U;
constexpr std::uint64_t ChunksInFlight = 4;
constexpr std::uint64_t FigureBaseBytes = std::uint64_t{64} << 20U;
constexpr std::uint64_t FigurePanelBytes = std::uint64_t{2} << 20U;
constexpr std::uint64_t FigureBytesPerPixel = 8;

std::uint64_t PeakMemory(const BatchCommandOptions& command, const PlannedBatch& plan,
                         std::uint64_t summaryBytes, const FigureSize& figure) {
  std::uint64_t personPeriods = 0;
  std::uint64_t periods = 0;
  for (const Condition& condition : plan.Options.Conditions) {
    const auto p = static_cast<std::uint64_t>(condition.Model.Persons);
    const auto t = static_cast<std::uint64_t>(condition.Model.Periods);
    personPeriods = std::max(personPeriods, p * t);
    periods = std::max(periods, t);
  }
  std::uint64_t perThread = SaturatedSum(
      ThreadBaseBytes,
      SaturatedSum(personPeriods * RunBytesPerPersonPeriod, periods * RunBytesPerPeriod));
  if (!command.PerRun.empty()) perThread += ChunksInFlight * PerRunChunkBytes;
  const std::uint64_t threads =
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(plan.Options.Threads, plan.Runs));
  std::uint64_t bytes = SaturatedSum(SaturatedProduct(threads, perThread), 2 * summaryBytes);
  if (!command.Plot.empty()) {
    const auto pixels = static_cast<std::uint64_t>(figure.Pixels);
    bytes = SaturatedSum(bytes, FigureBaseBytes + figure.Panels * FigurePanelBytes +
                                    SaturatedProduct(pixels, FigureBytesPerPixel));
  }
  return bytes;
}

// Refused before it starts, in one line naming the estimate and what would help.
void CheckMemory(const BatchCommandOptions& command, const PlannedBatch& plan,
                 std::uint64_t summaryBytes, const FigureSize& figure) {
  const std::uint64_t bytes = PeakMemory(command, plan, summaryBytes, figure);
  const std::uint64_t mib = (bytes + (std::uint64_t{1} << 20U) - 1) >> 20U;
  if (mib <= command.MaxMemoryMib) return;
  throw BadInput{"the batch would take about " + std::to_string(mib) +
                 " MiB of memory, more than --max-memory " + std::to_string(command.MaxMemoryMib) +
                 " (threads x persons x periods, the summary and the figure; fewer --threads, "
                 "or raise --max-memory to run it)"};
}

// A figure the batch could not write is bad input, found before the runs: what its
// conditions cannot be laid out as, and what drawing them would refuse (a figure taller than
// a page, which only the drawing's measured texts tell). Returns what drawing it will take;
// none where nothing could be drawn (the drawing module not loaded), said on `err`.
std::optional<FigureSize> CheckPlot(const BatchCommandOptions& command, const BatchOptions& options,
                                    const PlotCommand& plot, std::ostream& err) {
  if (!command.Shard.empty()) {
    throw BadInput{"--plot draws a whole batch, not a shard (plot the merged summary)"};
  }
  const auto format = FigureFormatOf(command.Plot);
  if (const auto* problem = std::get_if<std::string>(&format)) {
    throw BadInput{"--plot: " + *problem};
  }
  FigurePlan planned;
  for (const Condition& condition : options.Conditions) {
    planned.Conditions.emplace_back(condition.Text.begin(), condition.Text.end());
  }
  planned.Statistics = command.Statistics;
  planned.Runs = options.Runs;
  planned.Origin.Seed = options.Seed;
  const std::optional<int> pngDpi = std::get<FigureFormat>(format) == FigureFormat::Png
                                        ? std::optional<int>(command.Figure.Dpi)
                                        : std::nullopt;
  FigureSize size;
  if (const auto problem = CheckFigureRequest(planned, command.Figure, pngDpi, &size)) {
    throw BadInput{*problem};
  }
  if (const auto problem = CheckOutputFile(command.Plot)) {
    throw BadInput{*problem + " (--plot takes a file in a writable directory)"};
  }
  PlotRequest request;
  request.Command = "batch";
  request.Output = command.Plot;
  request.Figure = command.Figure;
  request.Planned = &planned;
  std::ostringstream said;
  std::ostringstream refused;
  const int status = plot(request, said, refused);
  if (status == ExitBadInput) {
    // Said as every other bad input is, once.
    std::string message = refused.str();
    if (const std::string prefix = "tesmara batch: "; message.starts_with(prefix)) {
      message.erase(0, prefix.size());
    }
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw BadInput{message};
  }
  if (status != ExitOk) {
    // The drawing module could not be loaded: no figure could be drawn after the runs.
    err << refused.str();
    return std::nullopt;
  }
  return size;
}

// The periods --per-run-periods keeps, ascending, each once; none: every period.
std::vector<int> PeriodsKept(const BatchCommandOptions& command) {
  std::vector<int> periods;
  if (command.PerRunPeriods.empty()) return periods;
  for (const ParameterValue& value :
       ParseValues(ParameterId::Periods, command.PerRunPeriods, "--per-run-periods")) {
    periods.push_back(static_cast<int>(value.Number));
  }
  std::sort(periods.begin(), periods.end());
  periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
  return periods;
}

// Opens the per-run file and, for the first part of a batch, writes its header: a
// shard's file continues the one before it. False when the header could not be written.
bool OpenPerRun(const BatchCommandOptions& command, const PlannedBatch& plan, PerRunFile& perRun) {
  if (command.PerRun == StandardOutputWord) {
    throw BadInput{"--per-run takes a file of its own, not " + Quoted(command.PerRun)};
  }
  if (const auto problem = perRun.File.Open(command.PerRun)) {
    throw BadInput{*problem + " (--per-run takes a file in a writable directory)"};
  }
  perRun.Sink.Gzip = command.PerRun.ends_with(".gz");
  perRun.Sink.Shares = command.PerRunShares;
  perRun.Sink.Periods = PeriodsKept(command);
  perRun.Sink.Write = [&perRun](const std::string& bytes) {
    perRun.Problem = perRun.File.Write(bytes);
    return !perRun.Problem;
  };
  const std::string header =
      PerRunHeader(command.Statistics, command.PerRunShares, !plan.Options.Points.empty());
  const bool firstPart = plan.Range.First == 0;
  return !firstPart || perRun.Sink.Write(perRun.Sink.Gzip ? GzipMember(header) : header);
}

BatchResult RunPlanned(const BatchCommandOptions& command, const PlannedBatch& plan,
                       const BatchControl& control) {
  BatchResult result;
  std::optional<ProgressBar> bar;
  const bool terminal = ProgressBar::Wanted();
  switch (command.Progress) {
    case ProgressMode::Auto:
      bar.emplace(*control.RunsDone, plan.Runs, !terminal);
      break;
    case ProgressMode::Bar:
      bar.emplace(*control.RunsDone, plan.Runs, false);
      break;
    case ProgressMode::Lines:
      bar.emplace(*control.RunsDone, plan.Runs, true);
      break;
    case ProgressMode::None:
      break;
  }
  if (plan.Shard) {
    if (const auto part = RunShard(plan.Options, plan.Lists, *plan.Shard, control)) {
      std::ostringstream partText;
      WritePartial(*part, partText);
      result.Text = partText.str();
    }
  } else if (const auto summary = RunBatch(plan.Options, control)) {
    result.Text = SummaryText(command.Form, plan.Options, plan.Lists, *summary);
    if (!command.Plot.empty()) {
      result.FigureSummary = SummaryText(Format::Csv, plan.Options, plan.Lists, *summary);
    }
  }
  return result;
}

// The figure's bytes, drawn but not yet written: it is committed with the batch's other outputs.
int DrawFigure(const BatchCommandOptions& command, const PlannedBatch& plan,
               const std::string& summary, std::ostream& err, const PlotCommand& plot,
               std::string& drawn) {
  PlotRequest request;
  request.Output = command.Plot;
  request.Figure = command.Figure;
  request.Command = "batch";
  request.Text = summary;
  request.Seed = plan.Options.Seed;
  request.Drawn = &drawn;
  std::ostringstream said;
  // Anything that goes wrong now comes after the runs: a failure, not bad input.
  return plot(request, said, err) == ExitOk ? ExitOk : ExitFailed;
}

// Rates that round to the same outgroup at the same persons give one model twice: a
// --x rate axis would show plateaus that are artefacts. Said once per persons and outgroup.
void ReportSameOutgroups(const BatchOptions& options, std::ostream& err) {
  const auto rate = static_cast<std::size_t>(ParameterId::Rate);
  std::map<std::pair<int, int>, std::vector<std::string>> rates;  // persons, out size -> rates
  for (const Condition& condition : options.Conditions) {
    std::vector<std::string>& seen = rates[{condition.Model.Persons, OutSize(condition)}];
    if (std::find(seen.begin(), seen.end(), condition.Text[rate]) == seen.end()) {
      seen.push_back(condition.Text[rate]);
    }
  }
  for (const auto& [size, same] : rates) {
    if (same.size() < 2) continue;
    std::string list;
    for (std::size_t i = 0; i < same.size(); ++i) {
      list += i == 0 ? "" : i + 1 == same.size() ? " and " : ", ";
      list += same[i];
    }
    err << "tesmara batch: rate " << list << " give the same outgroup, " << size.second << " of "
        << size.first << " persons: their conditions run the same model\n";
  }
}

// The experiment file of the batch as planned: its lists written out, its seed drawn, so
// that the file runs the very batch again.
int WriteExperiment(const BatchCommandOptions& command, const PlannedBatch& plan, std::ostream& out,
                    std::ostream& err) {
  ExperimentFile file;
  file.Runs = plan.Options.Runs;
  file.Seed = plan.Options.Seed;
  for (std::size_t i = 0; i < ParameterCount; ++i) file.Lists[i] = plan.Lists[i];
  file.Statistics = command.Statistics;
  if (command.Output != StandardOutputWord) file.Output = command.Output;
  if (command.FormGiven) {
    for (const auto& [word, value] : FormatWords()) {
      if (value == static_cast<int>(command.Form)) file.Format = word;
    }
  }
  if (!command.PerRun.empty()) file.PerRun = command.PerRun;
  if (command.PerRunShares) file.PerRunShares = true;
  if (!command.PerRunPeriods.empty()) {
    std::string list;
    for (const int period : PeriodsKept(command)) {
      list += (list.empty() ? "" : ",") + std::to_string(period);
    }
    file.PerRunPeriods = list;
  }
  if (!command.Checkpoint.empty()) file.Checkpoint = command.Checkpoint;
  if (!command.Plot.empty()) {
    file.Plot.Output = command.Plot;
    file.Plot.Options = command.Figure;
    const PlotOptions usual;
    const PlotOptions& figure = command.Figure;
    const std::pair<const char*, bool> differs[] = {{"by", figure.By != usual.By},
                                                    {"difference", figure.Difference},
                                                    {"x", figure.X != usual.X},
                                                    {"period", figure.Period != usual.Period},
                                                    {"rows", figure.Rows != usual.Rows},
                                                    {"cols", figure.Columns != usual.Columns},
                                                    {"width", figure.WidthMm != usual.WidthMm},
                                                    {"dpi", figure.Dpi != usual.Dpi}};
    for (const auto& [name, set] : differs) {
      if (set) file.Plot.Given.emplace(name);
    }
  }
  const int status = Deliver("batch", command.WriteExperiment, ExperimentFileText(file), out, err);
  if (status == ExitOk && command.WriteExperiment != StandardOutputWord) {
    err << "tesmara batch: wrote " << command.WriteExperiment << '\n';
  }
  return status;
}

// A signal came before the outputs were committed: all of them are as they were.
int Interrupted(const BatchCommandOptions& command, const InterruptGuard& interrupt,
                std::ostream& err) {
  err << "tesmara batch: interrupted; nothing written";
  if (!command.Checkpoint.empty()) {
    err << " (its finished units are kept in " << Quoted(command.Checkpoint) << ")";
  }
  err << '\n';
  return interrupt.ExitStatus();
}

// The batch's outputs, all at once at its end: the per-run file grown as it ran, the summary
// and the figure. A failure or a signal before they are in place keeps every one as it was;
// the summary on standard output comes last, once the files are in place.
int CommitOutputs(const BatchCommandOptions& command, const std::string& summary,
                  const std::optional<std::string>& figure, PerRunFile& perRun,
                  const InterruptGuard& interrupt, std::ostream& out, std::ostream& err) {
  std::vector<OutputText> files;
  if (command.Output != StandardOutputWord) files.push_back({command.Output, summary});
  if (figure) files.push_back({command.Plot, *figure});
  std::vector<GrowingOutputFile*> grown;
  if (!command.PerRun.empty()) grown.push_back(&perRun.File);
  if (const auto problem = CommitOutputFiles(files, grown)) {
    if (interrupt.Requested().load()) return Interrupted(command, interrupt, err);
    err << "tesmara batch: " << *problem << '\n';
    return ExitFailed;
  }
  // As plot says it, on stderr: standard output may hold the summary.
  if (figure) err << "tesmara batch: wrote " << command.Plot << '\n';
  if (command.Output == StandardOutputWord) out << summary;
  return ExitOk;
}

int Batch(BatchCommandOptions command, const std::vector<std::string>& words, std::ostream& out,
          std::ostream& err, const PlotCommand& plot) {
  const ExperimentFile file =
      command.Experiment.empty() ? ExperimentFile{} : ReadExperimentFile(command.Experiment);
  TakeExperimentFile(file, command);
  PlannedBatch plan = PlanBatch(command, file);
  plan.Options.CommandLine = words;
  if (!command.WriteExperiment.empty()) {
    CheckDistinct({{"--experiment", command.Experiment}},
                  {{"--write-experiment", command.WriteExperiment}});
    return WriteExperiment(command, plan, out, err);
  }
  const std::uint64_t summaryBytes = CheckSize(command, plan);
  CheckOutput(command.Output);
  CheckDistinct(
      {{"--experiment", command.Experiment}, {"--design", command.Design}},
      {{"--output", command.Output}, {"--per-run", command.PerRun}, {"--plot", command.Plot}});
  FigureSize figureSize;
  if (!command.Plot.empty()) {
    const auto size = CheckPlot(command, plan.Options, plot, err);
    if (!size) return ExitFailed;
    figureSize = *size;
  }
  CheckMemory(command, plan, summaryBytes, figureSize);
  if (!command.Checkpoint.empty()) {
    if (const auto problem = CheckOutsideCheckpoint(command.Checkpoint, "--checkpoint",
                                                    {{"--output", command.Output},
                                                     {"--per-run", command.PerRun},
                                                     {"--plot", command.Plot}})) {
      throw BadInput{*problem};
    }
  }
  // From here on, Ctrl-C stops the batch at the next run. It comes before the outputs are
  // opened: where a file on its way has a (hidden) name from the start, a signal then finds
  // it in the program's hands, which take it away again.
  const InterruptGuard interrupt;
  PerRunFile perRun;
  if (!command.PerRun.empty() && !OpenPerRun(command, plan, perRun)) {
    err << "tesmara batch: " << *perRun.Problem << '\n';
    return ExitFailed;
  }
  std::optional<CheckpointFolder> checkpoint;
  if (!command.Checkpoint.empty()) {
    checkpoint.emplace(command.Checkpoint, plan.Options, plan.Lists,
                       command.PerRun.empty() ? nullptr : &perRun.Sink);
    if (const std::uint64_t held = checkpoint->HeldIn(plan.Range)) {
      err << "tesmara batch: " << held << " of " << plan.Range.Size()
          << " units finished before, kept in " << Quoted(command.Checkpoint) << "\n";
    }
  }
  ReportSameOutgroups(plan.Options, err);
  for (const std::string& skipped : plan.Skipped)
    err << "tesmara batch: skipped " << skipped << '\n';
  if (!plan.SeedGiven && command.Form == Format::Csv) {
    err << "tesmara batch: seed " << plan.Options.Seed << '\n';
  }
  std::atomic<std::uint64_t> runsDone{0};
  const BatchControl control{&interrupt.Requested(), &runsDone,
                             command.PerRun.empty() ? nullptr : &perRun.Sink,
                             checkpoint ? &*checkpoint : nullptr};
  BatchResult result;
  try {
    result = RunPlanned(command, plan, control);
  } catch (const CheckpointFailure& failure) {
    err << "tesmara batch: " << failure.Message << '\n';
    return ExitFailed;
  }
  if (!result.Text || interrupt.Requested().load()) return Interrupted(command, interrupt, err);
  if (perRun.Problem) {
    err << "tesmara batch: " << *perRun.Problem << '\n';
    return ExitFailed;
  }
  std::optional<std::string> figure;
  if (!command.Plot.empty()) {
    figure.emplace();
    const int drawn = DrawFigure(command, plan, result.FigureSummary, err, plot, *figure);
    if (interrupt.Requested().load()) return Interrupted(command, interrupt, err);
    if (drawn != ExitOk) return drawn;
  }
  return CommitOutputs(command, *result.Text, figure, perRun, interrupt, out, err);
}

// --plot and the options of its figure, which need it.
void AddPlotOptions(CLI::App& batch, BatchCommandOptions& options) {
  batch
      .add_option("--plot", options.Plot,
                  "also draw the summary's figure into this file, .png, .svg or .pdf (see plot)")
      ->check(NotEmpty)
      ->type_name("FIGURE");
  for (CLI::Option* option : AddFigureOptions(batch, options.Figure)) {
    // Each needs a figure: --plot, or a [plot] table's output in the experiment file.
    option->description(option->get_description() + " (with --plot)");
  }
}

}  // namespace

void SetupBatchCommand(CLI::App& app, CommandContext& context, const PlotCommand& plot) {
  auto options = std::make_shared<BatchCommandOptions>();
  CLI::App* batch = app.add_subcommand("batch", "many runs per condition, summarised");
  AddNumber(*batch, "--runs", options->Runs, 1, MaxRuns,
            "runs per condition, 1 or more (required here or in the experiment file)")
      ->type_name("N");
  AddParameterOptions(*batch, options->Parameters, true);
  batch
      ->add_option("--experiment", options->Experiment,
                   "read the study from this TOML file (runs, seed, stats, output, format, "
                   "per_run, per_run_shares, checkpoint, [parameters], [plot]); options given "
                   "here replace the file's")
      ->check(NotEmpty)
      ->type_name("FILE.toml");
  batch
      ->add_option("--design", options->Design,
                   "run the points of this design (a CSV with a header of parameter names, as "
                   "sample writes it) as the conditions, in its order; the summaries number "
                   "them in a point column from 0")
      ->check(NotEmpty)
      ->type_name("FILE.csv");
  batch
      ->add_option("--per-run", options->PerRun,
                   "also write one CSV row per run, condition, period and group to this file "
                   "(gzip-compressed when it ends in .gz)")
      ->check(NotEmpty)
      ->type_name("FILE");
  batch->add_flag("--per-run-shares", options->PerRunShares,
                  "also write each group's perceived shares of the values 1..7 (p1..p7) to the "
                  "per-run file (with --per-run)");
  batch
      ->add_option("--per-run-periods", options->PerRunPeriods,
                   "write only these periods' rows to the per-run file, a list or range as "
                   "--periods takes (e.g. 1,10:100:10) (with --per-run)")
      ->check(CLI::Validator(
          [](std::string& input) -> std::string {
            try {
              ParseValues(ParameterId::Periods, input, "--per-run-periods");
            } catch (const BadSetting& bad) {
              return bad.what();
            }
            return {};
          },
          ""))
      ->type_name("LIST");
  AddStatisticsOption(*batch, options->Statistics, StatisticNames(DefaultStatistics));
  batch->add_flag("--effect-sizes", options->EffectSizes,
                  "also write the difference group's effect sizes of each statistic: Cohen's d_z "
                  "(mean / sd of the within-run gap) with its 95% interval, and the shares of "
                  "the runs with data whose ingroup's value is above the outgroup's and equal "
                  "to it: <stat>_dz, <stat>_dz_ci95, <stat>_above_share, <stat>_tie_share (CSV "
                  "and JSON)");
  batch->add_flag("--skip-impossible", options->SkipImpossible,
                  "run the cells of a crossing the model can run and list those it cannot (a "
                  "rate that leaves nobody in a group at its persons) instead of refusing it");
  AddNumber(*batch, "--seed", options->Seed, 0, UINT64_MAX,
            "SplitMix64 state the run seeds come from (default: clock)")
      ->type_name("S");
  batch
      ->add_option("--max-work", options->MaxWork,
                   "refuse a batch (or shard) that simulates more person-periods than this: runs "
                   "x persons x periods over the conditions; the default, 10^11, is about a day "
                   "on one core")
      ->transform(WholeNumber(1, UINT64_MAX))
      ->type_name("N");
  batch
      ->add_option_function<std::string>(
          "--progress",
          [options](const std::string& word) {
            options->Progress = word == "none"    ? ProgressMode::None
                                : word == "bar"   ? ProgressMode::Bar
                                : word == "lines" ? ProgressMode::Lines
                                                  : ProgressMode::Auto;
          },
          "progress on stderr: a bar on a terminal, else a line at most once a minute (auto, "
          "the default), bar, lines, or none")
      ->check(CLI::IsMember({"auto", "bar", "lines", "none"}))
      ->type_name("MODE");
  AddNumber(*batch, "--threads", options->Threads, 1, MaxThreads,
            "worker threads (default: one per core)")
      ->type_name("K");
  batch
      ->add_option("--max-memory", options->MaxMemoryMib,
                   "refuse a batch whose memory, estimated before it starts (threads x persons "
                   "x periods, the summary and the figure), passes this many MiB; the default, "
                   "16384, fits a 24 GiB machine")
      ->transform(WholeNumber(1, UINT64_MAX >> 20U))
      ->type_name("MIB");
  const CLI::Option* format = AddFormatOption(*batch, options->Form);
  AddSummaryOutputOption(*batch, options->Output);
  batch
      ->add_option("--shard", options->Shard,
                   "run only shard K of N and write its partial result (JSON) for tesmara merge; "
                   "needs --seed")
      ->check(ShardOfBatch)
      ->type_name("K/N");
  batch
      ->add_option("--checkpoint", options->Checkpoint,
                   "keep each finished unit of runs in this folder (made when missing); the "
                   "batch started again with the same settings and folder goes on from them; "
                   "needs --seed")
      ->check(NotEmpty)
      ->type_name("DIR");
  if (plot) AddPlotOptions(*batch, *options);
  batch
      ->add_option("--write-experiment", options->WriteExperiment,
                   "write the experiment file of this batch (every list written out, the seed "
                   "drawn) to this file, or - for standard output, instead of running it")
      ->check(NotEmpty)
      ->type_name("FILE.toml");
  batch->callback([options, format, batch, &context, plot] {
    options->FormGiven = format->count() > 0;
    for (const CLI::Option* option : batch->get_options()) {
      if (option->count() > 0 && !option->get_lnames().empty()) {
        options->Given.insert(option->get_lnames().front());
      }
    }
    std::vector<std::string> words{"tesmara"};
    if (context.Args != nullptr)
      words.insert(words.end(), context.Args->begin(), context.Args->end());
    context.Status = Batch(*options, words, context.Out, context.Err, plot);
  });
}

}  // namespace tesmara::cli
