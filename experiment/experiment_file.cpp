/*
 * Reads a TOML experiment file into an ExperimentFile, writes one back as text, and merges the
 * file's [plot] options into those of the command line. Two tables of functions drive it: FileKeys
 * maps each top-level name to its reader, and PlotKeys holds the reading, copying and writing of
 * each plot option in one row. ReadExperimentFile loads and parses the bytes, then dispatches name
 * by name, offering names it lacks to the reader of a fit. Settings absent from the file stay
 * unset, and ExperimentFileText and TakePlotOptions use that to pass on what was given and leave
 * defaults alone.
 */
#include "experiment/experiment_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "experiment/batch_blocks.h"
#include "experiment/design_table.h"
#include "experiment/fit_file.h"
#include "experiment/input_file.h"
#include "experiment/toml_reader.h"
#include "model/echoed_text.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

// An experiment file's reader: the checks of every table, and the words of its own keys.
class FileReader : public TomlReader {
 public:
  // The base class gets the path through EchoedText with a length limit, for its messages;
  // FullName keeps the path as it is.
  explicit FileReader(const std::filesystem::path& path)
      : TomlReader(EchoedText(path.string(), LongestEchoedName)), FullName(path.string()) {}

  // The unshortened path, for ReadDesignTable, which builds a reader of its own from it.
  const std::string& Path() const { return FullName; }

  // A TOML value in the words of the command line.
  std::string Word(const toml::node& node, std::string_view key) const {
    // The qualifier is needed: this class's Word hides the base's one-argument Word.
    std::optional<std::string> word = TomlReader::Word(node);
    if (!word) Fail(node, key, "must be a number, a string or a list of them");
    return *word;
  }

  // A list of strings (or one string of words separated by commas) as one string of them.
  std::string Listed(const toml::node& node, std::string_view key) const {
    // Both forms end as the same text: ["a", "b"] and "a,b" each give a,b, so the caller needs a
    // single parser.
    if (const toml::array* list = node.as_array()) {
      std::string text;
      for (const toml::node& item : *list) {
        if (!text.empty()) text += ',';
        text += Text(item, key);
      }
      if (text.empty()) Fail(node, key, "an empty list");
      return text;
    }
    return Text(node, key);
  }

  // Joins the values into one text as the command line has it and leaves the checking to
  // ParseValues. Joining comes first, so an entry may itself hold several values: ["5,10", 20]
  // becomes 5,10,20.
  std::vector<ParameterValue> Values(const ParameterInfo& info, const toml::node& node) const {
    std::string text;
    if (const toml::array* list = node.as_array()) {
      if (list->empty()) Fail(node, info.Name, "an empty list");
      for (const toml::node& item : *list) {
        if (!text.empty()) text += ',';
        text += Word(item, info.Name);
      }
    } else {
      text = Word(node, info.Name);
    }
    // Where() gives ParseValues the place in the file and the parameter's name, to go with its
    // complaints.
    return ParseValues(info.Id, text, Where(node, info.Name));
  }

 private:
  std::string FullName;
};

// A parameter's name, as --by, --x, --rows and --cols take it.
std::string ParameterWord(const FileReader& reader, const toml::node& node, std::string_view key) {
  std::string name = reader.Text(node, key);
  // Checked while the node is at hand, so the message can name the line and key.
  if (!IsFigureParameter(name)) {
    reader.Fail(node, key,
                "unknown parameter '" + name + "' (accepted: " + FigureParameterNames() + ")");
  }
  return name;
}

// A TOML string of any text: quotes, backslashes and control characters escaped.
std::string TomlString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // A plain char may be signed; without this cast the bytes of a UTF-8 character would be
    // negative, fall below 0x20 and be escaped one by one.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// One key of [plot]: how it is read, copied from the file's options over the command
// line's, and written.
struct PlotKey {
  // The key as written in the file; ReadPlot puts the same word into Given, and the lookups there
  // match it exactly.
  std::string_view Name;
  // Plain function pointers, so the lambdas in the table cannot capture anything; whatever they
  // need comes in as arguments.
  void (*Read)(const FileReader&, const toml::node&, PlotOptions&);
  // Must touch its own field alone: TakePlotOptions calls it key by key over options that already
  // hold the command line's choices.
  void (*Copy)(const PlotOptions& from, PlotOptions& to);
  std::string (*Write)(const PlotOptions&);
};

// The order of the rows is the order in which ExperimentFileText writes the keys and messages list
// them.
const PlotKey PlotKeys[] = {
    {"by",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       o.By = ParameterWord(r, n, "by");
     },
     [](const PlotOptions& f, PlotOptions& t) { t.By = f.By; },
     [](const PlotOptions& o) { return TomlString(o.By); }},
    {"difference",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       o.Difference = r.Flag(n, "difference");
     },
     [](const PlotOptions& f, PlotOptions& t) { t.Difference = f.Difference; },
     [](const PlotOptions& o) { return std::string(o.Difference ? "true" : "false"); }},
    {"x",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       o.X = ParameterWord(r, n, "x");
     },
     [](const PlotOptions& f, PlotOptions& t) { t.X = f.X; },
     [](const PlotOptions& o) { return TomlString(o.X); }},
    {"period",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       // The upper bound comes from the parameter table, so a figure's period is held to the same
       // maximum as the parameter itself.
       o.Period = static_cast<int>(r.Whole(
           n, "period", 1, static_cast<std::uint64_t>(Parameter(ParameterId::Periods).Max)));
     },
     [](const PlotOptions& f, PlotOptions& t) { t.Period = f.Period; },
     [](const PlotOptions& o) { return std::to_string(o.Period); }},
    {"rows",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       o.Rows = ParameterWord(r, n, "rows");
     },
     [](const PlotOptions& f, PlotOptions& t) { t.Rows = f.Rows; },
     [](const PlotOptions& o) { return TomlString(o.Rows); }},
    {"cols",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       o.Columns = ParameterWord(r, n, "cols");
     },
     [](const PlotOptions& f, PlotOptions& t) { t.Columns = f.Columns; },
     [](const PlotOptions& o) { return TomlString(o.Columns); }},
    {"width",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       o.WidthMm = r.Real(n, "width", 40, 600);
     },
     [](const PlotOptions& f, PlotOptions& t) { t.WidthMm = f.WidthMm; },
     [](const PlotOptions& o) {
       // A TOML float needs its point: 84 is written 84.0.
       std::string text = RealText(o.WidthMm);
       // An exponent also makes a TOML float, so a text with an e is left as it is.
       if (text.find_first_of(".e") == std::string::npos) text += ".0";
       return text;
     }},
    {"dpi",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       o.Dpi = static_cast<int>(r.Whole(n, "dpi", 72, 1200));
     },
     [](const PlotOptions& f, PlotOptions& t) { t.Dpi = f.Dpi; },
     [](const PlotOptions& o) { return std::to_string(o.Dpi); }},
    {"dodge",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       const std::string word = r.Text(n, "dodge");
       // The same list of words serves reading here and writing below, so a word added to it is
       // known to both.
       const auto* found = std::find_if(std::begin(DodgeWords), std::end(DodgeWords),
                                        [&](const auto& w) { return w.first == word; });
       if (found == std::end(DodgeWords)) r.Fail(n, "dodge", "must be \"auto\" or \"none\"");
       o.Shift = found->second;
     },
     [](const PlotOptions& f, PlotOptions& t) { t.Shift = f.Shift; },
     [](const PlotOptions& o) {
       for (const auto& [word, dodge] : DodgeWords) {
         if (dodge == o.Shift) return TomlString(word);
       }
       return std::string();
     }},
    {"legend",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       const std::string word = r.Text(n, "legend");
       const auto* found = std::find_if(std::begin(LegendWords), std::end(LegendWords),
                                        [&](const auto& w) { return w.first == word; });
       if (found == std::end(LegendWords)) {
         r.Fail(n, "legend", "must be \"top\", \"right\", \"bottom\" or \"none\"");
       }
       o.Legend = found->second;
     },
     [](const PlotOptions& f, PlotOptions& t) { t.Legend = f.Legend; },
     [](const PlotOptions& o) {
       // Looks the word up backwards, from the value to the first word that stands for it.
       for (const auto& [word, place] : LegendWords) {
         if (place == o.Legend) return TomlString(word);
       }
       return std::string();
     }},
    // A table of NAME = "TEXT", as --label NAME=TEXT.
    {"label",
     [](const FileReader& r, const toml::node& n, PlotOptions& o) {
       const toml::table* table = n.as_table();
       if (table == nullptr) r.Fail(n, "label", "must be a table of NAME = \"TEXT\"");
       for (const auto& [key, value] : *table) {
         // Key and text are put together as NAME=TEXT so that ParseLabel applies the command
         // line's rules; its result is either the pair or a string that says what is wrong.
         auto parsed = ParseLabel(std::string(key.str()) + "=" + r.Text(value, key.str()));
         if (const auto* problem = std::get_if<std::string>(&parsed))
           r.Fail(value, key.str(), *problem);
         o.Labels.insert(std::get<std::pair<std::string, std::string>>(std::move(parsed)));
       }
     },
     [](const PlotOptions& f, PlotOptions& t) { t.Labels = f.Labels; },
     [](const PlotOptions& o) {
       std::string table = "{ ";
       for (const auto& [name, text] : o.Labels) {
         // The opening brace and space are two characters, so a longer text means that an entry is
         // already there and a comma is due.
         if (table.size() > 2) table += ", ";
         table += name + " = " + TomlString(text);
       }
       return table + " }";
     }},
};

std::string PlotKeyNames() {
  // `output` is listed by hand because ReadPlot handles it apart from PlotKeys.
  std::string names = "output";
  for (const PlotKey& key : PlotKeys) names += ", " + std::string(key.Name);
  return names;
}

void ReadPlot(const FileReader& reader, const toml::node& node, ExperimentFile& file) {
  for (const auto& [key, value] : reader.Table(node, "plot")) {
    const std::string_view name = key.str();
    if (name == "output") {
      // Stored beside the options and not entered in Given, so TakePlotOptions does not carry it
      // over.
      file.Plot.Output = reader.Text(value, name);
      continue;
    }
    const auto* found = std::find_if(std::begin(PlotKeys), std::end(PlotKeys),
                                     [&](const PlotKey& k) { return k.Name == name; });
    if (found == std::end(PlotKeys)) {
      reader.Fail(value, name, "unknown key of [plot] (accepted: " + PlotKeyNames() + ")");
    }
    found->Read(reader, value, file.Plot.Options);
    // Records that the key was written, whatever its value: a width equal to the default still
    // counts as given and is written and copied later.
    file.Plot.Given.emplace(name);
  }
}

void ReadParameters(const FileReader& reader, const toml::node& node, ExperimentFile& file) {
  for (const auto& [parameterKey, value] : reader.Table(node, "parameters")) {
    const ParameterInfo* info = ParameterNamed(parameterKey.str());
    if (info == nullptr) {
      reader.Fail(value, parameterKey.str(),
                  "unknown parameter (accepted: " + ParameterNames() + ")");
    }
    // The id serves as the index, the same one ExperimentFileText uses to find the name in
    // ParameterTable. A parameter the file leaves out keeps an empty entry.
    file.Lists[static_cast<std::size_t>(info->Id)] = reader.Values(*info, value);
    // Remembers the line for a later message, when the node itself is gone.
    file.Origins[static_cast<std::size_t>(info->Id)] = reader.Line(value);
  }
}

constexpr std::string_view FormatNames[] = {"text", "json", "csv"};

// The file's keys and tables, each read by a function of its own: a new table is one
// more row here.
struct FileKey {
  std::string_view Name;
  // Single values and whole tables share this signature, so ReadExperimentFile need not tell them
  // apart.
  void (*Read)(const FileReader&, const toml::node&, ExperimentFile&);
};

const FileKey FileKeys[] = {
    {"runs", [](const FileReader& r, const toml::node& n,
                ExperimentFile& f) { f.Runs = r.Whole(n, "runs", 1, MaxBatchRuns); }},
    {"seed", [](const FileReader& r, const toml::node& n,
                ExperimentFile& f) { f.Seed = r.Whole(n, "seed", 0, UINT64_MAX); }},
    {"stats",
     [](const FileReader& r, const toml::node& n, ExperimentFile& f) {
       auto parsed = ParseStatistics(r.Listed(n, "stats"));
       // Fail has to throw here: std::get on the next line would meet the string instead of the
       // list. The other parsers that return a problem are used in the same way.
       if (const auto* problem = std::get_if<std::string>(&parsed)) r.Fail(n, "stats", *problem);
       f.Statistics = std::get<StatisticList>(parsed);
     }},
    {"output", [](const FileReader& r, const toml::node& n,
                  ExperimentFile& f) { f.Output = r.Text(n, "output"); }},
    {"format",
     [](const FileReader& r, const toml::node& n, ExperimentFile& f) {
       const std::string format = r.Text(n, "format");
       // An exact comparison, so "JSON" in capitals is refused.
       if (std::find(std::begin(FormatNames), std::end(FormatNames), format) ==
           std::end(FormatNames)) {
         r.Fail(n, "format", "must be \"text\", \"json\" or \"csv\", not '" + format + "'");
       }
       f.Format = format;
     }},
    {"per_run", [](const FileReader& r, const toml::node& n,
                   ExperimentFile& f) { f.PerRun = r.Text(n, "per_run"); }},
    {"per_run_shares", [](const FileReader& r, const toml::node& n,
                          ExperimentFile& f) { f.PerRunShares = r.Flag(n, "per_run_shares"); }},
    {"per_run_periods",
     [](const FileReader& r, const toml::node& n, ExperimentFile& f) {
       const ParameterInfo& periods = Parameter(ParameterId::Periods);
       std::string text;
       // The periods are checked as values of the parameter Periods, then kept as one text: [5,
       // 10] is stored as 5,10, which ExperimentFileText splits again at the commas.
       for (const ParameterValue& value : r.Values(periods, n)) {
         text += (text.empty() ? "" : ",") + value.Text;
       }
       f.PerRunPeriods = text;
     }},
    {"checkpoint", [](const FileReader& r, const toml::node& n,
                      ExperimentFile& f) { f.Checkpoint = r.Text(n, "checkpoint"); }},
    {"parameters", ReadParameters},
    {"plot", ReadPlot},
    {"design", [](const FileReader& r, const toml::node& n,
                  ExperimentFile& f) { f.Design = ReadDesignTable(n, r.Path()); }},
};

std::string FileKeyNames() {
  std::string names;
  for (const FileKey& key : FileKeys) {
    if (!names.empty()) names += ", ";
    // Tables are shown in brackets, as they appear in a file. A new table needs its name here as
    // well as a row in FileKeys to be listed that way.
    const bool table = key.Name == "parameters" || key.Name == "plot" || key.Name == "design";
    if (table) names += '[';
    names += key.Name;
    if (table) names += ']';
  }
  return names;
}

// A parameter's value as TOML: a plain decimal as a number, anything else as a string.
std::string TomlValue(const std::string& text) {
  // Stricter than being a number: -3 and 1e5 are written as strings because of their sign or
  // letter, and so are .5 and 5., since TOML wants digits on both sides of the point. Values reads
  // both forms alike.
  const bool plain = !text.empty() && NumberFromText<double>(text).has_value() &&
                     std::all_of(text.begin(), text.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
                     text.front() != '.' && text.back() != '.';
  return plain ? text : TomlString(text);
}

}  // namespace

ExperimentFile ReadExperimentFile(const std::filesystem::path& path) {
  const FileReader reader(path);
  // Read as every input is, so that a stream serves as an experiment file and a
  // directory or an endless device does not.
  auto bytes = ReadInput(path, MaxTextInputBytes);
  // The bytes come as either text or a problem; this must be settled before std::get below asks
  // for the text.
  if (auto* problem = std::get_if<InputProblem>(&bytes)) throw BadSetting(problem->Message);
  toml::table root;
  try {
    // The parser's own exception is turned into a BadSetting, so a caller meets one kind of error
    // for bad syntax and bad values.
    root = toml::parse(std::get<std::string>(bytes), path.string());
  } catch (const toml::parse_error& error) {
    const auto line = error.source().begin.line;
    throw BadSetting(EchoedText(path.string(), LongestEchoedName) +
                     (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                     EchoedText(error.description(), LongestLibraryMessage));
  }
  ExperimentFile file;
  for (const auto& [key, node] : root) {
    const std::string_view name = key.str();
    // Names are matched exactly and an unknown one is an error, so a misspelt key stops the
    // reading instead of being dropped silently.
    const auto* found = std::find_if(std::begin(FileKeys), std::end(FileKeys),
                                     [&](const FileKey& k) { return k.Name == name; });
    if (found == std::end(FileKeys)) {
      // The tables of a fit are read by the fit's own reader.
      if (ReadFitTable(name, node, path.string(), file.Fit)) continue;
      reader.Fail(node, name, "unknown key (accepted: " + FileKeyNames() + ", [observed], [fit])");
    }
    found->Read(reader, node, file);
  }
  return file;
}

std::string ExperimentFileText(const ExperimentFile& file) {
  std::string text;
  // Writes `value` as it stands, so the caller passes finished TOML: strings already through
  // TomlString, lists in brackets.
  const auto line = [&](std::string_view key, const std::string& value) {
    text += key;
    text += " = ";
    text += value;
    text += '\n';
  };
  if (file.Runs) line("runs", std::to_string(*file.Runs));
  if (file.Seed) {
    // TOML's integers stop at 2^63 - 1; a larger seed is a string of digits.
    const bool fits = *file.Seed <= static_cast<std::uint64_t>(INT64_MAX);
    line("seed", fits ? std::to_string(*file.Seed) : TomlString(std::to_string(*file.Seed)));
  }
  if (file.Statistics) {
    std::string list;
    for (const Statistic& statistic : *file.Statistics) {
      // Written as a list of strings, which Listed joins with commas again on reading.
      list += (list.empty() ? "" : ", ") + TomlString(statistic.Name);
    }
    line("stats", "[" + list + "]");
  }
  if (file.Output) line("output", TomlString(*file.Output));
  if (file.Format) line("format", TomlString(*file.Format));
  if (file.PerRun) line("per_run", TomlString(*file.PerRun));
  // The first test asks whether the setting was given, the second what it is, so a given false is
  // written too.
  if (file.PerRunShares) line("per_run_shares", *file.PerRunShares ? "true" : "false");
  if (file.PerRunPeriods) {
    std::string list;
    std::size_t start = 0;
    const std::string& periods = *file.PerRunPeriods;
    // The `<=` lets the piece after the last comma through. For 5,10 the pieces start at 0 and 2;
    // the second finds no comma, so its end is the text's size, 4, and the next start, 5, ends the
    // loop.
    while (start <= periods.size()) {
      const std::size_t comma = std::min(periods.find(',', start), periods.size());
      list += (list.empty() ? "" : ", ") + periods.substr(start, comma - start);
      start = comma + 1;
    }
    line("per_run_periods", "[" + list + "]");
  }
  if (file.Checkpoint) line("checkpoint", TomlString(*file.Checkpoint));
  // The single settings must all be written before this header: in TOML a key after a header
  // belongs to that table, so one added below would be read as a parameter.
  text += "\n[parameters]\n";
  // Goes by the parameter table's order, so the text does not depend on the order in the file that
  // was read.
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    if (!file.Lists[i]) continue;
    std::string list;
    for (const ParameterValue& value : *file.Lists[i]) {
      list += (list.empty() ? "" : ", ") + TomlValue(value.Text);
    }
    // A single value goes without brackets; FileReader::Values accepts it either way.
    line(ParameterTable[i].Name, file.Lists[i]->size() == 1 ? list : "[" + list + "]");
  }
  if (file.Plot.Output || !file.Plot.Given.empty()) {
    text += "\n[plot]\n";
    if (file.Plot.Output) line("output", TomlString(*file.Plot.Output));
    for (const PlotKey& key : PlotKeys) {
      // Given decides, not a comparison with the defaults, so the text holds the keys that were
      // set and no others.
      if (file.Plot.Given.contains(std::string(key.Name)))
        line(key.Name, key.Write(file.Plot.Options));
    }
  }
  return text;
}

// Fills `figure`, which already holds the command line's options, with the file's wherever the
// command line was silent. It goes key by key: a width from the file and a dpi from the command
// line combine. Labels count as one key, so the file's set replaces the one in `figure` whole, or
// is left out whole if `given` has "label". The names in `given` must be spelt as in PlotKeys.
void TakePlotOptions(const ExperimentPlot& plot, const std::set<std::string>& given,
                     PlotOptions& figure) {
  for (const PlotKey& key : PlotKeys) {
    const std::string name(key.Name);
    if (plot.Given.contains(name) && !given.contains(name)) key.Copy(plot.Options, figure);
  }
}

}  // namespace tesmara
