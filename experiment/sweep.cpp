/*
 * Turns the written values of an experiment's parameters into the conditions to run, throwing
 * BadSetting with a one-line message on bad input. Text is split at commas, each item is counted
 * and then read as a decimal, an inclusive range, a named entry or a set of shares, and the
 * resulting lists are crossed into conditions. A number goes from text to integer units, back to
 * text and then to a double, so the text written out and the number the model takes agree. The
 * limit on how many is checked before values or cells are built.
 */
#include "experiment/sweep.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "model/choices.h"
#include "model/chosen_parameters.h"
#include "model/echoed_text.h"

namespace tesmara {

namespace {

// A decimal number as written: Units x 10^-Scale, with no trailing zeros after
// the point. Ranges add and compare these exactly.
struct Decimal {
  std::int64_t Units = 0;
  int Scale = 0;
};

constexpr int MaxDigits = 18;  // stays within 64 bits

// Needs n from 0 to 18, since 10^19 overflows; Range keeps to this by refusing a scale above
// MaxDigits before it calls Scaled.
std::int64_t Power10(int n) {
  std::int64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Gives equal numbers one form, so "0.10" and "0.1" both become 1 with Scale 1, and "20.0" passes
// as a whole number. The loop ends at Scale 0, so 100 stays 100.
Decimal Normalised(Decimal d) {
  while (d.Scale > 0 && d.Units % 10 == 0) {
    d.Units /= 10;
    --d.Scale;
  }
  return d;
}

// [+-]digits[.digits][e[+-]digits], at most 18 significant digits.
std::optional<Decimal> ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  Decimal d;
  int digits = 0;
  bool any = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any = true;
    // Leading zeros use up none of the 18 digits, but those after the point still move the scale:
    // "0.05" ends as 5 with Scale 2. After the first nonzero digit every digit counts, trailing
    // zeros included.
    if (d.Units == 0 && c == '0') {
      if (point) ++d.Scale;
      continue;
    }
    if (++digits > MaxDigits) return std::nullopt;
    d.Units = d.Units * 10 + (c - '0');
    if (point) ++d.Scale;
  }
  if (!any) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    int exponent = 0;
    const char* first = text.data() + i + 1;
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    const auto [stop, error] = std::from_chars(first, last, exponent);
    if (error != std::errc() || stop != last || exponent < -300 || exponent > 300)
      return std::nullopt;
    // "2.5e1" has Scale 1 here and drops to 0, giving 25; "3e2" drops to -2, and the loop below
    // turns it into 300.
    d.Scale -= exponent;
    i = text.size();
  }
  if (i != text.size()) return std::nullopt;
  // Zero leaves early, without sign or scale: "-0.0" becomes plain 0, and "0e20" would otherwise
  // run out of digits in the loop below.
  if (d.Units == 0) return Decimal{};
  // Brings a negative scale up to 0, each step costing a digit: "1e17" has 18 digits and is
  // accepted, "1e18" would need 19 and is refused.
  for (; d.Scale < 0; ++d.Scale) {
    if (++digits > MaxDigits) return std::nullopt;
    d.Units *= 10;
  }
  if (d.Scale > 300) return std::nullopt;
  if (negative) d.Units = -d.Units;
  return Normalised(d);
}

// Places the point by counting digits from the right: 5 with Scale 2 is padded to "0.05", 1234
// with Scale 2 is cut into "12.34".
std::string Text(Decimal d) {
  d = Normalised(d);
  const bool negative = d.Units < 0;
  const std::string digits = std::to_string(negative ? -d.Units : d.Units);
  const auto scale = static_cast<std::size_t>(d.Scale);
  std::string text(negative ? 1 : 0, '-');
  if (scale == 0) return text.append(digits);
  if (digits.size() <= scale) {
    text.append("0.").append(scale - digits.size(), '0').append(digits);
  } else {
    text.append(digits, 0, digits.size() - scale)
        .append(1, '.')
        .append(digits, digits.size() - scale);
  }
  return text;
}

// The double nearest to the decimal: the text read back by a correctly rounding strtod.
double Nearest(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// Gives at least one part: text without the separator comes back whole, and "1,,2" has an empty
// middle part. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Units scaled from one scale up to a larger one; nothing when it leaves 64 bits.
std::optional<std::int64_t> Scaled(Decimal d, int scale) {
  std::int64_t units = 0;
  if (__builtin_mul_overflow(d.Units, Power10(scale - d.Scale), &units)) return std::nullopt;
  return units;
}

// A range's values as whole units of one common scale; the count is known before a
// value is made, so a range of a billion values costs nothing to refuse.
struct ScaledRange {
  std::int64_t Start = 0;
  std::int64_t Step = 0;
  int Scale = 0;
  std::uint64_t Count = 0;
};

// Reads the items of one parameter. ParseValues calls Count on each item first and Add afterwards;
// Count checks only ranges, so a bad single value or share comes to light in Add.
class ValueReader {
 public:
  ValueReader(ParameterId id, const std::string& label) : Info(Parameter(id)), Label(label) {}

  [[noreturn]] void Fail(std::string_view value, const std::string& problem) const {
    throw BadSetting(Label + " '" + Echoed(value) + "': " + problem +
                     " (accepted: " + std::string(Info.Accepted) + ")");
  }

  [[noreturn]] void TooMany(std::uint64_t count) const {
    throw BadSetting(Label + ": " + std::to_string(count) +
                     " values (accepted: at most 10,000 values)");
  }

  // How many values an item gives, without making them.
  std::uint64_t Count(std::string_view item) const {
    if (item == "all" && Info.Kind == ParameterKind::Shares) return std::size(Distributions);
    if (item == "all" && Info.Kind == ParameterKind::Percent) return std::size(OutgroupRates);
    if (Info.Kind == ParameterKind::Shares || Split(item, ':').size() == 1) return 1;
    return Range(item).Count;
  }

  void Add(std::string_view item, std::vector<ParameterValue>& out) const {
    if (item == "all" && Info.Kind == ParameterKind::Shares) {
      for (const Distribution& d : Distributions)
        out.push_back({std::string(d.Name), 0.0, d.Shares});
      return;
    }
    if (item == "all" && Info.Kind == ParameterKind::Percent) {
      for (const OutgroupRate& r : OutgroupRates) {
        out.push_back({std::to_string(r.Percent), static_cast<double>(r.Percent), {}});
      }
      return;
    }
    if (Info.Kind == ParameterKind::Shares) {
      out.push_back(Shares(item));
      return;
    }
    if (Split(item, ':').size() == 1) {
      out.push_back(Number(Checked(item, item)));
      return;
    }
    const ScaledRange range = Range(item);
    for (std::uint64_t i = 0; i < range.Count; ++i) {
      // start + i x step never passes the stop, which fits in 64 bits.
      out.push_back(
          Number(Decimal{range.Start + static_cast<std::int64_t>(i) * range.Step, range.Scale}));
    }
  }

 private:
  ScaledRange Range(std::string_view item) const {
    const std::vector<std::string_view> parts = Split(item, ':');
    if (parts.size() != 3) Fail(item, "a range is start:stop:step");
    const Decimal start = Checked(parts[0], item);
    const Decimal stop = Checked(parts[1], item);
    const auto step = ParseDecimal(parts[2]);
    if (!step || step->Units <= 0) Fail(item, "the step of a range must be a number above 0");
    // With whole bounds alone, 1:3:0.5 would still give 1.5 and 2.5.
    if (Info.Kind == ParameterKind::Whole && step->Scale != 0) {
      Fail(item, "the step of a range of whole numbers must be whole");
    }
    ScaledRange range;
    // The finest of the three scales makes all of them whole units: 0:1:0.25 becomes 0, 100 and 25
    // at Scale 2, and Count is 100 / 25 + 1 = 5. The stop need not be hit: 0:1:0.3 has 10 / 3 + 1
    // = 4 values and ends at 0.9.
    range.Scale = std::max({start.Scale, stop.Scale, step->Scale});
    if (range.Scale > MaxDigits) Fail(item, "too many decimals for a range");
    const auto first = Scaled(start, range.Scale);
    const auto last = Scaled(stop, range.Scale);
    if (!first || !last) Fail(item, "too many digits for a range");
    if (*last < *first) Fail(item, "a range's stop must not lie below its start");
    range.Start = *first;
    // Every bound is 0 or more, so the span fits; a step too large to scale
    // passes the stop at once.
    const std::int64_t span = *last - *first;
    const auto s = Scaled(*step, range.Scale);
    // When the step cannot be scaled, Count is 1 and Add multiplies Step by 0 only, so the 1
    // stored here has no effect.
    range.Step = s ? *s : 1;
    range.Count = s ? static_cast<std::uint64_t>(span / *s) + 1 : 1;
    // Refusing here names the range at fault while items are still being counted, and caps what
    // each item can add to the sum in ParseValues.
    if (range.Count > MaxConditions) {
      throw BadSetting(Label + " '" + Echoed(item) + "': the range has " +
                       std::to_string(range.Count) + " values (accepted: at most 10,000 values)");
    }
    return range;
  }

  // A number within the parameter's bounds.
  Decimal Checked(std::string_view text, std::string_view item) const {
    const auto value = ParseDecimal(text);
    if (!value) Fail(item, "not a number");
    const double x = Nearest(Text(*value));
    switch (Info.Kind) {
      case ParameterKind::Whole:
        if (value->Scale != 0 || x < Info.Min || x > Info.Max) Fail(item, "out of range");
        break;
      case ParameterKind::Percent:
        if (!(x > Info.Min && x < Info.Max)) Fail(item, "out of range");
        break;
      default:
        if (x < Info.Min || x > Info.Max) Fail(item, "out of range");
        break;
    }
    return *value;
  }

  // The double is read from the written text, not computed: 3 with Scale 1 gives "0.3" and the
  // double 0.3, where 0.1 + 2 x 0.1 in doubles gives 0.30000000000000004. `x` is taken before
  // `text` is moved away.
  static ParameterValue Number(Decimal d) {
    std::string text = Text(d);
    const double x = Nearest(text);
    return {std::move(text), x, {}};
  }

  // Tries the names first, then shares separated by slashes. The text is rebuilt from the parsed
  // decimals, so a share given as 0.10 is written as 0.1, and the shares are stored from index 1.
  ParameterValue Shares(std::string_view item) const {
    for (const Distribution& d : Distributions) {
      if (d.Name == item) return {std::string(item), 0.0, d.Shares};
    }
    const std::vector<std::string_view> parts = Split(item, '/');
    if (parts.size() != ValueCount) Fail(item, "neither a name nor seven shares");
    ParameterValue value;
    double sum = 0.0;
    for (int k = 1; k <= ValueCount; ++k) {
      const auto share = ParseDecimal(parts[static_cast<std::size_t>(k - 1)]);
      if (!share || share->Units < 0) Fail(item, "a share is not a number from 0 to 1");
      const std::string text = Text(*share);
      value.Shares[k] = Nearest(text);
      if (value.Shares[k] > 1.0) Fail(item, "a share is not a number from 0 to 1");
      sum += value.Shares[k];
      if (k > 1) value.Text += '/';
      value.Text += text;
    }
    // Decimals such as 0.1 have no exact double, so a correct list may miss 1 by rounding; the
    // margin allows for that and little more.
    if (std::fabs(sum - 1.0) > 1e-9) Fail(item, "the shares do not sum to 1");
    return value;
  }

  const ParameterInfo& Info;
  const std::string& Label;
};

// `index` is a place in ParameterTable. The member pointer decides which part of `value` is used:
// Shares when it is set, Number otherwise; the text is kept for both.
void Set(Condition& condition, std::size_t index, const ParameterValue& value) {
  const ParameterInfo& info = ParameterTable[index];
  if (info.Member.Shares != nullptr) {
    condition.Model.*info.Member.Shares = value.Shares;
  } else {
    SetNumber(condition.Model, info, value.Number);
  }
  condition.Text[index] = value.Text;
}

}  // namespace

std::string Echoed(std::string_view value) {
  constexpr std::size_t MaxEchoed = 40;
  return EchoedText(value, MaxEchoed);
}

std::vector<ParameterValue> ParseValues(ParameterId id, std::string_view text,
                                        const std::string& label) {
  const ValueReader reader(id, label);
  const std::vector<std::string_view> items = Split(text, ',');
  // Counted first: a list too long is refused before a value is made.
  std::uint64_t count = 0;
  for (const std::string_view item : items) {
    // Catches an empty text too, since Split still gives one part, and a trailing comma as in
    // "1,2,".
    if (item.empty()) reader.Fail(text, "an empty value");
    count += reader.Count(item);  // each at most 10,000 and fewer items than bytes: no overflow
  }
  if (count > MaxConditions) reader.TooMany(count);
  std::vector<ParameterValue> values;
  values.reserve(count);
  for (const std::string_view item : items) reader.Add(item, values);
  return values;
}

ParameterLists DefaultLists() {
  ParameterLists lists;
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    const ParameterInfo& info = ParameterTable[i];
    // The defaults go through the same checks as given values, so a table default that ParseValues
    // refuses throws BadSetting here.
    lists[i] = ParseValues(info.Id, info.Default, std::string(info.Name));
  }
  return lists;
}

int OutSize(const Condition& condition) noexcept {
  return OutgroupSize(condition.Model.Persons, condition.Model.Rate);
}

namespace {

// Whether the model can run a condition: its rate at its persons leaves somebody in
// each group.
bool Possible(const Condition& condition) {
  const int size = OutSize(condition);
  return size >= 1 && size <= condition.Model.Persons - 1;
}

std::string AcceptedRates() {
  return "accepted: " + std::string(Parameter(ParameterId::Rate).Accepted);
}

// Every cell of the product in order, each handed to `take`.
template <typename Take>
void ForEachCell(const ParameterLists& lists, Take take) {
  std::size_t count = 1;
  std::string product;
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    const std::size_t n = lists[i].size();
    if (n > 1) {
      if (!product.empty()) product += " x ";
      product += ParameterTable[i].Name;
      product += ' ';
      product += std::to_string(n);
    }
    // Stops multiplying once over the limit, so the product cannot grow without bound; the loop
    // still goes on, to name the remaining lists in the message.
    count = count > MaxConditions ? count : count * n;
  }
  if (count > MaxConditions) {
    throw BadSetting("the sweep gives more than 10,000 conditions (" + product +
                     "; accepted: at most 10,000)");
  }
  std::array<std::size_t, ParameterCount> at{};
  for (std::size_t c = 0; c < count; ++c) {
    Condition condition;
    for (std::size_t i = 0; i < ParameterCount; ++i) Set(condition, i, lists[i][at[i]]);
    take(std::move(condition));
    // Counts like an odometer from the last parameter: with lists of 2 and 3 values the indices
    // run 00, 01, 02, 10, 11, 12. An index that reaches its list's end returns to 0 and carries to
    // the one before.
    for (std::size_t i = ParameterCount; i-- > 0;) {
      if (++at[i] < lists[i].size()) break;
      at[i] = 0;
    }
  }
}

// Where the rate and the persons of a cell were given, as a message's start: "grid.toml:4: ".
std::string OriginOfRate(const ParameterOrigins& origins) {
  std::string where;
  for (const ParameterId id : {ParameterId::Rate, ParameterId::Persons}) {
    const std::string& origin = origins[static_cast<std::size_t>(id)];
    // A place shared by both is named once; differing places give "grid.toml:4, grid.toml:5: ".
    if (origin.empty() || origin == where) continue;
    where += (where.empty() ? "" : ", ") + origin;
  }
  return where.empty() ? where : where + ": ";
}

}  // namespace

std::vector<Condition> ExpandConditions(const ParameterLists& lists) {
  std::vector<Condition> conditions;
  ForEachCell(lists, [&](Condition&& condition) {
    if (!Possible(condition)) {
      throw BadSetting("rate '" + condition.TextOf(ParameterId::Rate) + "' with persons " +
                       std::to_string(condition.Model.Persons) + ": an outgroup of " +
                       std::to_string(OutSize(condition)) + " (" + AcceptedRates() + ")");
    }
    conditions.push_back(std::move(condition));
  });
  return conditions;
}

Crossing CrossConditions(const ParameterLists& lists, bool skipImpossible,
                         const ParameterOrigins& origins) {
  Crossing crossing;
  ForEachCell(lists, [&](Condition&& condition) {
    if (!Possible(condition)) {
      if (!skipImpossible) {
        throw BadSetting(OriginOfRate(origins) + "the cell " + CellWords(lists, condition) +
                         " gives an outgroup of " + std::to_string(OutSize(condition)) + " (" +
                         AcceptedRates() + "; --skip-impossible runs the other cells)");
      }
      crossing.Impossible.push_back(std::move(condition));
      return;
    }
    crossing.Conditions.push_back(std::move(condition));
  });
  // With `skipImpossible` unset, the first impossible cell has already thrown, so this covers a
  // crossing whose cells were all set aside. front() needs at least one cell, so each list must
  // hold a value.
  if (crossing.Conditions.empty()) {
    const Condition& first = crossing.Impossible.front();
    throw BadSetting(OriginOfRate(origins) + "every cell is impossible; the first, " +
                     CellWords(lists, first) + ", gives an outgroup of " +
                     std::to_string(OutSize(first)) + " (" + AcceptedRates() + ")");
  }
  return crossing;
}

std::string CellWords(const ParameterLists& lists, const Condition& cell) {
  std::string words;
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    const ParameterId id = ParameterTable[i].Id;
    // Rate and persons are named even with one value each, because they decide the outgroup's
    // size; another parameter with one value is the same in each cell and tells none apart.
    if (lists[i].size() < 2 && id != ParameterId::Rate && id != ParameterId::Persons) continue;
    if (!words.empty()) words += ", ";
    words += std::string(ParameterTable[i].Name) + ' ' + cell.Text[i];
  }
  return words;
}

Condition ChoicesCondition(Choices chosen) {
  // Every other parameter is written as its default, the value the model holds.
  Condition condition = ExpandConditions(DefaultLists()).front();
  // Replaces the whole model, so the texts of distribution and rate must be set to match it; a
  // further choice that changes the model needs its text set here too.
  condition.Model = ChosenParameters(chosen);
  condition.TextOf(ParameterId::Dist) = ChosenDistribution(chosen).Name;
  condition.TextOf(ParameterId::Rate) = std::to_string(ChosenOutgroupRate(chosen).Percent);
  return condition;
}

}  // namespace tesmara
