#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "experiment/batch.h"
#include "experiment/batch_blocks.h"
#include "experiment/choice_words.h"
#include "experiment/sweep.h"
#include "model/choices.h"
#include "model/model_parameters.h"
#include "output/exit_status.h"

namespace tesmara::cli {

// What each command's setup is given: where the command writes once its words are
// parsed, and where it leaves the status the program exits with.
struct CommandContext {
  std::ostream& Out;
  std::ostream& Err;
  int Status = ExitOk;
  const std::vector<std::string>* Args = nullptr;  // the words typed, for a command's record
};

enum class Format { Text, Json, Csv };

constexpr std::uint64_t MaxSeed32 = 0xFFFF'FFFFULL;
constexpr std::uint64_t MaxRuns = MaxBatchRuns;
constexpr const char* StandardOutputWord = "-";

// What a batch or a merge may take in memory, in MiB: a 24 GiB machine keeps a third for
// everything else.
inline constexpr std::uint64_t DefaultMaxMemoryMib = std::uint64_t{16} * 1024;

// The model's parameters as typed, in table order; checked once all are known.
using ParameterWords = std::array<std::optional<std::string>, ParameterCount>;

// A whole number in decimal digits from min to max. (CLI11's own conversion
// takes "-1" for an unsigned number, wrapped round, and "010" as octal.)
CLI::Validator WholeNumber(std::uint64_t min, std::uint64_t max);

extern const CLI::Validator NotEmpty;

template <typename Number>
CLI::Option* AddNumber(CLI::App& command, const std::string& name, std::optional<Number>& target,
                       std::uint64_t min, std::uint64_t max, const std::string& what) {
  return command
      .add_option_function<std::uint64_t>(
          name, [&target](std::uint64_t value) { target = static_cast<Number>(value); }, what)
      ->transform(WholeNumber(min, max));
}

// --dist and --rate, by their words.
void AddChoiceOptions(CLI::App& command, Choices& chosen);

// One option --name per model parameter, in table order; a batch takes lists and ranges.
void AddParameterOptions(CLI::App& command, ParameterWords& words, bool sweep);

CLI::Option* AddFormatOption(CLI::App& command, Format& format);
// The words of --format, each with its Format.
ChoiceWords FormatWords();

// --stats LIST: the statistics of the table to write, named in the list's order; `usual`
// says what the command takes without it.
CLI::Option* AddStatisticsOption(CLI::App& command, StatisticList& statistics,
                                 const std::string& usual);

// --output for a summary: a file, or - for standard output.
void AddSummaryOutputOption(CLI::App& command, std::string& output);

// Refuses an output file that could not be written, before any work is done.
void CheckOutput(const std::string& output);

// A file an option names, for CheckDistinct; "-" and an option not given name none.
struct OptionFile {
  std::string Role;
  std::string Name;
};

// Refuses an output that is one of the inputs or another output, before any work is done.
void CheckDistinct(const std::vector<OptionFile>& inputs, const std::vector<OptionFile>& outputs);

// A summary in the format asked for, as batch and merge write it, row by row.
void WriteSummary(Format form, const BatchOptions& options, const ParameterLists& lists,
                  const BatchSummary& summary, std::ostream& out);
// The same as one text.
std::string SummaryText(Format form, const BatchOptions& options, const ParameterLists& lists,
                        const BatchSummary& summary);

// The text to standard output, or to the file, replaced whole.
int Deliver(const std::string& command, const std::string& output, const std::string& text,
            std::ostream& out, std::ostream& err);
// A summary delivered as Deliver delivers a text, written as its rows are made: to a file,
// the summary is never held whole, and the file is still replaced only once it is complete.
int DeliverSummary(const std::string& command, const std::string& output, Format form,
                   const BatchOptions& options, const ParameterLists& lists,
                   const BatchSummary& summary, std::ostream& out, std::ostream& err);

}  // namespace tesmara::cli
