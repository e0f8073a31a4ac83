#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "experiment/share_measures.h"
#include "model/run_state.h"
#include "model/share_stats.h"

namespace tesmara {

// A statistic of a perceived distribution of the values 1..7. Every output writes a
// column (or key) of each statistic of its table, every reader reads them and every
// figure gives each a panel: a statistic added to the table appears everywhere.
struct Statistic {
  std::string_view Name;     // the column or key: M, and M_mean, M_sd, ... in a summary
  std::string_view Caption;  // what a reader of a figure is told it is
  double Lowest;             // what a perceived distribution of the values 1..7 can give
  double Highest;
  // Its value from a group's perceived shares, every sum rounded to a double as a run's
  // record keeps it.
  double (*OfPerceived)(const ValueShares& shares);
  // The population's own value from its shares, the sums kept wide; none when nullptr.
  double (*OfPopulation)(const ValueShares& shares);
  // Where the run's record keeps it for the window's charts. Read from there, a run's
  // numbers are the model's own, not worked out a second time; a statistic the record
  // does not keep (nullptr) is worked out from the perceived shares.
  StatSeries TRunState::*InRecord;

  // Whether a mean over runs can be this: within the statistic's range, or for the
  // difference of the groups within the differences of two values in it. A few units
  // in the last place to spare, for the rounding of means folded from many blocks.
  constexpr bool MeanCanBe(double mean, bool ofDifference) const {
    const double span = Highest - Lowest;
    const double lowest = ofDifference ? -span : Lowest;
    const double highest = ofDifference ? span : Highest;
    const double slack = 1e-9 * (highest - lowest);
    return mean >= lowest - slack && mean <= highest + slack;
  }
};

inline constexpr auto StatisticTable = std::to_array<Statistic>({
    {"M", "M (mean)", 1, 7, MeanOfShares<double>, MeanOfShares<Extended>, &TRunState::StatM},
    {"Pd", "Pd (chance to differ)", 0, 1, PdOfShares<double>, PdOfShares<Extended>,
     &TRunState::StatPd},
    {"Var", "Var (variance)", 0, 9, VarOfShares<double>, VarOfShares<Extended>,
     &TRunState::StatVar},
    {"SD", "SD (std. deviation)", 0, 3, SdOfShares<double>, SdOfShares<share_sums::Wide>, nullptr},
    {"Range", "Range (max \u2212 min)", 0, 6, RangeOfShares, RangeOfShares, nullptr},
    {"Levels", "Levels (values seen)", 1, 7, LevelsOfShares, LevelsOfShares, nullptr},
    {"H", "H (entropy in bits)", 0, MostEntropyBits, EntropyOfShares, EntropyOfShares, nullptr},
});

// The statistics an output writes or a reader reads, in column order: a small value that
// points into a table (the program's own, or a test's), so that a choice on the command
// line or in a part read back is copied freely and never outlives what it names.
class StatisticList {
 public:
  static constexpr std::size_t MostStatistics = 16;

  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Statistic;
    using difference_type = std::ptrdiff_t;
    using pointer = const Statistic*;
    using reference = const Statistic&;

    constexpr Iterator() = default;
    constexpr explicit Iterator(const Statistic* const* at) : At(at) {}
    constexpr const Statistic& operator*() const { return **At; }
    constexpr const Statistic* operator->() const { return *At; }
    constexpr const Statistic& operator[](difference_type n) const { return *At[n]; }
    constexpr Iterator& operator++() {
      ++At;
      return *this;
    }
    constexpr Iterator operator++(int) { return Iterator(At++); }
    constexpr Iterator& operator--() {
      --At;
      return *this;
    }
    constexpr Iterator operator--(int) { return Iterator(At--); }
    constexpr Iterator& operator+=(difference_type n) {
      At += n;
      return *this;
    }
    constexpr Iterator& operator-=(difference_type n) {
      At -= n;
      return *this;
    }
    friend constexpr Iterator operator+(Iterator i, difference_type n) { return i += n; }
    friend constexpr Iterator operator+(difference_type n, Iterator i) { return i += n; }
    friend constexpr Iterator operator-(Iterator i, difference_type n) { return i -= n; }
    friend constexpr difference_type operator-(Iterator a, Iterator b) { return a.At - b.At; }
    friend constexpr auto operator<=>(Iterator, Iterator) = default;

   private:
    const Statistic* const* At = nullptr;
  };

  constexpr StatisticList() = default;
  // Every row of a table, in its order.
  constexpr StatisticList(std::span<const Statistic> table) {
    for (const Statistic& statistic : table) Add(statistic);
  }
  template <std::size_t N>
  constexpr StatisticList(const std::array<Statistic, N>& table) {
    for (const Statistic& statistic : table) Add(statistic);
  }

  constexpr void Add(const Statistic& statistic) {
    if (Count == MostStatistics) throw std::length_error("too many statistics");
    Rows[Count++] = &statistic;
  }

  constexpr std::size_t size() const noexcept { return Count; }
  constexpr bool empty() const noexcept { return Count == 0; }
  constexpr const Statistic& operator[](std::size_t i) const noexcept { return *Rows[i]; }
  constexpr Iterator begin() const noexcept { return Iterator(Rows.data()); }
  constexpr Iterator end() const noexcept { return Iterator(Rows.data() + Count); }

  // The place of the statistic of this name; size() when the list has none.
  constexpr std::size_t Find(std::string_view name) const noexcept {
    std::size_t i = 0;
    while (i < Count && Rows[i]->Name != name) ++i;
    return i;
  }
  constexpr bool Contains(std::string_view name) const noexcept { return Find(name) < Count; }

  // Lists of the same names in the same order hold the same statistics.
  friend constexpr bool operator==(const StatisticList& a, const StatisticList& b) noexcept {
    if (a.Count != b.Count) return false;
    for (std::size_t i = 0; i < a.Count; ++i) {
      if (a.Rows[i]->Name != b.Rows[i]->Name) return false;
    }
    return true;
  }

 private:
  std::array<const Statistic*, MostStatistics> Rows{};
  std::size_t Count = 0;
};

// What every output holds unless asked for other statistics: the three of the window's
// process charts.
inline constexpr StatisticList DefaultStatistics = [] {
  StatisticList usual;
  for (std::size_t s = 0; s < 3; ++s) usual.Add(StatisticTable[s]);
  return usual;
}();

// The names as a message lists them: "M, Pd, Var".
std::string StatisticNames(StatisticList statistics);

// The statistics named in a list such as "M,SD,H", looked up in `table`, in the list's
// order; or a one-line reason: an unknown name (listing the valid ones), one named twice,
// an empty list or name.
std::variant<StatisticList, std::string> ParseStatistics(std::string_view text,
                                                         StatisticList table = StatisticTable);

}  // namespace tesmara
