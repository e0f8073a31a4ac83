/*
 * Turns a batch's summary into rows of estimates and writes them as CSV, JSON or aligned text.
 * ForEachBatchRow walks condition, period and group, fills one reused BatchRow and hands it to a
 * callback; BatchRows collects copies of those rows. Each writer puts out its heading when
 * constructed, a row per call and its closing in End, and WriteRows drives that order from either
 * collected rows or a summary. Both routes therefore share the same formatting. Effect sizes and
 * gap shares are worked out from a row while it is written, by the CSV and JSON writers only.
 */
#include "experiment/batch_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "experiment/group_words.h"
#include "experiment/parameter_json.h"
#include "experiment/quoted.h"
#include "experiment/student_t.h"
#include "experiment/version.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

using Json = nlohmann::ordered_json;

// Leaves empty what the count cannot support: no value gives no mean, and a single value gives a
// mean but no spread. The half-width is the t factor for n - 1 degrees of freedom times Sd /
// sqrt(n); with n = 4 and Sd = 2 it is StudentT975(3) * 2 / 2.
SummaryCell Estimated(const RunningStats& stats) {
  SummaryCell e;
  const std::uint64_t n = stats.Count();
  if (n >= 1) e.Mean = stats.Mean();
  if (n >= 2) {
    e.Sd = stats.StdDev();
    e.Ci95 = StudentT975(n - 1) * *e.Sd / std::sqrt(static_cast<double>(n));
  }
  return e;
}

// An absent value is an empty field; the caller still writes its comma, so later columns keep
// their places.
std::string Cell(const std::optional<double>& value) {
  return value ? RealText(*value) : "";
}

// An absent value is null rather than a left-out key, so records have the same keys whether or not
// a group had data.
Json JsonCell(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A seed of 2^53 or more as a decimal string: a reader that parses every JSON number as a
// double (R, JavaScript, pandas) would round it, and the batch would not replay.
Json SeedJson(std::uint64_t seed) {
  // The comparison is strict because 2^53 + 1 would round to 2^53: 9007199254740991 stays a
  // number, 9007199254740992 becomes a string.
  constexpr std::uint64_t ExactInDouble = std::uint64_t{1} << 53U;
  return seed < ExactInDouble ? Json(seed) : Json(std::to_string(seed));
}

std::string TextEstimate(const SummaryCell& e) {
  char value[48];
  if (!e.Mean) {
    std::snprintf(value, sizeof value, "%-18s", "no data");
  } else if (!e.Ci95) {
    std::snprintf(value, sizeof value, "%-18.4f", *e.Mean);
  } else {
    // The plus-minus sign is two bytes in UTF-8 but one character on screen. Only the number after
    // it is padded, since a width over the whole text would count bytes.
    std::snprintf(value, sizeof value, "%.4f \u00b1 %-8.4f", *e.Mean, *e.Ci95);
  }
  char text[80];
  if (e.True) {
    std::snprintf(text, sizeof text, "%s (%.4f)", value, *e.True);
  } else {
    // Blanks stand in for the population's value so that the next estimate still lines up:
    // "(0.5000)" is eight characters, like this padding.
    std::snprintf(text, sizeof text, "%s %8s", value, "");
  }
  return text;
}

// The effect sizes' columns of a statistic, after its name, and their values in a row.
enum EffectSizeColumn : std::uint8_t { Dz, DzCi95, AboveShare, TieShare, EffectSizeColumns };
// Filled by enumerator, so that a suffix and its value in EffectSizeValues share an index. A new
// column needs an enumerator before EffectSizeColumns, a suffix here and a value there.
constexpr std::array<std::string_view, EffectSizeColumns> EffectSizeSuffixes = [] {
  std::array<std::string_view, EffectSizeColumns> suffixes;
  suffixes[Dz] = "_dz";
  suffixes[DzCi95] = "_dz_ci95";
  suffixes[AboveShare] = "_above_share";
  suffixes[TieShare] = "_tie_share";
  return suffixes;
}();

// The two halves are filled independently: a difference with data in one run only has gap shares
// but no dz, and so has one whose standard deviation is zero. What stays unset is written as an
// empty field or null.
std::array<std::optional<double>, EffectSizeColumns> EffectSizeValues(const BatchRow& row,
                                                                      std::size_t statistic) {
  std::array<std::optional<double>, EffectSizeColumns> values;
  if (const std::optional<EffectSize> effect = EffectSizeOf(row, statistic)) {
    values[Dz] = effect->Dz;
    values[DzCi95] = effect->Ci95;
  }
  if (const std::optional<GapShares> shares = GapSharesOf(row, statistic)) {
    values[AboveShare] = shares->Above;
    values[TieShare] = shares->Ties;
  }
  return values;
}

// The text's column of a name: as wide as its values.
std::string TextHeading(std::string_view name, int width) {
  char cell[64];
  // The precision bounds the read to the name's own length, as a string_view need not end in a
  // null character. The width then pads on the right.
  std::snprintf(cell, sizeof cell, "%-*.*s", width, static_cast<int>(name.size()), name.data());
  return cell;
}

}  // namespace

std::optional<EffectSize> EffectSizeOf(const BatchRow& row, std::size_t statistic) {
  const SummaryCell& cell = row.Cells[statistic];
  // Two runs are needed for a standard deviation, and it is divided by below. Writing the test as
  // !(Sd > 0) turns away NaN as well as zero.
  if (row.Group != Difference || row.WithData < 2 || !cell.Mean || !cell.Sd || !(*cell.Sd > 0)) {
    return std::nullopt;
  }
  const double dz = *cell.Mean / *cell.Sd;
  const auto n = static_cast<double>(row.WithData);
  // Half-width from the approximate standard error of dz: with n = 50 and dz = 0.5 the root is
  // sqrt(0.02 + 0.25 / 100) = 0.15, then multiplied by the t factor for 49 degrees of freedom.
  return EffectSize{dz, StudentT975(row.WithData - 1) * std::sqrt(1 / n + dz * dz / (2 * n))};
}

std::optional<GapShares> GapSharesOf(const BatchRow& row, std::size_t statistic) {
  // The group is checked before Signs is indexed, because ForEachBatchRow leaves Signs empty for
  // the other groups. The count check keeps the divisor from being zero.
  if (row.Group != Difference || row.WithData == 0) return std::nullopt;
  const GapSigns& signs = row.Signs[statistic];
  const auto n = static_cast<double>(row.WithData);
  // Shares of the runs with data, not of all runs: 120 above and 10 ties in 200 such runs give 0.6
  // and 0.05, which leaves 0.35 below.
  return GapShares{static_cast<double>(signs.Above) / n, static_cast<double>(signs.Ties) / n};
}

// The row passed to the callback is overwritten by the next one, so a callback that needs it later
// must copy it. Rows come in condition, period, group order, and the summary must be of these same
// options, whose conditions and statistics index it.
void ForEachBatchRow(const BatchOptions& options, const BatchSummary& summary,
                     const std::function<void(const BatchRow&)>& use) {
  const StatisticList statistics = options.Statistics;
  BatchRow row;  // one row at a time, its cells' room reused
  for (std::size_t c = 0; c < options.Conditions.size(); ++c) {
    const Condition& condition = options.Conditions[c];
    // The population's own values depend only on the condition's distribution, so they are worked
    // out once per condition; a statistic without such a function gets none.
    std::vector<std::optional<double>> truths;
    for (const Statistic& statistic : statistics) {
      truths.push_back(statistic.OfPopulation != nullptr
                           ? std::optional(statistic.OfPopulation(condition.Model.Dist))
                           : std::nullopt);
    }
    for (int p = 1; p <= condition.Model.Periods; ++p) {
      for (int g = 1; g <= SummaryGroups; ++g) {
        const std::span<const RunningStats> cell = summary.Cell(c, p, g);
        row.Condition = c;
        row.Period = p;
        row.Group = g;
        row.Runs = options.Runs;
        row.WithData = summary.Of(c).RunsWithData(p, g);
        // The subtraction is unsigned and relies on WithData not exceeding Runs. With 950 of 1000
        // runs having data the share is 0.05.
        row.NoDataShare =
            static_cast<double>(row.Runs - row.WithData) / static_cast<double>(row.Runs);
        row.Cells.clear();
        for (std::size_t s = 0; s < statistics.size(); ++s) {
          row.Cells.push_back(Estimated(cell[s]));
          // Both groups come from the population; their difference has no own value.
          if (g != Difference) row.Cells.back().True = truths[s];
        }
        // Cleared for each group, or the rows of the next period's groups would still carry the
        // signs of the last difference.
        row.Signs.clear();
        if (g == Difference) {
          const std::span<const GapSigns> signs = summary.Of(c).GapSignsOf(p);
          row.Signs.assign(signs.begin(), signs.end());
        }
        use(row);
      }
    }
  }
}

std::vector<BatchRow> BatchRows(const BatchOptions& options, const BatchSummary& summary) {
  std::vector<BatchRow> rows;
  // The push copies the row with its cells, which the reused row requires; memory therefore grows
  // with the number of rows.
  ForEachBatchRow(options, summary, [&rows](const BatchRow& row) { rows.push_back(row); });
  return rows;
}

namespace {

// Each format's writer takes the rows one at a time, so that a summary of any size is written
// as it is made: its heading when made, then each row, then what closes it.

class CsvWriter {
 public:
  // The heading's order is the one operator() must follow: point, parameters, the fixed columns,
  // the estimates statistic by statistic, all population values, then the effect sizes. The
  // optional parts depend on the same options in both places, so heading and rows have equally
  // many fields.
  CsvWriter(const BatchOptions& options, std::ostream& out)
      : Options(options), Out(out), Design(!options.Points.empty()) {
    if (Design) out << "point,";
    for (const ParameterInfo& info : ParameterTable) out << info.Name << ',';
    out << "out_size,period,group,runs,with_data,no_data_share";
    for (const Statistic& statistic : options.Statistics) {
      for (const SummaryColumn& column : EstimateColumns)
        out << ',' << statistic.Name << column.Suffix;
    }
    for (const Statistic& statistic : options.Statistics)
      out << ',' << statistic.Name << TrueColumn.Suffix;
    if (options.EffectSizes) {
      for (const Statistic& statistic : options.Statistics) {
        for (const std::string_view suffix : EffectSizeSuffixes) {
          out << ',' << statistic.Name << suffix;
        }
      }
    }
    out << '\n';
  }

  void operator()(const BatchRow& row) {
    const Condition& condition = Options.Conditions[row.Condition];
    if (Design) Out << Options.Points[row.Condition] << ',';
    for (const std::string& text : condition.Text) Out << text << ',';
    Out << OutSize(condition) << ',' << row.Period << ',' << Groups[row.Group].Word << ','
        << row.Runs << ',' << row.WithData << ',' << RealText(row.NoDataShare);
    for (const SummaryCell& cell : row.Cells) {
      // Each column holds a pointer to a member of SummaryCell beside its suffix. Heading and rows
      // both loop over the same table, which keeps names and values in step.
      for (const SummaryColumn& column : EstimateColumns) Out << ',' << Cell(cell.*column.Value);
    }
    for (const SummaryCell& cell : row.Cells) Out << ',' << Cell(cell.*TrueColumn.Value);
    // With effect sizes off the loop makes no turn, matching the heading, which then names none.
    for (std::size_t s = 0; Options.EffectSizes && s < row.Cells.size(); ++s) {
      for (const std::optional<double>& value : EffectSizeValues(row, s)) Out << ',' << Cell(value);
    }
    Out << '\n';
  }

  // CSV has nothing to close, but WriteRows calls End on whichever writer it is given.
  void End() {}

 private:
  const BatchOptions& Options;
  std::ostream& Out;
  bool Design;
};

// The document as nlohmann's dump(2) writes it whole, its records written one by one: the
// head is the document without them, each record is dumped at the depth the whole document
// would put it.
class JsonWriter {
 public:
  // The lists give the values each parameter took over the whole batch, while a record holds those
  // of its own condition. Json is the ordered variant, so the order of the assignments is the
  // order of the keys in the output.
  JsonWriter(const BatchOptions& options, const ParameterLists& lists, std::ostream& out)
      : Options(options), Out(out) {
    Json parameters = Json::object();
    for (std::size_t i = 0; i < ParameterCount; ++i) {
      Json values = Json::array();
      for (const ParameterValue& value : lists[i]) {
        values.push_back(ParameterJson(ParameterTable[i], value.Text));
      }
      parameters[std::string(ParameterTable[i].Name)] = std::move(values);
    }
    // What made the summary, so that it is made again: the command line as a shell takes
    // it, and the threads (which change the time, never a number), where a batch ran it.
    Json document = {{"version", TESMARA_VERSION}};
    if (!options.CommandLine.empty()) document["command_line"] = ShellLine(options.CommandLine);
    document["seed"] = SeedJson(options.Seed);
    document["runs"] = options.Runs;
    if (!options.CommandLine.empty()) document["threads"] = options.Threads;
    Json statisticNames = Json::array();
    for (const Statistic& statistic : options.Statistics)
      statisticNames.push_back(std::string(statistic.Name));
    document["statistics"] = std::move(statisticNames);
    document["parameters"] = std::move(parameters);
    // The cells of the crossing the batch left out, had it any, each as a record names it.
    if (!options.Impossible.empty()) {
      Json skipped = Json::array();
      for (const Condition& cell : options.Impossible) {
        Json item = Json::object();
        for (std::size_t i = 0; i < ParameterCount; ++i) {
          item[std::string(ParameterTable[i].Name)] =
              ParameterJson(ParameterTable[i], cell.Text[i]);
        }
        item["out_size"] = OutSize(cell);
        skipped.push_back(std::move(item));
      }
      document["skipped"] = std::move(skipped);
    }
    // The head ends "\n}": the records go before that brace.
    std::string text = document.dump(2);
    // Drops the closing line break and brace, which leaves the object open for one more member.
    // The comma written next is valid because the version is always there before it.
    text.resize(text.size() - 2);
    Out << text << ",\n  \"records\": [";
  }

  void operator()(const BatchRow& row) {
    const StatisticList& statistics = Options.Statistics;
    Json record = Json::object();
    const Condition& condition = Options.Conditions[row.Condition];
    if (!Options.Points.empty()) record["point"] = Options.Points[row.Condition];
    for (std::size_t i = 0; i < ParameterCount; ++i) {
      record[std::string(ParameterTable[i].Name)] =
          ParameterJson(ParameterTable[i], condition.Text[i]);
    }
    record["out_size"] = OutSize(condition);
    record["period"] = row.Period;
    record["group"] = std::string(Groups[row.Group].Word);
    record["runs"] = row.Runs;
    record["with_data"] = row.WithData;
    record["no_data_share"] = row.NoDataShare;
    for (std::size_t s = 0; s < statistics.size(); ++s) {
      for (const SummaryColumn& column : EstimateColumns) {
        record[std::string(statistics[s].Name) + std::string(column.Suffix)] =
            JsonCell(row.Cells[s].*column.Value);
      }
    }
    // A second pass over the statistics, so that the population values follow all the estimates,
    // as in the CSV columns.
    for (std::size_t s = 0; s < statistics.size(); ++s) {
      record[std::string(statistics[s].Name) + std::string(TrueColumn.Suffix)] =
          JsonCell(row.Cells[s].*TrueColumn.Value);
    }
    for (std::size_t s = 0; Options.EffectSizes && s < statistics.size(); ++s) {
      const auto values = EffectSizeValues(row, s);
      for (std::size_t k = 0; k < values.size(); ++k) {
        record[std::string(statistics[s].Name) + std::string(EffectSizeSuffixes[k])] =
            JsonCell(values[k]);
      }
    }
    // A record sits two levels deep; no line break is inside a JSON string, so every line
    // break of its dump starts a line of it.
    Out << (Records == 0 ? "\n" : ",\n") << RecordIndent;
    const std::string text = record.dump(2);
    std::size_t line = 0;
    // Each turn writes one line with its line break and then the indent for the line after it. The
    // last line has no break and is written after the loop, so no stray indent follows the closing
    // brace.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         line = end + 1, end = text.find('\n', line)) {
      Out.write(text.data() + line, static_cast<std::streamsize>(end + 1 - line)) << RecordIndent;
    }
    Out.write(text.data() + line, static_cast<std::streamsize>(text.size() - line));
    ++Records;
  }

  // Without records the bracket closes at once, giving "[]"; otherwise it goes on its own line,
  // two spaces in. The second brace ends the document the constructor left open.
  void End() { Out << (Records == 0 ? "]\n}\n" : "\n  ]\n}\n"); }

 private:
  static constexpr const char* RecordIndent = "    ";
  const BatchOptions& Options;
  std::ostream& Out;
  // Records written so far. It decides whether a comma goes before the next one and how End closes
  // the array.
  std::uint64_t Records = 0;
};

// Writes a table for reading on a screen. The columns before the estimates are fixed in the
// constructor, which has to look through all the conditions first: the parameters shown and the
// point's width must be known before the heading goes out.
class TextWriter {
 public:
  TextWriter(const BatchOptions& options, std::ostream& out) : Options(options), Out(out) {
    out << options.Runs << (options.Runs == 1 ? " run" : " runs") << " per condition, seed "
        << options.Seed
        << "; mean \u00b1 95% half-width over the runs with data (in parentheses: the "
           "population's own value)\n";
    // Beside dist and rate, the text shows the parameters that differ between
    // conditions or from their defaults.
    for (std::size_t i = 0; i < ParameterCount; ++i) {
      if (i == Dist || i == Rate) continue;
      for (const Condition& c : options.Conditions) {
        // Compares the texts, not the values they stand for. One differing condition is enough to
        // show the parameter, and the break keeps it from being listed twice.
        if (c.Text[i] != ParameterTable[i].Default) {
          Shown.push_back(i);
          break;
        }
      }
    }
    // A design's points are numbered as wide as the largest.
    PointWidth = options.Points.empty()
                     ? 0
                     : std::max(5, static_cast<int>(std::to_string(options.Points.back()).size()));
    char head[80];
    // Heading widths pair with the formats in operator(): the 4 of the rate are 3 digits and a
    // percent sign there, "out_size " matches "%8d ", and the 9 of "no data" are "%8.1f" and its
    // sign. Change them together.
    std::snprintf(head, sizeof head, "%-8s %4s ", "dist", "rate");
    std::string heading;
    if (PointWidth > 0) heading += TextHeading("point", PointWidth) + ' ';
    heading += head;
    heading += Extra(nullptr);
    heading += "out_size ";
    std::snprintf(head, sizeof head, "%6s  %-10s %9s  ", "period", "group", "no data");
    heading += head;
    // The estimates are 30 characters wide; the last column needs no padding.
    const StatisticList& statistics = options.Statistics;
    for (std::size_t s = 0; s < statistics.size(); ++s) {
      // Pads every name but the last, so the heading has no trailing blanks.
      heading += s + 1 < statistics.size() ? TextHeading(statistics[s].Name, 30) + ' '
                                           : std::string(statistics[s].Name);
    }
    out << heading << '\n';
  }

  void operator()(const BatchRow& row) {
    const Condition& c = Options.Conditions[row.Condition];
    std::string line;
    char cell[80];
    if (PointWidth > 0) {
      // The cast makes the argument the type that %llu expects, whichever type std::uint64_t is on
      // the platform.
      std::snprintf(cell, sizeof cell, "%-*llu ", PointWidth,
                    static_cast<unsigned long long>(Options.Points[row.Condition]));
      line += cell;
    }
    std::snprintf(cell, sizeof cell, "%-8s %3s%% ", c.Text[Dist].c_str(), c.Text[Rate].c_str());
    line += cell;
    line += Extra(&c);
    std::snprintf(cell, sizeof cell, "%8d ", OutSize(c));
    line += cell;
    // The share is a fraction, so it is scaled for display: 0.05 prints as 5.0%.
    std::snprintf(cell, sizeof cell, "%6d  %-10s %8.1f%%  ", row.Period,
                  std::string(Groups[row.Group].Word).c_str(), 100.0 * row.NoDataShare);
    line += cell;
    for (std::size_t s = 0; s < row.Cells.size(); ++s) {
      if (s > 0) line += "  ";
      line += TextEstimate(row.Cells[s]);
    }
    Out << line << '\n';
  }

  void End() {}

 private:
  static constexpr auto Dist = static_cast<std::size_t>(ParameterId::Dist);
  static constexpr auto Rate = static_cast<std::size_t>(ParameterId::Rate);

  // The shown parameters' cells of a condition, or their names for none.
  std::string Extra(const Condition* c) const {
    // Called with null for the heading and with a condition for a row, so both take the same
    // parameters in the same order. A cell is right-aligned to the length of the parameter's name;
    // this is a minimum width, so a longer value shifts the rest of its line.
    std::string text;
    for (const std::size_t i : Shown) {
      const std::string value = c == nullptr ? std::string(ParameterTable[i].Name) : c->Text[i];
      char cell[64];
      std::snprintf(cell, sizeof cell, "%*s ", static_cast<int>(ParameterTable[i].Name.size()),
                    value.c_str());
      text += cell;
    }
    return text;
  }

  const BatchOptions& Options;
  std::ostream& Out;
  // Places in ParameterTable, ascending, of the parameters that get a column of their own beside
  // dist and rate.
  std::vector<std::size_t> Shown;
  // Zero means there is no point column. Otherwise it is at least 5, the length of the word
  // "point", and is taken from the last point, which has to be the largest: a last point of
  // 1234567 gives 7.
  int PointWidth = 0;
};

template <typename Writer>
void WriteRows(Writer writer, const std::vector<BatchRow>& rows) {
  // The heading is already out by now, written when the caller constructed the writer, so an empty
  // list still gives a complete document.
  for (const BatchRow& row : rows) writer(row);
  writer.End();
}

template <typename Writer>
void WriteRows(Writer writer, const BatchOptions& options, const BatchSummary& summary) {
  // The writer is captured by reference because it carries state: a copy would count the JSON
  // records apart from the object on which End is called.
  ForEachBatchRow(options, summary, [&writer](const BatchRow& row) { writer(row); });
  writer.End();
}

}  // namespace

// The rows must come from these same options: each one refers to its condition by index, and the
// heading is made from the options' statistics.
void WriteBatchCsv(const BatchOptions& options, const std::vector<BatchRow>& rows,
                   std::ostream& out) {
  WriteRows(CsvWriter(options, out), rows);
}

void WriteBatchJson(const BatchOptions& options, const ParameterLists& lists,
                    const std::vector<BatchRow>& rows, std::ostream& out) {
  WriteRows(JsonWriter(options, lists, out), rows);
}

void WriteBatchText(const BatchOptions& options, const std::vector<BatchRow>& rows,
                    std::ostream& out) {
  WriteRows(TextWriter(options, out), rows);
}

// Writes each row as it is made from the summary, so no list of rows is held in memory; the output
// is that of the overload above given BatchRows of the same summary.
void WriteBatchCsv(const BatchOptions& options, const BatchSummary& summary, std::ostream& out) {
  WriteRows(CsvWriter(options, out), options, summary);
}

void WriteBatchJson(const BatchOptions& options, const ParameterLists& lists,
                    const BatchSummary& summary, std::ostream& out) {
  WriteRows(JsonWriter(options, lists, out), options, summary);
}

void WriteBatchText(const BatchOptions& options, const BatchSummary& summary, std::ostream& out) {
  WriteRows(TextWriter(options, out), options, summary);
}

}  // namespace tesmara
