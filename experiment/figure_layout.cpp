#include "experiment/figure_layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "experiment/group_words.h"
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

std::string Worded(std::size_t parameter, const std::string& value) {
  const ParameterId id = ParameterTable[parameter].Id;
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
  for (const Condition& condition : conditions) {
    if (std::find(values.begin(), values.end(), condition[p]) == values.end()) {
      values.push_back(condition[p]);
    }
  }
  return values;
}

class Builder {
 public:
  Builder(const SummaryTable& summary, const PlotOptions& options)
      : Summary(summary), Options(options), Index(summary) {
    for (std::size_t p = 0; p < summary.Parameters.size(); ++p) {
      Varies.push_back(ValuesOf(Index.Conditions, p).size() > 1);
    }
    for (int g = 1; g <= (options.Difference ? SummaryGroups : GroupCount); ++g) {
      Shown.push_back(static_cast<SummaryGroup>(g));
    }
  }

  // The figure's rows of panels and lines per panel, counted before any point is laid out.
  std::pair<std::size_t, std::size_t> Shape() const {
    const auto by = std::find(Summary.Parameters.begin(), Summary.Parameters.end(), Options.By);
    if (by == Summary.Parameters.end()) return {Index.Conditions.size(), Shown.size()};
    const auto b = static_cast<std::size_t>(by - Summary.Parameters.begin());
    std::set<Condition> rests;
    for (Condition condition : Index.Conditions) {
      condition[b].clear();
      rests.insert(std::move(condition));
    }
    return {rests.size() * Shown.size(), ValuesOf(Index.Conditions, b).size()};
  }

  FigureLayout Build() {
    FigureLayout figure;
    figure.Statistics = Summary.Statistics;
    figure.FirstPeriod = Index.FirstPeriod;
    figure.LastPeriod = Index.LastPeriod;
    const auto by = std::find(Summary.Parameters.begin(), Summary.Parameters.end(), Options.By);
    if (by == Summary.Parameters.end()) {
      BuildByCondition(figure);
    } else {
      BuildByValue(figure, static_cast<std::size_t>(by - Summary.Parameters.begin()));
    }
    figure.Ranges = Ranges(figure, false);
    figure.DifferenceRanges = Ranges(figure, true);
    figure.Note = RunsNote();
    return figure;
  }

 private:
  // One row per condition, one line per group.
  void BuildByCondition(FigureLayout& figure) const {
    figure.DifferencesBesideGroups = Options.Difference;
    for (std::size_t g = 0; g < Shown.size(); ++g) {
      figure.Legend.push_back({std::string(GroupLegend(Shown[g])), static_cast<int>(g)});
    }
    for (const Condition& condition : Index.Conditions) {
      FigureRow row;
      row.Title = Title(condition, Summary.Parameters.size());
      row.Panels.resize(Summary.Statistics.size());
      for (std::size_t s = 0; s < row.Panels.size(); ++s) {
        for (std::size_t g = 0; g < Shown.size(); ++g) {
          row.Panels[s].Series.push_back({static_cast<int>(g), Points(condition, Shown[g], s)});
        }
        row.Panels[s].References.push_back({-1, Truth(condition, s)});
      }
      figure.Rows.push_back(std::move(row));
    }
  }

  // One row per group and condition of the other parameters, one line per value of `by`.
  void BuildByValue(FigureLayout& figure, std::size_t by) const {
    const std::vector<std::string> values = ValuesOf(Index.Conditions, by);
    for (std::size_t v = 0; v < values.size(); ++v) {
      figure.Legend.push_back({Worded(by, values[v]), static_cast<int>(v)});
    }
    std::vector<Condition> rests;
    for (Condition condition : Index.Conditions) {
      condition[by].clear();
      if (std::find(rests.begin(), rests.end(), condition) == rests.end()) {
        rests.push_back(std::move(condition));
      }
    }
    for (const Condition& rest : rests) {
      const std::string words = Title(rest, by);
      for (const SummaryGroup group : Shown) {
        FigureRow row;
        row.OfDifferences = group == SummaryGroup::Difference;
        row.Title = std::string(GroupLegend(group));
        if (!words.empty()) row.Title += " \u2014 " + words;
        row.Panels.resize(Summary.Statistics.size());
        for (std::size_t s = 0; s < row.Panels.size(); ++s) {
          std::vector<FigureReference> truths;
          for (std::size_t v = 0; v < values.size(); ++v) {
            Condition condition = rest;
            condition[by] = values[v];
            row.Panels[s].Series.push_back({static_cast<int>(v), Points(condition, group, s)});
            truths.push_back({static_cast<int>(v), Truth(condition, s)});
          }
          row.Panels[s].References = OneIfAllSame(std::move(truths));
          // Both groups come from one population: its own difference is zero.
          if (row.OfDifferences) {
            for (FigurePoint& point : row.Panels[s].References.front().Points) {
              if (point.Value) point.Value = 0.0;
            }
            row.Panels[s].References.resize(1);
            row.Panels[s].References.front().Style = -1;
          }
        }
        figure.Rows.push_back(std::move(row));
      }
    }
  }

  // The distribution and the outgroup's share, the window's two choices, are always
  // named; another parameter when it varies or differs from its default. `except` is
  // left out.
  std::string Title(const Condition& condition, std::size_t except) const {
    std::string title;
    for (std::size_t p = 0; p < Summary.Parameters.size(); ++p) {
      if (p == except) continue;
      const bool choice =
          ParameterTable[p].Id == ParameterId::Dist || ParameterTable[p].Id == ParameterId::Rate;
      if (!choice && !Varies[p] && IsDefault(p, condition[p])) continue;
      if (!title.empty()) title += ", ";
      title += Worded(p, condition[p]);
      if (ParameterTable[p].Id == ParameterId::Rate) title += OutgroupWords(condition);
    }
    return title;
  }

  std::vector<FigurePoint> Points(const Condition& condition, SummaryGroup group,
                                  std::size_t statistic) const {
    std::vector<FigurePoint> points;
    for (int period = Index.FirstPeriod; period <= Index.LastPeriod; ++period) {
      FigurePoint point{period, std::nullopt, std::nullopt, std::nullopt};
      if (const SummaryRow* row = Index.Find(condition, group, period)) {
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
    for (int period = Index.FirstPeriod; period <= Index.LastPeriod; ++period) {
      FigurePoint point{period, std::nullopt, std::nullopt, std::nullopt};
      for (const SummaryGroup group : {SummaryGroup::Ingroup, SummaryGroup::Outgroup}) {
        const SummaryRow* row = Index.Find(condition, group, period);
        if (row != nullptr && !point.Value) point.Value = row->Cells[statistic].True;
      }
      points.push_back(point);
    }
    return points;
  }

  // Lines that would lie on each other are drawn once, in the neutral style.
  static std::vector<FigureReference> OneIfAllSame(std::vector<FigureReference> truths) {
    const auto same = [&](const FigureReference& truth) {
      for (std::size_t i = 0; i < truth.Points.size(); ++i) {
        if (truth.Points[i].Value != truths.front().Points[i].Value) return false;
      }
      return true;
    };
    if (truths.empty() || !std::all_of(truths.begin(), truths.end(), same)) return truths;
    truths.resize(1);
    truths.front().Style = -1;
    return truths;
  }

  static std::vector<AxisRange> Ranges(const FigureLayout& figure, bool ofDifferences) {
    std::vector<AxisRange> ranges(figure.Statistics.size());
    for (std::size_t s = 0; s < ranges.size(); ++s) {
      double low = INFINITY;
      double high = -INFINITY;
      const auto take = [&](const std::optional<double>& value) {
        if (!value) return;
        low = std::min(low, *value);
        high = std::max(high, *value);
      };
      for (const FigureRow& row : figure.Rows) {
        if (row.OfDifferences != ofDifferences) continue;
        for (const FigureSeries& series : row.Panels[s].Series) {
          for (const FigurePoint& point : series.Points) {
            take(point.Value);
            take(point.Low);
            take(point.High);
          }
        }
        for (const FigureReference& truth : row.Panels[s].References) {
          for (const FigurePoint& point : truth.Points) take(point.Value);
        }
      }
      // An interval of few runs can reach past what the statistic can be; the axis
      // stops there and the panel cuts the band.
      const Statistic& statistic = figure.Statistics[s];
      const double span = statistic.Highest - statistic.Lowest;
      const bool withDifferences = ofDifferences || figure.DifferencesBesideGroups;
      low = std::max(low, withDifferences ? -span : statistic.Lowest);
      high = std::min(high, ofDifferences ? span : statistic.Highest);
      ranges[s] = low <= high ? NiceRange(low, high) : AxisRange{};
    }
    return ranges;
  }

  std::string RunsNote() const {
    std::uint64_t fewest = UINT64_MAX;
    std::uint64_t most = 0;
    for (const SummaryRow& row : Summary.Rows) {
      fewest = std::min(fewest, row.Runs);
      most = std::max(most, row.Runs);
    }
    std::string runs = std::to_string(fewest);
    if (most != fewest) runs += "\u2013" + std::to_string(most);
    return runs + (most == 1 ? " run" : " runs") +
           " per condition; each point is the mean over the runs with data in that period";
  }

  const SummaryTable& Summary;
  const PlotOptions& Options;
  SummaryIndex Index;
  std::vector<bool> Varies;         // per parameter
  std::vector<SummaryGroup> Shown;  // the groups drawn, in the legend's order
};

std::string ParameterList(const SummaryTable& summary) {
  std::string list;
  for (const std::string& name : summary.Parameters) list += (list.empty() ? "" : ", ") + name;
  return list.empty() ? "none" : list;
}

}  // namespace

std::variant<FigureLayout, std::string> LayOutFigure(const SummaryTable& summary,
                                                     const PlotOptions& options) {
  if (!options.By.empty() && std::find(summary.Parameters.begin(), summary.Parameters.end(),
                                       options.By) == summary.Parameters.end()) {
    return "--by takes a parameter of the summary (accepted: " + ParameterList(summary) +
           "), not '" + options.By + "'";
  }
  const SummaryIndex index(summary);
  // No more than a batch runs; the figure's work is counted from them, so a summary
  // edited into a larger one costs no more than this to refuse.
  if (index.Conditions.size() > MaxConditions) {
    return "the summary has " + std::to_string(index.Conditions.size()) +
           " conditions, more than a batch runs (" + std::to_string(MaxConditions) + ")";
  }
  if (options.Difference && !index.HasDifference) {
    return std::string("--difference needs a summary with difference rows; this one has none");
  }
  Builder builder(summary, options);
  // Beyond these a figure is no longer read at a glance (and its image grows past
  // a hundred megabytes). Counted before the points are laid out, which would take
  // memory by the period for every condition.
  constexpr std::size_t MostRows = 36;
  constexpr std::size_t MostLines = 10;
  const auto [rows, lines] = builder.Shape();
  if (rows > MostRows) {
    return "the figure would have " + std::to_string(rows) + " rows of panels (at most " +
           std::to_string(MostRows) + "): plot a smaller summary or one line per value with --by";
  }
  if (lines > MostLines) {
    return "--by " + options.By + " would draw " + std::to_string(lines) +
           " lines per panel (at most " + std::to_string(MostLines) + ")";
  }
  return builder.Build();
}

std::variant<FigureFormat, std::string> FigureFormatOf(const std::filesystem::path& output) {
  std::string extension = output.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return FigureFormat::Png;
  if (extension == ".svg") return FigureFormat::Svg;
  return "the figure's name must end in .png or .svg, not '" + output.string() + "'";
}

std::optional<std::string> CheckFigureRequest(
    const std::vector<std::vector<std::string>>& conditions, const PlotOptions& options) {
  SummaryTable summary;
  for (const ParameterInfo& parameter : ParameterTable)
    summary.Parameters.emplace_back(parameter.Name);
  for (const std::vector<std::string>& condition : conditions) {
    for (int group = 1; group <= SummaryGroups; ++group) {
      SummaryRow row;
      row.Condition = condition;
      row.Period = 1;
      row.Group = static_cast<SummaryGroup>(group);
      row.Cells.resize(summary.Statistics.size());
      summary.Rows.push_back(std::move(row));
    }
  }
  auto layout = LayOutFigure(summary, options);
  if (auto* problem = std::get_if<std::string>(&layout)) return std::move(*problem);
  return std::nullopt;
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
  double magnitude = std::pow(10.0, std::floor(std::log10((high - low) / MostTicks)));
  for (;; magnitude *= 10) {
    for (const double nice : {1.0, 2.0, 2.5, 5.0}) {
      const double step = nice * magnitude;
      if (std::floor(high / step) - std::ceil(low / step) + 1 <= MostTicks)
        return {low, high, step};
    }
  }
}

}  // namespace tesmara
