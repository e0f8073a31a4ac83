#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "choices.h"
#include "run_state.h"

namespace tesmara {

// Every constant of the model. Made without arguments, it is the model the window
// runs: each parameter at its default in ParameterTable below. The comparisons stay
// those of the window's model (met and forgotten when the draw is at most the
// probability, recalled when it is below).
struct ModelParameters {
  ModelParameters() noexcept;

  ValueShares Dist{};
  double Rate = 0.0;  // the outgroup's share of the persons, in percent
  int Persons = 0;
  int Periods = 0;
  double MeetExtreme = 0.0;  // extreme values (1 and 7) are met and recalled more often:
  double MeetOther = 0.0;    // that bias is what the simulation is about
  double Forget = 0.0;
  double RecallExtreme = 0.0;
  double RecallOther = 0.0;

  friend bool operator==(const ModelParameters&, const ModelParameters&) = default;
};

// The parameters in the order of every table, option list and output column.
enum class ParameterId : std::uint8_t {
  Dist,
  Rate,
  Persons,
  Periods,
  MeetExtreme,
  MeetOther,
  Forget,
  RecallExtreme,
  RecallOther,
};

// How a parameter's values are written and checked.
enum class ParameterKind : std::uint8_t {
  Shares,       // a named distribution or seven shares a/b/c/d/e/f/g
  Percent,      // a number strictly between Min and Max, checked further with persons
  Whole,        // a whole number from Min to Max
  Probability,  // a number from Min to Max
};

// Where ModelParameters keeps a parameter: the one member of its type.
struct ParameterField {
  ValueShares ModelParameters::*Shares = nullptr;
  double ModelParameters::*Real = nullptr;
  int ModelParameters::*Whole = nullptr;
};
constexpr ParameterField KeptIn(ValueShares ModelParameters::*member) noexcept {
  return {member, nullptr, nullptr};
}
constexpr ParameterField KeptIn(double ModelParameters::*member) noexcept {
  return {nullptr, member, nullptr};
}
constexpr ParameterField KeptIn(int ModelParameters::*member) noexcept {
  return {nullptr, nullptr, member};
}

struct ParameterInfo {
  ParameterId Id;
  std::string_view Name;  // on the command line (--name), in experiment files, as a column
  std::string_view Meaning;
  std::string_view Default;  // as written; the only place the default is given
  ParameterKind Kind;
  double Min;
  double Max;
  std::string_view Accepted;  // for messages and help
  std::string_view Phrase;    // how a value reads in a figure's title, in place of {}
  ParameterField Member;      // where ModelParameters keeps it
};

inline constexpr auto ParameterTable = std::to_array<ParameterInfo>({
    {ParameterId::Dist, "dist", "the population's shares of the values 1..7", "bell",
     ParameterKind::Shares, 0.0, 1.0,
     "bell, skew, bimodal, or seven shares a/b/c/d/e/f/g, each >= 0, summing to 1", "{}",
     KeptIn(&ModelParameters::Dist)},
    {ParameterId::Rate, "rate", "the outgroup's share of the persons, in percent", "10",
     ParameterKind::Percent, 0.0, 100.0,
     "a number above 0 and below 100 whose outgroup, persons x rate / 100 rounded half to "
     "even, is 1 to persons - 1",
     "outgroup {} %", KeptIn(&ModelParameters::Rate)},
    {ParameterId::Persons, "persons", "persons drawn each period", "20", ParameterKind::Whole, 2.0,
     1000.0, "a whole number from 2 to 1000", "{} persons", KeptIn(&ModelParameters::Persons)},
    {ParameterId::Periods, "periods", "periods of a run", "5", ParameterKind::Whole, 1.0, 1000.0,
     "a whole number from 1 to 1000", "{} periods", KeptIn(&ModelParameters::Periods)},
    {ParameterId::MeetExtreme, "meet_extreme",
     "probability of meeting a person with an extreme value (1 or 7)", "0.9",
     ParameterKind::Probability, 0.0, 1.0, "a number from 0 to 1", "meet extreme {}",
     KeptIn(&ModelParameters::MeetExtreme)},
    {ParameterId::MeetOther, "meet_other", "probability of meeting a person with another value",
     "0.5", ParameterKind::Probability, 0.0, 1.0, "a number from 0 to 1", "meet other {}",
     KeptIn(&ModelParameters::MeetOther)},
    {ParameterId::Forget, "forget",
     "probability that a person met is forgotten before being memorised", "0.1",
     ParameterKind::Probability, 0.0, 1.0, "a number from 0 to 1", "forget {}",
     KeptIn(&ModelParameters::Forget)},
    {ParameterId::RecallExtreme, "recall_extreme",
     "probability that a memory entry with an extreme value is recalled", "0.95",
     ParameterKind::Probability, 0.0, 1.0, "a number from 0 to 1", "recall extreme {}",
     KeptIn(&ModelParameters::RecallExtreme)},
    {ParameterId::RecallOther, "recall_other",
     "probability that a memory entry with another value is recalled", "0.75",
     ParameterKind::Probability, 0.0, 1.0, "a number from 0 to 1", "recall other {}",
     KeptIn(&ModelParameters::RecallOther)},
});
inline constexpr std::size_t ParameterCount = ParameterTable.size();

// Every row in ParameterId's order, so that Parameter(id) reads row id; every phrase with a
// place for the value; every parameter in one member, of its kind's type.
static_assert(
    [] {
      for (std::size_t i = 0; i < ParameterCount; ++i) {
        const ParameterInfo& row = ParameterTable[i];
        const ParameterField& member = row.Member;
        const bool ofItsKind = row.Kind == ParameterKind::Shares  ? member.Shares != nullptr
                               : row.Kind == ParameterKind::Whole ? member.Whole != nullptr
                                                                  : member.Real != nullptr;
        const int members = (member.Shares != nullptr ? 1 : 0) + (member.Real != nullptr ? 1 : 0) +
                            (member.Whole != nullptr ? 1 : 0);
        if (static_cast<std::size_t>(row.Id) != i ||
            row.Phrase.find("{}") == std::string_view::npos || !ofItsKind || members != 1) {
          return false;
        }
      }
      return true;
    }(),
    "a row of ParameterTable is out of order or incomplete");

// Where a parameter sits in the table, and so in every array kept in table order.
constexpr std::size_t ParameterIndex(ParameterId id) noexcept {
  return static_cast<std::size_t>(id);
}

constexpr const ParameterInfo& Parameter(ParameterId id) noexcept {
  return ParameterTable[ParameterIndex(id)];
}

// The parameter of this name, or nullptr when there is none.
constexpr const ParameterInfo* ParameterNamed(std::string_view name) noexcept {
  for (const ParameterInfo& info : ParameterTable) {
    if (info.Name == name) return &info;
  }
  return nullptr;
}

// The parameters' names in table order, separated by ", ": what a message accepts.
std::string ParameterNames();

// Sets a parameter other than dist (persons and periods from a whole number).
void SetNumber(ModelParameters& parameters, const ParameterInfo& info, double value) noexcept;

// The outgroup's size: persons x rate / 100, with the rate taken as the decimal it
// was written as (the shortest text that reads back as the same double), rounded
// to the nearest whole number, halves to the even one. Exact, so that 2.5% of 100
// persons gives 2 although 2.5 / 100 is no double.
int OutgroupSize(int persons, double ratePercent) noexcept;

}  // namespace tesmara
