#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <optional>
#include <sstream>
#include <thread>
#include <variant>

#include "experiment/batch.h"
#include "experiment/batch_blocks.h"
#include "experiment/batch_report.h"
#include "experiment/choice_words.h"
#include "experiment/experiment_file.h"
#include "output/interrupt.h"
#include "output/output.h"
#include "experiment/per_run.h"
#include "experiment/figure_layout.h"
#include "cli/progress_bar.h"
#include "model/number_text.h"
#include "experiment/run_record.h"
#include "experiment/run_report.h"
#include "experiment/shard.h"
#include "experiment/sweep.h"
#include "model/random_source.h"

namespace tesmara::cli {

namespace {

// Bad input that only a combination of options shows.
struct BadInput {
  std::string Message;
};

enum class Format { Text, Json, Csv };

constexpr std::uint64_t MaxSeed32 = 0xFFFF'FFFFULL;
constexpr std::uint64_t MaxRuns = MaxBatchRuns;
constexpr std::uint64_t MaxThreads = 1024;
constexpr int AllItems = -1;  // a batch's "all": every item of the choice
constexpr const char* StandardOutputWord = "-";

// The model's parameters as typed, in table order; checked once all are known.
using ParameterWords = std::array<std::optional<std::string>, ParameterCount>;

// What each command takes, as checked and converted while parsing.
struct RunOptions {
  ParameterWords Parameters;
  std::optional<std::uint32_t> Seed;  // from the clock when not given
  Format Form = Format::Text;
  bool Trace = false;
};

// How a figure is drawn, by `plot` and by `batch --plot`.
struct FigureOptions {
  std::string By;
  bool Difference = false;
};

struct BatchCommandOptions {
  std::optional<std::uint64_t> Runs;
  ParameterWords Parameters;
  std::string Experiment;
  std::string PerRun;
  std::optional<std::uint64_t> Seed;
  std::optional<unsigned> Threads;  // one per core when not given
  Format Form = Format::Text;
  bool FormGiven = false;
  std::string Output = StandardOutputWord;
  std::string Shard;  // K/N, or empty for the whole batch
  std::string Plot;
  FigureOptions Figure;
};

struct MergeOptions {
  std::vector<std::string> Parts;
  Format Form = Format::Text;
  std::string Output = StandardOutputWord;
};

struct SeedsOptions {
  std::optional<std::uint64_t> Seed;
  std::optional<std::uint64_t> Runs;
};

struct PlotCommandOptions {
  std::string Summary;
  std::string Output;
  FigureOptions Figure;
};

struct RenderOptions {
  Choices Chosen;
  std::optional<std::uint32_t> Seed;
  std::string Output;
};

ChoiceWords FormatWords() {
  return {{"text", static_cast<int>(Format::Text)},
          {"json", static_cast<int>(Format::Json)},
          {"csv", static_cast<int>(Format::Csv)}};
}

std::string Joined(const ChoiceWords& words, const std::string& separator) {
  std::string out;
  for (const auto& [word, item] : words) out += (out.empty() ? "" : separator) + word;
  return out;
}

// A word for a choice, replaced by the item it stands for. (CLI11's
// CheckedTransformer would also take the items themselves: `--rate 1` for 10%.)
CLI::Validator WordOf(const ChoiceWords& words) {
  return {[words, accepted = Joined(words, ", ")](std::string& input) -> std::string {
            for (const auto& [word, item] : words) {
              if (word == input) {
                input = std::to_string(item);
                return {};
              }
            }
            return "unknown value '" + input + "' (accepted: " + accepted + ")";
          },
          ""};
}

// A whole number in decimal digits from min to max. (CLI11's own conversion
// takes "-1" for an unsigned number, wrapped round, and "010" as octal.)
CLI::Validator WholeNumber(std::uint64_t min, std::uint64_t max) {
  return {
      [min, max](std::string& input) -> std::string {
        const auto value = NumberFromText<std::uint64_t>(input);
        if (!value || *value < min || *value > max) {
          return "must be a whole number from " + std::to_string(min) + " to " +
                 std::to_string(max) + ", not '" + input + "'";
        }
        input = std::to_string(*value);
        return {};
      },
      ""};
}

const CLI::Validator ShardOfBatch{
    [](std::string& input) -> std::string {
      return ParseShard(input) ? ""
                               : "must be K/N with 1 <= K <= N <= " + std::to_string(MaxShards) +
                                     ", not '" + input + "'";
    },
    ""};

const CLI::Validator NotEmpty{
    [](std::string& input) -> std::string { return input.empty() ? "must not be empty" : ""; }, ""};

template <typename Target>
CLI::Option* AddChoice(CLI::App& command, const std::string& name, Target& target,
                       const ChoiceWords& words, const std::string& what, int defaultItem) {
  std::string defaultWord;
  for (const auto& [word, item] : words) {
    if (item == defaultItem) defaultWord = word;
  }
  return command.add_option(name, target, what + ": " + Joined(words, "|"))
      ->transform(WordOf(words))
      ->default_str(defaultWord);
}

template <typename Number>
CLI::Option* AddNumber(CLI::App& command, const std::string& name, std::optional<Number>& target,
                       std::uint64_t min, std::uint64_t max, const std::string& what) {
  return command
      .add_option_function<std::uint64_t>(
          name, [&target](std::uint64_t value) { target = static_cast<Number>(value); }, what)
      ->transform(WholeNumber(min, max));
}

void AddChoiceOptions(CLI::App& command, Choices& chosen) {
  AddChoice(command, "--dist", chosen.Dist, DistWords(), "population distribution", DefaultDist)
      ->type_name("NAME");
  AddChoice(command, "--rate", chosen.Rate, RateWords(), "outgroup rate in percent", DefaultOutRate)
      ->type_name("PERCENT");
}

// One option --name per model parameter, in table order; a batch takes lists and ranges.
void AddParameterOptions(CLI::App& command, ParameterWords& words, bool sweep) {
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    const ParameterInfo& info = ParameterTable[i];
    std::string help = std::string(info.Meaning) + ": " + std::string(info.Accepted);
    if (sweep) {
      help += info.Kind == ParameterKind::Shares ? "; a list a,b or all"
              : info.Kind == ParameterKind::Percent
                  ? "; a list a,b, a range start:stop:step or all (5,10,20,40)"
                  : "; a list a,b or a range start:stop:step";
    }
    command
        .add_option_function<std::string>(
            "--" + std::string(info.Name),
            [&words, i](const std::string& value) { words[i] = value; }, help)
        ->default_str(std::string(info.Default))
        ->type_name(info.Kind == ParameterKind::Shares ? "NAME" : "X");
  }
}

void AddFigureOptions(CLI::App& command, FigureOptions& figure) {
  command
      .add_option("--by", figure.By,
                  "one line per value of this parameter, instead of one row of panels per "
                  "condition")
      ->check(CLI::Validator(
          [](std::string& input) -> std::string {
            return ParameterNamed(input) != nullptr
                       ? std::string()
                       : "unknown parameter '" + input + "' (accepted: " + ParameterNames() + ")";
          },
          ""))
      ->type_name("PARAMETER");
  command.add_flag("--difference", figure.Difference, "also draw the ingroup minus the outgroup");
}

PlotRequest FigureRequest(const FigureOptions& figure, const std::string& output) {
  PlotRequest request;
  request.Output = output;
  request.By = figure.By;
  request.Difference = figure.Difference;
  return request;
}

// A figure the batch could not write is bad input, found before the runs.
void CheckPlot(const BatchCommandOptions& command, const BatchOptions& options) {
  if (!command.Shard.empty()) {
    throw BadInput{"--plot draws a whole batch, not a shard (plot the merged summary)"};
  }
  if (command.Plot == command.Output || command.Plot == command.PerRun) {
    throw BadInput{"--plot takes a file of its own, not '" + command.Plot + "'"};
  }
  const auto format = FigureFormatOf(command.Plot);
  if (const auto* problem = std::get_if<std::string>(&format)) {
    throw BadInput{"--plot: " + *problem};
  }
  std::vector<std::vector<std::string>> conditions;
  for (const Condition& condition : options.Conditions) {
    conditions.emplace_back(condition.Text.begin(), condition.Text.end());
  }
  if (const auto problem =
          CheckFigureRequest(conditions, {command.Figure.By, command.Figure.Difference})) {
    throw BadInput{*problem};
  }
  if (const auto problem = CheckOutputFile(command.Plot)) {
    throw BadInput{*problem + " (--plot takes a file in a writable directory)"};
  }
}

CLI::Option* AddFormatOption(CLI::App& command, Format& format) {
  return AddChoice(command, "--format", format, FormatWords(), "output format",
                   static_cast<int>(Format::Text))
      ->type_name("FORMAT");
}

void AddSummaryOutputOption(CLI::App& command, std::string& output) {
  command
      .add_option("--output", output,
                  "write to this file (replaced whole when done) instead of stdout; - is stdout")
      ->check(NotEmpty)
      ->type_name("FILE");
}

int Run(const RunOptions& options, std::ostream& out) {
  if (options.Trace && options.Form == Format::Csv) {
    throw BadInput{"--trace needs --format text or json (accepted with csv: no --trace)"};
  }
  ParameterLists lists = DefaultLists();
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    if (!options.Parameters[i]) continue;
    const std::string label = "--" + std::string(ParameterTable[i].Name);
    lists[i] = ParseValues(ParameterTable[i].Id, *options.Parameters[i], label);
    if (lists[i].size() != 1) {
      throw BadInput{label + " '" + *options.Parameters[i] +
                     "': a run takes one value (accepted: " +
                     std::string(ParameterTable[i].Accepted) + "; sweeps are for batch)"};
    }
  }
  const RunRecord record =
      RecordRun(ExpandConditions(lists).front(), options.Seed.value_or(ClockSeed()), options.Trace);
  switch (options.Form) {
    case Format::Text:
      WriteRunText(record, out);
      break;
    case Format::Json:
      WriteRunJson(record, out);
      break;
    case Format::Csv:
      WriteRunCsv(record, out);
      break;
  }
  return ExitOk;
}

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

// A summary in the format asked for, as batch and merge write it.
std::string SummaryText(Format form, const BatchOptions& options, const ParameterLists& lists,
                        const BatchSummary& summary) {
  const std::vector<BatchRow> rows = BatchRows(options, summary);
  std::ostringstream text;
  switch (form) {
    case Format::Text:
      WriteBatchText(options, rows, text);
      break;
    case Format::Json:
      WriteBatchJson(options, lists, rows, text);
      break;
    case Format::Csv:
      WriteBatchCsv(options, rows, text);
      break;
  }
  return text.str();
}

// Refuses an output file that could not be written, before any work is done.
void CheckOutput(const std::string& output) {
  if (output == StandardOutputWord) return;
  if (const auto problem = CheckOutputFile(output)) {
    throw BadInput{*problem + " (--output takes a file in a writable directory)"};
  }
}

// The text to standard output, or to the file, replaced whole.
int Deliver(const std::string& command, const std::string& output, const std::string& text,
            std::ostream& out, std::ostream& err) {
  if (output == StandardOutputWord) {
    out << text;
  } else if (const auto problem = WriteOutputFiles({{output, text}})) {
    err << "tesmara " << command << ": " << *problem << '\n';
    return ExitFailed;
  }
  return ExitOk;
}

int Batch(const BatchCommandOptions& command, std::ostream& out, std::ostream& err,
          const PlotCommand& plot) {
  const ExperimentFile file =
      command.Experiment.empty() ? ExperimentFile{} : ReadExperimentFile(command.Experiment);
  const ParameterLists lists = ExperimentLists(command.Parameters, file);
  BatchOptions options;
  const std::optional<std::uint64_t> runs = command.Runs ? command.Runs : file.Runs;
  if (!runs) throw BadInput{"--runs is required (accepted: --runs N, or runs in --experiment)"};
  if (*runs > MaxRuns) {
    throw BadInput{"runs " + std::to_string(*runs) + " is too many (accepted: 1 to " +
                   std::to_string(MaxRuns) + ")"};
  }
  options.Runs = *runs;
  options.Conditions = ExpandConditions(lists);
  const std::optional<std::uint64_t> seed = command.Seed ? command.Seed : file.Seed;
  // A seed from the clock stays below 2^53, so that every reader of the output (a double in R,
  // JavaScript, pandas) keeps it exact and the batch replays.
  constexpr std::uint64_t Below2To53 = (std::uint64_t{1} << 53U) - 1;
  options.Seed = seed.value_or(ClockTicks() & Below2To53);
  options.Threads = command.Threads.value_or(std::max(1U, std::thread::hardware_concurrency()));
  std::optional<ShardSpec> shard;
  if (!command.Shard.empty()) {
    shard = ParseShard(command.Shard);
    if (!seed) {
      throw BadInput{
          "--shard needs --seed S (or seed in --experiment): every shard must draw "
          "the same runs"};
    }
    if (command.FormGiven) {
      throw BadInput{"--shard writes a partial result for tesmara merge, which takes --format"};
    }
  }
  const BatchLayout layout(options.Runs, options.Conditions.size());
  const UnitRange range = shard ? ShardUnits(layout, *shard) : UnitRange{0, layout.Units()};

  CheckOutput(command.Output);
  if (!command.Plot.empty()) CheckPlot(command, options);
  // The per-run file is written as it grows, chunk by chunk, and appears under its
  // name only when the batch has finished. A shard's file continues the one before it,
  // so only the first part starts with the header.
  GrowingOutputFile perRunFile;
  PerRunSink perRun;
  std::optional<std::string> perRunProblem;
  if (!command.PerRun.empty()) {
    if (command.PerRun == StandardOutputWord || command.PerRun == command.Output) {
      throw BadInput{"--per-run takes a file of its own, not '" + command.PerRun + "'"};
    }
    if (const auto problem = perRunFile.Open(command.PerRun)) {
      throw BadInput{*problem + " (--per-run takes a file in a writable directory)"};
    }
    perRun.Gzip = command.PerRun.ends_with(".gz");
    perRun.Write = [&perRunFile, &perRunProblem](const std::string& bytes) {
      perRunProblem = perRunFile.Write(bytes);
      return !perRunProblem;
    };
    const std::string header = PerRunHeader();
    if (range.First == 0 && !perRun.Write(perRun.Gzip ? GzipMember(header) : header)) {
      err << "tesmara batch: " << *perRunProblem << '\n';
      return ExitFailed;
    }
  }
  // From here on, Ctrl-C stops the batch at the next run.
  const InterruptGuard interrupt;
  if (!seed && command.Form == Format::Csv) {
    err << "tesmara batch: seed " << options.Seed << '\n';
  }

  std::atomic<std::uint64_t> runsDone{0};
  const BatchControl control{&interrupt.Requested(), &runsDone,
                             command.PerRun.empty() ? nullptr : &perRun};
  std::optional<std::string> text;
  std::string figureSummary;  // the summary's CSV, whatever the format: what --plot draws
  {
    std::optional<ProgressBar> bar;
    if (ProgressBar::Wanted()) bar.emplace(runsDone, layout.RunsIn(range));
    if (shard) {
      if (const auto part = RunShard(options, lists, *shard, control)) {
        std::ostringstream partText;
        WritePartial(*part, partText);
        text = partText.str();
      }
    } else if (const auto summary = RunBatch(options, control)) {
      text = SummaryText(command.Form, options, lists, *summary);
      if (!command.Plot.empty()) figureSummary = SummaryText(Format::Csv, options, lists, *summary);
    }
  }
  if (perRunProblem) {
    err << "tesmara batch: " << *perRunProblem << '\n';
    return ExitFailed;
  }
  if (!text || interrupt.Requested().load()) {
    err << "tesmara batch: interrupted; nothing written\n";
    return interrupt.ExitStatus();
  }
  if (!command.PerRun.empty()) {
    if (const auto problem = perRunFile.Commit()) {
      err << "tesmara batch: " << *problem << '\n';
      return ExitFailed;
    }
  }
  const int delivered = Deliver("batch", command.Output, *text, out, err);
  if (delivered != ExitOk || command.Plot.empty()) return delivered;
  PlotRequest request = FigureRequest(command.Figure, command.Plot);
  request.Command = "batch";
  request.Text = figureSummary;
  std::ostringstream said;  // standard output may hold the summary: no "wrote" there
  // Anything that goes wrong now comes after the runs: a failure, not bad input.
  return plot(request, said, err) == ExitOk ? ExitOk : ExitFailed;
}

int Merge(const MergeOptions& command, std::ostream& out, std::ostream& err) {
  CheckOutput(command.Output);
  const auto merged = MergePartFiles(command.Parts);
  if (const auto* reason = std::get_if<std::string>(&merged)) throw BadInput{*reason};
  const MergedBatch& batch = std::get<MergedBatch>(merged);
  return Deliver("merge", command.Output,
                 SummaryText(command.Form, batch.Options, batch.Lists, batch.Summary), out, err);
}

std::string OptionNames(const CLI::App& command) {
  std::string names;
  for (const CLI::Option* option : command.get_options()) {
    const std::string name = option->get_name();
    if (name.empty()) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The words CLI11 could not place, in the order they were typed.
std::string Unexpected(const std::vector<std::string>& args, std::vector<std::string> extras) {
  std::stable_sort(extras.begin(), extras.end(), [&args](const auto& a, const auto& b) {
    return std::find(args.begin(), args.end(), a) < std::find(args.begin(), args.end(), b);
  });
  std::string words;
  for (const std::string& word : extras) words += (words.empty() ? "'" : " '") + word + "'";
  return "not expected: " + words;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const RenderCommand& render, const PlotCommand& plot) {
  CLI::App app(
      "Seeded runs, batch experiments and chart images of the perceived-distribution "
      "simulation.",
      "tesmara");
  app.set_version_flag("--version", std::string("tesmara ") + TESMARA_VERSION);
  app.require_subcommand(1);
  app.footer(ExitStatusHelp);
  std::string commandNames = "run, batch";

  RunOptions runOptions;
  CLI::App* run = app.add_subcommand("run", "one run, exactly as the window performs it");
  AddParameterOptions(*run, runOptions.Parameters, false);
  AddNumber(*run, "--seed", runOptions.Seed, 0, MaxSeed32,
            "seed 0..4294967295 (default: from the clock)")
      ->type_name("N");
  AddFormatOption(*run, runOptions.Form);
  run->add_flag("--trace", runOptions.Trace,
                "also the persons drawn, met and kept in every period");

  BatchCommandOptions batchOptions;
  CLI::App* batch = app.add_subcommand("batch", "many runs per condition, summarised");
  AddNumber(*batch, "--runs", batchOptions.Runs, 1, MaxRuns,
            "runs per condition, 1 or more (required here or in the experiment file)")
      ->type_name("N");
  AddParameterOptions(*batch, batchOptions.Parameters, true);
  batch
      ->add_option("--experiment", batchOptions.Experiment,
                   "read runs, seed and [parameters] from this TOML file; options given here "
                   "replace the file's")
      ->check(NotEmpty)
      ->type_name("FILE.toml");
  batch
      ->add_option("--per-run", batchOptions.PerRun,
                   "also write one CSV row per run, condition, period and group to this file "
                   "(gzip-compressed when it ends in .gz)")
      ->check(NotEmpty)
      ->type_name("FILE");
  AddNumber(*batch, "--seed", batchOptions.Seed, 0, UINT64_MAX,
            "SplitMix64 state the run seeds come from (default: clock)")
      ->type_name("S");
  AddNumber(*batch, "--threads", batchOptions.Threads, 1, MaxThreads,
            "worker threads (default: one per core)")
      ->type_name("K");
  const CLI::Option* batchFormat = AddFormatOption(*batch, batchOptions.Form);
  AddSummaryOutputOption(*batch, batchOptions.Output);
  batch
      ->add_option("--shard", batchOptions.Shard,
                   "run only shard K of N and write its partial result (JSON) for tesmara merge; "
                   "needs --seed")
      ->check(ShardOfBatch)
      ->type_name("K/N");
  if (plot) {
    CLI::Option* figure =
        batch
            ->add_option("--plot", batchOptions.Plot,
                         "also draw the summary's figure into this file, .png or .svg (see plot)")
            ->check(NotEmpty)
            ->type_name("FIGURE");
    AddFigureOptions(*batch, batchOptions.Figure);
    batch->get_option("--by")->needs(figure);
    batch->get_option("--difference")->needs(figure);
  }

  MergeOptions mergeOptions;
  CLI::App* merge = app.add_subcommand(
      "merge", "the summary of a batch from the partial results of all its shards");
  commandNames += ", merge";
  merge->add_option("parts", mergeOptions.Parts, "the partial results, in any order")
      ->check(NotEmpty)
      ->type_name("PART.json")
      ->required();
  AddFormatOption(*merge, mergeOptions.Form);
  AddSummaryOutputOption(*merge, mergeOptions.Output);

  SeedsOptions seedsOptions;
  CLI::App* seeds = app.add_subcommand(
      "seeds", "the seed of each run of a batch, as run,seed: `run --seed` replays any of them");
  commandNames += ", seeds";
  AddNumber(*seeds, "--seed", seedsOptions.Seed, 0, UINT64_MAX, "the batch's --seed")
      ->type_name("S")
      ->required();
  AddNumber(*seeds, "--runs", seedsOptions.Runs, 1, MaxRuns, "the batch's --runs")
      ->type_name("N")
      ->required();

  RenderOptions renderOptions;
  CLI::App* draw = nullptr;
  if (render) {
    commandNames += ", render";
    draw = app.add_subcommand("render", "the chart panels and the window after a run, as PNG");
    AddChoiceOptions(*draw, renderOptions.Chosen);
    AddNumber(*draw, "--seed", renderOptions.Seed, 0, MaxSeed32,
              "seed 0..4294967295 (default: from the clock)")
        ->type_name("N");
    draw->add_option("--output", renderOptions.Output, "directory for the images")
        ->check(NotEmpty)
        ->type_name("DIR")
        ->required();
  }

  PlotCommandOptions plotOptions;
  CLI::App* plotting = nullptr;
  if (plot) {
    commandNames += ", plot";
    plotting = app.add_subcommand(
        "plot", "the figure of a batch summary (CSV or JSON): M, Pd and Var over the periods");
    plotting->add_option("SUMMARY", plotOptions.Summary, "a summary written by batch, CSV or JSON")
        ->check(NotEmpty)
        ->type_name("FILE")
        ->required();
    plotting
        ->add_option("--output", plotOptions.Output,
                     "the figure, PNG or SVG by its extension (replaced whole when done)")
        ->check(NotEmpty)
        ->type_name("FIGURE")
        ->required();
    AddFigureOptions(*plotting, plotOptions.Figure);
  }

  // The one form of every complaint about the words typed: the command, the problem
  // and what is accepted, on one line.
  const auto badInput = [&err](const CLI::App* command, const std::string& problem) {
    err << (command == nullptr ? std::string("tesmara") : "tesmara " + command->get_name()) << ": "
        << problem << '\n';
    return ExitBadInput;
  };

  // `tesmara help` and `tesmara help COMMAND` are --help in other words.
  if (!args.empty() && args.front() == "help") {
    if (args.size() == 1) {
      out << app.help();
      return ExitOk;
    }
    const auto named = app.get_subcommands([&args](const CLI::App* command) {
      return args.size() == 2 && command->get_name() == args[1];
    });
    if (named.empty()) {
      return badInput(nullptr, "help takes one command (commands: " + commandNames + ")");
    }
    out << named.front()->help("tesmara");
    return ExitOk;
  }

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return ExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return ExitOk;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    return ExitOk;
  } catch (const CLI::ParseError& e) {
    const auto selected = app.get_subcommands();
    const CLI::App* command = selected.empty() ? nullptr : selected.front();
    if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr) {
      return badInput(command, OneLine(e.what()));
    }
    std::string problem = OneLine(e.what());
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      problem = Unexpected(args, (command == nullptr ? app : *command).remaining(true));
    }
    if (command == nullptr) {
      if (!args.empty() && args.front().rfind('-', 0) != 0) {
        problem = "unknown command '" + args.front() + "'";
      }
      return badInput(nullptr, problem + " (commands: " + commandNames + "; see tesmara --help)");
    }
    return badInput(command, problem + " (accepted: " + OptionNames(*command) + ")");
  }

  try {
    if (run->parsed()) return Run(runOptions, out);
    if (batch->parsed()) {
      batchOptions.FormGiven = batchFormat->count() > 0;
      return Batch(batchOptions, out, err, plot);
    }
    if (merge->parsed()) return Merge(mergeOptions, out, err);
    if (seeds->parsed()) {
      out << "run,seed\n";
      for (std::uint64_t i = 0; i < *seedsOptions.Runs && out; ++i) {
        out << i << ',' << BatchRunSeed(*seedsOptions.Seed, i) << '\n';
      }
      return ExitOk;
    }
    if (plotting != nullptr && plotting->parsed()) {
      PlotRequest request = FigureRequest(plotOptions.Figure, plotOptions.Output);
      request.Summary = plotOptions.Summary;
      return plot(request, out, err);
    }
    if (renderOptions.Output == StandardOutputWord) {
      throw BadInput{"--output takes a directory for four images, not standard output"};
    }
    RenderRequest request;
    request.Chosen = renderOptions.Chosen;
    request.Seed = renderOptions.Seed.value_or(ClockSeed());
    request.Output = renderOptions.Output;
    return render(request, out, err);
  } catch (const BadInput& bad) {
    return badInput(app.get_subcommands().front(), bad.Message);
  } catch (const BadSetting& bad) {
    return badInput(app.get_subcommands().front(), bad.what());
  }
}

}  // namespace tesmara::cli
