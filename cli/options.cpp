#include "cli/options.h"

#include <sstream>
#include <streambuf>

#include "cli/failure.h"
#include "experiment/batch_report.h"
#include "experiment/choice_words.h"
#include "experiment/quoted.h"
#include "model/number_text.h"
#include "output/output.h"

namespace tesmara::cli {

ChoiceWords FormatWords() {
  return {{"text", static_cast<int>(Format::Text)},
          {"json", static_cast<int>(Format::Json)},
          {"csv", static_cast<int>(Format::Csv)}};
}

namespace {

// The separator goes before each word but the first, so an empty list gives an empty string.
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
            return "unknown value " + Quoted(input) + " (accepted: " + accepted + ")";
          },
          ""};
}

// The default word is only text for the help. The target keeps the value it was initialised with
// when the option is not given, so defaultItem has to agree with that value.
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

}  // namespace

CLI::Validator WholeNumber(std::uint64_t min, std::uint64_t max) {
  return {[min, max](std::string& input) -> std::string {
            const auto value = NumberFromText<std::uint64_t>(input);
            if (!value || *value < min || *value > max) {
              return "must be a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not " + Quoted(input);
            }
            input = std::to_string(*value);
            return {};
          },
          ""};
}

// CLI11 reads an empty result as accepted and any other text as the complaint.
const CLI::Validator NotEmpty{
    [](std::string& input) -> std::string { return input.empty() ? "must not be empty" : ""; }, ""};

void AddChoiceOptions(CLI::App& command, Choices& chosen) {
  AddChoice(command, "--dist", chosen.Dist, DistWords(), "population distribution", DefaultDist)
      ->type_name("NAME");
  AddChoice(command, "--rate", chosen.Rate, RateWords(), "outgroup rate in percent", DefaultOutRate)
      ->type_name("PERCENT");
}

// Each word is stored as typed at its parameter's table index; nothing is checked here. `sweep`
// changes the help text alone, so whoever reads the words must decide whether a list or a range is
// allowed.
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
    // The callback refers to `words`, which must outlive the parse, but copies i, which changes
    // with the loop. The default is shown in the help only: an option not given leaves its entry
    // without a value.
    command
        .add_option_function<std::string>(
            "--" + std::string(info.Name),
            [&words, i](const std::string& value) { words[i] = value; }, help)
        ->default_str(std::string(info.Default))
        ->type_name(info.Kind == ParameterKind::Shares ? "NAME" : "X");
  }
}

CLI::Option* AddFormatOption(CLI::App& command, Format& format) {
  return AddChoice(command, "--format", format, FormatWords(), "output format",
                   static_cast<int>(Format::Text))
      ->type_name("FORMAT");
}

CLI::Option* AddStatisticsOption(CLI::App& command, StatisticList& statistics,
                                 const std::string& usual) {
  return command
      .add_option_function<std::string>(
          "--stats",
          [&statistics](const std::string& list) {
            // The check below has parsed the same text first and stopped the parse on a problem,
            // so std::get finds a list here. Without that check a bad list would throw
            // std::bad_variant_access.
            statistics = std::get<StatisticList>(ParseStatistics(list));
          },
          "statistics of the perceived distributions, a list of " + StatisticNames(StatisticTable) +
              " (default: " + usual + ")")
      ->check(CLI::Validator(
          [](std::string& input) -> std::string {
            const auto parsed = ParseStatistics(input);
            const auto* problem = std::get_if<std::string>(&parsed);
            return problem != nullptr ? *problem : std::string();
          },
          ""))
      ->type_name("LIST");
}

void AddSummaryOutputOption(CLI::App& command, std::string& output) {
  command
      .add_option("--output", output,
                  "write to this file (replaced whole when done) instead of stdout; - is stdout")
      ->check(NotEmpty)
      ->type_name("FILE");
}

void CheckOutput(const std::string& output) {
  if (output == StandardOutputWord) return;
  if (const auto problem = CheckOutputFile(output)) {
    throw BadInput{*problem + " (--output takes a file in a writable directory)"};
  }
}

// Names that are empty or "-" are dropped before the comparison, so two outputs that both go to
// standard output do not count as a clash. The role travels with each name.
void CheckDistinct(const std::vector<OptionFile>& inputs, const std::vector<OptionFile>& outputs) {
  const auto named = [](const std::vector<OptionFile>& files) {
    std::vector<NamedFile> out;
    for (const OptionFile& file : files) {
      if (!file.Name.empty() && file.Name != StandardOutputWord) {
        out.push_back({file.Role, file.Name});
      }
    }
    return out;
  };
  if (const auto problem = CheckDistinctFiles(named(inputs), named(outputs))) {
    throw BadInput{*problem};
  }
}

void WriteSummary(Format form, const BatchOptions& options, const ParameterLists& lists,
                  const BatchSummary& summary, std::ostream& out) {
  switch (form) {
    case Format::Text:
      WriteBatchText(options, summary, out);
      break;
    case Format::Json:
      WriteBatchJson(options, lists, summary, out);
      break;
    case Format::Csv:
      WriteBatchCsv(options, summary, out);
      break;
  }
}

std::string SummaryText(Format form, const BatchOptions& options, const ParameterLists& lists,
                        const BatchSummary& summary) {
  std::ostringstream text;
  WriteSummary(form, options, lists, summary, text);
  return std::move(text).str();  // the summary can be large: not copied
}

namespace {

// A stream's bytes into a file that grows as they come, a large buffer at a time. The first
// failed write is kept, and what comes after it is dropped.
class GrowingFileBuffer final : public std::streambuf {
 public:
  explicit GrowingFileBuffer(GrowingOutputFile& file) : File(file), Buffer(BufferBytes) {
    setp(Buffer.data(), Buffer.data() + Buffer.size());
  }

  // Writes what is still buffered; the first failure, or nullopt.
  std::optional<std::string> Finish() {
    Drain();
    return Problem;
  }

 private:
  static constexpr std::size_t BufferBytes = std::size_t{1} << 20U;

  int overflow(int c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return Drain() ? 0 : -1; }

  bool Drain() {
    if (!Problem && pptr() > pbase()) {
      Problem = File.Write({pbase(), static_cast<std::size_t>(pptr() - pbase())});
    }
    setp(Buffer.data(), Buffer.data() + Buffer.size());
    return !Problem;
  }

  GrowingOutputFile& File;
  std::vector<char> Buffer;
  std::optional<std::string> Problem;
};

}  // namespace

int DeliverSummary(const std::string& command, const std::string& output, Format form,
                   const BatchOptions& options, const ParameterLists& lists,
                   const BatchSummary& summary, std::ostream& out, std::ostream& err) {
  if (output == StandardOutputWord) {
    WriteSummary(form, options, lists, summary, out);
    return ExitOk;
  }
  GrowingOutputFile file;
  std::optional<std::string> problem = file.Open(output);
  if (!problem) {
    GrowingFileBuffer buffer(file);
    std::ostream stream(&buffer);
    WriteSummary(form, options, lists, summary, stream);
    problem = buffer.Finish();
    if (!problem) problem = file.Commit();
  }
  if (problem) {
    err << "tesmara " << command << ": " << *problem << '\n';
    return ExitFailed;
  }
  return ExitOk;
}

// A failed file gives a message and ExitFailed. For standard output this returns ExitOk without
// looking at the stream's state; main reports a problem with that stream when it closes it.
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

}  // namespace tesmara::cli
