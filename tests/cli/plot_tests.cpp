#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "cli/command_line.h"
#include "cli_harness.h"
#include "drawing/figure_drawing.h"
#include "drawing/plot_command.h"
#include "experiment/batch_report.h"
#include "experiment/figure_layout.h"
#include "experiment/group_words.h"
#include "experiment/summary_table.h"
#include "experiment/version.h"
#include "model/model_parameters.h"

namespace tesmara::cli::testing {
namespace {

// The order here must match what Rows appends: nine parameter cells, five cells for period, group
// and run counts, three cells for each of the three statistics, then the three population values,
// 26 in all. A new column means changing Rows and the hand-written rows of commas in the tests
// below.
const std::string Header =
    "dist,rate,persons,periods,meet_extreme,meet_other,forget,recall_extreme,recall_other,period,"
    "group,runs,with_data,no_data_share,M_mean,M_sd,M_ci95,Pd_mean,Pd_sd,Pd_ci95,Var_mean,Var_sd,"
    "Var_ci95,M_true,Pd_true,Var_true\n";

// A summary's rows for one condition as batch writes them: `periods` periods, the
// three groups; `withData(period, group)` runs of 10 have data.
std::string Rows(const std::string& condition, int periods,
                 const std::function<int(int, int)>& withData) {
  // Rows come out period by period, with the groups in a fixed order inside each, so the row of
  // period p and group g has index (p - 1) * 3 + g within its condition. The tests index table
  // rows and series on that basis.
  std::string text;
  for (int p = 1; p <= periods; ++p) {
    for (int g = 0; g < 3; ++g) {
      // The groups here count from 0, one below their place in Groups, whose first entry is never
      // written. Hence g is 0 for the ingroup, 1 for the outgroup and 2 for the difference, also
      // in the withData callbacks.
      const int n = withData(p, g);
      text += condition + ',' + std::to_string(p) + ',' + std::string(Groups[g + 1].Word) + ",10," +
              std::to_string(n) + ',' + std::to_string((10 - n) / 10.0);
      // The difference rows carry numbers of their own, not a subtraction: M is 4 and 4.1 for the
      // two groups, but 0.1 * p for the difference. Tests can therefore tell from a value alone
      // which row it came from.
      const double m = g == 2 ? 0.1 * p : 4 + 0.1 * g;
      for (const double mean :
           {m, g == 2 ? 0.01 * p : 0.5 + 0.05 * p, g == 2 ? 0.2 : 2 + 0.1 * p}) {
        // Each branch appends exactly three cells, so the columns stay aligned whatever n is. No
        // data leaves mean, spread and interval empty; a single run has a mean but no spread;
        // otherwise the outgroup's M becomes ",4.100000,0.5,0.060000".
        if (n == 0) {
          text += ",,,";
        } else if (n == 1) {
          text += ',' + std::to_string(mean) + ",,";
        } else {
          text += ',' + std::to_string(mean) + ",0.5," + std::to_string(0.05 + 0.01 * g);
        }
      }
      // Only the two measured groups have a population value; the difference leaves those three
      // cells empty. Some tests search for or replace this exact text.
      text += g == 2 ? ",,," : ",4,0.805,2.1";
      text += '\n';
    }
  }
  return text;
}

// A condition's cells as batch writes them: the values given by name, every other
// parameter at its default.
std::string ConditionWith(const std::map<std::string, std::string>& values) {
  // The cells follow the order of ParameterTable, not that of the map, so callers may name values
  // in any order. A name that the table does not have is silently left out, and a misspelt one
  // therefore yields the default.
  std::string cells;
  for (const ParameterInfo& parameter : ParameterTable) {
    const auto given = values.find(std::string(parameter.Name));
    if (!cells.empty()) cells += ',';
    cells += given != values.end() ? given->second : std::string(parameter.Default);
  }
  return cells;
}

// Without forget the cell holds the parameter's default. With it, the text goes in as typed, so
// "0.30" stays "0.30" and tests can see whether titles keep the written form.
std::string Condition(const std::string& dist, const std::string& rate,
                      const std::optional<std::string>& forget = std::nullopt) {
  if (!forget) return ConditionWith({{"dist", dist}, {"rate", rate}});
  return ConditionWith({{"dist", dist}, {"rate", rate}, {"forget", *forget}});
}

// With 10 of 10 runs the no-data share is 0 and every mean, spread and interval cell is filled.
int AllRuns(int, int) {
  return 10;
}

// ASSERT macros cannot be used in a function that returns a value, so a refusal is recorded as a
// failure first. std::get then throws because the result holds a string, which ends the calling
// test with the reason already in the log.
SummaryTable Read(const std::string& text) {
  auto result = ReadSummary(text);
  if (auto* problem = std::get_if<std::string>(&result)) ADD_FAILURE() << *problem;
  return std::get<SummaryTable>(std::move(result));
}

// Takes summary text the whole way to a layout, so the text must start with Header. It fails in
// the same manner as Read, and a reading problem shows up before any layout problem. The default
// options give one row per condition and no differences.
FigureLayout LayOut(const std::string& text, const PlotOptions& options = {}) {
  auto result = LayOutFigure(Read(text), options);
  if (auto* problem = std::get_if<std::string>(&result)) ADD_FAILURE() << *problem;
  return std::get<FigureLayout>(std::move(result));
}

// The callback gives the outgroup of period 1 a single run with data. That one row then has filled
// means beside empty spread and interval cells, which must come back as absent values and not as
// zeros.
TEST(SummaryReading, TakesEveryColumnOfACsvSummaryAndKeepsEmptyCellsEmpty) {
  const SummaryTable table = Read(Header + Rows(Condition("skew", "20"), 2, [](int p, int g) {
                                    return p == 1 && g == 1 ? 1 : 10;
                                  }));
  // The parameter names have to come back in table order, since Condition holds bare values that
  // are matched to their names by position alone.
  std::vector<std::string> names;
  names.reserve(ParameterTable.size());
  for (const ParameterInfo& parameter : ParameterTable) names.emplace_back(parameter.Name);
  EXPECT_EQ(table.Parameters, names);
  ASSERT_EQ(table.Rows.size(), 6U);
  const SummaryRow& lone = table.Rows[1];  // period 1, outgroup: one run with data
  EXPECT_EQ(lone.Condition[0], "skew");
  EXPECT_EQ(lone.Condition[1], "20");
  EXPECT_EQ(lone.Period, 1);
  EXPECT_EQ(lone.Group, SummaryGroup::Outgroup);
  EXPECT_EQ(lone.Runs, 10U);
  EXPECT_EQ(lone.WithData, 1U);
  // Cells are indexed in the column order: 0 is M, 1 is Pd and 2 is Var. The fixture wrote the
  // outgroup's M as 4.100000, which parses to the same double as 4.1.
  EXPECT_DOUBLE_EQ(*lone.Cells[0].Mean, 4.1);
  EXPECT_FALSE(lone.Cells[0].Sd.has_value());
  EXPECT_FALSE(lone.Cells[0].Ci95.has_value());
  EXPECT_DOUBLE_EQ(*lone.Cells[1].True, 0.805);
  // The last of the six rows: period 2, difference.
  const SummaryRow& difference = table.Rows[5];
  EXPECT_EQ(difference.Group, SummaryGroup::Difference);
  EXPECT_FALSE(difference.Cells[2].True.has_value());
}

// Both of the batch's machine formats, as it writes them today: a sweep, the
// difference group, empty cells where a group has no data.
TEST(SummaryReading, TheBatchsJsonReadsAsItsCsv) {
  // The two runs differ only in the format, and the seed is fixed, so any deviation between the
  // tables comes from writing or reading and not from chance. Three distributions times two values
  // of forget give the six conditions counted below.
  const std::vector<std::string> batch{"batch",   "--runs",    "3",      "--seed", "5",
                                       "--dist",  "all",       "--rate", "5",      "--forget",
                                       "0.1,0.5", "--periods", "3"};
  std::vector<std::string> csvArgs = batch;
  csvArgs.insert(csvArgs.end(), {"--format", "csv"});
  std::vector<std::string> jsonArgs = batch;
  jsonArgs.insert(jsonArgs.end(), {"--format", "json"});
  const Outcome csv = Call(csvArgs);
  const Outcome json = Call(jsonArgs);
  ASSERT_EQ(csv.Status, ExitOk) << csv.Err;
  ASSERT_EQ(json.Status, ExitOk) << json.Err;
  const SummaryTable fromCsv = Read(csv.Out);
  const SummaryTable fromJson = Read(json.Out);
  EXPECT_EQ(fromJson.Parameters, fromCsv.Parameters);
  ASSERT_EQ(fromCsv.Rows.size(), 6U * 3 * 3);  // conditions x periods x groups
  ASSERT_EQ(fromJson.Rows.size(), fromCsv.Rows.size());
  // Guards the test itself: if no cell were empty in this batch, the comparison of missing values
  // would pass without having tested anything. Changing the seed, runs or rate can make this fail.
  bool emptyCell = false;
  for (std::size_t r = 0; r < fromCsv.Rows.size(); ++r) {
    const SummaryRow& row = fromCsv.Rows[r];
    EXPECT_EQ(fromJson.Rows[r].Condition, row.Condition);
    EXPECT_EQ(fromJson.Rows[r].Period, row.Period);
    EXPECT_EQ(fromJson.Rows[r].Group, row.Group);
    EXPECT_EQ(fromJson.Rows[r].WithData, row.WithData);
    // Within each period the groups come in a fixed order, so row 0 is the enumerator with value
    // 1, row 2 the one with value 3, and row 3 starts over with 1.
    EXPECT_EQ(row.Group, static_cast<SummaryGroup>(r % 3 + 1));
    for (std::size_t s = 0; s < DefaultStatistics.size(); ++s) {
      // These compare optionals exactly, with no tolerance. Both formats must therefore carry the
      // same digits, and a value missing in one must be missing in the other.
      EXPECT_EQ(fromJson.Rows[r].Cells[s].Mean, row.Cells[s].Mean);
      EXPECT_EQ(fromJson.Rows[r].Cells[s].Ci95, row.Cells[s].Ci95);
      EXPECT_EQ(fromJson.Rows[r].Cells[s].True, row.Cells[s].True);
      // A population value is present exactly where the row is not a difference.
      EXPECT_EQ(row.Cells[s].True.has_value(), row.Group != SummaryGroup::Difference);
      emptyCell = emptyCell || !row.Cells[s].Mean;
    }
  }
  EXPECT_TRUE(emptyCell);  // three runs with a small outgroup: some period without data
  // The last row belongs to the last distribution combined with the last value of forget, which
  // pins down both ends of the sweep's order. Fields splits the expected line into cells as the
  // table stores them.
  EXPECT_EQ(fromCsv.Rows.back().Condition,
            Fields(ConditionWith(
                {{"dist", "bimodal"}, {"rate", "5"}, {"periods", "3"}, {"forget", "0.5"}})));
}

// A quoted field keeps its commas, quotes and line breaks; the row is numbered by the
// line it starts on.
TEST(SummaryReading, QuotedFieldsAreReadAsRfc4180HasThem) {
  // The first cell of the odd row contains a comma, doubled quotes and a line break. The rest of
  // the row is taken from bell, starting at its first comma, so only the distribution's cell is
  // unusual.
  const std::string bell = Condition("bell", "10");
  const std::string odd = "\"a,\"\"b\"\"\nc\"" + bell.substr(bell.find(','));
  const SummaryTable table = Read(Header + odd + ",1,ingroup,10,10,0,,,,,,,,,,,,\n" + bell +
                                  ",\"2\",ingroup,10,10,0,,,,,,,,,,,,\n");
  ASSERT_EQ(table.Rows.size(), 2U);
  EXPECT_EQ(table.Rows[0].Condition[0], "a,\"b\"\nc");
  // A number in quotes is read like a bare one.
  EXPECT_EQ(table.Rows[1].Period, 2);
  const auto late = ReadSummary(Header + odd + ",1,ingroup,10,10,0,,,,,,,,,,,,\n" + bell +
                                ",1,ingroup,10,10,0,nan,,,,,,,,,,,\n");
  ASSERT_TRUE(std::holds_alternative<std::string>(late));
  EXPECT_NE(std::get<std::string>(late).find("line 4: M_mean"), std::string::npos)
      << std::get<std::string>(late);
}

TEST(SummaryReading, AnythingButOurSummaryIsOneLineOfReason) {
  const std::string bell = Condition("bell", "10");
  const std::string good = Rows(bell, 1, AllRuns);
  const struct {
    const char* Name;
    std::string Text;
    const char* Reason;
  } cases[] = {
      {"empty", "", "empty"},
      {"blank", " \n\r\n", "empty"},
      {"header only", Header, "no rows"},
      {"someone else's table", "name,age\nAda,36\n", "no column 'dist'"},
      {"the batch's text format", Call({"batch", "--runs", "2"}).Out, "the text format"},
      {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "no column"},
      {"a column missing", "period,group,runs,with_data\n1,ingroup,10,10\n", "no column 'dist'"},
      {"a statistic missing", Header.substr(0, Header.find(",M_mean")) + "\n",
       "no column 'M_mean'"},
      {"a group we never write",
       Header +
           Rows(Condition("bell", "10"), 1, AllRuns).replace(good.find("ingroup"), 7, "insiders"),
       "line 2: group 'insiders'"},
      {"a number that is not one", Header + bell + ",1,ingroup,10,10,0,four,,,,,,,,,4,0.805,2.1\n",
       "M_mean 'four' is not a number"},
      {"a short row", Header + bell + ",1,ingroup\n", "line 2 has 11 cells"},
      {"more runs with data than runs", Header + bell + ",1,ingroup,10,11,0,,,,,,,,,,,,\n",
       "with_data"},
      {"period zero", Header + bell + ",0,ingroup,10,10,0,,,,,,,,,,,,\n", "period '0'"},
      {"JSON without records", R"({"seed": 1})", "no list of \"records\""},
      {"JSON with no records", R"({"version": "1", "records": []})", "no rows"},
      {"a record that is no object", R"({"records": [1]})", "record 1 is no object"},
      {"broken JSON", R"({"records": [)", "not valid JSON"},
      {"a cell that is not a number",
       Header + bell + ",1,ingroup,10,10,0,nan,,,,,,,,,4,0.805,2.1\n",
       "line 2: M_mean 'nan' is not a finite number"},
      {"an endless spread", Header + bell + ",1,ingroup,10,10,0,4,inf,,,,,,,,4,0.805,2.1\n",
       "line 2: M_sd 'inf' is not a finite number"},
      {"a mean M cannot have", Header + bell + ",1,ingroup,10,10,0,-5,,,,,,,,,4,0.805,2.1\n",
       "line 2: M_mean '-5' is not what M can be"},
      {"a huge mean", Header + bell + ",1,ingroup,10,10,0,1e308,,,,,,,,,4,0.805,2.1\n",
       "line 2: M_mean '1e308' is not what M can be"},
      {"a difference beyond two values' distance",
       Header + bell + ",1,difference,10,10,0,,,,1.5,,,,,,,,\n",
       "line 2: Pd_mean '1.5' is not what Pd can be"},
      {"a negative spread", Header + bell + ",1,ingroup,10,10,0,4,0.5,-0.1,,,,,,,4,0.805,2.1\n",
       "line 2: M_ci95 '-0.1' is not what M can be"},
      {"a population value out of range", Header + bell + ",1,ingroup,10,10,0,,,,,,,,,,4,1.5,2.1\n",
       "line 2: Pd_true '1.5' is not what Pd can be"},
      {"a period longer than any run", Header + bell + ",1000000,ingroup,10,10,0,,,,,,,,,,,,\n",
       "line 2: period '1000000' is not a whole number from 1 to 1000"},
      {"an unclosed quote", Header + "\"bell,10\n", "line 2: a quoted field is not closed"},
      {"text after a closing quote", Header + "\"bell\"x,10\n",
       "line 2: a quoted field has text after its closing quote"},
      {"JSON nested 100,000 deep", std::string(100'000, '{'), "nested deeper than"},
      {"a JSON key twice", R"({"records": [{"dist": "bell"}], "records": []})",
       "the key 'records' twice in one object"},
      {"a JSON record with a key twice", R"({"records": [{"dist": "bell", "dist": "skew"}]})",
       "the key 'dist' twice in one object"},
  };
  for (const auto& c : cases) {
    const auto result = ReadSummary(c.Text);
    const auto* problem = std::get_if<std::string>(&result);
    ASSERT_NE(problem, nullptr) << c.Name;
    EXPECT_NE(problem->find(c.Reason), std::string::npos) << c.Name << ": " << *problem;
    EXPECT_EQ(problem->find('\n'), std::string::npos) << c.Name;
  }
}

// A summary written before a parameter was added has no column of it: it reads as holding
// the parameter's default, and draws the figure the summary with the column draws.
TEST(SummaryReading, AParameterWithoutAColumnIsAtItsDefault) {
  const Outcome batch =
      Call({"batch", "--runs", "3", "--seed", "2", "--dist", "bell,skew", "--format", "csv"});
  ASSERT_EQ(batch.Status, ExitOk) << batch.Err;
  for (const ParameterInfo& parameter : ParameterTable) {
    if (parameter.Id == ParameterId::Dist) continue;  // it varies here
    SCOPED_TRACE(parameter.Name);
    const CsvTable table(batch.Out);
    const std::size_t dropped = table.Column(std::string(parameter.Name));
    std::string without;
    for (const std::string& line : Lines(batch.Out)) {
      std::vector<std::string> cells = Fields(line);
      cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(dropped));
      std::string kept;
      for (const std::string& cell : cells) kept += (kept.empty() ? "" : ",") + cell;
      without += kept + '\n';
    }
    const SummaryTable full = Read(batch.Out);
    const SummaryTable older = Read(without);
    ASSERT_EQ(older.Rows.size(), full.Rows.size());
    for (std::size_t r = 0; r < full.Rows.size(); ++r) {
      EXPECT_EQ(older.Rows[r].Condition, full.Rows[r].Condition) << r;
    }
    const auto svg = [](const SummaryTable& summary) {
      return FigureSvg(std::get<FigureLayout>(LayOutFigure(summary, {})));
    };
    EXPECT_EQ(svg(older), svg(full));
  }
}

// Each statistic's mean is held to what the statistic can be: an SD up to 3 (values 1 and 7
// half each), no more.
TEST(SummaryReading, AStatisticsMeanIsHeldToItsRange) {
  const Outcome batch = Call({"batch", "--runs", "3", "--seed", "2", "--periods", "1", "--stats",
                              "M,SD", "--format", "csv"});
  ASSERT_EQ(batch.Status, ExitOk) << batch.Err;
  const CsvTable table(batch.Out);
  const std::size_t sd = table.Column("SD_mean");
  const auto withSd = [&](const char* value) {
    std::vector<std::string> lines = Lines(batch.Out);
    std::vector<std::string> cells = Fields(lines[1]);
    cells[sd] = value;
    std::string row;
    for (const std::string& cell : cells) row += (row.empty() ? "" : ",") + cell;
    lines[1] = row;
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return ReadSummary(text);
  };
  EXPECT_TRUE(std::holds_alternative<SummaryTable>(withSd("3")));
  EXPECT_TRUE(std::holds_alternative<SummaryTable>(withSd("0")));
  for (const char* beyond : {"3.5", "-0.5", "9"}) {
    const auto result = withSd(beyond);
    const auto* problem = std::get_if<std::string>(&result);
    ASSERT_NE(problem, nullptr) << beyond;
    EXPECT_NE(problem->find("line 2: SD_mean '" + std::string(beyond) + "' is not what SD can be"),
              std::string::npos)
        << *problem;
  }
}

// Without --by a row stands for a condition, and its panels for M, Pd and Var each hold the three
// groups as lines. The options are given by position: first the parameter for --by, then whether
// to draw the difference.
TEST(FigureLayout, OneRowPerConditionOneLinePerGroupOneScalePerStatistic) {
  const FigureLayout figure = LayOut(Header + Rows(Condition("bell", "10"), 5, AllRuns) +
                                         Rows(Condition("skew", "10"), 5, AllRuns) +
                                         Rows(Condition("bimodal", "10"), 5, AllRuns),
                                     {"", true});
  // Three conditions went in, so three rows come out.
  ASSERT_EQ(figure.Rows.size(), 3U);
  EXPECT_EQ(figure.FirstPeriod, 1);
  EXPECT_EQ(figure.LastPeriod, 5);
  ASSERT_EQ(figure.Legend.size(), 3U);
  EXPECT_EQ(figure.Legend[2].Label, "ingroup \u2212 outgroup");
  for (const FigureRow& row : figure.Rows) {
    for (std::size_t s = 0; s < DefaultStatistics.size(); ++s) {
      ASSERT_EQ(row.Panels[s].Series.size(), 3U);
      EXPECT_EQ(row.Panels[s].Series[2].Style, 2);
      ASSERT_EQ(row.Panels[s].References.size(), 1U);
      for (const FigureSeries& series : row.Panels[s].Series) {
        EXPECT_EQ(series.Points.size(), 5U);
        for (const FigurePoint& point : series.Points) {
          // The range must hold the interval's ends and not just the means, over all rows and
          // groups. For M that reaches from the difference's 0.1 - 0.07 = 0.03 in period 1 up to
          // the outgroup's 4.1 + 0.06 = 4.16, because here the difference shares the groups'
          // panels.
          EXPECT_GE(*point.Low, figure.Ranges[s].Low);
          EXPECT_LE(*point.High, figure.Ranges[s].High);
        }
      }
    }
  }
  // Difference of M in period 3 is 0.3, its interval 0.07 either side.
  const FigurePoint& point = figure.Rows[1].Panels[0].Series[2].Points[2];
  // The fixture prints 0.1 * 3 with six decimals, so the text is 0.300000 and parses to exactly
  // the double 0.3, although the product itself is slightly off.
  EXPECT_DOUBLE_EQ(*point.Value, 0.3);
  EXPECT_DOUBLE_EQ(*point.High - *point.Low, 2 * 0.07);
}

TEST(FigureLayout, TitlesNameTheChoicesAndWhatVariesOrDiffersFromTheDefault) {
  const struct {
    std::vector<std::string> Conditions;
    std::vector<std::string> Titles;
  } cases[] = {
      {{Condition("bell", "10")}, {"bell, outgroup 10 % (2 of 20)"}},
      {{Condition("bell", "10", "0.30")}, {"bell, outgroup 10 % (2 of 20), forget 0.30"}},
      {{Condition("bell", "10"), Condition("skew", "10")},
       {"bell, outgroup 10 % (2 of 20)", "skew, outgroup 10 % (2 of 20)"}},
      {{Condition("bimodal", "5", "0.3"), Condition("bell", "10", "0.3")},
       {"bimodal, outgroup 5 % (1 of 20), forget 0.3",
        "bell, outgroup 10 % (2 of 20), forget 0.3"}},
      {{Condition("bell", "10", "0.1"), Condition("bell", "10", "0.5")},
       {"bell, outgroup 10 % (2 of 20), forget 0.1", "bell, outgroup 10 % (2 of 20), forget 0.5"}},
      {{Condition("0.1/0.1/0.2/0.2/0.2/0.1/0.1", "10")},
       {"shares 0.1/0.1/0.2/0.2/0.2/0.1/0.1, outgroup 10 % (2 of 20)"}},
      // The outgroup in persons, rounded half to even: 2.5 is 2.
      {{ConditionWith({{"dist", "bell"}, {"rate", "12.5"}})}, {"bell, outgroup 12.5 % (2 of 20)"}},
      // Rates that are not whole numbers: 1.5 persons is 2, and half a percent of 1000 is 5.
      {{ConditionWith({{"dist", "bell"}, {"rate", "7.5"}})}, {"bell, outgroup 7.5 % (2 of 20)"}},
      {{ConditionWith({{"dist", "bell"}, {"rate", "0.5"}, {"persons", "1000"}})},
       {"bell, outgroup 0.5 % (5 of 1000), 1000 persons"}},
  };
  for (const auto& c : cases) {
    std::string text = Header;
    for (const std::string& condition : c.Conditions) text += Rows(condition, 2, AllRuns);
    const FigureLayout figure = LayOut(text);
    std::vector<std::string> titles;
    for (const FigureRow& row : figure.Rows) titles.push_back(row.Title);
    EXPECT_EQ(titles, c.Titles);
  }
}

// Six conditions, two distributions by three values of forget. With forget turned into lines, the
// two distributions times the two groups leave four rows, and forget disappears from the titles
// because the legend has it.
TEST(FigureLayout, BySweepDrawsOneLinePerValueInRowsPerGroup) {
  std::string text = Header;
  for (const char* dist : {"bell", "skew"}) {
    for (const char* forget : {"0.1", "0.2", "0.3"})
      text += Rows(Condition(dist, "10", forget), 5, AllRuns);
  }
  const FigureLayout figure = LayOut(text, {"forget", false});
  std::vector<std::string> titles;
  for (const FigureRow& row : figure.Rows) titles.push_back(row.Title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"perceived ingroup \u2014 bell, outgroup 10 % (2 of 20)",
                                      "perceived outgroup \u2014 bell, outgroup 10 % (2 of 20)",
                                      "perceived ingroup \u2014 skew, outgroup 10 % (2 of 20)",
                                      "perceived outgroup \u2014 skew, outgroup 10 % (2 of 20)"}));
  ASSERT_EQ(figure.Legend.size(), 3U);
  EXPECT_EQ(figure.Legend[1].Label, "forget 0.2");
  // Row 0 is the ingroup of bell, panel 1 is Pd.
  const FigurePanel& panel = figure.Rows[0].Panels[1];
  EXPECT_EQ(panel.Series.size(), 3U);
  // Every value of forget has the same population: its value is drawn once, neutral.
  ASSERT_EQ(panel.References.size(), 1U);
  // Style -1 marks something that belongs to no single line; 0 and up number the lines.
  EXPECT_EQ(panel.References[0].Style, -1);

  // Differences get rows of their own, on their own scale, against the population's zero.
  const FigureLayout withDifference = LayOut(text, {"forget", true});
  // Three groups by two distributions. The difference follows the two groups of its own
  // distribution, so row 2 is bell's.
  ASSERT_EQ(withDifference.Rows.size(), 6U);
  const FigureRow& differences = withDifference.Rows[2];
  EXPECT_EQ(differences.Title, "ingroup \u2212 outgroup \u2014 bell, outgroup 10 % (2 of 20)");
  EXPECT_TRUE(differences.OfDifferences);
  EXPECT_FALSE(withDifference.Rows[1].OfDifferences);
  ASSERT_EQ(differences.Panels[0].References.size(), 1U);
  EXPECT_EQ(differences.Panels[0].References[0].Points[0].Value, 0.0);
  // The two ranges must stay apart. The differences of M start at 0.1 with an interval down to
  // 0.03, while the groups' M lies near 4. If the differences went into the shared range, its
  // lower end would fall towards zero and the check against 3.5 would fail.
  EXPECT_LT(withDifference.DifferenceRanges[0].Low, 0.1);
  EXPECT_GT(withDifference.Ranges[0].Low, 3.5);

  // Each distribution has its own population value, drawn in its line's style.
  const FigureLayout byDist =
      LayOut(Header + Rows(Condition("bell", "10"), 2, AllRuns) +
                 [] {
                   // The fixture writes the same population for each condition, so skew's is
                   // replaced by hand here.
                   std::string skew = Rows(Condition("skew", "10"), 2, AllRuns);
                   // The searched text is 12 characters long, which is the count passed to
                   // replace. The loop ends because the new text does not contain the old one.
                   for (std::size_t at; (at = skew.find(",4,0.805,2.1")) != std::string::npos;) {
                     skew.replace(at, 12, ",2.5,0.75,2.2");
                   }
                   return skew;
                 }(),
             {"dist", false});
  ASSERT_EQ(byDist.Rows.size(), 2U);
  EXPECT_EQ(byDist.Rows[0].Title, "perceived ingroup \u2014 outgroup 10 % (2 of 20)");
  // The populations now differ, 4 for bell and 2.5 for skew, so one neutral line can no longer
  // stand for both. The second reference takes style 1, that of skew's own line.
  ASSERT_EQ(byDist.Rows[0].Panels[0].References.size(), 2U);
  EXPECT_EQ(byDist.Rows[0].Panels[0].References[1].Style, 1);
}

// A period where no run had data is a gap, never a zero; too few runs give a point
// without an interval.
TEST(FigureLayout, PeriodsWithoutDataAreGapsAndLoneRunsHaveNoInterval) {
  // The outgroup has no data in period 3 and a single run in period 5, the two cases that have to
  // look different: no point at all, against a point without an interval.
  const FigureLayout figure = LayOut(Header + Rows(Condition("bell", "5"), 5, [](int p, int g) {
                                       if (g == 1 && p == 3) return 0;
                                       if (g == 1 && p == 5) return 1;
                                       return 10;
                                     }));
  // Panel 2 is Var and series 1 the outgroup. The period without data keeps its place among the
  // five points, only without a value, so index and period stay in step.
  const std::vector<FigurePoint>& outgroup = figure.Rows[0].Panels[2].Series[1].Points;
  ASSERT_EQ(outgroup.size(), 5U);
  EXPECT_FALSE(outgroup[2].Value.has_value());
  EXPECT_TRUE(outgroup[4].Value.has_value());
  EXPECT_FALSE(outgroup[4].Low.has_value());
  const auto withValue = [](const FigurePoint& p) { return p.Value.has_value(); };
  const auto withInterval = [](const FigurePoint& p) { return p.Low.has_value(); };
  // Segments cuts the points into unbroken stretches for which the predicate holds. By value that
  // gives periods 1-2 and 4-5, and the second stretch therefore begins at place 4.
  const auto lines = Segments(outgroup, withValue);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].size(), 2U);
  EXPECT_EQ(lines[1].front().Place, 4);
  EXPECT_EQ(Segments(outgroup, withInterval).size(), 2U);  // periods 1-2 and 4
}

TEST(FigureLayout, RequestsTheSummaryCannotAnswerAreOneLine) {
  // A summary cut down by hand to the measured groups has no differences to draw.
  std::string measured = Header;
  for (const std::string& line : Lines(Rows(Condition("bell", "10"), 2, AllRuns))) {
    if (line.find(",difference,") == std::string::npos) measured += line + '\n';
  }
  // Rates 1..n: 36 rows of panels are the most a figure has, 8 lines the most a panel has
  // (a colour and a marker each).
  const auto conditions = [](int n) {
    std::string text = Header;
    for (int i = 1; i <= n; ++i) text += Rows(Condition("bell", std::to_string(i)), 1, AllRuns);
    return text;
  };
  const std::string most = conditions(36);
  const std::string many = conditions(37);
  const std::string widest = conditions(8);
  const std::string wide = conditions(9);
  const struct {
    std::string Text;
    PlotOptions Options;
    const char* Reason;
  } cases[] = {
      {measured, {"colour", false}, "--by takes a parameter of the summary (accepted: dist, rate,"},
      {measured, {"", true}, "has none"},
      {many, {}, "37 rows of panels (at most 36)"},
      {wide, {"rate", false}, "9 lines per panel (at most 8"},
      {wide, {"rate", false}, "with --rows rate or --cols rate"},
  };
  for (const auto& c : cases) {
    const auto result = LayOutFigure(Read(c.Text), c.Options);
    const auto* problem = std::get_if<std::string>(&result);
    ASSERT_NE(problem, nullptr) << c.Reason;
    EXPECT_NE(problem->find(c.Reason), std::string::npos) << *problem;
  }
  EXPECT_TRUE(std::holds_alternative<FigureLayout>(LayOutFigure(Read(wide), {})));
  EXPECT_TRUE(std::holds_alternative<FigureLayout>(LayOutFigure(Read(measured), {})));
  const auto most36 = LayOutFigure(Read(most), {});
  ASSERT_TRUE(std::holds_alternative<FigureLayout>(most36)) << std::get<std::string>(most36);
  EXPECT_EQ(std::get<FigureLayout>(most36).Rows.size(), 36U);
  const auto widest8 = LayOutFigure(Read(widest), {"rate", false});
  ASSERT_TRUE(std::holds_alternative<FigureLayout>(widest8)) << std::get<std::string>(widest8);
  EXPECT_EQ(std::get<FigureLayout>(widest8).Legend.size(), 8U);
}

// A statistic with one value everywhere (means, no intervals, the population's own)
// still gets an axis around that value.
TEST(FigureLayout, AConstantStatisticLiesWithinItsAxis) {
  // Rows cannot produce this, so the lines are written out: one run with data out of ten, which
  // gives means but no spread, and each mean equal to the population's value. Both endings add
  // twelve cells, as the nine statistic and three population columns need.
  std::string text = Header;
  for (int p = 1; p <= 3; ++p) {
    for (const char* group : {"ingroup", "outgroup", "difference"}) {
      const bool difference = std::string(group) == "difference";
      text += Condition("bell", "10") + ',' + std::to_string(p) + ',' + group + ",10,1,0.9" +
              (difference ? ",0,,,0,,,0,,,,,\n" : ",6.5,,,1,,,0,,,6.5,1,0\n");
    }
  }
  for (const bool withDifference : {false, true}) {
    const FigureLayout figure = LayOut(text, {"", withDifference});
    // One constant for each statistic, in the order M, Pd, Var.
    const double values[] = {6.5, 1, 0};
    for (std::size_t s = 0; s < DefaultStatistics.size(); ++s) {
      const AxisRange& axis = figure.Ranges[s];
      // Strictly less and greater, so the flat line does not lie on the frame. For Pd at 1 and Var
      // at 0 the axis therefore has to reach past the values themselves.
      EXPECT_LT(axis.Low, values[s]) << DefaultStatistics[s].Name;
      EXPECT_GT(axis.High, values[s]) << DefaultStatistics[s].Name;
      // With the differences in the same panels, the range has to take in their zero as well, and
      // for M that means stretching from below 0 to above 6.5.
      if (withDifference) {
        EXPECT_LT(axis.Low, 0.0) << DefaultStatistics[s].Name;
      }
      EXPECT_GT(axis.Step, 0.0);
    }
  }
}

// The pairs cover a narrow span away from zero, one starting at zero, a wide one, one across zero,
// and the span of no width, from which a step cannot be derived by division.
TEST(FigureLayout, AxesHoldTheirDataWithRoundTicks) {
  const std::pair<double, double> cases[] = {
      {3.9, 4.1}, {0, 0.85}, {0.3, 6.9}, {-0.5, 0.2}, {2, 2}};
  for (const auto& [low, high] : cases) {
    const AxisRange range = NiceRange(low, high);
    EXPECT_LT(range.Low, low);
    EXPECT_GT(range.High, high);
    // Counts the multiples of the step inside the range. For a range of 3.85 to 4.15 with step 0.1
    // that is floor(41.5) - ceil(38.5) + 1 = 41 - 39 + 1 = 3.
    const double ticks =
        std::floor(range.High / range.Step) - std::ceil(range.Low / range.Step) + 1;
    EXPECT_GE(ticks, 3) << low << ".." << high;
    EXPECT_LE(ticks, 6) << low << ".." << high;
    // Strips the power of ten from the step: 0.25 divided by 10^-1 is 2.5. The rounding to one
    // decimal matters because the set compares doubles exactly, and a quotient such as 1.9999999
    // would otherwise not be found.
    const double mantissa = range.Step / std::pow(10.0, std::floor(std::log10(range.Step)));
    EXPECT_TRUE(std::set<double>({1, 2, 2.5, 5}).count(std::round(mantissa * 10) / 10))
        << range.Step;
  }
}

// The order is kept, since the tests check the sequence of legend entries too.
std::vector<std::string> Labels(const FigureLayout& figure) {
  std::vector<std::string> labels;
  for (const LegendEntry& entry : figure.Legend) labels.push_back(entry.Label);
  return labels;
}

// --x: a panel per statistic with the parameter's values along it at one period, a
// line per value of --by and group, the outgroup dashed beside the ingroup.
TEST(FigureLayout, AlongAParameterALinePerValueAndGroupAtOnePeriod) {
  std::string text = Header;
  // Written out of order: the axis puts them in order of their numbers.
  for (const char* forget : {"0.4", "0.1", "0.2"}) {
    for (const char* rate : {"5", "10"}) text += Rows(Condition("bell", rate, forget), 3, AllRuns);
  }
  PlotOptions options;
  options.By = "rate";
  options.X = "forget";
  options.Period = 2;
  const FigureLayout figure = LayOut(text, options);
  ASSERT_EQ(figure.Rows.size(), 1U);
  EXPECT_EQ(figure.Rows[0].Title, "bell");
  EXPECT_TRUE(figure.GroupsShareAPanel);
  EXPECT_EQ(figure.Along.Title, "chance to forget");
  EXPECT_EQ(figure.Along.ShortTitle, "forget");
  std::vector<std::pair<double, std::string>> ticks;
  for (const FigureTick& tick : figure.Along.Ticks) ticks.emplace_back(tick.At, tick.Label);
  EXPECT_EQ(ticks, (std::vector<std::pair<double, std::string>>{
                       {0.1, "0.1"}, {0.2, "0.2"}, {0.4, "0.4"}}));
  EXPECT_LT(figure.Along.Low, 0.1);
  EXPECT_GT(figure.Along.High, 0.4);
  EXPECT_EQ(Labels(figure), (std::vector<std::string>{"outgroup 5 %", "outgroup 10 %",
                                                      "perceived ingroup", "perceived outgroup"}));
  EXPECT_EQ(figure.Legend[3].Pattern, LinePattern::Dashed);
  EXPECT_EQ(figure.Legend[3].Style, -1);
  EXPECT_EQ(figure.Colours, 2);
  const FigurePanel& pd = figure.Rows[0].Panels[1];
  EXPECT_EQ(pd.Statistic, 1U);
  ASSERT_EQ(pd.Series.size(), 4U);  // rate 5 in and out, rate 10 in and out
  const int styles[] = {0, 0, 1, 1};
  for (std::size_t i = 0; i < pd.Series.size(); ++i) {
    EXPECT_EQ(pd.Series[i].Style, styles[i]);
    EXPECT_EQ(pd.Series[i].Pattern, i % 2 == 0 ? LinePattern::Solid : LinePattern::Dashed);
    ASSERT_EQ(pd.Series[i].Points.size(), 3U);
    for (std::size_t v = 0; v < 3; ++v) {
      // Pd's mean in the fixture is 0.5 + 0.05 x period: period 2's, at every value.
      EXPECT_DOUBLE_EQ(*pd.Series[i].Points[v].Value, 0.6);
      EXPECT_EQ(pd.Series[i].Points[v].Place, static_cast<int>(v) + 1);
    }
  }
  // Four lines are too many for bands: the intervals are bars, each line a little aside.
  EXPECT_TRUE(figure.IntervalsAsBars);
  EXPECT_LT(pd.Series[0].Points[0].X, 0.1);
  EXPECT_GT(pd.Series[3].Points[0].X, 0.1);
  ASSERT_EQ(pd.References.size(), 1U);  // one population for every rate
  EXPECT_DOUBLE_EQ(*pd.References[0].Points[2].Value, 0.805);
  EXPECT_NE(figure.Note.find("in period\u00a02"), std::string::npos) << figure.Note;

  // The last period unless told; the difference instead of the groups, around zero.
  options.Period = 0;
  options.Difference = true;
  const FigureLayout differences = LayOut(text, options);
  const FigurePanel& m = differences.Rows[0].Panels[0];
  EXPECT_TRUE(differences.Rows[0].OfDifferences);
  ASSERT_EQ(m.Series.size(), 2U);
  EXPECT_FALSE(differences.IntervalsAsBars);
  EXPECT_DOUBLE_EQ(*m.Series[1].Points[0].Value, 0.3);  // the fixture's difference of M: 0.1 x 3
  EXPECT_DOUBLE_EQ(m.Series[1].Points[0].X, 0.1);
  EXPECT_EQ(*m.References[0].Points[0].Value, 0.0);
  EXPECT_LT(differences.DifferenceRanges[0].Low, 0.0);
  EXPECT_NE(differences.Note.find("in period\u00a03"), std::string::npos) << differences.Note;
}

// out_size, the outgroup in persons that the rate gives, is drawn as a parameter is. Rates
// that give one size at the same persons run one model: they fall together as one point, the
// first rate's, and that is said.
TEST(FigureLayout, OutgroupSizeIsAParameterAndRatesOfOneSizeAreOnePoint) {
  std::string text = Header;
  for (const char* persons : {"20", "50"}) {
    for (const char* rate : {"10", "12.5", "20"}) {
      std::string rows = Rows(ConditionWith({{"rate", rate}, {"persons", persons}}), 3, AllRuns);
      if (std::string_view(rate) == "12.5") {
        // Period 3's Pd of rate 12.5 told apart from rate 10's.
        for (std::size_t at; (at = rows.find(",0.650000,")) != std::string::npos;)
          rows.replace(at, 10, ",0.990000,");
      }
      text += rows;
    }
  }
  PlotOptions options;
  options.X = "out_size";
  options.By = "persons";
  const FigureLayout figure = LayOut(text, options);
  EXPECT_EQ(figure.Along.Title, "outgroup size (persons)");
  EXPECT_EQ(figure.Along.ShortTitle, "outgroup size");
  std::vector<std::string> ticks;
  for (const FigureTick& tick : figure.Along.Ticks) ticks.push_back(tick.Label);
  // 20 persons: 2, 2 and 4; 50 persons: 5, 6 and 10.
  EXPECT_EQ(ticks, (std::vector<std::string>{"2", "4", "5", "6", "10"}));
  EXPECT_EQ(figure.Notices, (std::vector<std::string>{
                                "rate 10 and 12.5 give the same outgroup, 2 of 20 persons: one "
                                "point of out_size 2, from the runs of rate 10"}));
  ASSERT_EQ(figure.Rows.size(), 1U);
  EXPECT_EQ(figure.Rows[0].Title, "bell");  // no rate: the outgroup is along the axis
  EXPECT_EQ(Labels(figure), (std::vector<std::string>{"20 persons", "50 persons",
                                                      "perceived ingroup", "perceived outgroup"}));
  const FigurePanel& pd = figure.Rows[0].Panels[1];
  ASSERT_EQ(pd.Series.size(), 4U);  // 20 persons in and out, 50 persons in and out
  EXPECT_DOUBLE_EQ(*pd.Series[0].Points[0].Value, 0.65);
  EXPECT_FALSE(pd.Series[0].Points[2].Value.has_value());  // 20 persons have no outgroup of 5
  EXPECT_DOUBLE_EQ(*pd.Series[2].Points[3].Value, 0.99);   // 50 persons at rate 12.5: 6

  // As lines, each size its own; the researcher's words for it; never beside the rate.
  PlotOptions lines;
  lines.By = "out_size";
  lines.Labels = {{"out_size", "outgroup (persons)"}};
  const FigureLayout byLines = LayOut(text, lines);
  EXPECT_EQ(byLines.Legend.front().Label, "outgroup (persons) 2");
  EXPECT_EQ(byLines.Colours, 5);
  lines.Labels.clear();
  EXPECT_EQ(LayOut(text, lines).Legend.front().Label, "outgroup of 2 persons");
  PlotOptions both;
  both.X = "out_size";
  both.By = "rate";
  const auto refused = LayOutFigure(Read(text), both);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_NE(std::get<std::string>(refused).find("either out_size or rate"), std::string::npos);
}

// --rows and --cols: a block of rows per statistic, a row per value of one parameter,
// a column per value of the other; a condition the study could not run is an empty panel.
TEST(FigureLayout, AGridHasARowPerValueAndStatisticAndAColumnPerValue) {
  std::string text = Header;
  for (const char* persons : {"20", "50"}) {
    for (const char* rate : {"5", "10"}) {
      if (std::string(persons) == "20" && std::string(rate) == "5") continue;
      for (const char* forget : {"0.1", "0.3"}) {
        text += Rows(ConditionWith({{"rate", rate}, {"persons", persons}, {"forget", forget}}), 2,
                     AllRuns);
      }
    }
  }
  PlotOptions options;
  options.By = "forget";
  options.Rows = "persons";
  options.Columns = "rate";
  const FigureLayout figure = LayOut(text, options);
  EXPECT_TRUE(figure.Grid);
  std::vector<std::string> titles;
  for (const FigureRow& row : figure.Rows) titles.push_back(row.Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"M (mean) \u2014 20 persons, bell",
                                              "M (mean) \u2014 50 persons, bell",
                                              "Pd (chance to differ) \u2014 20 persons, bell",
                                              "Pd (chance to differ) \u2014 50 persons, bell",
                                              "Var (variance) \u2014 20 persons, bell",
                                              "Var (variance) \u2014 50 persons, bell"}));
  for (std::size_t r = 0; r < figure.Rows.size(); ++r) {
    const FigureRow& row = figure.Rows[r];
    ASSERT_EQ(row.Panels.size(), 2U);
    for (std::size_t c = 0; c < 2; ++c) {
      EXPECT_EQ(row.Panels[c].Statistic, r / 2);
      EXPECT_EQ(row.Panels[c].Title, r % 2 == 1 ? "" : c == 0 ? "outgroup 5 %" : "outgroup 10 %");
      EXPECT_EQ(row.Panels[c].Series.size(), 4U);  // two values of forget, two groups
    }
  }
  // 20 persons at rate 5 was not run: no point, no population value.
  for (const FigureSeries& series : figure.Rows[0].Panels[0].Series) {
    for (const FigurePoint& point : series.Points) EXPECT_FALSE(point.Value.has_value());
  }
  EXPECT_TRUE(figure.Rows[1].Panels[0].Series[0].Points[0].Value.has_value());
  EXPECT_EQ(Labels(figure), (std::vector<std::string>{"forget 0.1", "forget 0.3",
                                                      "perceived ingroup", "perceived outgroup"}));

  // One of the two alone: a single column, or a single row.
  options.Columns.clear();
  const FigureLayout rowsOnly = LayOut(text, options);
  EXPECT_EQ(rowsOnly.Rows.size(), 3U * 2 * 2);  // statistic, rate and persons
  EXPECT_EQ(rowsOnly.Rows[0].Panels.size(), 1U);
  EXPECT_EQ(rowsOnly.Rows[0].Title, "M (mean) \u2014 20 persons, bell, outgroup 10 %");
}

TEST(FigureLayout, ArrangementsTheSummaryCannotAnswerSayWhatWouldHelp) {
  std::string three = Header;
  for (const char* forget : {"0.1", "0.2", "0.3"}) {
    three += Rows(Condition("bell", "10", forget), 3, AllRuns);
  }
  std::string dists = Header + Rows(Condition("bell", "10"), 1, AllRuns) +
                      Rows(Condition("skew", "10"), 1, AllRuns);
  std::string manyRates = Header;
  for (int i = 1; i <= 37; ++i) {
    manyRates += Rows(Condition("bell", std::to_string(i)), 1, AllRuns);
  }
  const auto options = [](std::string by, std::string x, int period, std::string rows,
                          std::string columns) {
    PlotOptions made;
    made.By = std::move(by);
    made.X = std::move(x);
    made.Period = period;
    made.Rows = std::move(rows);
    made.Columns = std::move(columns);
    return made;
  };
  const struct {
    const std::string& Text;
    PlotOptions Options;
    const char* Reason;
  } cases[] = {
      {dists, options("", "dist", 0, "", ""),
       "dist's are not (draw them with --by, --rows or --cols)"},
      {three, options("", "colour", 0, "", ""), "--x takes a parameter of the summary"},
      {three, options("", "", 0, "persons", "colour"), "--cols takes a parameter of the summary"},
      {three, options("forget", "forget", 0, "", ""), "--by and --x both name forget"},
      {three, options("", "forget", 0, "forget", ""), "--x and --rows both name forget"},
      {three, options("", "forget", 4, "", ""), "--period 4 is past the summary's last, 3"},
      {manyRates, options("", "", 0, "", ""),
       "37 rows of panels (at most 36): draw one line per value with --by, a grid with --rows "
       "and --cols, a parameter along the axis with --x, or fewer statistics with --stats"},
      {manyRates, options("", "", 0, "", "rate"), "37 columns of panels (at most 12)"},
      {manyRates, options("", "", 0, "rate", ""), "111 rows of panels (at most 36)"},
  };
  for (const auto& c : cases) {
    const auto result = LayOutFigure(Read(c.Text), c.Options);
    const auto* problem = std::get_if<std::string>(&result);
    ASSERT_NE(problem, nullptr) << c.Reason;
    EXPECT_NE(problem->find(c.Reason), std::string::npos) << *problem;
  }
  // The same refusals before a batch runs, from its conditions alone.
  FigurePlan plan;
  for (const char* forget : {"0.1", "0.2"}) {
    plan.Conditions.push_back(Fields(ConditionWith({{"forget", forget}, {"periods", "7"}})));
  }
  EXPECT_EQ(CheckFigureRequest(plan, options("", "forget", 7, "", ""), 300), std::nullopt);
  const auto late = CheckFigureRequest(plan, options("", "forget", 8, "", ""), 300);
  ASSERT_TRUE(late.has_value());
  EXPECT_NE(late->find("past the summary's last, 7"), std::string::npos) << *late;
}

// The caption names what a reader needs to make the figure again, where the summary
// says it: JSON names the program and the seed, CSV neither.
TEST(FigureLayout, TheCaptionNamesTheProgramSeedAndRuns) {
  const std::string csv = Header + Rows(Condition("bell", "10"), 2, AllRuns);
  // A number and its unit are bound by a space that does not break (U+00A0).
  EXPECT_EQ(LayOut(csv).Note,
            "10\u00a0runs per condition; each point is the mean over the runs with data in that "
            "period");
  // Where runs lack data, the caption says how many at most.
  const std::string sparse = Header + Rows(Condition("bell", "10"), 2,
                                           [](int p, int g) { return p == 1 && g == 1 ? 3 : 10; });
  EXPECT_EQ(LayOut(sparse).Note,
            "10\u00a0runs per condition; each point is the mean over the runs with data in that "
            "period; up to 70\u00a0% of the runs behind a point had no data there and are left "
            "out of it");
  const Outcome json = Call(
      {"batch", "--runs", "3", "--seed", "9007199254740993", "--periods", "2", "--format", "json"});
  ASSERT_EQ(json.Status, ExitOk) << json.Err;
  EXPECT_EQ(LayOut(json.Out).Note,
            std::string("tesmara ") + TESMARA_VERSION +
                ", seed 9007199254740993; 3\u00a0runs per condition; each point is the mean "
                "over the "
                "runs with data in that period");
}

// Legends and ticks read as the summary writes the values: a sweep's steps as the
// decimals typed, not as the sums a computer makes of them.
TEST(FigureLayout, ValuesReadAsTheSummaryWritesThem) {
  for (const char* format : {"csv", "json"}) {
    const Outcome batch = Call({"batch", "--runs", "2", "--seed", "1", "--periods", "2", "--forget",
                                "0:0.5:0.1", "--format", format});
    ASSERT_EQ(batch.Status, ExitOk) << batch.Err;
    PlotOptions by;
    by.By = "forget";
    EXPECT_EQ(Labels(LayOut(batch.Out, by)),
              (std::vector<std::string>{"forget 0", "forget 0.1", "forget 0.2", "forget 0.3",
                                        "forget 0.4", "forget 0.5"}))
        << format;
    PlotOptions along;
    along.X = "forget";
    std::vector<std::string> ticks;
    for (const FigureTick& tick : LayOut(batch.Out, along).Along.Ticks) ticks.push_back(tick.Label);
    EXPECT_EQ(ticks, (std::vector<std::string>{"0", "0.1", "0.2", "0.3", "0.4", "0.5"})) << format;
  }
}

// The SVG as XML: the groups the figure writes and the texts in each.
struct SvgOutline {
  // Pieces and markers are keyed by panel and colour together, so a test can ask for one line in
  // one panel, such as the outgroup's in "0/Pd".
  int Panels = 0;
  std::map<std::string, int> Texts;                         // text -> how often
  using PanelColour = std::pair<std::string, std::string>;  // "row/statistic", colour
  std::map<PanelColour, int> PanelStrokes;                  // line pieces drawn
  std::map<PanelColour, int> PanelMarkers;                  // points marked
};

SvgOutline Outline(const QByteArray& svg) {
  SvgOutline outline;
  QXmlStreamReader xml(svg);
  std::string panel;
  struct Style {
    std::string Stroke;
    std::string Fill;
    std::string FillOpacity;
  };
  std::vector<Style> styles;  // per open <g>
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QStringLiteral("g")) {
      const auto attributes = xml.attributes();
      if (attributes.value("class") == QStringLiteral("panel")) {
        ++outline.Panels;
        panel = attributes.value("data-row").toString().toStdString() + '/' +
                attributes.value("data-statistic").toString().toStdString();
      }
      styles.push_back({attributes.value("stroke").toString().toStdString(),
                        attributes.value("fill").toString().toStdString(),
                        attributes.value("fill-opacity").toString().toStdString()});
    } else if (xml.isEndElement() && xml.name() == QStringLiteral("g")) {
      styles.pop_back();
    } else if (xml.isStartElement() && xml.name() == QStringLiteral("text")) {
      ++outline.Texts[xml.readElementText().toStdString()];
    } else if (xml.isStartElement() && !panel.empty() && !styles.empty()) {
      const Style& style = styles.back();
      if (xml.name() == QStringLiteral("polyline")) ++outline.PanelStrokes[{panel, style.Stroke}];
      // A marker is a shape filled opaque, with no rim; a band is see-through.
      if (xml.name() == QStringLiteral("path") && style.Stroke == "none" &&
          style.FillOpacity == "1") {
        ++outline.PanelMarkers[{panel, style.Fill}];
      }
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return outline;
}

// Compared as text with the stroke and fill attributes, so case and notation must match what the
// SVG holds. In order they belong to the ingroup, the outgroup and the difference.
constexpr const char* Blue = "#0072b2";
constexpr const char* Vermillion = "#d55e00";
constexpr const char* Green = "#009e73";

TEST(FigureDrawing, SvgHasAPanelPerStatisticAndRowWithItsTitlesAndSeries) {
  const FigureLayout figure = LayOut(Header + Rows(Condition("bell", "10"), 5, AllRuns) +
                                         Rows(Condition("skew", "10"), 5, AllRuns),
                                     {"", true});
  const SvgOutline svg = Outline(FigureSvg(figure));
  EXPECT_EQ(svg.Panels, 6);
  EXPECT_EQ(svg.Texts.at("period"), 6);
  for (const Statistic& statistic : DefaultStatistics) {
    EXPECT_EQ(svg.Texts.at(std::string(statistic.Caption)), 2);
  }
  for (const char* text : {"bell, outgroup 10 % (2 of 20)", "skew, outgroup 10 % (2 of 20)",
                           "perceived ingroup", "perceived outgroup", "ingroup \u2212 outgroup",
                           "population\u2019s own value", "95 % confidence interval"}) {
    EXPECT_EQ(svg.Texts.count(text), 1U) << text;
  }
  for (const char* panel : {"0/M", "1/Pd", "1/Var"}) {
    for (const char* colour : {Blue, Vermillion, Green}) {
      // One line through the five periods.
      EXPECT_EQ(svg.PanelStrokes.at({panel, colour}), 1) << panel << colour;
      EXPECT_EQ(svg.PanelMarkers.at({panel, colour}), 5) << panel << colour;
    }
  }
}

// In a grid along a parameter, each statistic is a block of its own: every block's last row
// carries the place axis' title under each of its panels, not the figure's last row alone.
TEST(FigureDrawing, EveryBlockOfAGridTitlesItsPlaceAxis) {
  std::string text = Header;
  for (const char* rate : {"5", "10"}) {
    for (const char* forget : {"0.1", "0.3", "0.5"}) {
      text +=
          Rows(ConditionWith({{"rate", rate}, {"persons", "100"}, {"forget", forget}}), 2, AllRuns);
    }
  }
  PlotOptions options;
  options.X = "forget";
  options.Columns = "rate";
  const FigureLayout figure = LayOut(text, options);
  ASSERT_TRUE(figure.Grid);
  ASSERT_EQ(figure.Statistics.size(), 3U);
  const SvgOutline svg = Outline(FigureSvg(figure));
  EXPECT_EQ(svg.Panels, 6);
  EXPECT_EQ(svg.Texts.count(figure.Along.Title), 1U) << figure.Along.Title;
  EXPECT_EQ(svg.Texts.at(figure.Along.Title), 3 * 2);  // three blocks of two columns
}

// How each line of a figure's panels is drawn, by its colour: the dash patterns of its
// lines ("" solid) and the shapes of its markers (each path's outline relative to its first
// point, so that one shape anywhere reads the same).
std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> LineLooks(
    const QByteArray& svg) {
  std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> looks;
  QXmlStreamReader xml(svg);
  bool inPanel = false;
  std::vector<QXmlStreamAttributes> groups;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QStringLiteral("g")) {
      inPanel = inPanel || xml.attributes().value("class") == QStringLiteral("panel");
      groups.push_back(xml.attributes());
    } else if (xml.isEndElement() && xml.name() == QStringLiteral("g")) {
      groups.pop_back();
    } else if (xml.isStartElement() && inPanel && !groups.empty()) {
      const QXmlStreamAttributes& style = groups.back();
      if (xml.name() == QStringLiteral("polyline") &&
          style.value("stroke-width") == QStringLiteral("1.6")) {
        looks[style.value("stroke").toString().toStdString()].first.insert(
            style.value("stroke-dasharray").toString().toStdString());
      }
      if (xml.name() == QStringLiteral("path") && style.value("stroke") == QStringLiteral("none") &&
          style.value("fill-opacity") == QStringLiteral("1")) {
        static const QRegularExpression number(QStringLiteral("-?[0-9.]+"));
        std::string shape;
        std::vector<double> first;
        const QString d = xml.attributes().value("d").toString();
        for (const QChar c : d) {
          if (c.isLetter()) shape += c.toLatin1();
        }
        std::size_t k = 0;
        for (auto it = number.globalMatch(d); it.hasNext(); ++k) {
          const double value = it.next().captured().toDouble();
          if (first.size() < 2) first.push_back(value);
          shape += ' ' + std::to_string(std::lround(2 * (value - first[k % 2])));
        }
        looks[style.value("fill").toString().toStdString()].second.insert(shape);
      }
    }
  }
  return looks;
}

// Up to eight lines of --by read apart in colour and in grey: each has a colour, a marker
// shape and a dash pattern no other line has. Where the groups share a panel the dashes are
// the groups' code instead: every ingroup solid, every outgroup dashed alike.
TEST(FigureDrawing, EveryLineOfByHasAColourMarkerAndDashesOfItsOwn) {
  std::string text = Header;
  for (int forget = 0; forget < 8; ++forget) {
    text += Rows(Condition("bell", "10", "0." + std::to_string(forget)), 4, AllRuns);
  }
  PlotOptions options;
  options.By = "forget";
  const auto looks = LineLooks(FigureSvg(LayOut(text, options)));
  ASSERT_EQ(looks.size(), 8U);  // the population's value is thinner, and no marker
  std::set<std::string> dashes;
  std::set<std::string> shapes;
  for (const auto& [colour, look] : looks) {
    ASSERT_EQ(look.first.size(), 1U) << colour;
    ASSERT_EQ(look.second.size(), 1U) << colour;
    dashes.insert(*look.first.begin());
    shapes.insert(*look.second.begin());
  }
  EXPECT_EQ(dashes.size(), 8U);
  EXPECT_EQ(shapes.size(), 8U);
  EXPECT_EQ(dashes.count(""), 1U);  // the first line solid

  options.X = "forget";
  options.By = "rate";
  std::string rates = Header;
  for (const char* rate : {"5", "10", "20"}) {
    for (const char* forget : {"0.1", "0.3"})
      rates += Rows(Condition("bell", rate, forget), 2, AllRuns);
  }
  const auto shared = LineLooks(FigureSvg(LayOut(rates, options)));
  ASSERT_EQ(shared.size(), 3U);
  for (const auto& [colour, look] : shared) {
    EXPECT_EQ(look.first.size(), 2U) << colour;  // solid and dashed
    EXPECT_EQ(look.first.count(""), 1U) << colour;
  }
  EXPECT_EQ(shared.begin()->second.first, std::next(shared.begin())->second.first);
}

TEST(FigureDrawing, APeriodWithoutDataBreaksTheLineAndHasNoPoint) {
  const FigureLayout figure = LayOut(Header + Rows(Condition("bell", "5"), 5, [](int p, int g) {
                                       return g == 1 && p == 3 ? 0 : 10;
                                     }));
  const SvgOutline svg = Outline(FigureSvg(figure));
  for (const char* statistic : {"M", "Pd", "Var"}) {
    const std::string panel = std::string("0/") + statistic;
    // Periods 1-2 and 4-5: nothing leads to or from period 3.
    EXPECT_EQ(svg.PanelStrokes.at({panel, Vermillion}), 2) << statistic;
    EXPECT_EQ(svg.PanelMarkers.at({panel, Vermillion}), 4) << statistic;
    EXPECT_EQ(svg.PanelStrokes.at({panel, Blue}), 1) << statistic;
    EXPECT_EQ(svg.PanelMarkers.at({panel, Blue}), 5) << statistic;
  }
}

// The SVG's size in millimetres and each panel's place in its units.
struct SvgFrame {
  // Millimetres come from the width and height attributes, while the positions are in the units of
  // the view box; the two must not be mixed.
  double WidthMm = 0;
  double HeightMm = 0;
  double Width = 0;  // of the view box
  // Only the top left corner is filled in; width and height stay 0, so a test that needs a panel's
  // extent has to work it out from its neighbour.
  std::vector<QRectF> Panels;
};

// Collects sizes and positions from the opening tags only.
SvgFrame FrameOf(const QByteArray& svg) {
  SvgFrame frame;
  QXmlStreamReader xml(svg);
  while (!xml.atEnd()) {
    // Returns false at a closing tag too, so a false result does not mean the end. Continuing
    // until atEnd visits the elements at each depth.
    if (!xml.readNextStartElement()) continue;
    const auto attributes = xml.attributes();
    if (xml.name() == QStringLiteral("svg")) {
      // Takes off the two letters of the unit, "mm", before converting. The view box reads as x,
      // y, width and height, which makes the third entry the width.
      frame.WidthMm = attributes.value("width").toString().chopped(2).toDouble();
      frame.HeightMm = attributes.value("height").toString().chopped(2).toDouble();
      frame.Width = attributes.value("viewBox").toString().split(' ')[2].toDouble();
    }
    if (attributes.value("class") == QStringLiteral("panel")) {
      // Static, so the pattern is compiled once and not for each panel. The two captures are the
      // horizontal and the vertical offset.
      static const QRegularExpression translate(QStringLiteral("translate\\(([^,]+),([^)]+)\\)"));
      const auto at = translate.match(attributes.value("transform").toString());
      frame.Panels.emplace_back(at.captured(1).toDouble(), at.captured(2).toDouble(), 0, 0);
    }
  }
  return frame;
}

// The page's width and the dpi make the PNG's pixels; the SVG gives its size in mm.
TEST(FigureDrawing, WidthAndDpiGiveTheFiguresSize) {
  const std::string text = Header + Rows(Condition("bell", "10"), 5, AllRuns) +
                           Rows(Condition("skew", "10"), 5, AllRuns);
  const struct {
    double Mm;
    int Dpi;
  } cases[] = {{TwoColumnsMm, 300}, {OneColumnMm, 600}, {120, 96}, {OneColumnMm, 72}};
  for (const auto& c : cases) {
    PlotOptions options;
    options.WidthMm = c.Mm;
    const FigureLayout figure = LayOut(text, options);
    QImage image;
    ASSERT_TRUE(image.loadFromData(FigurePng(figure, c.Dpi), "PNG"));
    EXPECT_EQ(image.width(), std::lround(c.Mm / 25.4 * c.Dpi)) << c.Mm << " mm";
    EXPECT_EQ(image.size(), FigurePixels(figure, c.Dpi));
    // Both ways: a document places the image at its size only when neither is left at 96.
    EXPECT_EQ(image.dotsPerMeterX(), std::lround(c.Dpi / 0.0254));
    EXPECT_EQ(image.dotsPerMeterY(), std::lround(c.Dpi / 0.0254));
    // The bound a figure is refused by before it is drawn holds what is drawn.
    const FigureExtent most = FigureExtentAtMost(figure);
    EXPECT_LE(image.width(), std::ceil(most.Width * c.Dpi / 96));
    EXPECT_LE(image.height(), std::ceil(most.Height * c.Dpi / 96));
    const SvgFrame svg = FrameOf(FigureSvg(figure));
    EXPECT_DOUBLE_EQ(svg.WidthMm, c.Mm);
    EXPECT_NEAR(svg.HeightMm / 25.4 * c.Dpi, image.height(), 1.5);
    EXPECT_EQ(svg.Panels.size(), 6U);
    // The whole figure at any dpi, under 96 too: the caption's last line inked, and the
    // margin below it white, at the image's bottom.
    QRectF caption;  // the lowest text: the caption's last line
    for (const FigureText& text : FigureTexts(figure)) {
      if (text.Box.bottom() > caption.bottom()) caption = text.Box;
    }
    const double scale = c.Dpi / 96.0;
    const auto inked = [&](int from, int to) {
      for (int y = from; y < to; ++y) {
        for (int x = 0; x < image.width(); ++x) {
          if (qGray(image.pixel(x, y)) < 200) return true;
        }
      }
      return false;
    };
    EXPECT_TRUE(
        inked(static_cast<int>(caption.top() * scale), static_cast<int>(caption.bottom() * scale)))
        << c.Dpi << " dpi";
    EXPECT_FALSE(inked(static_cast<int>(std::ceil(caption.bottom() * scale)) + 1, image.height()))
        << c.Dpi << " dpi";
  }
  // 300 dpi are 11,811 dots per metre, the PNG's own record of its size on the page.
  ScratchDir dir;
  std::ofstream(dir.Path / "s.csv") << text;
  ASSERT_EQ(Call({"plot", (dir.Path / "s.csv").string(), "--output", (dir.Path / "f.png").string(),
                  "--dpi", "300"})
                .Status,
            ExitOk);
  const std::string png = ReadFile(dir.Path / "f.png");
  const std::size_t phys = png.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8U | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  EXPECT_EQ(word(phys + 4), 11'811U);
  EXPECT_EQ(word(phys + 8), 11'811U);
  EXPECT_EQ(png[phys + 12], '\1');  // per metre

  // Pixels past the bound are refused before anything is drawn; an SVG of the same figure
  // has no pixels, but is taller than a page.
  const std::vector<std::string> huge = {
      "plot", (dir.Path / "s.csv").string(), "--dpi", "1200", "--width", "600", "--output"};
  std::vector<std::string> png1200 = huge;
  png1200.push_back((dir.Path / "huge.png").string());
  std::string tall = Header;
  for (int forget = 1; forget <= 9; ++forget) {
    tall += Rows(Condition("bell", "10", "0." + std::to_string(forget)), 2, AllRuns);
  }
  std::ofstream(dir.Path / "s.csv") << tall;
  const Outcome refused = Call(png1200);
  EXPECT_EQ(refused.Status, ExitBadInput);
  EXPECT_NE(refused.Err.find("million pixels at 1200 dpi (at most 250 million)"), std::string::npos)
      << refused.Err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path / "huge.png"));
  std::vector<std::string> svg1200 = huge;
  svg1200.push_back((dir.Path / "huge.svg").string());
  const Outcome svg = Call(svg1200);
  EXPECT_EQ(svg.Status, ExitBadInput);
  EXPECT_NE(svg.Err.find("mm tall (at most 240"), std::string::npos) << svg.Err;

  // Seven statistics side by side would be too narrow to read at one column's width:
  // the figure grows past it.
  PlotOptions narrow;
  narrow.WidthMm = 40;
  EXPECT_GT(FrameOf(FigureSvg(LayOut(text, narrow))).WidthMm, 3 * NarrowestPanelMm);
}

// No label is cut by its panel's edge: the top tick's label of a value axis and the
// last place's label lie whole inside, so the panel's top row and right column hold
// no ink.
TEST(FigureDrawing, NoTickLabelIsCutAtAPanelsEdge) {
  std::string text = Header;
  for (const char* rate : {"5", "40"}) {
    for (const char* forget : {"0.1", "0.25"})
      text += Rows(Condition("bimodal", rate, forget), 9, AllRuns);
  }
  PlotOptions along;
  along.X = "forget";
  along.By = "rate";
  for (const PlotOptions& options : {PlotOptions{}, along}) {
    const FigureLayout figure = LayOut(text, options);
    QImage image;
    ASSERT_TRUE(image.loadFromData(FigurePng(figure, 96), "PNG"));
    const SvgFrame svg = FrameOf(FigureSvg(figure));
    ASSERT_FALSE(svg.Panels.empty());
    const double panelWidth =
        svg.Panels.size() > 1 ? svg.Panels[1].x() - svg.Panels[0].x() - 6 : 100;
    const auto ink = [&](int x, int y) { return qGray(image.pixel(x, y)) < 0xa0; };
    for (const QRectF& panel : svg.Panels) {
      const int top = static_cast<int>(std::ceil(panel.y()));
      const int right = static_cast<int>(std::floor(panel.x() + panelWidth)) - 1;
      for (int x = static_cast<int>(std::ceil(panel.x())); x < right; ++x) {
        ASSERT_FALSE(ink(x, top)) << "ink on the top edge at " << x << "," << top;
      }
      for (int y = top; y < top + 110; ++y) {  // a panel is at least this tall
        ASSERT_FALSE(ink(right, y)) << "ink on the right edge at " << right << "," << y;
      }
    }
  }
}

// The layout knows every text it draws and its box, and every interval: on studies of every
// statistic, of many runs and of two or three (whose intervals are wide), at a page's widths
// down to the narrowest, each text lies inside the figure and none over another, and each
// interval lies whole inside its panel's plot, whatever the arrangement or the legend's place.
TEST(FigureDrawing, EveryTextLiesInsideTheFigureAndNoneOverAnother) {
  const auto options = [](std::string x, std::string by, std::string columns, bool difference,
                          LegendPlace legend) {
    PlotOptions made;
    made.X = std::move(x);
    made.By = std::move(by);
    made.Columns = std::move(columns);
    made.Difference = difference;
    made.Legend = legend;
    return made;
  };
  const struct {
    const char* Runs;
    const char* Rates;
    const char* Forgets;
    std::size_t Conditions;
  } studies[] = {{"40", "5:40:5", "0:0.5:0.1", 48},
                 {"2", "5,20,40", "0,0.3", 6},
                 {"3", "5,20,40", "0,0.3", 6}};
  for (const auto& study : studies) {
    const Outcome made =
        Call({"batch", "--runs", study.Runs, "--seed", "7", "--rate", study.Rates, "--forget",
              study.Forgets, "--stats", "M,Pd,Var,SD,Range,Levels,H", "--format", "csv"});
    ASSERT_EQ(made.Status, 0) << made.Err;
    SummaryTable summary = Read(made.Out);
    summary.Origin = {"1.1.0+g9cd7f99.dirty", 18'446'744'073'709'551'557U};
    // The same study as its batch knows it before the runs.
    FigurePlan plan;
    plan.Runs = std::stoull(study.Runs);
    plan.Origin = summary.Origin;
    plan.Statistics = summary.Statistics;
    for (const SummaryRow& row : summary.Rows) {
      if (plan.Conditions.empty() || plan.Conditions.back() != row.Condition) {
        plan.Conditions.push_back(row.Condition);
      }
    }
    ASSERT_EQ(plan.Conditions.size(), study.Conditions);
    std::vector<PlotOptions> arrangements = {
        options("rate", "forget", "", true, LegendPlace::Top),
        options("rate", "forget", "", false, LegendPlace::Right),
        options("forget", "rate", "", true, LegendPlace::Bottom),
        options("rate", "", "forget", false, LegendPlace::Top),
        options("rate", "", "forget", true, LegendPlace::Right),
        options("", "forget", "", true, LegendPlace::Top),
    };
    // A row per condition: too many of them in the large study.
    if (study.Conditions <= 36) arrangements.push_back(options("", "", "", true, LegendPlace::Top));
    for (PlotOptions arrangement : arrangements) {
      for (const double mm : {TwoColumnsMm, OneColumnMm, 40.0}) {
        arrangement.WidthMm = mm;
        const auto layout = LayOutFigure(summary, arrangement);
        ASSERT_TRUE(std::holds_alternative<FigureLayout>(layout)) << std::get<std::string>(layout);
        const FigureLayout& figure = std::get<FigureLayout>(layout);
        const QRectF whole(QPointF(0, 0), FigureSize(figure));
        const std::vector<FigureText> texts = FigureTexts(figure);
        ASSERT_GT(texts.size(), 50U);
        const std::string where = std::string(study.Runs) + " runs, " + arrangement.X + " by " +
                                  arrangement.By + " cols " + arrangement.Columns + " at " +
                                  std::to_string(mm) + " mm: ";
        for (std::size_t i = 0; i < texts.size(); ++i) {
          const FigureText& text = texts[i];
          EXPECT_FALSE(text.Text.contains(QStringLiteral("\u2026")) || text.Text.endsWith("..."))
              << where << text.Text.toStdString();
          EXPECT_TRUE(whole.contains(text.Box))
              << where << text.Text.toStdString() << " at " << text.Box.left() << ","
              << text.Box.top() << " to " << text.Box.right() << "," << text.Box.bottom()
              << " leaves the figure of " << whole.width() << " x " << whole.height();
          for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const QRectF both = text.Box.intersected(texts[j].Box);
            EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.5)
                << where << text.Text.toStdString() << " lies over " << texts[j].Text.toStdString();
          }
        }
        const std::vector<FigureInterval> intervals = FigureIntervals(figure);
        ASSERT_FALSE(intervals.empty()) << where;
        for (const FigureInterval& interval : intervals) {
          const QRectF& plot = interval.Plot;
          const QRectF& extent = interval.Extent;
          EXPECT_TRUE(extent.top() >= plot.top() && extent.bottom() <= plot.bottom() &&
                      extent.left() >= plot.left() && extent.right() <= plot.right())
              << where << "an interval from " << extent.top() << " to " << extent.bottom() << " at "
              << extent.left() << " leaves its plot, " << plot.top() << " to " << plot.bottom()
              << " and " << plot.left() << " to " << plot.right();
        }
        // Laid out before the runs, the figure is at least as tall as the one drawn after
        // them (so that a batch refuses before it runs what the drawing would refuse), and
        // at most a caption's line or two taller.
        const auto planned = LayOutPlannedFigure(plan, arrangement);
        ASSERT_TRUE(std::holds_alternative<FigureLayout>(planned))
            << std::get<std::string>(planned);
        const double before = FigureSize(std::get<FigureLayout>(planned)).height();
        EXPECT_GE(before, whole.height()) << where;
        EXPECT_LE(before, whole.height() + 2 * 13) << where;
      }
    }
  }
}

// The caption wraps at spaces, but never between a number and its unit ("50 %", "3 runs"),
// whatever the width.
TEST(FigureDrawing, TheCaptionNeverBreaksANumberFromItsUnit) {
  const std::string sparse = Header + Rows(Condition("bell", "10"), 2,
                                           [](int p, int g) { return p == 1 && g == 1 ? 3 : 10; });
  std::set<std::string> firstWords;
  for (double mm = 40; mm <= TwoColumnsMm; mm += 1) {
    PlotOptions options;
    options.WidthMm = mm;
    FigureLayout figure = LayOut(sparse, options);
    figure.Note = "tesmara 1.1.0+g9cd7f99, seed 12345678901234567890; " + figure.Note;
    const std::vector<FigureText> texts = FigureTexts(figure);
    for (std::size_t i = 1; i < texts.size(); ++i) {
      const std::string line = texts[i].Text.toStdString();
      EXPECT_NE(line.front(), '%') << mm << " mm: " << line;
      const bool afterNumber = texts[i - 1].Text.back().isDigit();
      EXPECT_FALSE(afterNumber && line.rfind("run", 0) == 0) << mm << " mm: " << line;
      firstWords.insert(line.substr(0, line.find(' ')));
    }
  }
  // The widths wrap the caption at many of its words, among them the unit's neighbours.
  EXPECT_EQ(firstWords.count("70\u00a0%"), 1U);
}

TEST(PlotCommand, WritesTheFigureByItsExtensionAndNothingOnBadInput) {
  ScratchDir dir;
  const std::string summary = (dir.Path / "summary.csv").string();
  std::ofstream(summary) << Header << Rows(Condition("bell", "10"), 5, AllRuns);
  const std::string notOurs = (dir.Path / "notes.txt").string();
  std::ofstream(notOurs) << "dear diary\n";
  const std::string empty = (dir.Path / "empty.csv").string();
  std::ofstream(empty).close();

  for (const char* name : {"figure.svg", "figure.PNG", "figure.pdf"}) {
    const std::string figure = (dir.Path / name).string();
    const Outcome done = Call({"plot", summary, "--output", figure});
    EXPECT_EQ(done.Status, ExitOk) << done.Err;
    EXPECT_EQ(done.Out, "wrote " + figure + '\n');
  }
  EXPECT_EQ(ReadFile(dir.Path / "figure.svg").rfind("<?xml", 0), 0U);
  EXPECT_EQ(ReadFile(dir.Path / "figure.PNG").substr(1, 3), "PNG");
  // A whole PDF: its header, its end of file, and one page the figure's width.
  const std::string pdf = ReadFile(dir.Path / "figure.pdf");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0U);
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
  EXPECT_NE(pdf.find("/MediaBox [0 0 493"), std::string::npos);  // 174 mm in points
  // The widths' bounds are widths too: a narrow column's 40 mm (where three panels grow past
  // it) and a poster's 600.
  for (const char* width : {"40", "600"}) {
    const std::string svg = (dir.Path / "figure.svg").string();
    const Outcome bound = Call({"plot", summary, "--output", svg, "--width", width});
    EXPECT_EQ(bound.Status, ExitOk) << width << ": " << bound.Err;
  }
  EXPECT_NE(ReadFile(dir.Path / "figure.svg").find("width=\"600mm\""), std::string::npos);

  const std::string figure = (dir.Path / "a.png").string();
  const struct {
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {
      {{"plot", notOurs, "--output", figure},
       "is not a summary written by tesmara batch (no column 'dist')"},
      {{"plot", empty, "--output", figure},
       "is not a summary written by tesmara batch (it is empty)"},
      {{"plot", (dir.Path / "none.csv").string(), "--output", figure}, "cannot read"},
      {{"plot", dir.Path.string(), "--output", figure}, "a directory"},
      {{"plot", "/dev/zero", "--output", figure}, "'/dev/zero' goes on beyond 64 MB"},
      {{"plot", summary, "--output", (dir.Path / "a.jpg").string()},
       "must end in .png, .svg or .pdf"},
      {{"plot", summary, "--output", (dir.Path / "no" / "a.png").string()}, "cannot write"},
      {{"plot", summary, "--output", figure, "--by", "colour"}, "unknown parameter 'colour'"},
      {{"plot", summary, "--output", figure, "--period", "2"}, "--period requires --x"},
      {{"plot", summary, "--output", figure, "--x", "dist"}, "dist's are not"},
      {{"plot", summary, "--output", figure, "--x", "forget"},
       "--x forget: the summary has one value of it; --x takes a parameter that varies (here: "
       "none)"},
      {{"plot", summary, "--output", figure, "--label", "colour=x"},
       "--label: unknown name 'colour'"},
      {{"plot", summary, "--output", figure, "--label", "rate"}, "--label takes NAME=TEXT"},
      {{"plot", summary, "--output", figure, "--legend", "left"}, "--legend"},
      {{"plot", summary, "--output", figure, "--width", "20"}, "--width"},
      {{"plot", summary, "--output", figure, "--dpi", "5000"}, "--dpi"},
      {{"plot", summary}, "--output is required"},
      {{"plot", "--output", figure}, "SUMMARY is required"},
  };
  for (const auto& c : cases) {
    const Outcome refused = Call(c.Args);
    EXPECT_EQ(refused.Status, ExitBadInput) << c.Message;
    EXPECT_EQ(refused.Err.rfind("tesmara plot: ", 0), 0U) << refused.Err;
    EXPECT_NE(refused.Err.find(c.Message), std::string::npos) << refused.Err;
    EXPECT_EQ(std::count(refused.Err.begin(), refused.Err.end(), '\n'), 1) << refused.Err;
  }
  std::vector<std::string> entries = dir.Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"empty.csv", "figure.PNG", "figure.pdf",
                                               "figure.svg", "notes.txt", "summary.csv"}));
}

// A summary's texts may hold any bytes: the SVG stays well-formed XML and shows them spelt
// out, and the PDF is written whole.
TEST(PlotCommand, TextsOfAnyBytesKeepTheFigureWellFormed) {
  ScratchDir dir;
  const std::string summary = (dir.Path / "summary.csv").string();
  std::ofstream(summary, std::ios::binary)
      << Header << Rows(Condition("be\x01l\x1b<&\xff", "10"), 3, AllRuns);
  const Outcome svg = Call({"plot", summary, "--output", (dir.Path / "f.svg").string()});
  ASSERT_EQ(svg.Status, ExitOk) << svg.Err;
  const QByteArray bytes = QByteArray::fromStdString(ReadFile(dir.Path / "f.svg"));
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) xml.readNext();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_TRUE(bytes.contains("be\\x01l\\x1b&lt;&amp;\\xff")) << bytes.toStdString();
  const Outcome pdf = Call({"plot", summary, "--output", (dir.Path / "f.pdf").string()});
  ASSERT_EQ(pdf.Status, ExitOk) << pdf.Err;
  EXPECT_TRUE(ReadFile(dir.Path / "f.pdf").ends_with("%%EOF\n"));
}

// A summary saved by a spreadsheet or on Windows, with CRLF line ends, a byte-order mark
// or every field in quotes, draws the same figure.
TEST(PlotCommand, ASummarySavedElsewhereDrawsTheSameFigure) {
  ScratchDir dir;
  // Two conditions with different values of forget and an outgroup without data in period 2, so
  // that empty cells, too, go through each way of saving.
  const std::string lf = Header + Rows(Condition("bell", "10"), 5, AllRuns) +
                         Rows(Condition("skew", "10", "0.3"), 5,
                              [](int p, int g) { return g == 1 && p == 2 ? 0 : 10; });
  std::string crlf;
  std::string quoted;
  for (const std::string& line : Lines(lf)) {
    crlf += line + "\r\n";
    quoted += '"';
    // Closes and reopens the quotes around each comma: a,b becomes "a","b". This is enough only
    // because no cell of the fixture contains a comma or a quote itself.
    for (const char c : line) quoted += c == ',' ? std::string("\",\"") : std::string(1, c);
    quoted += "\"\r\n";
  }
  // The plain version has to come first, since each drawing is compared with lf.svg, which is
  // written in the first round.
  const std::pair<std::string, std::string> saved[] = {
      {"lf", lf}, {"crlf", crlf}, {"bom", "\xEF\xBB\xBF" + lf}, {"quoted", quoted}};
  for (const auto& [name, text] : saved) {
    // Binary mode keeps the line ends as built; text mode may turn each "\n" into "\r\n" on some
    // platforms.
    std::ofstream(dir.Path / (name + ".csv"), std::ios::binary) << text;
    const Outcome plot = Call({"plot", (dir.Path / (name + ".csv")).string(), "--output",
                               (dir.Path / (name + ".svg")).string()});
    ASSERT_EQ(plot.Status, ExitOk) << name << ": " << plot.Err;
    // Compared byte for byte, so the drawing must be repeatable and may not contain anything that
    // depends on the file's name or the time.
    EXPECT_EQ(ReadFile(dir.Path / (name + ".svg")), ReadFile(dir.Path / "lf.svg")) << name;
  }
  // Equal files could all be equally empty, so one is opened to see its six panels, two conditions
  // by three statistics.
  EXPECT_EQ(Outline(QByteArray::fromStdString(ReadFile(dir.Path / "crlf.svg"))).Panels, 6);
}

// `batch --plot` draws from the summary it has just made: the very figure that
// `plot` draws from that summary written as JSON.
TEST(PlotCommand, BatchPlotDrawsTheFigureOfItsSummary) {
  ScratchDir dir;
  const std::string summary = (dir.Path / "summary.json").string();
  const std::string fromBatch = (dir.Path / "batch.svg").string();
  const std::string fromPlot = (dir.Path / "plot.svg").string();
  const Outcome batch =
      Call({"batch", "--runs", "4", "--seed", "2", "--forget", "0.1,0.5", "--format", "json",
            "--output", summary, "--plot", fromBatch, "--by", "forget", "--difference"});
  ASSERT_EQ(batch.Status, ExitOk) << batch.Err;
  EXPECT_EQ(batch.Out, "");
  const Outcome plot =
      Call({"plot", summary, "--output", fromPlot, "--by", "forget", "--difference"});
  ASSERT_EQ(plot.Status, ExitOk) << plot.Err;
  EXPECT_EQ(ReadFile(fromBatch), ReadFile(fromPlot));
  const SvgOutline svg = Outline(QByteArray::fromStdString(ReadFile(fromBatch)));
  EXPECT_EQ(svg.Panels, 9);  // ingroup, outgroup and difference rows
  EXPECT_EQ(svg.Texts.count("forget 0.1"), 1U);
  EXPECT_EQ(svg.Texts.count("forget 0.5"), 1U);

  // The summary on standard output stays the summary alone.
  const Outcome toStdout = Call(
      {"batch", "--runs", "2", "--format", "csv", "--plot", (dir.Path / "stdout.png").string()});
  ASSERT_EQ(toStdout.Status, ExitOk) << toStdout.Err;
  EXPECT_EQ(toStdout.Out.rfind("dist,rate,", 0), 0U);
  EXPECT_EQ(Lines(toStdout.Out).size(), 1U + 5 * 3);

  // The outgroup's size along the axis, from the command line of either; rates of one size
  // said once by the batch (one model) and once by the figure (one point).
  const Outcome sizes =
      Call({"batch", "--runs", "3", "--seed", "2", "--rate", "5,10,12.5", "--format", "csv",
            "--output", summary, "--plot", fromBatch, "--x", "out_size"});
  ASSERT_EQ(sizes.Status, ExitOk) << sizes.Err;
  EXPECT_NE(sizes.Err.find("tesmara batch: rate 10 and 12.5 give the same outgroup, 2 of 20 "
                           "persons: one point of out_size 2, from the runs of rate 10\n"),
            std::string::npos)
      << sizes.Err;
  const Outcome sizesPlotted =
      Call({"plot", summary, "--output", fromPlot, "--x", "out_size", "--label", "out_size=k"});
  ASSERT_EQ(sizesPlotted.Status, ExitOk) << sizesPlotted.Err;
  SvgOutline outline = Outline(QByteArray::fromStdString(ReadFile(fromPlot)));
  EXPECT_EQ(outline.Texts["k"], 3);  // the place axis of each statistic's panel
}

// The batch's outputs are committed together at its end: a signal while the figure is drawn,
// or a figure that cannot be drawn, keeps the summary, the per-run file and the figure as
// they were.
TEST(PlotCommand, BatchKeepsEveryOutputAsItWasOnASignalOrAFailedFigure) {
  ScratchDir dir;
  const auto at = [&](const char* name) { return (dir.Path / name).string(); };
  const std::vector<std::string> args = {
      "batch",    "--runs",    "3",         "--seed",       "4",      "--format", "csv",
      "--output", at("s.csv"), "--per-run", at("runs.csv"), "--plot", at("f.svg")};
  const PlotCommand drawing = PlotToFile();
  const struct {
    const char* Name;
    PlotCommand Plot;
    int Status;
    const char* Message;
  } cases[] = {
      // The check before the runs passes; the drawing after them does not.
      {"a signal while drawing",
       [&](const PlotRequest& request, std::ostream& out, std::ostream& err) {
         if (request.Planned == nullptr) std::raise(SIGTERM);
         return drawing(request, out, err);
       },
       128 + SIGTERM, "interrupted; nothing written"},
      {"a figure that fails",
       [&](const PlotRequest& request, std::ostream& out, std::ostream& err) {
         if (request.Planned != nullptr) return drawing(request, out, err);
         err << "tesmara batch: cannot encode the figure; nothing written\n";
         return ExitFailed;
       },
       ExitFailed, "cannot encode the figure"},
  };
  const std::string old = "old contents\n";
  for (const auto& c : cases) {
    for (const char* name : {"s.csv", "runs.csv", "f.svg"}) std::ofstream(at(name)) << old;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCommandLine(args, out, err, RenderToFiles(), c.Plot), c.Status) << c.Name;
    const std::string said = err.str();
    EXPECT_NE(said.find(c.Message), std::string::npos) << c.Name << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    for (const char* name : {"s.csv", "runs.csv", "f.svg"}) {
      EXPECT_EQ(ReadFile(at(name)), old) << c.Name << ": " << name;
    }
    EXPECT_EQ(dir.Entries().size(), 3U) << c.Name;
  }
  const Outcome done = Call(args);
  ASSERT_EQ(done.Status, ExitOk) << done.Err;
  EXPECT_EQ(ReadFile(at("s.csv")).rfind("dist,", 0), 0U);
  EXPECT_EQ(ReadFile(at("runs.csv")).rfind("run,", 0), 0U)
      << ReadFile(at("runs.csv")).substr(0, 40);
  EXPECT_EQ(ReadFile(at("f.svg")).rfind("<?xml", 0), 0U);
}

// What batch could not plot is refused before the first run: nothing is written.
TEST(PlotCommand, BatchRefusesAFigureItCouldNotWriteBeforeItRuns) {
  ScratchDir dir;
  const std::string summary = (dir.Path / "summary.csv").string();
  const struct {
    std::vector<std::string> Extra;
    const char* Message;
  } cases[] = {
      {{"--plot", (dir.Path / "figure.jpg").string()}, "must end in .png, .svg or .pdf"},
      {{"--plot", summary}, "--plot takes a file of its own"},
      {{"--plot", (dir.Path / "no" / "figure.png").string()}, "cannot write"},
      {{"--plot", (dir.Path / "figure.png").string(), "--seed", "1", "--shard", "1/2"},
       "--plot draws a whole batch, not a shard"},
      {{"--by", "forget"}, "--by requires --plot"},
      {{"--difference"}, "--difference requires --plot"},
      {{"--plot", (dir.Path / "figure.png").string(), "--rate", "1:37:1", "--persons", "100"},
       "37 rows of panels"},
      {{"--plot", (dir.Path / "figure.png").string(), "--by", "colour"}, "unknown parameter"},
      {{"--x", "forget"}, "--x requires --plot"},
      {{"--plot", (dir.Path / "figure.png").string(), "--x", "forget", "--period", "6"},
       "--period 6 is past the summary's last, 5"},
      {{"--plot", (dir.Path / "figure.png").string(), "--rate", "1:13:1", "--persons", "100",
        "--cols", "rate"},
       "13 columns of panels (at most 12)"},
      // Each statistic is a row of the grid's block: the rows are counted with them.
      {{"--plot", (dir.Path / "figure.png").string(), "--stats", "M,Pd,Var,SD,Range,Levels,H",
        "--rows", "forget", "--cols", "rate", "--forget", "0.1:0.6:0.1"},
       "42 rows of panels (at most 36)"},
      {{"--plot", (dir.Path / "figure.png").string(), "--dpi", "1200", "--width", "600", "--forget",
        "0.1:0.9:0.1"},
       "million pixels at 1200 dpi"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"batch", "--runs", "2", "--output", summary};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    const Outcome refused = Call(args);
    EXPECT_EQ(refused.Status, ExitBadInput) << c.Message;
    EXPECT_NE(refused.Err.find(c.Message), std::string::npos) << refused.Err;
    EXPECT_EQ(std::count(refused.Err.begin(), refused.Err.end(), '\n'), 1) << refused.Err;
    EXPECT_TRUE(dir.Entries().empty()) << c.Message;
  }
}

// A figure taller than a page is refused before it is drawn, saying what would help.
TEST(PlotCommand, RefusesAFigureTallerThanAPage) {
  ScratchDir dir;
  const std::string summary = (dir.Path / "summary.csv").string();
  std::string text = Header;
  for (const char* rate : {"5", "10", "20", "40"})
    text += Rows(Condition("bell", rate), 3, AllRuns);
  std::ofstream(summary) << text;
  const std::string figure = (dir.Path / "tall.png").string();
  const Outcome tall = Call({"plot", summary, "--output", figure, "--rows", "rate"});
  EXPECT_EQ(tall.Status, ExitBadInput);
  EXPECT_NE(tall.Err.find("mm tall (at most 240, a page's height): draw it with --cols rate "
                          "instead of --rows rate"),
            std::string::npos)
      << tall.Err;
  EXPECT_FALSE(std::filesystem::exists(figure));
  const Outcome wide = Call({"plot", summary, "--output", figure, "--by", "rate"});
  EXPECT_EQ(wide.Status, ExitOk) << wide.Err;
  std::filesystem::remove(figure);

  // A batch knows it before its first run: refused as bad input with the same suggestion,
  // nothing written, where `plot` of its summary refuses the same.
  const std::string made = (dir.Path / "made.csv").string();
  const std::vector<std::string> study = {"batch",      "--runs",    "3",  "--seed",
                                          "5",          "--periods", "3",  "--rate",
                                          "5,10,20,40", "--format",  "csv"};
  std::vector<std::string> summarised = study;
  summarised.insert(summarised.end(), {"--output", made});
  ASSERT_EQ(Call(summarised).Status, ExitOk);
  const Outcome plotted = Call({"plot", made, "--output", figure, "--rows", "rate"});
  EXPECT_EQ(plotted.Status, ExitBadInput);
  std::filesystem::remove(made);
  std::vector<std::string> plotting = study;
  plotting.insert(plotting.end(), {"--output", made, "--plot", figure, "--rows", "rate"});
  const Outcome refused = Call(plotting);
  EXPECT_EQ(refused.Status, ExitBadInput);
  const auto advice = [](const std::string& said) {
    const std::size_t at = said.find(" mm tall");
    return at == std::string::npos ? std::string("none: ") + said : said.substr(at);
  };
  EXPECT_EQ(advice(refused.Err), advice(plotted.Err));
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_FALSE(std::filesystem::exists(figure));
}

// The program itself draws through its drawing module, loaded once the runs are done.
TEST(PlotCommand, TheProgramPlotsThroughItsDrawingModule) {
  ScratchDir dir;
  const std::string summary = Quoted((dir.Path / "s.csv").string());
  const Outcome batch = Program("batch --runs 3 --seed 1 --format csv --output " + summary +
                                    " --plot " + Quoted((dir.Path / "f.png").string()),
                                dir.Path);
  ASSERT_EQ(batch.Status, ExitOk) << batch.Err;
  // As plot does, on stderr: standard output may hold the summary.
  EXPECT_EQ(batch.Err, "tesmara batch: wrote " + (dir.Path / "f.png").string() + "\n");
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString((dir.Path / "f.png").string())));
  EXPECT_GT(image.width(), 1000);
  const std::string svg = (dir.Path / "g.svg").string();
  const Outcome plot = Program("plot " + summary + " --output " + Quoted(svg), dir.Path);
  ASSERT_EQ(plot.Status, ExitOk) << plot.Err;
  EXPECT_EQ(plot.Out, "wrote " + svg + '\n');
  EXPECT_EQ(Outline(QByteArray::fromStdString(ReadFile(svg))).Panels, 3);
}

}  // namespace
}  // namespace tesmara::cli::testing
