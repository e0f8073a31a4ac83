#include "experiment/figure_layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "experiment/group_words.h"
#include "experiment/quoted.h"
#include "experiment/sweep.h"
#include "model/model_parameters.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

// The value that goes unsaid: the window's, compared as a number where it is one
// ("0.10" is the default 0.1).
bool IsDefault(std::size_t parameter, const std::string& value) {
  const std::string_view usual = ParameterTable[parameter].Default;
  const auto number = NumberFromText<double>(value);
  const auto usualNumber = NumberFromText<double>(usual);
  if (number && usualNumber) return *number == *usualNumber;
  return value == usual;
}

// A parameter's axis title, with its unit where it has one; the researcher's own words
// where --label gives them.
struct AxisWords {
  ParameterId Id;
  std::string_view Title;
};
constexpr AxisWords AxisTitles[] = {
    {ParameterId::Rate, "outgroup share (%)"},
    {ParameterId::Persons, "persons"},
    {ParameterId::Periods, "periods"},
    {ParameterId::MeetExtreme, "chance to meet an extreme value"},
    {ParameterId::MeetOther, "chance to meet another value"},
    {ParameterId::Forget, "chance to forget"},
    {ParameterId::RecallExtreme, "chance to recall an extreme value"},
    {ParameterId::RecallOther, "chance to recall another value"},
};

std::string AxisTitle(const std::string& name, const PlotOptions& options) {
  if (const auto label = options.Labels.find(name); label != options.Labels.end()) {
    return label->second;
  }
  if (name == OutSizeName) return "outgroup size (persons)";
  for (const AxisWords& words : AxisTitles) {
    if (ParameterTable[static_cast<std::size_t>(words.Id)].Name == name) {
      return std::string(words.Title);
    }
  }
  return name;
}

std::string Worded(std::size_t parameter, const std::string& value,
                   const PlotOptions& options = {}) {
  if (parameter >= ParameterTable.size()) {  // out_size, after the parameters
    if (const auto label = options.Labels.find(std::string(OutSizeName));
        label != options.Labels.end()) {
      return label->second + " " + value;
    }
    return "outgroup of " + value + (value == "1" ? " person" : " persons");
  }
  const ParameterId id = ParameterTable[parameter].Id;
  const std::string name(ParameterTable[parameter].Name);
  if (const auto label = options.Labels.find(name); label != options.Labels.end()) {
    return label->second + " " + value;
  }
  // Seven shares separated by '/' are a distribution of the researcher's own.
  if (id == ParameterId::Dist && value.find('/') != std::string::npos) return "shares " + value;
  if (id == ParameterId::Periods && value == "1") return "1 period";
  std::string phrase(ParameterTable[parameter].Phrase);
  return phrase.replace(phrase.find("{}"), 2, value);
}

using Condition = std::vector<std::string>;

// The outgroup's size in persons beside its share, where the condition names both
// (" (2 of 20)"): the share alone hides how few persons an outgroup may be.
std::string OutgroupWords(const Condition& condition) {
  const auto rateAt = static_cast<std::size_t>(ParameterId::Rate);
  const auto personsAt = static_cast<std::size_t>(ParameterId::Persons);
  if (condition.size() <= std::max(rateAt, personsAt)) return {};
  const auto rate = NumberFromText<double>(condition[rateAt]);
  const auto persons = NumberFromText<int>(condition[personsAt]);
  if (!rate || !persons || *persons < 1 || !(*rate > 0.0 && *rate < 100.0)) return {};
  return " (" + std::to_string(OutgroupSize(*persons, *rate)) + " of " + std::to_string(*persons) +
         ")";
}

std::string_view GroupLegend(SummaryGroup group) {
  return Groups[static_cast<int>(group)].Legend;
}

// The summary indexed by condition, group and period.
class SummaryIndex {
 public:
  explicit SummaryIndex(const SummaryTable& summary) {
    for (const SummaryRow& row : summary.Rows) {
      const auto [found, added] = Numbers.try_emplace(row.Condition, Conditions.size());
      if (added) Conditions.push_back(row.Condition);
      Rows[{found->second, row.Group, row.Period}] = &row;
      FirstPeriod = std::min(FirstPeriod, row.Period);
      LastPeriod = std::max(LastPeriod, row.Period);
      HasDifference = HasDifference || row.Group == SummaryGroup::Difference;
    }
  }

  const SummaryRow* Find(const Condition& condition, SummaryGroup group, int period) const {
    const auto c = Numbers.find(condition);
    if (c == Numbers.end()) return nullptr;
    const auto row = Rows.find({c->second, group, period});
    return row == Rows.end() ? nullptr : row->second;
  }

  std::vector<Condition> Conditions;
  int FirstPeriod = 1'000'000;
  int LastPeriod = 0;
  bool HasDifference = false;

 private:
  std::map<Condition, std::size_t> Numbers;
  std::map<std::tuple<std::size_t, SummaryGroup, int>, const SummaryRow*> Rows;
};

// The values of parameter p in the order the summary first gives them.
std::vector<std::string> ValuesOf(const std::vector<Condition>& conditions, std::size_t p) {
  std::vector<std::string> values;
  std::set<std::string> seen;
  for (const Condition& condition : conditions) {
    if (seen.insert(condition[p]).second) values.push_back(condition[p]);
  }
  return values;
}

// The conditions with the given parameters left blank, each once, in the summary's order.
std::vector<Condition> Rests(const std::vector<Condition>& conditions,
                             const std::vector<std::size_t>& blank) {
  std::vector<Condition> rests;
  std::set<Condition> seen;
  for (Condition condition : conditions) {
    for (const std::size_t p : blank) condition[p].clear();
    if (seen.insert(condition).second) rests.push_back(std::move(condition));
  }
  return rests;
}

// Where the parameters named by the options go, each by its place in the summary.
struct Arrangement {
  std::optional<std::size_t> By;
  std::optional<std::size_t> X;
  std::optional<std::size_t> Rows;
  std::optional<std::size_t> Columns;

  bool Grid() const { return Rows || Columns; }
  // Groups share a panel, told apart by their lines, wherever a panel is not a row's
  // statistic over the periods.
  bool Shared() const { return X || Grid(); }
  std::vector<std::size_t> Named() const {
    std::vector<std::size_t> named;
    for (const auto& p : {By, X, Rows, Columns}) {
      if (p) named.push_back(*p);
    }
    return named;
  }
};

std::string ParameterList(const SummaryTable& summary) {
  std::string list;
  for (const std::string& name : summary.Parameters) list += (list.empty() ? "" : ", ") + name;
  return list.empty() ? "none" : list;
}

// The options' parameters found in the summary, or why one is not there or named twice.
std::variant<Arrangement, std::string> Arrange(const SummaryTable& summary,
                                               const PlotOptions& options) {
  Arrangement arrangement;
  const std::pair<const char*, std::string> named[] = {{"--by", options.By},
                                                       {"--x", options.X},
                                                       {"--rows", options.Rows},
                                                       {"--cols", options.Columns}};
  std::optional<std::size_t>* places[] = {&arrangement.By, &arrangement.X, &arrangement.Rows,
                                          &arrangement.Columns};
  for (std::size_t i = 0; i < std::size(named); ++i) {
    const auto& [option, name] = named[i];
    if (name.empty()) continue;
    const auto found = std::find(summary.Parameters.begin(), summary.Parameters.end(), name);
    if (found == summary.Parameters.end()) {
      return std::string(option) +
             " takes a parameter of the summary (accepted: " + ParameterList(summary) + "), not " +
             Quoted(name);
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (named[j].second == name) {
        return std::string(named[j].first) + " and " + option + " both name " + name +
               ": each takes a parameter of its own";
      }
    }
    *places[i] = static_cast<std::size_t>(found - summary.Parameters.begin());
  }
  return arrangement;
}

// Enough decimals to tell values a step apart, no more.
std::string Decimal(double value, double step) {
  int decimals = 0;
  while (decimals < 4 &&
         std::abs(step * PowerOfTen(decimals) - std::round(step * PowerOfTen(decimals))) > 1e-9) {
    ++decimals;
  }
  if (std::abs(value) < step * 1e-6) value = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A round step for the periods' ticks: no more than about seven of them.
double PeriodStep(int first, int last) {
  const double raw = std::max(1.0, (last - first) / 6.0);
  const double magnitude = PowerOfTen(DecimalExponent(raw));
  for (const double nice : {1.0, 2.0, 5.0}) {
    if (raw <= nice * magnitude) return nice * magnitude;
  }
  return 10 * magnitude;
}

// Ticks at the multiples of step from low to high.
std::vector<FigureTick> RoundTicks(double low, double high, double step) {
  std::vector<FigureTick> ticks;
  for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k) {
    ticks.push_back({k * step, Decimal(k * step, step)});
  }
  return ticks;
}

PlaceAxis PeriodAxis(int first, int last) {
  // A few periods are spread out, so that the first and last points are not on the frame.
  const double pad = last - first < 12 ? 0.4 : 0.0;
  PlaceAxis axis;
  axis.Low = first - pad;
  axis.High = last + pad;
  axis.Ticks = RoundTicks(axis.Low, axis.High, PeriodStep(first, last));
  return axis;
}

// A parameter's values as numbers, in the summary's order; none when one is not a number.
std::optional<std::vector<double>> NumbersOf(const std::vector<std::string>& values) {
  std::vector<double> numbers;
  for (const std::string& value : values) {
    const auto number = NumberFromText<double>(value);
    // No parameter goes past a thousand; an edited summary's huge value has no axis.
    if (!number || !(std::abs(*number) <= 1e9)) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

// A parameter's values in order of their numbers, where they are numbers: a study that
// could not run some of its conditions gives them first in another order.
std::vector<std::string> Ordered(std::vector<std::string> values) {
  const auto numbers = NumbersOf(values);
  if (!numbers) return values;
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return (*numbers)[a] < (*numbers)[b]; });
  std::vector<std::string> ordered;
  ordered.reserve(order.size());
  for (const std::size_t i : order) ordered.push_back(std::move(values[i]));
  return ordered;
}

// A parameter's values along the axis at their numbers. A few values are each a tick,
// labelled as the summary writes them; many get round ticks.
PlaceAxis ValueAxis(const std::string& name, const std::vector<double>& numbers,
                    const std::vector<std::string>& texts) {
  PlaceAxis axis;
  axis.Title = name;
  axis.ShortTitle = name;
  const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
  const double span = *high - *low;
  const double pad = span > 0 ? span * 0.06 : std::max(std::abs(*low) * 0.1, 0.5);
  axis.Low = *low - pad;
  axis.High = *high + pad;
  constexpr std::size_t MostLabelledValues = 8;
  if (numbers.size() <= MostLabelledValues) {
    for (std::size_t i = 0; i < numbers.size(); ++i) axis.Ticks.push_back({numbers[i], texts[i]});
  } else {
    axis.Ticks = RoundTicks(axis.Low, axis.High, NiceRange(*low, *high).Step);
  }
  return axis;
}

// Where a line's points are taken: a period of a condition, or a parameter's value at one
// period.
struct Place {
  int Number = 0;
  double X = 0;
  int Period = 0;
  std::optional<std::size_t> Value;  // of the --x parameter's, sorted
};

// Beyond these a figure is no longer read at a glance (and its image grows past a
// hundred megabytes). Counted before the points are laid out, which would take
// memory by the period for every condition.
constexpr std::size_t MostRows = 36;
constexpr std::size_t MostColumns = 12;
// Okabe and Ito's eight colours, each with a marker of its own: more lines than that would
// repeat one, and a panel of them is no longer read.
constexpr std::size_t MostLines = 8;
// More lines than this in a panel and their bands would cover each other: the
// intervals become bars, each line moved a little aside.
constexpr std::size_t MostBands = 3;
constexpr int MostBarredPlaces = 30;

class Builder {
 public:
  Builder(const SummaryTable& summary, const PlotOptions& options, const Arrangement& arrangement)
      : Summary(summary), Options(options), Where(arrangement), Index(summary) {
    for (std::size_t p = 0; p < summary.Parameters.size(); ++p) {
      Varies.push_back(ValuesOf(Index.Conditions, p).size() > 1);
    }
    if (Where.Shared() && options.Difference) {
      Shown.push_back(SummaryGroup::Difference);
    } else {
      for (int g = 1; g <= (options.Difference ? SummaryGroups : GroupCount); ++g) {
        Shown.push_back(static_cast<SummaryGroup>(g));
      }
    }
    if (Where.By) ByValues = Ordered(ValuesOf(Index.Conditions, *Where.By));
  }

  const SummaryIndex& Summarised() const { return Index; }

  // The figure's rows and columns of panels and lines per panel, counted before any
  // point is laid out.
  struct Size {
    std::size_t Rows = 0;
    std::size_t Columns = 0;
    std::size_t Lines = 0;
  };
  Size Shape() const {
    const std::size_t statistics = Summary.Statistics.size();
    if (!Where.Shared()) {
      if (!Where.By) return {Index.Conditions.size(), statistics, Shown.size()};
      return {Rests(Index.Conditions, {*Where.By}).size() * Shown.size(), statistics,
              ByValues.size()};
    }
    const std::size_t lines = Where.By ? ByValues.size() : Shown.size();
    const std::size_t rests = Rests(Index.Conditions, Where.Named()).size();
    if (!Where.Grid()) return {rests, statistics, lines};
    const auto count = [&](const std::optional<std::size_t>& p) {
      return p ? ValuesOf(Index.Conditions, *p).size() : 1;
    };
    return {rests * statistics * count(Where.Rows), count(Where.Columns), lines};
  }

  FigureLayout Build() {
    FigureLayout figure;
    figure.Statistics = Summary.Statistics;
    figure.FirstPeriod = Index.FirstPeriod;
    figure.LastPeriod = Index.LastPeriod;
    figure.WidthMm = Options.WidthMm;
    figure.LegendAt = Options.Legend;
    figure.Labels = Options.Labels;
    figure.GroupsShareAPanel = Where.Shared();
    figure.Grid = Where.Grid();
    LayOutPlaces(figure);
    if (!Where.Shared()) {
      if (Where.By) {
        BuildByValue(figure, *Where.By);
      } else {
        BuildByCondition(figure);
      }
    } else {
      SharedLegend(figure);
      if (Where.Grid()) {
        BuildGrid(figure);
      } else {
        BuildAlong(figure);
      }
    }
    SetAside(figure);
    figure.OnlyDifferences =
        !figure.Rows.empty() && std::all_of(figure.Rows.begin(), figure.Rows.end(),
                                            [](const FigureRow& row) { return row.OfDifferences; });
    figure.Ranges = Ranges(figure, false);
    figure.DifferenceRanges = Ranges(figure, true);
    figure.Note = Caption();
    return figure;
  }

 private:
  // The periods of the summary, or the values of --x at the period asked for.
  void LayOutPlaces(FigureLayout& figure) {
    if (!Where.X) {
      for (int period = Index.FirstPeriod; period <= Index.LastPeriod; ++period) {
        Places.push_back({period - Index.FirstPeriod + 1, double(period), period, std::nullopt});
      }
      figure.Along = PeriodAxis(Index.FirstPeriod, Index.LastPeriod);
      figure.Along.Title = AxisTitle("period", Options);
      figure.Along.ShortTitle = "period";
      return;
    }
    XValues = Ordered(ValuesOf(Index.Conditions, *Where.X));
    const std::vector<double> numbers = *NumbersOf(XValues);
    for (std::size_t i = 0; i < XValues.size(); ++i) {
      Places.push_back({static_cast<int>(i) + 1, numbers[i], AtPeriod(), i});
    }
    figure.Along = ValueAxis(Summary.Parameters[*Where.X], numbers, XValues);
    figure.Along.Title = AxisTitle(Summary.Parameters[*Where.X], Options);
    if (Summary.Parameters[*Where.X] == OutSizeName) figure.Along.ShortTitle = "outgroup size";
  }

  int AtPeriod() const { return Options.Period > 0 ? Options.Period : Index.LastPeriod; }

  // One row per condition, one line per group.
  void BuildByCondition(FigureLayout& figure) const {
    figure.DifferencesBesideGroups = Options.Difference;
    for (std::size_t g = 0; g < Shown.size(); ++g) {
      figure.Legend.push_back({std::string(GroupLegend(Shown[g])), static_cast<int>(g)});
    }
    figure.Colours = static_cast<int>(Shown.size());
    for (const Condition& condition : Index.Conditions) {
      FigureRow row;
      row.Title = Title(condition, {});
      for (std::size_t s = 0; s < Summary.Statistics.size(); ++s) {
        FigurePanel panel;
        panel.Statistic = s;
        for (std::size_t g = 0; g < Shown.size(); ++g) {
          panel.Series.push_back({static_cast<int>(g), Points(condition, Shown[g], s)});
        }
        panel.References.push_back({-1, Truth(condition, s)});
        row.Panels.push_back(std::move(panel));
      }
      figure.Rows.push_back(std::move(row));
    }
  }

  // One row per group and condition of the other parameters, one line per value of `by`.
  void BuildByValue(FigureLayout& figure, std::size_t by) const {
    for (std::size_t v = 0; v < ByValues.size(); ++v) {
      figure.Legend.push_back({Worded(by, ByValues[v], Options), static_cast<int>(v)});
    }
    figure.Colours = static_cast<int>(ByValues.size());
    for (const Condition& rest : Rests(Index.Conditions, {by})) {
      const std::string words = Title(rest, {by});
      for (const SummaryGroup group : Shown) {
        FigureRow row;
        row.OfDifferences = group == SummaryGroup::Difference;
        row.Title = std::string(GroupLegend(group));
        if (!words.empty()) row.Title += " \u2014 " + words;
        for (std::size_t s = 0; s < Summary.Statistics.size(); ++s) {
          FigurePanel panel;
          panel.Statistic = s;
          std::vector<FigureReference> truths;
          for (std::size_t v = 0; v < ByValues.size(); ++v) {
            Condition condition = rest;
            condition[by] = ByValues[v];
            panel.Series.push_back({static_cast<int>(v), Points(condition, group, s)});
            truths.push_back({static_cast<int>(v), Truth(condition, s)});
          }
          panel.References = References(std::move(truths), row.OfDifferences);
          row.Panels.push_back(std::move(panel));
        }
        figure.Rows.push_back(std::move(row));
      }
    }
  }

  // Where groups share a panel, the colours are the values of --by (or the groups) and
  // the patterns the groups.
  void SharedLegend(FigureLayout& figure) const {
    if (Where.By) {
      for (std::size_t v = 0; v < ByValues.size(); ++v) {
        figure.Legend.push_back({Worded(*Where.By, ByValues[v], Options), static_cast<int>(v)});
      }
      figure.Colours = static_cast<int>(ByValues.size());
      // Differences alone need no entry of their own: the panels' titles say what they are.
      if (Shown.size() == 1 && Shown.front() == SummaryGroup::Difference) return;
      for (const SummaryGroup group : Shown) {
        const bool outgroup = group == SummaryGroup::Outgroup;
        figure.Legend.push_back({std::string(GroupLegend(group)), -1,
                                 outgroup ? LinePattern::Dashed : LinePattern::Solid, outgroup});
      }
      return;
    }
    for (std::size_t g = 0; g < Shown.size(); ++g) {
      const bool outgroup = Shown[g] == SummaryGroup::Outgroup;
      figure.Legend.push_back({std::string(GroupLegend(Shown[g])), static_cast<int>(g),
                               outgroup ? LinePattern::Dashed : LinePattern::Solid, outgroup});
    }
    figure.Colours = static_cast<int>(Shown.size());
  }

  // A panel of one condition but --by's value (and --x's): a line per value and group.
  FigurePanel SharedPanel(const Condition& cell, std::size_t statistic) const {
    FigurePanel panel;
    panel.Statistic = statistic;
    std::vector<FigureReference> truths;
    const std::size_t values = Where.By ? ByValues.size() : 1;
    for (std::size_t v = 0; v < values; ++v) {
      Condition condition = cell;
      if (Where.By) condition[*Where.By] = ByValues[v];
      for (std::size_t g = 0; g < Shown.size(); ++g) {
        const int style = static_cast<int>(Where.By ? v : g);
        const LinePattern pattern =
            Shown[g] == SummaryGroup::Outgroup ? LinePattern::Dashed : LinePattern::Solid;
        panel.Series.push_back({style, Points(condition, Shown[g], statistic), pattern});
      }
      truths.push_back({Where.By ? static_cast<int>(v) : -1, Truth(condition, statistic)});
    }
    panel.References = References(std::move(truths), Shown.front() == SummaryGroup::Difference);
    return panel;
  }

  // A row per condition of the other parameters, a panel per statistic, --x along each.
  void BuildAlong(FigureLayout& figure) const {
    for (const Condition& rest : Rests(Index.Conditions, Where.Named())) {
      FigureRow row;
      row.Title = Title(rest, Where.Named());
      row.OfDifferences = Shown.front() == SummaryGroup::Difference;
      for (std::size_t s = 0; s < Summary.Statistics.size(); ++s) {
        row.Panels.push_back(SharedPanel(rest, s));
      }
      figure.Rows.push_back(std::move(row));
    }
  }

  // Blocks of rows, one per condition of the other parameters and statistic: a row per
  // value of --rows, a column per value of --cols.
  void BuildGrid(FigureLayout& figure) const {
    const auto valuesOf = [&](const std::optional<std::size_t>& p) {
      return p ? Ordered(ValuesOf(Index.Conditions, *p)) : std::vector<std::string>{""};
    };
    const std::vector<std::string> rowValues = valuesOf(Where.Rows);
    const std::vector<std::string> columnValues = valuesOf(Where.Columns);
    for (const Condition& rest : Rests(Index.Conditions, Where.Named())) {
      const std::string words = Title(rest, Where.Named());
      for (std::size_t s = 0; s < Summary.Statistics.size(); ++s) {
        for (std::size_t r = 0; r < rowValues.size(); ++r) {
          FigureRow row;
          row.OfDifferences = Shown.front() == SummaryGroup::Difference;
          std::vector<std::string> title;
          if (Summary.Statistics.size() > 1) title.emplace_back(Summary.Statistics[s].Caption);
          if (Where.Rows) title.push_back(Worded(*Where.Rows, rowValues[r], Options));
          if (!words.empty()) title.push_back(words);
          for (std::size_t t = 0; t < title.size(); ++t) {
            row.Title += (t == 0 ? "" : t == 1 ? " \u2014 " : ", ") + title[t];
          }
          for (const std::string& value : columnValues) {
            Condition cell = rest;
            if (Where.Rows) cell[*Where.Rows] = rowValues[r];
            if (Where.Columns) cell[*Where.Columns] = value;
            FigurePanel panel = SharedPanel(cell, s);
            if (Where.Columns && r == 0) panel.Title = Worded(*Where.Columns, value, Options);
            row.Panels.push_back(std::move(panel));
          }
          figure.Rows.push_back(std::move(row));
        }
      }
    }
  }

  // With bars for intervals, the lines of a panel step aside from each other, so that
  // the bars of one place do not cover each other.
  void SetAside(FigureLayout& figure) const {
    std::size_t lines = 0;
    for (const FigureRow& row : figure.Rows) {
      for (const FigurePanel& panel : row.Panels) lines = std::max(lines, panel.Series.size());
    }
    figure.IntervalsAsBars =
        lines > MostBands && static_cast<int>(Places.size()) <= MostBarredPlaces;
    if (!figure.IntervalsAsBars || Options.Shift == Dodge::None) return;
    double gap = INFINITY;
    for (std::size_t i = 1; i < Places.size(); ++i)
      gap = std::min(gap, Places[i].X - Places[i - 1].X);
    if (!std::isfinite(gap) || gap <= 0) gap = 1;
    const double shift = 0.4 * gap / static_cast<double>(lines);
    for (FigureRow& row : figure.Rows) {
      for (FigurePanel& panel : row.Panels) {
        const double middle = (static_cast<double>(panel.Series.size()) - 1) / 2;
        for (std::size_t i = 0; i < panel.Series.size(); ++i) {
          for (FigurePoint& point : panel.Series[i].Points) {
            point.X += (static_cast<double>(i) - middle) * shift;
          }
        }
      }
    }
    // The points moved aside stay inside the axis, with room for their markers.
    const double reach = (static_cast<double>(lines) - 1) / 2 * shift + shift;
    figure.Along.Low = std::min(figure.Along.Low, Places.front().X - reach);
    figure.Along.High = std::max(figure.Along.High, Places.back().X + reach);
  }

  // The distribution and the outgroup's share, the window's two choices, are always
  // named; another parameter when it varies or differs from its default. Those of
  // `except` are left out.
  std::string Title(const Condition& condition, const std::vector<std::size_t>& except) const {
    std::string title;
    for (std::size_t p = 0; p < Summary.Parameters.size(); ++p) {
      if (std::find(except.begin(), except.end(), p) != except.end()) continue;
      // A rate left blank for out_size, and out_size itself, which is named where it is drawn.
      if (p >= ParameterTable.size() || condition[p].empty()) continue;
      const bool choice =
          ParameterTable[p].Id == ParameterId::Dist || ParameterTable[p].Id == ParameterId::Rate;
      if (!choice && !Varies[p] && IsDefault(p, condition[p])) continue;
      if (!title.empty()) title += ", ";
      title += Worded(p, condition[p], Options);
      if (ParameterTable[p].Id == ParameterId::Rate) title += OutgroupWords(condition);
    }
    return title;
  }

  // The summary's row of a place of this condition.
  const SummaryRow* Find(Condition condition, SummaryGroup group, const Place& place) const {
    if (place.Value) condition[*Where.X] = XValues[*place.Value];
    return Index.Find(condition, group, place.Period);
  }

  std::vector<FigurePoint> Points(const Condition& condition, SummaryGroup group,
                                  std::size_t statistic) const {
    std::vector<FigurePoint> points;
    for (const Place& place : Places) {
      FigurePoint point{place.Number, std::nullopt, std::nullopt, std::nullopt, place.X};
      if (const SummaryRow* row = Find(condition, group, place)) {
        const SummaryCell& cell = row->Cells[statistic];
        point.Value = cell.Mean;
        if (cell.Mean && cell.Ci95) {
          point.Low = *cell.Mean - *cell.Ci95;
          point.High = *cell.Mean + *cell.Ci95;
        }
      }
      points.push_back(point);
    }
    return points;
  }

  // The population's own value is the same for both groups; either row gives it.
  std::vector<FigurePoint> Truth(const Condition& condition, std::size_t statistic) const {
    std::vector<FigurePoint> points;
    for (const Place& place : Places) {
      FigurePoint point{place.Number, std::nullopt, std::nullopt, std::nullopt, place.X};
      for (const SummaryGroup group : {SummaryGroup::Ingroup, SummaryGroup::Outgroup}) {
        const SummaryRow* row = Find(condition, group, place);
        if (row != nullptr && !point.Value) point.Value = row->Cells[statistic].True;
      }
      points.push_back(point);
    }
    return points;
  }

  // Lines that would lie on each other are drawn once, in the neutral style; for
  // differences, the population's own is zero wherever it has a value.
  static std::vector<FigureReference> References(std::vector<FigureReference> truths,
                                                 bool ofDifferences) {
    const auto same = [&](const FigureReference& truth) {
      for (std::size_t i = 0; i < truth.Points.size(); ++i) {
        if (truth.Points[i].Value != truths.front().Points[i].Value) return false;
      }
      return true;
    };
    if (truths.empty()) return truths;
    if (ofDifferences) {
      // Both groups come from one population: its own difference is zero.
      for (FigurePoint& point : truths.front().Points) {
        if (point.Value) point.Value = 0.0;
      }
    } else if (!std::all_of(truths.begin(), truths.end(), same)) {
      return truths;
    }
    truths.resize(1);
    truths.front().Style = -1;
    return truths;
  }

  static std::vector<AxisRange> Ranges(const FigureLayout& figure, bool ofDifferences) {
    std::vector<AxisRange> ranges(figure.Statistics.size());
    std::vector<double> lows(ranges.size(), INFINITY);
    std::vector<double> highs(ranges.size(), -INFINITY);
    for (const FigureRow& row : figure.Rows) {
      if (row.OfDifferences != ofDifferences) continue;
      for (const FigurePanel& panel : row.Panels) {
        double& low = lows[panel.Statistic];
        double& high = highs[panel.Statistic];
        const auto take = [&](const std::optional<double>& value) {
          if (!value) return;
          low = std::min(low, *value);
          high = std::max(high, *value);
        };
        for (const FigureSeries& series : panel.Series) {
          for (const FigurePoint& point : series.Points) {
            take(point.Value);
            take(point.Low);
            take(point.High);
          }
        }
        for (const FigureReference& truth : panel.References) {
          for (const FigurePoint& point : truth.Points) take(point.Value);
        }
      }
    }
    for (std::size_t s = 0; s < ranges.size(); ++s) {
      // Every interval whole, also where few runs make it reach past what the statistic
      // can be: a band cut at the panel's edge would hide how wide it is.
      const double low = lows[s];
      const double high = highs[s];
      ranges[s] = low <= high ? NiceRange(low, high) : AxisRange{};
    }
    return ranges;
  }

  // What a reader needs to judge the figure and make it again: the program and the
  // seed where the summary names them, the runs behind each point.
  std::string Caption() const {
    std::uint64_t fewest = UINT64_MAX;
    std::uint64_t most = 0;
    for (const SummaryRow& row : Summary.Rows) {
      fewest = std::min(fewest, row.Runs);
      most = std::max(most, row.Runs);
    }
    // A number and its unit stay on one line of the caption, bound by a space that does not
    // break.
    const std::string bound = "\u00a0";
    std::string caption;
    if (!Summary.Origin.Version.empty()) caption = "tesmara " + Summary.Origin.Version;
    if (Summary.Origin.Seed) {
      caption += (caption.empty() ? "seed " : ", seed ") + std::to_string(*Summary.Origin.Seed);
    }
    if (!caption.empty()) caption += "; ";
    caption += std::to_string(fewest);
    if (most != fewest) caption += "\u2013" + std::to_string(most);
    caption += bound + (most == 1 ? "run" : "runs");
    caption += " per condition; each point is the mean over the runs with data in ";
    caption += Where.X ? "period" + bound + std::to_string(AtPeriod()) : std::string("that period");
    // A mean over a few of the runs says less than it seems: how many lacked data is said.
    double missing = 0;
    for (const SummaryRow& row : Summary.Rows) {
      if (Where.X && row.Period != AtPeriod()) continue;
      if (row.Runs == 0 || row.WithData >= row.Runs) continue;
      missing = std::max(
          missing, static_cast<double>(row.Runs - row.WithData) / static_cast<double>(row.Runs));
    }
    if (missing > 0) {
      const long percent = std::lround(100 * missing);
      caption += "; up to ";
      caption += percent < 1 ? std::string("1") : std::to_string(percent);
      caption += bound + "% of the runs behind a point had no data there and are left out of it";
    }
    return caption;
  }

  const SummaryTable& Summary;
  const PlotOptions& Options;
  const Arrangement Where;
  SummaryIndex Index;
  std::vector<bool> Varies;         // per parameter
  std::vector<SummaryGroup> Shown;  // the groups drawn, in the legend's order
  std::vector<std::string> ByValues;
  std::vector<std::string> XValues;  // sorted by their numbers
  std::vector<Place> Places;         // along the horizontal axis
};

// What makes a figure impossible or unreadable, found from the summary's conditions
// and periods alone.
std::optional<std::string> Refusal(const SummaryTable& summary, const PlotOptions& options,
                                   const Arrangement& where, const Builder& builder) {
  const SummaryIndex& index = builder.Summarised();
  if (options.Difference && !index.HasDifference) {
    return std::string("--difference needs a summary with difference rows; this one has none");
  }
  if (where.X) {
    const std::string& name = summary.Parameters[*where.X];
    if (!NumbersOf(ValuesOf(index.Conditions, *where.X))) {
      return "--x takes a parameter whose values are numbers; " + name +
             "'s are not (draw them with --by, --rows or --cols)";
    }
    if (options.Period > index.LastPeriod) {
      return "--period " + std::to_string(options.Period) + " is past the summary's last, " +
             std::to_string(index.LastPeriod);
    }
    if (ValuesOf(index.Conditions, *where.X).size() < 2) {
      std::string varying;
      for (std::size_t p = 0; p < summary.Parameters.size(); ++p) {
        if (ValuesOf(index.Conditions, p).size() < 2 || !NumbersOf(ValuesOf(index.Conditions, p))) {
          continue;
        }
        varying += (varying.empty() ? "" : ", ") + summary.Parameters[p];
      }
      return "--x " + name + ": the summary has one value of it; --x takes a parameter that " +
             "varies (here: " + (varying.empty() ? std::string("none") : varying) + ")";
    }
  }
  const auto [rows, columns, lines] = builder.Shape();
  const std::string helps =
      "draw one line per value with --by, a grid with --rows and --cols, a parameter along "
      "the axis with --x, or fewer statistics with --stats";
  if (rows > MostRows) {
    return "the figure would have " + std::to_string(rows) + " rows of panels (at most " +
           std::to_string(MostRows) + "): " + helps;
  }
  if (columns > MostColumns) {
    return "the figure would have " + std::to_string(columns) + " columns of panels (at most " +
           std::to_string(MostColumns) + "): " + helps;
  }
  if (lines > MostLines) {
    return "--by " + options.By + " would draw " + std::to_string(lines) +
           " lines per panel (at most " + std::to_string(MostLines) +
           ", each in a colour and marker of its own): draw its values in panels of their own "
           "with --rows " +
           options.By + " or --cols " + options.By + ", or fewer values";
  }
  return std::nullopt;
}

// Why a summary cannot be laid out so, or nothing and the arrangement.
std::variant<Arrangement, std::string> Check(const SummaryTable& summary,
                                             const PlotOptions& options) {
  auto arranged = Arrange(summary, options);
  if (std::holds_alternative<std::string>(arranged)) return arranged;
  const SummaryIndex index(summary);
  // No more than a batch runs; the figure's work is counted from them, so a summary
  // edited into a larger one costs no more than this to refuse.
  if (index.Conditions.size() > MaxConditions) {
    return "the summary has " + std::to_string(index.Conditions.size()) +
           " conditions, more than a batch runs (" + std::to_string(MaxConditions) + ")";
  }
  const Arrangement& where = std::get<Arrangement>(arranged);
  const Builder builder(summary, options, where);
  if (auto problem = Refusal(summary, options, where, builder)) return std::move(*problem);
  return arranged;
}

bool NamesOutSize(const PlotOptions& options) {
  return options.By == OutSizeName || options.X == OutSizeName || options.Rows == OutSizeName ||
         options.Columns == OutSizeName;
}

// out_size is no column of a summary's parameters: it is the outgroup the rate gives at the
// persons. Named by an option it is a parameter after the others and takes the rate's place:
// the rate is left blank, so that rates giving one size at the same persons (one model, run
// twice) are one condition, the first rate's rows. Each such fall is a notice. Nothing (the
// summary as it is) where no option names out_size.
std::variant<std::monostate, SummaryTable, std::string> WithOutgroupSize(
    const SummaryTable& summary, const PlotOptions& options, std::vector<std::string>& notices) {
  if (!NamesOutSize(options)) return std::monostate{};
  const auto place = [&](std::string_view name) {
    return static_cast<std::size_t>(
        std::find(summary.Parameters.begin(), summary.Parameters.end(), name) -
        summary.Parameters.begin());
  };
  const std::size_t rate = place(ParameterTable[std::size_t(ParameterId::Rate)].Name);
  const std::size_t persons = place(ParameterTable[std::size_t(ParameterId::Persons)].Name);
  if (rate == summary.Parameters.size() || persons == summary.Parameters.size()) {
    return std::string("out_size needs a summary with rate and persons");
  }
  for (const std::string& named : {options.By, options.X, options.Rows, options.Columns}) {
    if (named == summary.Parameters[rate]) {
      return std::string(
          "out_size is the outgroup its rate gives: draw either out_size or "
          "rate, not both");
    }
  }
  SummaryTable viewed;
  viewed.Origin = summary.Origin;
  viewed.Statistics = summary.Statistics;
  viewed.Parameters = summary.Parameters;
  viewed.Parameters.emplace_back(OutSizeName);
  std::map<Condition, std::string> firstRate;  // of each condition as out_size views it
  std::map<std::pair<Condition, std::string>, std::vector<std::string>> fallen;
  std::vector<std::pair<Condition, std::string>> fallenOrder;
  for (const SummaryRow& row : summary.Rows) {
    const auto share = NumberFromText<double>(row.Condition[rate]);
    const auto size = NumberFromText<int>(row.Condition[persons]);
    if (!share || !size) {
      return "out_size needs rates and persons that are numbers, not rate " +
             Quoted(row.Condition[rate]) + " of " + Quoted(row.Condition[persons]) + " persons";
    }
    SummaryRow kept = row;
    kept.Condition[rate].clear();
    kept.Condition.push_back(std::to_string(OutgroupSize(*size, *share)));
    const auto [first, added] = firstRate.try_emplace(kept.Condition, row.Condition[rate]);
    if (!added && first->second != row.Condition[rate]) {
      const std::pair<Condition, std::string> key{kept.Condition, row.Condition[persons]};
      auto& rates = fallen[key];
      if (rates.empty()) {
        rates.push_back(first->second);
        fallenOrder.push_back(key);
      }
      if (std::find(rates.begin(), rates.end(), row.Condition[rate]) == rates.end()) {
        rates.push_back(row.Condition[rate]);
      }
      continue;
    }
    viewed.Rows.push_back(std::move(kept));
  }
  // One notice per outgroup and persons, however many other parameters' values it holds.
  std::set<std::string> said;
  for (const auto& key : fallenOrder) {
    const std::vector<std::string>& rates = fallen[key];
    std::string list;
    for (std::size_t i = 0; i < rates.size(); ++i) {
      list += i == 0 ? "" : i + 1 == rates.size() ? " and " : ", ";
      list += rates[i];
    }
    std::string notice = "rate " + list + " give the same outgroup, " + key.first.back() + " of " +
                         key.second + " persons: one point of out_size " + key.first.back() +
                         ", from the runs of rate " + rates.front();
    if (said.insert(notice).second) notices.push_back(std::move(notice));
  }
  return viewed;
}

}  // namespace

std::variant<FigureLayout, std::string> LayOutFigure(const SummaryTable& summary,
                                                     const PlotOptions& options) {
  std::vector<std::string> notices;
  const auto viewed = WithOutgroupSize(summary, options, notices);
  if (const auto* problem = std::get_if<std::string>(&viewed)) return *problem;
  const SummaryTable& table =
      std::holds_alternative<SummaryTable>(viewed) ? std::get<SummaryTable>(viewed) : summary;
  const auto checked = Check(table, options);
  if (const auto* problem = std::get_if<std::string>(&checked)) return *problem;
  FigureLayout figure = Builder(table, options, std::get<Arrangement>(checked)).Build();
  figure.Notices = std::move(notices);
  return figure;
}

std::variant<FigureFormat, std::string> FigureFormatOf(const std::filesystem::path& output) {
  std::string extension = output.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return FigureFormat::Png;
  if (extension == ".svg") return FigureFormat::Svg;
  if (extension == ".pdf") return FigureFormat::Pdf;
  return "the figure's name must end in .png, .svg or .pdf, not " + Quoted(output.string());
}

FigureExtent FigureExtentAtMost(const FigureLayout& figure) {
  // The drawing's spacing, each at its largest: margins, a panel's narrowest width and the
  // gap between columns; a legend's line; a row's titles, its tallest panels and the gap
  // below; a caption's line.
  constexpr double Margin = 8;
  constexpr double ColumnGap = 6;
  constexpr double LegendLine = 16;
  constexpr double HeaderGap = 4;
  constexpr double RowHeight = 17 + 15 + 190 + 6;
  constexpr double CaptionLine = 13;
  constexpr double PixelsPerMm = 96 / 25.4;
  std::size_t columns = 1;
  for (const FigureRow& row : figure.Rows) columns = std::max(columns, row.Panels.size());
  const auto n = static_cast<double>(columns);
  FigureExtent extent;
  extent.Width = std::max(figure.WidthMm * PixelsPerMm,
                          2 * Margin + n * NarrowestPanelMm * PixelsPerMm + (n - 1) * ColumnGap);
  const auto words =
      static_cast<double>(1 + std::count(figure.Note.begin(), figure.Note.end(), ' '));
  const auto legend = static_cast<double>(figure.Legend.size() + 2);
  extent.Height = Margin + legend * LegendLine + HeaderGap +
                  static_cast<double>(figure.Rows.size()) * RowHeight + 2 + words * CaptionLine +
                  Margin;
  return extent;
}

double FigurePixelsAtMost(const FigureLayout& figure, int dpi) {
  const FigureExtent extent = FigureExtentAtMost(figure);
  const double scale = dpi / 96.0;
  return std::ceil(extent.Width * scale) * std::ceil(extent.Height * scale);
}

std::optional<std::string> CheckFigurePixels(const FigureLayout& figure, int dpi) {
  const double pixels = FigurePixelsAtMost(figure, dpi);
  if (pixels <= MostFigurePixels) return std::nullopt;
  return "the figure would be up to " + std::to_string(std::llround(pixels / 1e6)) +
         " million pixels at " + std::to_string(dpi) + " dpi (at most " +
         std::to_string(std::llround(MostFigurePixels / 1e6)) +
         " million): a lower --dpi, a narrower --width, fewer panels, or an SVG or PDF";
}

std::variant<FigureLayout, std::string> LayOutPlannedFigure(const FigurePlan& plan,
                                                            const PlotOptions& options) {
  SummaryTable summary;
  summary.Origin = plan.Origin;
  summary.Statistics = plan.Statistics;
  for (const ParameterInfo& parameter : ParameterTable)
    summary.Parameters.emplace_back(parameter.Name);
  const auto periodsAt = static_cast<std::size_t>(ParameterId::Periods);
  for (const std::vector<std::string>& condition : plan.Conditions) {
    // The last period is all that is asked of a condition (whether --period is one), and
    // the period --x is drawn at, whose runs the caption counts.
    const int last = NumberFromText<int>(condition[periodsAt]).value_or(1);
    std::vector<int> periods{last};
    if (options.Period > 0 && options.Period < last) periods.push_back(options.Period);
    for (const int period : periods) {
      for (int group = 1; group <= SummaryGroups; ++group) {
        SummaryRow row;
        row.Condition = condition;
        row.Period = period;
        row.Group = static_cast<SummaryGroup>(group);
        // Runs without data: the caption then says how many at most, its longest form.
        row.Runs = plan.Runs;
        row.WithData = 0;
        row.Cells.resize(summary.Statistics.size());
        summary.Rows.push_back(std::move(row));
      }
    }
  }
  return LayOutFigure(summary, options);
}

std::optional<std::string> CheckFigureRequest(const FigurePlan& plan, const PlotOptions& options,
                                              std::optional<int> pngDpi, FigureSize* size) {
  const auto laid = LayOutPlannedFigure(plan, options);
  if (const auto* problem = std::get_if<std::string>(&laid)) return *problem;
  const FigureLayout& figure = std::get<FigureLayout>(laid);
  if (size != nullptr) {
    size->Panels = 0;
    for (const FigureRow& row : figure.Rows) size->Panels += row.Panels.size();
    size->Pixels = pngDpi ? FigurePixelsAtMost(figure, *pngDpi) : 0;
  }
  if (!pngDpi) return std::nullopt;
  return CheckFigurePixels(figure, *pngDpi);
}

bool IsFigureParameter(std::string_view name) {
  return ParameterNamed(name) != nullptr || name == OutSizeName;
}

std::string FigureParameterNames() {
  return ParameterNames() + ", " + std::string(OutSizeName);
}

std::variant<std::pair<std::string, std::string>, std::string> ParseLabel(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0 || equals + 1 == text.size()) {
    return std::string("--label takes NAME=TEXT, e.g. rate=\"newcomers (%)\", not '") +
           std::string(text) + "'";
  }
  std::string name(text.substr(0, equals));
  const bool known =
      IsFigureParameter(name) || name == "period" || StatisticList(StatisticTable).Contains(name);
  if (!known) {
    return "--label: unknown name '" + name + "' (accepted: period, " + FigureParameterNames() +
           ", " + StatisticNames(StatisticTable) + ")";
  }
  return std::pair{std::move(name), std::string(text.substr(equals + 1))};
}

AxisRange NiceRange(double low, double high) {
  if (!(high > low)) {
    const double pad = std::max(std::abs(low) * 0.05, 0.05);
    low -= pad;
    high += pad;
  }
  // A little room so that a point on the edge shows whole; the ticks stay round.
  const double room = (high - low) * 0.04;
  low -= room;
  high += room;
  // The finest round step that gives at most six ticks: more would crowd a panel's labels.
  constexpr double MostTicks = 6;
  double magnitude = PowerOfTen(DecimalExponent((high - low) / MostTicks));
  for (;; magnitude *= 10) {
    for (const double nice : {1.0, 2.0, 2.5, 5.0}) {
      const double step = nice * magnitude;
      if (std::floor(high / step) - std::ceil(low / step) + 1 <= MostTicks)
        return {low, high, step};
    }
  }
}

double PowerOfTen(int exponent) noexcept {
  double power = 1.0;
  for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i) power *= 10.0;
  return exponent < 0 ? 1.0 / power : power;
}

int DecimalExponent(double x) noexcept {
  int k = 0;
  while (k < 308 && x >= PowerOfTen(k + 1)) ++k;
  while (k > -308 && x < PowerOfTen(k)) --k;
  return k;
}

}  // namespace tesmara
