/*
 * Reads a survey's targets from CSV text and names them for messages and output columns.
 * ReadObservedTargets passes the first record that is neither blank nor a comment to
 * TargetReader::Header, which notes where each column stands, and every later one to Row, which
 * relies on those places. The first problem ends the reading: it is thrown as a Refusal and
 * returned as its message, so a caller gets either all the targets or none.
 */
#include "experiment/observed_targets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "experiment/csv_records.h"
#include "experiment/group_words.h"
#include "experiment/sweep.h"
#include "model/model_parameters.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

// The columns of the file, in the order a message lists them.
enum Column : std::size_t { PeriodColumn, GroupColumn, StatisticColumn, ValueColumn, SdColumn };
// In the order of the Column enumerators, which index this array and Places alike; a change to one
// must be made to the other.
constexpr std::array<std::string_view, 5> ColumnNames{"period", "group", "statistic", "value",
                                                      "sd"};
// The leading columns up to this count must be in the header. The optional sd therefore has to
// stay last.
constexpr std::size_t RequiredColumns = 4;

std::string StatisticTableNames() {
  std::string names;
  for (const Statistic& statistic : StatisticTable) {
    if (!names.empty()) names += ", ";
    names += statistic.Name;
  }
  return names;
}

// A field without the blanks a spreadsheet may leave around it.
std::string_view Trimmed(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
  return field;
}

// A field as a message shows it, in quotes. (Built by appending: GCC 12 warns, wrongly, of
// overlapping copies in "'" + std::string.)
std::string Said(std::string_view field) {
  std::string said(1, '\'');
  said += Echoed(field);
  said += '\'';
  return said;
}

// Thrown by TargetReader::Fail and caught in ReadObservedTargets, so it does not leave this source
// file.
struct Refusal {
  std::string Message;
};

// Holds the column layout of one file. Header must succeed before Row is called, because Row
// indexes fields through Places and compares their number with Width.
class TargetReader {
 public:
  explicit TargetReader(const std::string& name) : Name(name) {}

  // An empty `field` drops that part of the message, as for a problem of the whole line:
  // "targets.csv:3: more than 1000 targets".
  [[noreturn]] void Fail(int line, std::string_view field, const std::string& problem) const {
    std::string where = Name + ":" + std::to_string(line);
    if (!field.empty()) where += ": " + std::string(field);
    throw Refusal{where + ": " + problem};
  }

  // Places maps a column to its position in the record. A header "group,period,value,statistic"
  // gives period 1, group 0, statistic 3, value 2, and leaves sd at NoPlace. The words must match
  // exactly, in lower case, once blanks are trimmed.
  void Header(int line, const std::vector<std::string>& fields) {
    Places.fill(NoPlace);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string_view word = Trimmed(fields[i]);
      std::size_t column = 0;
      while (column < ColumnNames.size() && ColumnNames[column] != word) ++column;
      if (column == ColumnNames.size()) {
        Fail(line, "header",
             "unknown column " + Said(word) + " (accepted: period, group, statistic, value, sd)");
      }
      if (Places[column] != NoPlace) Fail(line, "header", "column " + Said(word) + " twice");
      Places[column] = i;
    }
    for (std::size_t column = 0; column < RequiredColumns; ++column) {
      if (Places[column] == NoPlace) {
        Fail(line, "header",
             "no column '" + std::string(ColumnNames[column]) +
                 "' (a header naming period, group, statistic, value and optionally sd)");
      }
    }
    Width = fields.size();
  }

  // Checks the fields in a fixed order and reports the first bad one. The group and the statistic
  // come before the value, since the values allowed depend on both.
  ObservedTarget Row(int line, const std::vector<std::string>& fields) const {
    // With as many fields as the header had, every position stored in Places is within the record,
    // so the lookups below need no check of their own.
    if (fields.size() != Width) {
      Fail(line, "",
           std::to_string(fields.size()) + " fields where the header has " + std::to_string(Width));
    }
    // Only for columns the header named: for a missing sd, Places holds NoPlace, which is no valid
    // index. The sd branch below tests for that first.
    auto field = [&](Column column) { return Trimmed(fields[Places[column]]); };
    ObservedTarget target;
    target.Line = line;
    const int mostPeriods = static_cast<int>(Parameter(ParameterId::Periods).Max);
    const auto period = NumberFromText<int>(field(PeriodColumn));
    if (!period || *period < 1 || *period > mostPeriods) {
      Fail(line, "period",
           Said(field(PeriodColumn)) + " is not a period (accepted: a whole number from 1 to " +
               std::to_string(mostPeriods) + ")");
    }
    target.Period = *period;
    target.Group = GroupNumber(field(GroupColumn));
    if (target.Group == 0) {
      Fail(line, "group", Said(field(GroupColumn)) + " is not " + GroupWordList());
    }
    const std::string_view statistic = field(StatisticColumn);
    target.Statistic = StatisticList(StatisticTable).Find(statistic);
    // Find answers with the table's size when no statistic has the name, so this test must come
    // before the table is indexed.
    if (target.Statistic == StatisticTable.size()) {
      Fail(line, "statistic",
           Said(statistic) + " is not a statistic (accepted: " + StatisticTableNames() + ")");
    }
    const Statistic& row = StatisticTable[target.Statistic];
    const auto value = NumberFromText<double>(field(ValueColumn));
    // The last argument tells the statistic that the value is a difference between groups, whose
    // possible means can differ from those of a single group.
    if (!value || !std::isfinite(*value) || !row.MeanCanBe(*value, target.Group == Difference)) {
      Fail(line, "value",
           Said(field(ValueColumn)) + " is not a " + std::string(row.Name) + " the " +
               std::string(Groups[target.Group].Word) + " can have");
    }
    target.Value = *value;
    // A file without the column and a row with an empty cell come to the same: Sd stays unset.
    if (Places[SdColumn] != NoPlace && !field(SdColumn).empty()) {
      const auto sd = NumberFromText<double>(field(SdColumn));
      if (!sd || !std::isfinite(*sd) || *sd <= 0.0) {
        Fail(line, "sd",
             Said(field(SdColumn)) +
                 " is not a standard error (accepted: a number above 0, or empty)");
      }
      target.Sd = *sd;
    }
    return target;
  }

 private:
  // The largest std::size_t, which no real column position reaches.
  static constexpr std::size_t NoPlace = static_cast<std::size_t>(-1);
  std::string Name;
  std::array<std::size_t, ColumnNames.size()> Places{};
  std::size_t Width = 0;
};

}  // namespace

std::string TargetWords(const ObservedTarget& target) {
  return std::string(StatisticTable[target.Statistic].Name) + " of the " +
         std::string(Groups[target.Group].Word) + " in period " + std::to_string(target.Period);
}

std::string TargetColumn(const ObservedTarget& target) {
  return std::string(StatisticTable[target.Statistic].Name) + "_" +
         std::string(Groups[target.Group].Word) + "_" + std::to_string(target.Period);
}

std::variant<std::vector<ObservedTarget>, std::string> ReadObservedTargets(
    std::string_view text, const std::string& name) {
  TargetReader reader(name);
  std::vector<ObservedTarget> targets;
  try {
    bool headerSeen = false;
    CsvRecords records(text);
    while (!records.AtEnd()) {
      // Comment lines are skipped before the CSV reader takes them as records, so a quote mark in
      // a comment cannot open a quoted field.
      const std::string_view content = Trimmed(records.LineText());
      if (content.empty() || content.front() == '#') {
        records.SkipLine();
        continue;
      }
      std::optional<CsvRecord> record;
      try {
        record = records.Next();
      } catch (const CsvProblem& problem) {
        // Rewords a CSV problem as a Refusal with the file's name and line. Fail does not return,
        // and what it throws is caught by the outer handler.
        reader.Fail(static_cast<int>(problem.Line), "", problem.What);
      }
      if (!record) break;
      const int line = static_cast<int>(record->Line);
      if (!headerSeen) {
        reader.Header(line, record->Fields);
        headerSeen = true;
        continue;
      }
      // Checked before the row is parsed: the 1000th target is accepted, and a further row is
      // refused whatever it holds.
      if (targets.size() == MaxObservedTargets) {
        reader.Fail(line, "", "more than " + std::to_string(MaxObservedTargets) + " targets");
      }
      ObservedTarget target = reader.Row(line, record->Fields);
      // Period, group and statistic identify a target. A second row for the same three is refused
      // even when its value and sd agree, as the target would otherwise count twice.
      for (const ObservedTarget& before : targets) {
        if (before.Period == target.Period && before.Group == target.Group &&
            before.Statistic == target.Statistic) {
          reader.Fail(line, "",
                      "the same target as line " + std::to_string(before.Line) + " (" +
                          TargetWords(target) + ")");
        }
      }
      targets.push_back(target);
    }
    // The last line of the file: a file's end names no line of its own.
    const int last = static_cast<int>(std::count(text.begin(), text.end(), '\n')) +
                     (text.empty() || text.back() == '\n' ? 0 : 1);
    // For "a\n" the line reported is 1, for "a\nb" it is 2, and for an empty text 0. A file of
    // blank lines and comments alone also ends here.
    if (!headerSeen) reader.Fail(last, "", "no header and no targets");
    if (targets.empty()) reader.Fail(last, "", "a header but no targets");
  } catch (const Refusal& refusal) {
    return refusal.Message;
  }
  return targets;
}

}  // namespace tesmara
