/*
 * Turns parameter words into checked conditions, and a batch's per-run results into columns of
 * numbers. ListsOfTexts fills one value list per parameter, and SingleCondition accepts those
 * lists only when each holds one value. PerRunColumnsSink builds two callbacks that share a
 * private byte layout: Encode packs a run with Put, and Write unpacks it with Reader and appends
 * one element per row to the columns. The two must agree field by field in order, type and skipped
 * periods, because the bytes carry no tags or lengths.
 */
#include "experiment/batch_api.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "experiment/batch_blocks.h"
#include "experiment/group_words.h"
#include "experiment/quoted.h"
#include "experiment/run_statistics.h"

namespace tesmara {

namespace {

std::string OptionOf(std::size_t parameter) {
  return "--" + std::string(ParameterTable[parameter].Name);
}

template <typename Value>
void Put(std::string& out, Value value) {
  // Copying through memcpy works for a value at any alignment, so fields follow each other without
  // padding.
  char bytes[sizeof(Value)];
  std::memcpy(bytes, &value, sizeof(Value));
  out.append(bytes, sizeof(Value));
}

// Reads what Put wrote, in the same order, on the same machine.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : Bytes(bytes) {}
  bool Done() const noexcept { return At >= Bytes.size(); }
  template <typename Value>
  Value Take() noexcept {
    Value value{};
    // There is no bounds check here: Done is asked only between runs, so the caller must take
    // exactly the fields that were put for a run.
    std::memcpy(&value, Bytes.data() + At, sizeof(Value));
    At += sizeof(Value);
    return value;
  }

 private:
  std::string_view Bytes;
  std::size_t At = 0;
};

}  // namespace

ParameterLists ListsOfTexts(const ParameterTexts& texts) {
  ParameterLists lists = DefaultLists();
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    // Words given replace the parameter's whole default list; they are not added to it.
    if (texts[i]) lists[i] = ParseValues(ParameterTable[i].Id, *texts[i], OptionOf(i));
  }
  return lists;
}

Condition SingleCondition(const ParameterTexts& texts) {
  const ParameterLists lists = ListsOfTexts(texts);
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    // Reading texts[i] below relies on each default list holding one value, so that only a
    // parameter with words given can fail this test.
    if (lists[i].size() != 1) {
      throw BadSetting{OptionOf(i) + ' ' + Quoted(*texts[i]) +
                       ": a run takes one value (accepted: " +
                       std::string(ParameterTable[i].Accepted) + "; sweeps are for batch)"};
    }
  }
  return ExpandConditions(lists).front();
}

std::uint64_t CheckedRuns(std::uint64_t runs) {
  if (runs < 1 || runs > MaxBatchRuns) {
    throw BadSetting{"runs " + std::to_string(runs) + " is too " + (runs < 1 ? "few" : "many") +
                     " (accepted: 1 to " + std::to_string(MaxBatchRuns) + ")"};
  }
  return runs;
}

std::uint64_t PerRunRowCount(const BatchOptions& options, const KeptPeriods& periods) noexcept {
  std::uint64_t rows = 0;
  for (const Condition& condition : options.Conditions) {
    const int count = condition.Model.Periods;
    // Counted per condition, since periods may differ: with period 5 alone kept, a condition of 3
    // periods adds no rows and one of 5 adds Runs * GroupCount.
    const auto kept =
        periods.empty() ? count : std::count_if(periods.begin(), periods.end(), [count](int p) {
          return p >= 1 && p <= count;
        });
    rows += options.Runs * static_cast<std::uint64_t>(kept) * GroupCount;
  }
  return rows;
}

PerRunSink PerRunColumnsSink(const BatchOptions& options, bool shares, const KeptPeriods& periods,
                             PerRunColumns& columns) {
  const std::size_t statistics = options.Statistics.size();
  const std::uint64_t rows = PerRunRowCount(options, periods);
  // Whether period p is kept, at p; every period when none is named.
  int longest = 0;
  for (const Condition& condition : options.Conditions) {
    longest = std::max(longest, condition.Model.Periods);
  }
  // Indexed by the 1-based period, hence the extra element; slot 0 is not read. Sized for the
  // longest condition, so one table serves them all.
  std::vector<char> keep(static_cast<std::size_t>(longest) + 1, periods.empty() ? 1 : 0);
  for (const int p : periods) {
    if (p >= 1 && p <= longest) keep[static_cast<std::size_t>(p)] = 1;
  }
  columns.Run.reserve(rows);
  columns.Seed.reserve(rows);
  columns.Condition.reserve(rows);
  columns.Period.reserve(rows);
  columns.Group.reserve(rows);
  columns.NoData.reserve(rows);
  // One column per statistic, then one per perceived value if shares are wanted. Write fills them
  // in this order, which must stay the order in which Encode puts the values.
  columns.Values.assign(statistics + (shares ? ValueCount : 0), {});
  for (std::vector<double>& column : columns.Values) column.reserve(rows);

  PerRunSink sink;
  sink.Shares = shares;
  // A run's rows: the run, its seed and condition, then per period and group whether it had
  // data and its values. Periods are the condition's, so the bytes need not say them.
  sink.Encode = [statistics, shares, keep](std::size_t condition, std::uint64_t run,
                                           std::uint32_t seed, const RunStatistics& results,
                                           std::string& out) {
    Put(out, run);
    Put(out, seed);
    Put(out, static_cast<std::uint32_t>(condition));
    for (int p = 1; p <= results.Periods(); ++p) {
      if (keep[static_cast<std::size_t>(p)] == 0) continue;
      for (int g = 1; g <= GroupCount; ++g) {
        const bool missing = results.NoData()[g][p];
        Put(out, static_cast<std::uint8_t>(missing ? 1 : 0));
        // A group without data is its flag byte alone; with two statistics and no shares, one with
        // data takes 1 + 2 * 8 = 17 bytes.
        if (missing) continue;
        for (std::size_t s = 0; s < statistics; ++s) Put(out, results.Series(s)[g][p]);
        if (shares) {
          for (const double share : results.Perceived(p)[g]) Put(out, share);
        }
      }
    }
  };
  // Write keeps these pointers and a reference to the columns, so both the options and the columns
  // must outlive the sink.
  const std::vector<Condition>* const conditions = &options.Conditions;
  const std::vector<std::uint64_t>* const points =
      options.Points.empty() ? nullptr : &options.Points;
  if (points != nullptr) columns.Point.reserve(rows);
  sink.Write = [conditions, points, keep, &columns](const std::string& bytes) {
    constexpr double Missing = std::numeric_limits<double>::quiet_NaN();
    Reader in(bytes);
    while (!in.Done()) {
      const auto run = in.Take<std::uint64_t>();
      const auto seed = in.Take<std::uint32_t>();
      const auto condition = in.Take<std::uint32_t>();
      // This must equal the Periods() of the results Encode saw, or every later field would be
      // read from the wrong place.
      const int periods = (*conditions)[condition].Model.Periods;
      for (int p = 1; p <= periods; ++p) {
        if (keep[static_cast<std::size_t>(p)] == 0) continue;
        for (int g = 1; g <= GroupCount; ++g) {
          columns.Run.push_back(run);
          columns.Seed.push_back(seed);
          columns.Condition.push_back(condition);
          if (points != nullptr) columns.Point.push_back((*points)[condition]);
          columns.Period.push_back(static_cast<std::uint16_t>(p));
          columns.Group.push_back(static_cast<std::uint8_t>(g));
          const auto missing = in.Take<std::uint8_t>();
          columns.NoData.push_back(missing);
          for (std::vector<double>& column : columns.Values) {
            // Take runs only for a group with data, so a missing one gets NaN in each column
            // without moving the reader.
            column.push_back(missing != 0 ? Missing : in.Take<double>());
          }
        }
      }
    }
    return true;
  };
  return sink;
}

}  // namespace tesmara
