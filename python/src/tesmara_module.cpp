// The compiled part of the Python package: the experiment engine's own functions, their
// results handed over as arrays and lists, never as text. Bad input raises ValueError with
// the message the companion gives; while runs go on the interpreter is free (the GIL is
// released), and Ctrl-C stops the engine's threads before KeyboardInterrupt is raised.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "experiment/batch.h"
#include "experiment/batch_api.h"
#include "experiment/batch_report.h"
#include "experiment/design_api.h"
#include "experiment/design_batch.h"
#include "experiment/design_file.h"
#include "experiment/design_sample.h"
#include "experiment/fit.h"
#include "experiment/fit_report.h"
#include "experiment/fit_request.h"
#include "experiment/group_words.h"
#include "experiment/observed_targets.h"
#include "experiment/parameter_space.h"
#include "experiment/quoted.h"
#include "experiment/run_record.h"
#include "experiment/sensitivity.h"
#include "experiment/sensitivity_report.h"
#include "experiment/shard.h"
#include "experiment/statistics.h"
#include "experiment/sweep.h"
#include "experiment/version.h"
#include "model/model_parameters.h"
#include "model/number_text.h"
#include "model/random_source.h"

namespace py = pybind11;

namespace tesmara::python {

namespace {

// A vector handed to numpy as it is: the array owns it, nothing is copied.
template <typename T>
py::array_t<T> ArrayOf(std::vector<T>&& values) {
  // The vector is moved to the heap, so its buffer stays where it is while the array lives. The
  // caller's vector is used up, which is why each column below is handed over just once.
  auto owned = std::make_unique<std::vector<T>>(std::move(values));
  std::vector<T>* const data = owned.get();
  // The capsule's deleter takes the pointer back into a unique_ptr and so frees the vector when
  // the last array that refers to it goes. Making a capsule or an array needs the GIL.
  const py::capsule owner(owned.release(), [](void* p) {
    std::unique_ptr<std::vector<T>>(static_cast<std::vector<T>*>(p));
  });
  // Naming the capsule as the array's base makes pybind11 wrap the memory; without a base it would
  // copy the values.
  return py::array_t<T>(static_cast<py::ssize_t>(data->size()), data->data(), owner);
}

// The parameters' words by name, as the Python layer passes them; an unknown name is bad
// input naming the accepted ones.
ParameterTexts TextsOf(const std::map<std::string, std::string>& words) {
  // Parameters that the words leave out stay unset here, which Batch relies on to see whether a
  // parameter was given. The map is walked in name order, so of several unknown names the
  // alphabetically first is reported.
  ParameterTexts texts;
  for (const auto& [name, text] : words) {
    const ParameterInfo* info = ParameterNamed(name);
    if (info == nullptr) {
      throw BadSetting{"unknown parameter " + Quoted(name) + " (accepted: " + ParameterNames() +
                       ")"};
    }
    // The place is the parameter's Id, the same index that reads ParameterTable elsewhere, so the
    // texts and the table must keep one order.
    texts[static_cast<std::size_t>(info->Id)] = text;
  }
  return texts;
}

// No list means the default statistics, while a list that is given, even an empty one, goes
// through the parser.
StatisticList StatisticsOf(const std::optional<std::string>& list) {
  if (!list) return DefaultStatistics;
  auto parsed = ParseStatistics(*list);
  // The parser gives back either the list or a text saying what is wrong; the text gets the
  // option's name in front and becomes a ValueError through BadSetting.
  if (const auto* problem = std::get_if<std::string>(&parsed))
    throw BadSetting{"--stats: " + *problem};
  return std::get<StatisticList>(parsed);
}

// A condition's values as Python takes them: dist in words, whole numbers as int, the
// others as the doubles the model runs with.
py::tuple ConditionValues(const Condition& condition) {
  // The tuple has one place per row of ParameterTable, in the table's order, so Python can pair it
  // with the rows that ParameterRows returns.
  py::tuple values(ParameterCount);
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    // Each row's member pointers tell where its value lives. Shares is tried first, then Whole,
    // and what is left is read through Real, so a row without the first two must have Real set.
    const ParameterField& member = ParameterTable[i].Member;
    if (member.Shares != nullptr) {
      values[i] = py::str(condition.Text[i]);
    } else if (member.Whole != nullptr) {
      values[i] = py::int_(condition.Model.*member.Whole);
    } else {
      values[i] = py::float_(condition.Model.*member.Real);
    }
  }
  return values;
}

// Each entry is a pair of the values' tuple and the condition's OutSize. The list keeps the order
// of the vector, so the summary's condition numbers can be used as places in it.
py::list ConditionList(const std::vector<Condition>& conditions) {
  py::list out;
  for (const Condition& condition : conditions) {
    out.append(py::make_tuple(ConditionValues(condition), OutSize(condition)));
  }
  return out;
}

// The summary's rows as columns: condition (its place), period and group numbers, the
// counts, and per statistic its mean, sd, ci95 and population value, NaN where empty.
py::dict SummaryColumns(const BatchOptions& options, const BatchSummary& summary) {
  const std::vector<BatchRow> rows = BatchRows(options, summary);
  const std::size_t n = rows.size();
  std::vector<std::uint32_t> condition(n);
  std::vector<std::uint16_t> period(n);
  std::vector<std::uint8_t> group(n);
  std::vector<std::uint64_t> runs(n);
  std::vector<std::uint64_t> withData(n);
  std::vector<double> noDataShare(n);
  const std::size_t statistics = options.Statistics.size();
  // One flat vector of columns: statistic s has its estimate c at s * E + c, with E the number of
  // estimate columns, and the population values come after all of those. With E = 3 and two
  // statistics, places 0 to 2 belong to the first, 3 to 5 to the second, and 6 and 7 are their
  // population values.
  std::vector<std::vector<double>> estimates(statistics * (EstimateColumns.size() + 1),
                                             std::vector<double>(n));
  constexpr double Missing = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t r = 0; r < n; ++r) {
    const BatchRow& row = rows[r];
    // The numbers are narrowed to the small types that the arrays use: 32 bits for the condition,
    // 16 for the period and 8 for the group, so they have to stay within those ranges.
    condition[r] = static_cast<std::uint32_t>(row.Condition);
    period[r] = static_cast<std::uint16_t>(row.Period);
    group[r] = static_cast<std::uint8_t>(row.Group);
    runs[r] = row.Runs;
    withData[r] = row.WithData;
    noDataShare[r] = row.NoDataShare;
    for (std::size_t s = 0; s < statistics; ++s) {
      const SummaryCell& cell = row.Cells[s];
      for (std::size_t c = 0; c < EstimateColumns.size(); ++c) {
        // An estimate that is absent becomes NaN, so a column stays a plain array of doubles with
        // one entry per row.
        estimates[s * EstimateColumns.size() + c][r] =
            (cell.*EstimateColumns[c].Value).value_or(Missing);
      }
      estimates[statistics * EstimateColumns.size() + s][r] = cell.True.value_or(Missing);
    }
  }
  py::dict columns;
  // Points is filled only for a batch over a design, so a crossing gets no point column. The row's
  // condition number is the index into Points, which gives the point's number in the design.
  if (!options.Points.empty()) {
    std::vector<std::uint64_t> point(n);
    for (std::size_t r = 0; r < n; ++r) point[r] = options.Points[rows[r].Condition];
    columns["point"] = ArrayOf(std::move(point));
  }
  columns["condition"] = ArrayOf(std::move(condition));
  columns["period"] = ArrayOf(std::move(period));
  columns["group"] = ArrayOf(std::move(group));
  columns["runs"] = ArrayOf(std::move(runs));
  columns["with_data"] = ArrayOf(std::move(withData));
  columns["no_data_share"] = ArrayOf(std::move(noDataShare));
  // In the CSV's order: M_mean, M_sd, M_ci95, then Pd's, ..., then M_true, Pd_true, ...
  for (std::size_t s = 0; s < statistics; ++s) {
    // A Python dict keeps the order of insertion, so the order of these loops is the order of the
    // columns that the caller sees.
    for (std::size_t c = 0; c < EstimateColumns.size(); ++c) {
      columns[py::str(std::string(options.Statistics[s].Name) +
                      std::string(EstimateColumns[c].Suffix))] =
          ArrayOf(std::move(estimates[s * EstimateColumns.size() + c]));
    }
  }
  for (std::size_t s = 0; s < statistics; ++s) {
    columns[py::str(std::string(options.Statistics[s].Name) + std::string(TrueColumn.Suffix))] =
        ArrayOf(std::move(estimates[statistics * EstimateColumns.size() + s]));
  }
  return columns;
}

// Runs `work` on a thread of its own while this one, holding the GIL only for a moment
// every few hundredths of a second, looks for Ctrl-C and reports progress. On Ctrl-C, or
// when the progress callback raises, the engine is told to stop and its threads are
// joined before the exception goes on: no thread outlives the call.
template <typename Result, typename Work>
Result Watched(Work work, std::atomic<bool>& stop, const std::atomic<std::uint64_t>& done,
               std::uint64_t total, const py::object& progress) {
  // The mutex guards only `over`. The worker writes result and failure before it sets that flag,
  // and this thread reads them after the join, so they need no lock of their own.
  std::mutex mutex;
  std::condition_variable finished;
  bool over = false;
  std::optional<Result> result;
  std::exception_ptr failure;
  // The worker never takes the GIL, so `work` must not touch Python objects. An exception that
  // left the thread's function would end the process, hence it is caught here and kept for the
  // calling thread.
  std::thread worker([&] {
    try {
      result.emplace(work());
    } catch (...) {
      failure = std::current_exception();
    }
    // The flag changes under the mutex, so the change can't fall between the waiter's test of it
    // and its going to sleep, where the notification would be lost.
    const std::lock_guard lock(mutex);
    over = true;
    finished.notify_all();
  });
  const auto joinAll = [&] {
    // The stop flag must be set before the join, or the join would last until the work ended by
    // itself. The GIL is released meanwhile so that other Python threads can run.
    stop = true;
    const py::gil_scoped_release release;
    worker.join();
  };
  try {
    for (;;) {
      bool ended = false;
      {
        // The order of these two matters: the lock is destroyed first, and only then is the GIL
        // taken back. Waiting for the GIL with the mutex held could keep the worker from reporting
        // its end.
        const py::gil_scoped_release release;
        std::unique_lock lock(mutex);
        // The wait returns as soon as the work is over, or after 40 ms. The answer is kept rather
        // than acted on, so that signals and progress are looked at once more before the loop
        // ends.
        ended = finished.wait_for(lock, std::chrono::milliseconds(40), [&] { return over; });
      }
      // PyErr_CheckSignals runs the pending Python signal handlers; a nonzero result means that
      // one of them raised, and error_already_set carries that exception on through C++.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      // The callback gets the count so far and the total. It is called at least once, even for
      // work that ends at once, and a last time after the end, also when the work has failed.
      if (!progress.is_none()) progress(done.load(), total);
      if (ended) break;
    }
  } catch (...) {
    // A std::thread destroyed before it is joined ends the process, so this path has to join too.
    // What the worker itself threw is dropped in favour of the exception under way.
    joinAll();
    throw;
  }
  {
    const py::gil_scoped_release release;
    worker.join();
  }
  // The worker's exception is raised again on the calling thread with the GIL held, so a
  // BadSetting from the engine still reaches the translator and becomes a ValueError.
  if (failure) std::rethrow_exception(failure);
  // Without a failure the worker has filled result, so reading it here is valid.
  return std::move(*result);
}

// One run: its periods as columns, and with `trace` who was in the population, met and kept.
py::dict Run(const std::map<std::string, std::string>& words, std::optional<std::uint32_t> seed,
             bool trace, const std::optional<std::string>& stats) {
  // Words and statistics are checked before the GIL is released and before anything runs, so bad
  // input fails at once.
  const Condition condition = SingleCondition(TextsOf(words));
  const StatisticList statistics = StatisticsOf(stats);
  // Only a missing seed is taken from the clock; 0 is a seed like others. The seed comes back in
  // the result, so a run without one can be repeated.
  const std::uint32_t used = seed.value_or(ClockSeed());
  RunRecord record;
  {
    // Nothing in this block touches Python: the arguments are already C++ values. This call isn't
    // watched, so Ctrl-C is acted on only after the run has returned.
    const py::gil_scoped_release release;
    record = RecordRun(condition, used, trace, statistics);
  }
  std::vector<std::uint16_t> period;
  std::vector<std::uint8_t> group;
  std::vector<std::uint64_t> draws;
  std::vector<std::int32_t> memCount;
  std::vector<std::uint8_t> noData;
  // The statistics' columns come first, then one per value for the perceived shares. With two
  // statistics, the share of value 1 is in values[2].
  std::vector<std::vector<double>> values(statistics.size() + ValueCount);
  constexpr double Missing = std::numeric_limits<double>::quiet_NaN();
  // Who was drawn, met and kept: one row per period and person.
  std::vector<std::uint16_t> tracePeriod;
  std::vector<std::int32_t> person;
  std::vector<std::uint8_t> personGroup;
  std::vector<std::uint8_t> value;
  std::vector<std::uint8_t> met;
  std::vector<std::uint8_t> kept;
  for (const PeriodRecord& p : record.Periods) {
    // Groups count from 1 and index the record's arrays directly. Each period gives GroupCount
    // rows in a row, and Draws and MemCount, which belong to the whole period, are repeated in
    // each.
    for (int g = 1; g <= GroupCount; ++g) {
      period.push_back(static_cast<std::uint16_t>(p.Period));
      group.push_back(static_cast<std::uint8_t>(g));
      draws.push_back(p.Draws);
      memCount.push_back(p.MemCount);
      noData.push_back(p.NoData[g] ? 1 : 0);
      for (std::size_t s = 0; s < statistics.size(); ++s) {
        // A group without data gets NaN in the statistics and the shares, whatever the record
        // holds there; no_data marks the same rows.
        values[s].push_back(p.NoData[g] ? Missing : p.Stats[s][g]);
      }
      for (int v = 0; v < ValueCount; ++v) {
        values[statistics.size() + static_cast<std::size_t>(v)].push_back(
            p.NoData[g] ? Missing : p.Perceived[g][v + 1]);
      }
    }
    // A period without a trace adds no rows to the people's columns, while its group rows above
    // are kept.
    if (!p.Trace) continue;
    const PeriodTrace& t = *p.Trace;
    // A person's number is the place in People counted from 1, the same numbering that Met and
    // Kept use.
    int n = 0;
    for (const TPerson& someone : t.People) {
      ++n;
      tracePeriod.push_back(static_cast<std::uint16_t>(p.Period));
      person.push_back(n);
      personGroup.push_back(someone.Group);
      value.push_back(someone.Value);
      // binary_search needs Met and Kept in ascending order; in an unsorted list it could miss
      // people who are there.
      met.push_back(std::binary_search(t.Met.begin(), t.Met.end(), n) ? 1 : 0);
      kept.push_back(std::binary_search(t.Kept.begin(), t.Kept.end(), n) ? 1 : 0);
    }
  }
  py::dict periods;
  periods["period"] = ArrayOf(std::move(period));
  periods["group"] = ArrayOf(std::move(group));
  periods["draws"] = ArrayOf(std::move(draws));
  periods["mem_count"] = ArrayOf(std::move(memCount));
  periods["no_data"] = ArrayOf(std::move(noData));
  for (std::size_t s = 0; s < statistics.size(); ++s) {
    periods[py::str(statistics[s].Name)] = ArrayOf(std::move(values[s]));
  }
  for (int v = 1; v <= ValueCount; ++v) {
    periods[py::str("p" + std::to_string(v))] =
        ArrayOf(std::move(values[statistics.size() + static_cast<std::size_t>(v - 1)]));
  }
  py::dict out;
  out["seed"] = record.Seed;
  out["condition"] = ConditionValues(record.Setting);
  out["out_size"] = record.OutSize;
  out["periods"] = std::move(periods);
  // The key "people" exists only when a trace was asked for, so callers must not expect it
  // otherwise.
  if (trace) {
    py::dict people;
    people["period"] = ArrayOf(std::move(tracePeriod));
    people["person"] = ArrayOf(std::move(person));
    people["group"] = ArrayOf(std::move(personGroup));
    people["value"] = ArrayOf(std::move(value));
    people["met"] = ArrayOf(std::move(met));
    people["kept"] = ArrayOf(std::move(kept));
    out["people"] = std::move(people);
  }
  return out;
}

// A batch over the crossing of the words' lists, or over the points of a design.
py::dict Batch(const std::map<std::string, std::string>& words,
               const std::optional<std::string>& design, std::uint64_t runs, std::uint64_t seed,
               unsigned threads, const std::optional<std::string>& stats, bool skipImpossible,
               bool perRun, bool perRunShares, const std::vector<int>& perRunPeriods,
               std::uint64_t maxWork, const py::object& progress) {
  BatchOptions options;
  options.Runs = CheckedRuns(runs);
  options.Seed = seed;
  // Zero threads counts as one.
  options.Threads = std::max(1U, threads);
  options.Statistics = StatisticsOf(stats);
  const ParameterTexts texts = TextsOf(words);
  if (design) {
    // The points as `batch --design FILE` takes them, each value checked as there.
    const Design points = ReadDesign(*design, "design");
    for (const ParameterId id : points.Parameters) {
      const auto i = static_cast<std::size_t>(id);
      // The design and the words may not both set a parameter, since one of the two values would
      // have to be dropped silently. The words may still give the parameters that the design
      // leaves alone.
      if (texts[i]) {
        throw BadSetting{"design varies " + std::string(ParameterTable[i].Name) + ", which " +
                         std::string(ParameterTable[i].Name) +
                         "= gives too (accepted: each parameter in one place)"};
      }
    }
    DesignConditions conditions =
        ConditionsOfDesign(points, ListsOfTexts(texts), skipImpossible, "design");
    options.Conditions = std::move(conditions.Conditions);
    options.Points = std::move(conditions.Points);
    options.Impossible = std::move(conditions.Impossible);
  } else {
    // Without a design the conditions come from crossing the lists, and Points stays empty, which
    // later keeps the point column out of both tables.
    Crossing crossing = CrossConditions(ListsOfTexts(texts), skipImpossible);
    options.Conditions = std::move(crossing.Conditions);
    options.Impossible = std::move(crossing.Impossible);
  }
  // As the companion refuses a batch that would run for days, before any run.
  std::uint64_t personPeriods = 0;
  // The work is persons x periods x runs, summed over the conditions. With 100 persons, 50 periods
  // and 1000 runs, one condition counts 5,000,000, and two such conditions 10,000,000.
  for (const Condition& c : options.Conditions) {
    const auto perRunWork =
        static_cast<std::uint64_t>(c.Model.Persons) * static_cast<std::uint64_t>(c.Model.Periods);
    std::uint64_t work = 0;
    // Unsigned arithmetic would wrap round to a small number and let a huge batch through, so an
    // overflow sets the sum to the largest value and ends the count.
    if (__builtin_mul_overflow(perRunWork, options.Runs, &work) ||
        __builtin_add_overflow(personPeriods, work, &personPeriods)) {
      personPeriods = UINT64_MAX;
      break;
    }
  }
  // A batch of exactly maxWork is still accepted.
  if (personPeriods > maxWork) {
    throw BadSetting{"the batch simulates " + std::to_string(personPeriods) +
                     " person-periods, more than --max-work " + std::to_string(maxWork) +
                     " (runs x persons x periods over the conditions; raise --max-work to run it)"};
  }
  // The sink fills these columns while the batch runs, so they must outlive it. They are read only
  // after Watched has returned, when the worker is joined.
  PerRunColumns columns;
  PerRunSink sink;
  if (perRun) sink = PerRunColumnsSink(options, perRunShares, perRunPeriods, columns);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> done{0};
  // The control holds plain pointers to locals of this function. That holds because Watched joins
  // the worker on each way out, before they are destroyed. Without per_run the sink's pointer is
  // null.
  const BatchControl control{&stop, &done, perRun ? &sink : nullptr, nullptr};
  // Progress is counted in runs: 1000 runs over two conditions give a total of 2000.
  std::optional<BatchSummary> summary =
      Watched<std::optional<BatchSummary>>([&] { return RunBatch(options, control); }, stop, done,
                                           options.Runs * options.Conditions.size(), progress);
  // Ctrl-C and a raising callback leave Watched by their own exception, so this is reached only
  // when the engine returned no summary by itself. Python sees a RuntimeError.
  if (!summary) throw std::runtime_error("the batch stopped before its end");
  py::dict out;
  out["conditions"] = ConditionList(options.Conditions);
  out["impossible"] = ConditionList(options.Impossible);
  out["seed"] = options.Seed;
  out["summary"] = SummaryColumns(options, *summary);
  if (perRun) {
    py::dict rows;
    if (!options.Points.empty()) rows["point"] = ArrayOf(std::move(columns.Point));
    rows["run"] = ArrayOf(std::move(columns.Run));
    rows["seed"] = ArrayOf(std::move(columns.Seed));
    rows["condition"] = ArrayOf(std::move(columns.Condition));
    rows["period"] = ArrayOf(std::move(columns.Period));
    rows["group"] = ArrayOf(std::move(columns.Group));
    rows["no_data"] = ArrayOf(std::move(columns.NoData));
    // The values' columns are laid out as in Run, statistics first and shares after them, so the
    // index of a share starts at the number of statistics.
    for (std::size_t s = 0; s < options.Statistics.size(); ++s) {
      rows[py::str(options.Statistics[s].Name)] = ArrayOf(std::move(columns.Values[s]));
    }
    // perRunShares stands in the loop's condition, so without it the share columns are neither
    // looked up nor added.
    for (int v = 1; perRunShares && v <= ValueCount; ++v) {
      rows[py::str("p" + std::to_string(v))] = ArrayOf(
          std::move(columns.Values[options.Statistics.size() + static_cast<std::size_t>(v - 1)]));
    }
    out["per_run"] = std::move(rows);
  }
  return out;
}

py::array_t<std::uint32_t> Seeds(std::uint64_t seed, std::uint64_t runs) {
  std::vector<std::uint32_t> seeds;
  {
    // If CheckedRuns throws in here, unwinding takes the GIL back before the exception reaches
    // pybind11.
    const py::gil_scoped_release release;
    // The number of runs is checked before memory is asked for, so a count out of range fails as
    // bad input and not as a failed allocation.
    seeds.resize(CheckedRuns(runs));
    for (std::uint64_t i = 0; i < runs; ++i) seeds[i] = BatchRunSeed(seed, i);
  }
  return ArrayOf(std::move(seeds));
}

// The summary of a batch from its shards' partial results, as `merge` makes it.
py::dict Merge(const std::vector<std::string>& files, const std::optional<std::string>& stats) {
  // The lambda limits the release of the GIL to reading and merging the files; it is held again
  // before the result is looked at.
  std::variant<MergedBatch, std::string> merged = [&] {
    const py::gil_scoped_release release;
    return MergePartFiles(files);
  }();
  if (const auto* reason = std::get_if<std::string>(&merged)) throw BadSetting{*reason};
  if (stats) {
    // The choice works on the merged batch, and its complete result then replaces that batch. It
    // too may be a reason in words, so the variant is tested a second time.
    merged = ChooseStatistics(std::get<MergedBatch>(merged), StatisticsOf(stats));
    if (const auto* reason = std::get_if<std::string>(&merged))
      throw BadSetting{"--stats: " + *reason};
  }
  // This reference is taken only now, because the assignment above would have replaced what an
  // earlier one referred to.
  const MergedBatch& batch = std::get<MergedBatch>(merged);
  py::dict out;
  out["conditions"] = ConditionList(batch.Options.Conditions);
  out["impossible"] = ConditionList(batch.Options.Impossible);
  out["seed"] = batch.Options.Seed;
  out["summary"] = SummaryColumns(batch.Options, batch.Summary);
  return out;
}

// A value of a design as Python takes it: dist in words, whole numbers as int, the others
// as the doubles the model runs with.
py::object ValueOf(ParameterId id, const ParameterValue& value) {
  const ParameterInfo& info = Parameter(id);
  if (info.Kind == ParameterKind::Shares) return py::str(value.Text);
  // Whole numbers are kept in the same Number as the others; the cast makes Python see 5 and not
  // 5.0. Percents and probabilities both go on to the float below.
  if (info.Kind == ParameterKind::Whole) return py::int_(static_cast<long long>(value.Number));
  return py::float_(value.Number);
}

// The points of a design, as `sample` writes them: a column per parameter varied.
py::dict Sample(const std::vector<std::string>& params, const std::string& method,
                std::optional<std::uint64_t> n, std::optional<std::uint64_t> seed, bool scramble,
                bool secondOrder, std::optional<std::size_t> levels,
                std::optional<std::uint64_t> candidates, bool skipImpossible) {
  SampleRequest request{method, params, n, seed, scramble, secondOrder, std::nullopt, candidates};
  if (levels) request.Levels = *levels;
  // The request is checked and turned into a plan while the GIL is held; only the making of the
  // points, which can take long, goes without it.
  const SamplePlan plan = PlanSample(request);
  Design design = [&] {
    const py::gil_scoped_release release;
    return SampleDesign(plan.Space, plan.Options);
  }();
  // The last first, as the points are taken out.
  py::list skipped;
  // Inserting at the front turns the order round: points reported as 7, 4, 2 end up as 2, 4, 7.
  // The callback changes a Python list, so this step must stay outside the block that releases the
  // GIL.
  LeaveOutImpossible(design, plan.Options.Method, skipImpossible,
                     [&](const std::string& point) { skipped.insert(0, point); });
  py::dict columns;
  for (std::size_t i = 0; i < design.Parameters.size(); ++i) {
    py::list values;
    // This runs after the impossible points are taken out, so all columns have one entry per
    // remaining point. Place i of a point belongs to place i of design.Parameters.
    for (const std::vector<ParameterValue>& point : design.Points) {
      values.append(ValueOf(design.Parameters[i], point[i]));
    }
    columns[py::str(std::string(Parameter(design.Parameters[i]).Name))] = values;
  }
  py::dict out;
  out["columns"] = columns;
  out["skipped"] = skipped;
  return out;
}

// The sensitivity indices of a design's outputs, as `analyze --format csv` writes them: from
// a summary of `batch` over the design (its CSV), or from one output per point.
std::string Analyze(const std::string& designText, const std::string& method,
                    const std::vector<std::string>& params, bool secondOrder,
                    const std::optional<std::string>& summaryText,
                    const std::optional<std::vector<double>>& outputs, const std::string& column,
                    const std::string& statistic, const std::string& group,
                    std::optional<int> period, std::uint64_t bootstrap, std::uint64_t seed) {
  AnalysisPlan plan;
  plan.SecondOrder = secondOrder;
  plan.Method = AnalysisMethod(DesignMethodNamed(method), method, secondOrder);
  plan.Sample = ReadDesign(designText, "design");
  plan.Space = ParseSpace(params, "--param");
  // The design and the space come from separate inputs, so they are checked against each other
  // before outputs are read or indices computed.
  CheckAnalysisSpace(plan.Method, plan.Space, plan.Sample, "design");
  plan.Bootstrap = bootstrap;
  plan.Seed = seed;
  // Both ways of reading outputs get this number, since an output belongs to a point by its place.
  const std::size_t points = plan.Sample.Points.size();
  std::vector<OutputSeries> series;
  // Given outputs win over a summary. Without them summaryText must hold a value, as it is read
  // directly.
  if (outputs) {
    series.push_back(OutputOfColumn(column, *outputs, "outputs", points));
  } else {
    series = OutputsOfSummary(*summaryText, "summary", points, {statistic, group, period});
  }
  const AnalysisReport report = [&] {
    const py::gil_scoped_release release;
    // The last argument is true only for a summary with no statistic named; with outputs given it
    // is false whatever the statistic says. The series are moved in and not used again.
    return AnalyzeOutputs(plan, std::move(series), statistic.empty() && !outputs);
  }();
  std::ostringstream text;
  WriteAnalysisCsv(report, text);
  return text.str();
}

// A calibration as `fit` makes it: the targets' CSV text, the priors as --param takes them,
// the parameters not fitted at one value each. Its outputs are the texts of the command's
// files, for the Python layer to read.
py::dict Fit(const std::string& observedText, const std::string& observedName,
             const std::vector<std::string>& params,
             const std::map<std::string, std::string>& words, std::uint64_t runs,
             std::uint64_t particles, const std::string& method,
             std::optional<std::uint64_t> budget, double minAcceptance, double tolerance,
             std::uint64_t generations, std::uint64_t seed, unsigned threads, std::uint64_t maxWork,
             const std::string& commandLine, const py::object& progress) {
  FitSettings settings;
  auto observed = ReadObservedTargets(observedText, observedName);
  // The reading gives either the targets or a text with the problem, which is passed on as it is.
  if (const auto* problem = std::get_if<std::string>(&observed)) throw BadSetting{*problem};
  settings.Targets = std::move(std::get<std::vector<ObservedTarget>>(observed));
  settings.Method = FitMethodNamed(method, "--method");
  settings.Priors = FitPriors(ParseSpace(params, "--param"));
  // The priors must be set first: the fixed condition is made from the words with regard to which
  // parameters are fitted.
  settings.Fixed = FitFixedCondition(settings.Priors, TextsOf(words));
  settings.Particles = particles;
  settings.Runs = CheckedRuns(runs);
  // Without a budget it is particles x runs x DefaultBudgetPopulations, so 500 particles at 20
  // runs give 10,000 times that constant. It uses settings.Runs, which therefore has to be set
  // before.
  settings.Budget = budget.value_or(particles * settings.Runs * DefaultBudgetPopulations);
  settings.MinAcceptance = CheckedAcceptance(minAcceptance);
  settings.FinalTolerance = tolerance;
  settings.MaxGenerations = static_cast<int>(generations);
  settings.Seed = seed;
  settings.Threads = std::max(1U, threads);
  // The settings are checked as a whole, so this comes after the last field is filled, and before
  // the work is estimated and the first run starts.
  if (const auto problem = CheckFitSettings(settings)) throw BadSetting{*problem};
  CheckFitWork(settings, maxWork);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> done{0};
  const FitControl control{&stop, &done, nullptr};
  // The budget serves as the total for progress, so the callback sees the count measured against
  // the most that was allowed for.
  std::optional<FitResult> result = Watched<std::optional<FitResult>>(
      [&] { return RunFit(settings, control); }, stop, done, settings.Budget, progress);
  if (!result) throw std::runtime_error("the fit stopped before its end");
  py::dict out;
  out["posterior"] = PosteriorCsv(settings, *result);
  out["summary"] = PosteriorSummaryCsv(settings, *result);
  out["generations"] = GenerationsCsv(settings, *result);
  out["record"] = FitRecordJson(settings, *result, commandLine);
  out["text"] = FitText(settings, *result);
  out["stopped"] = result->Stopped;
  return out;
}

// The parameters and statistics as the program's tables name them, for the Python layer's
// help, checks and columns.
py::list ParameterRows() {
  py::list rows;
  for (const ParameterInfo& info : ParameterTable) {
    // The last branch takes each kind not named before it, so a new kind would be called
    // "probability" here until it gets a branch of its own.
    const char* kind = info.Kind == ParameterKind::Shares    ? "shares"
                       : info.Kind == ParameterKind::Percent ? "percent"
                       : info.Kind == ParameterKind::Whole   ? "whole"
                                                             : "probability";
    rows.append(py::dict(py::arg("name") = std::string(info.Name),
                         py::arg("meaning") = std::string(info.Meaning),
                         py::arg("default") = std::string(info.Default), py::arg("kind") = kind,
                         py::arg("accepted") = std::string(info.Accepted)));
  }
  return rows;
}

// Pairs of name and caption, in the order of StatisticTable.
py::list StatisticRows() {
  py::list rows;
  for (const Statistic& statistic : StatisticTable) {
    rows.append(py::make_tuple(std::string(statistic.Name), std::string(statistic.Caption)));
  }
  return rows;
}

}  // namespace

}  // namespace tesmara::python

// None of the arguments below has a default, so the Python layer must pass each one, with None for
// the optional ones left out. Defaults belong in that layer alone.
PYBIND11_MODULE(_tesmara, module) {
  using namespace tesmara;
  using namespace tesmara::python;
  module.doc() = "The experiment engine of tesmara; the package tesmara wraps it.";
  // pybind11's translators take the exception by value.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  py::register_exception_translator([](std::exception_ptr failure) {
    // Only BadSetting is caught. Other exceptions leave the translator again, which is how
    // pybind11 passes them on to the translators registered before, among them its own for the
    // standard exceptions.
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const BadSetting& bad) {
      PyErr_SetString(PyExc_ValueError, bad.what());
    }
  });
  module.attr("__version__") = TESMARA_VERSION;
  module.attr("max_runs") = MaxBatchRuns;
  module.attr("max_conditions") = MaxConditions;
  py::list groups;
  // Group numbers start at 1 but the list at 0, so the word for group g is at place g - 1.
  for (int g = 1; g <= SummaryGroups; ++g) groups.append(std::string(Groups[g].Word));
  module.attr("group_words") = groups;
  module.def("parameters", &ParameterRows);
  module.def("statistics", &StatisticRows);
  module.def("run", &Run, py::arg("words"), py::arg("seed"), py::arg("trace"), py::arg("stats"));
  module.def("batch", &Batch, py::arg("words"), py::arg("design"), py::arg("runs"), py::arg("seed"),
             py::arg("threads"), py::arg("stats"), py::arg("skip_impossible"), py::arg("per_run"),
             py::arg("per_run_shares"), py::arg("per_run_periods"), py::arg("max_work"),
             py::arg("progress"));
  module.def("seeds", &Seeds, py::arg("seed"), py::arg("runs"));
  module.def("fit", &Fit, py::arg("observed"), py::arg("observed_name"), py::arg("params"),
             py::arg("words"), py::arg("runs"), py::arg("particles"), py::arg("method"),
             py::arg("budget"), py::arg("min_acceptance"), py::arg("tolerance"),
             py::arg("generations"), py::arg("seed"), py::arg("threads"), py::arg("max_work"),
             py::arg("command_line"), py::arg("progress"));
  module.attr("max_fit_particles") = MaxFitParticles;
  module.attr("max_fit_generations") = MaxFitGenerations;
  module.def("sample", &Sample, py::arg("params"), py::arg("method"), py::arg("n"), py::arg("seed"),
             py::arg("scramble"), py::arg("second_order"), py::arg("levels"), py::arg("candidates"),
             py::arg("skip_impossible"));
  module.def("analyze", &Analyze, py::arg("design"), py::arg("method"), py::arg("params"),
             py::arg("second_order"), py::arg("summary"), py::arg("outputs"), py::arg("column"),
             py::arg("stat"), py::arg("group"), py::arg("period"), py::arg("bootstrap"),
             py::arg("seed"));
  module.def("merge", &Merge, py::arg("files"), py::arg("stats"));
  // The mask keeps the low 53 bits, so the seed lies between 0 and 9,007,199,254,740,991 and a
  // double can hold it exactly.
  module.def("clock_seed", [] { return ClockTicks() & ((std::uint64_t{1} << 53U) - 1); });
}
