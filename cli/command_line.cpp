#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/batch.h"
#include "cli/batch_report.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/progress_bar.h"
#include "cli/run_record.h"
#include "cli/run_report.h"
#include "model/random_source.h"

namespace tesmara::cli {

namespace {

// Bad input: the message names the problem and what is accepted.
struct BadInput {
  std::string Message;
};

std::optional<std::uint64_t> ParseWhole(const std::string& text, std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || value > max)
    return std::nullopt;
  return value;
}

std::uint64_t WholeOption(const std::string& name, const std::string& text, std::uint64_t min,
                          std::uint64_t max) {
  const auto value = ParseWhole(text, max);
  if (!value || *value < min) {
    throw BadInput{name + " must be a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max) + ", not '" + text + "'"};
  }
  return *value;
}

int DistOption(const std::string& text) {
  const auto dist = ParseDist(text);
  if (!dist) throw BadInput{"unknown --dist '" + text + "' (accepted: " + AcceptedDists() + ")"};
  return *dist;
}

int RateOption(const std::string& text) {
  const auto rate = ParseRate(text);
  if (!rate) throw BadInput{"unknown --rate '" + text + "' (accepted: " + AcceptedRates() + ")"};
  return *rate;
}

enum class Format { Text, Json, Csv };

Format FormatOption(const std::string& text) {
  if (text == "text") return Format::Text;
  if (text == "json") return Format::Json;
  if (text == "csv") return Format::Csv;
  throw BadInput{"unknown --format '" + text + "' (accepted: text, json, csv)"};
}

constexpr std::uint64_t MaxSeed32 = 0xFFFF'FFFFULL;

// The options each command reads, as typed; checked after parsing so that every
// message says what is accepted.
struct Typed {
  std::string Dist = "bell";
  std::string Rate = "10";
  std::string Seed;
  std::string Format = "text";
  std::string Runs;
  std::string Threads;
  std::string Output;
  bool Trace = false;
};

void AddChoiceOptions(CLI::App& command, Typed& typed, bool all) {
  const std::string more = all ? "|all" : "";
  command.add_option("--dist", typed.Dist, "population distribution: bell|skew|bimodal" + more)
      ->type_name("NAME")
      ->capture_default_str();
  command.add_option("--rate", typed.Rate, "outgroup rate in percent: 5|10|20|40" + more)
      ->type_name("PERCENT")
      ->capture_default_str();
}

int Run(const Typed& typed, std::ostream& out) {
  const Condition choice{DistOption(typed.Dist), RateOption(typed.Rate)};
  const std::uint32_t seed =
      typed.Seed.empty()
          ? ClockSeed()
          : static_cast<std::uint32_t>(WholeOption("--seed", typed.Seed, 0, MaxSeed32));
  const Format format = FormatOption(typed.Format);
  if (typed.Trace && format == Format::Csv) {
    throw BadInput{"--trace needs --format text or json (accepted with csv: no --trace)"};
  }
  const RunRecord record = RecordRun(choice, seed, typed.Trace);
  switch (format) {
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

std::vector<int> Choices(const std::string& text, int count, int (*parse)(const std::string&)) {
  if (text != "all") return {parse(text)};
  std::vector<int> all(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) all[static_cast<std::size_t>(i)] = i;
  return all;
}

int DistOrAll(const std::string& text) {
  const auto dist = ParseDist(text);
  if (!dist)
    throw BadInput{"unknown --dist '" + text + "' (accepted: " + AcceptedDists() + ", all)"};
  return *dist;
}

int RateOrAll(const std::string& text) {
  const auto rate = ParseRate(text);
  if (!rate)
    throw BadInput{"unknown --rate '" + text + "' (accepted: " + AcceptedRates() + ", all)"};
  return *rate;
}

// Below 2^53, so that every reader of the output (a double in R, JavaScript, pandas) keeps it
// exact and the batch replays.
std::uint64_t ClockSeed64() {
  constexpr std::uint64_t Below2To53 = (std::uint64_t{1} << 53U) - 1;
  return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch() /
                                    std::chrono::nanoseconds(1)) &
         Below2To53;
}

int Batch(const Typed& typed, std::ostream& out, std::ostream& err) {
  BatchOptions options;
  options.Runs = WholeOption("--runs", typed.Runs, 1, std::uint64_t{1} << 48);
  for (const int d : Choices(typed.Dist, static_cast<int>(DistNames.size()), DistOrAll)) {
    for (const int r : Choices(typed.Rate, static_cast<int>(RateNames.size()), RateOrAll)) {
      options.Conditions.push_back({d, r});
    }
  }
  const bool clockSeed = typed.Seed.empty();
  options.Seed = clockSeed ? ClockSeed64() : WholeOption("--seed", typed.Seed, 0, UINT64_MAX);
  options.Threads = typed.Threads.empty()
                        ? std::max(1U, std::thread::hardware_concurrency())
                        : static_cast<unsigned>(WholeOption("--threads", typed.Threads, 1, 1024));
  const Format format = FormatOption(typed.Format);

  if (!typed.Output.empty()) {
    if (const auto problem = CheckOutputFile(typed.Output)) {
      throw BadInput{*problem + " (--output takes a file in a writable directory)"};
    }
  }
  // From here on, Ctrl-C stops the batch at the next run.
  const InterruptGuard interrupt;
  if (clockSeed && format == Format::Csv) err << "tesmara batch: seed " << options.Seed << '\n';

  std::atomic<std::uint64_t> runsDone{0};
  std::optional<BatchSummary> summary;
  {
    std::optional<ProgressBar> bar;
    if (ProgressBar::Wanted()) bar.emplace(runsDone, options.Runs * options.Conditions.size());
    summary = RunBatch(options, {&interrupt.Requested(), &runsDone});
  }
  if (!summary || interrupt.Requested().load()) {
    err << "tesmara batch: interrupted; nothing written\n";
    return interrupt.ExitStatus();
  }

  const std::vector<BatchRow> rows = BatchRows(options, *summary);
  std::ostringstream text;
  switch (format) {
    case Format::Text:
      WriteBatchText(options, rows, text);
      break;
    case Format::Json:
      WriteBatchJson(options, rows, text);
      break;
    case Format::Csv:
      WriteBatchCsv(rows, text);
      break;
  }
  if (typed.Output.empty()) {
    out << text.str();
  } else if (const auto problem = WriteOutputFiles({{typed.Output, text.str()}})) {
    err << "tesmara batch: " << *problem << '\n';
    return ExitFailed;
  }
  return ExitOk;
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

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const RenderCommand& render) {
  CLI::App app(
      "Seeded runs, batch experiments and chart images of the perceived-distribution "
      "simulation.",
      "tesmara");
  app.set_version_flag("--version", std::string("tesmara ") + TESMARA_VERSION);
  app.require_subcommand(1);
  app.footer(ExitStatusHelp);

  Typed typed;
  CLI::App* run = app.add_subcommand("run", "one run, exactly as the window performs it");
  AddChoiceOptions(*run, typed, false);
  run->add_option("--seed", typed.Seed, "seed 0..4294967295 (default: from the clock)")
      ->type_name("N");
  run->add_option("--format", typed.Format, "text|json|csv")
      ->type_name("FORMAT")
      ->capture_default_str();
  run->add_flag("--trace", typed.Trace, "also the persons drawn, met and kept in every period");

  CLI::App* batch = app.add_subcommand("batch", "many runs per condition, summarised");
  batch->add_option("--runs", typed.Runs, "runs per condition, 1 or more")
      ->type_name("N")
      ->required();
  AddChoiceOptions(*batch, typed, true);
  batch
      ->add_option("--seed", typed.Seed,
                   "SplitMix64 state the run seeds come from (default: clock)")
      ->type_name("S");
  batch->add_option("--threads", typed.Threads, "worker threads (default: one per core)")
      ->type_name("K");
  batch->add_option("--format", typed.Format, "text|csv|json")
      ->type_name("FORMAT")
      ->capture_default_str();
  batch->add_option("--output", typed.Output, "write to this file (atomically) instead of stdout")
      ->type_name("FILE");

  CLI::App* draw = nullptr;
  if (render) {
    draw = app.add_subcommand("render", "the chart panels and the window after a run, as PNG");
    AddChoiceOptions(*draw, typed, false);
    draw->add_option("--seed", typed.Seed, "seed 0..4294967295 (default: from the clock)")
        ->type_name("N");
    draw->add_option("--output", typed.Output, "directory for the images")
        ->type_name("DIR")
        ->required();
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
    if (selected.empty()) {
      err << "tesmara: " << OneLine(e.what()) << " (commands: run, batch"
          << (render ? ", render" : "") << "; see tesmara --help)\n";
    } else {
      const CLI::App& command = *selected.front();
      err << "tesmara " << command.get_name() << ": " << OneLine(e.what())
          << " (accepted: " << OptionNames(command) << ")\n";
    }
    return ExitBadInput;
  }

  try {
    if (run->parsed()) return Run(typed, out);
    if (batch->parsed()) return Batch(typed, out, err);
    if (draw != nullptr && draw->parsed()) {
      RenderRequest request;
      request.Choice = {DistOption(typed.Dist), RateOption(typed.Rate)};
      request.Seed =
          typed.Seed.empty()
              ? ClockSeed()
              : static_cast<std::uint32_t>(WholeOption("--seed", typed.Seed, 0, MaxSeed32));
      request.Output = typed.Output;
      return render(request, out, err);
    }
  } catch (const BadInput& bad) {
    err << "tesmara " << app.get_subcommands().front()->get_name() << ": " << bad.Message << '\n';
    return ExitBadInput;
  }
  return ExitBadInput;
}

}  // namespace tesmara::cli
