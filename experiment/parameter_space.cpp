/*
 * Turns the words of a command line or study file into ranges of parameters, and maps numbers
 * between those ranges and the unit interval. ParseSpace sends each text through ParseNamedRange,
 * which finds the parameter, and ParseRange, which checks its values; Add then refuses a repeated
 * parameter. Afterwards ValueAt and GridValue turn a coordinate or grid level into a value, and
 * UnitOf goes the other way. These three branch on what Levels returns or on whether the range is
 * an interval, so real intervals, whole-number intervals and lists are spaced differently. Bad
 * input ends in a BadSetting exception.
 */
#include "experiment/parameter_space.h"

#include <algorithm>
#include <cmath>

#include "model/number_text.h"

namespace tesmara {

namespace {

[[noreturn]] void Refuse(const ParameterInfo& info, const std::string& label,
                         std::string_view values, const std::string& problem) {
  throw BadSetting(label + " " + std::string(info.Name) + " '" + Echoed(values) + "': " + problem);
}

bool WholeInterval(const ParameterRange& range) noexcept {
  return range.Interval && range.Info().Kind == ParameterKind::Whole;
}

// The value of a number as the command line would read it, so that a design's value is
// written as the batch writes it and reads back as the very same double.
ParameterValue NumberValue(const ParameterRange& range, double x) {
  return ParseValues(range.Id, RealText(x), std::string(range.Info().Name)).front();
}

// The n values a range of levels takes, the k-th of them.
ParameterValue LevelValue(const ParameterRange& range, std::size_t k) {
  if (!range.Interval) return range.Choices[k];
  return NumberValue(range, range.Low.Number + static_cast<double>(k));
}

}  // namespace

// Both bounds count, so 10:20 has 20 - 10 + 1 = 11 levels. ValueAt and GridValue read 0 as
// "interpolate between Low and High"; ParseRange never returns an empty list, so 0 cannot come
// from one of its lists.
std::size_t ParameterRange::Levels() const noexcept {
  if (!Interval) return Choices.size();
  if (Info().Kind != ParameterKind::Whole) return 0;
  return static_cast<std::size_t>(High.Number - Low.Number) + 1;
}

ParameterRange ParseRange(ParameterId id, std::string_view values, const std::string& label) {
  const ParameterInfo& info = Parameter(id);
  const std::string named = label + " " + std::string(info.Name);
  ParameterRange range;
  range.Id = id;
  const std::size_t colon = values.find(':');
  // Exactly one colon and no comma makes an interval: "1:5" is one, while "1:5:2" and "1:3,7" go
  // on to ParseValues as lists.
  const bool interval = colon != std::string_view::npos &&
                        values.find(':', colon + 1) == std::string_view::npos &&
                        values.find(',') == std::string_view::npos;
  if (interval) {
    if (info.Kind == ParameterKind::Shares) {
      Refuse(info, label, values,
             "a distribution takes a list of choices, not an interval (accepted: " +
                 std::string(info.Accepted) + ", separated by commas)");
    }
    range.Interval = true;
    const auto bound = [&](std::string_view text) {
      // ParseValues takes "all" as a list, of which front() would silently keep one value as the
      // bound, so the word is refused first.
      if (text == "all") {
        Refuse(info, label, values, "a bound of an interval is one number (accepted: LOW:HIGH)");
      }
      return ParseValues(id, text, named).front();
    };
    range.Low = bound(values.substr(0, colon));
    range.High = bound(values.substr(colon + 1));
    // Written as a negation so that equal bounds and a NaN are refused too. UnitOf divides by High
    // - Low and relies on the difference being above zero.
    if (!(range.Low.Number < range.High.Number)) {
      Refuse(info, label, values, "LOW must lie below HIGH (accepted: LOW:HIGH)");
    }
    return range;
  }
  range.Choices = ParseValues(id, values, named);
  if (range.Choices.size() < 2) {
    Refuse(info, label, values,
           "a design varies a parameter (accepted: LOW:HIGH, or two choices or more separated "
           "by commas)");
  }
  // Choices are compared by their text, as UnitOf looks them up; a repeated text would make the
  // later place unreachable there.
  for (std::size_t i = 0; i < range.Choices.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (range.Choices[j].Text == range.Choices[i].Text) {
        Refuse(info, label, values,
               "the choice '" + Echoed(range.Choices[i].Text) + "' is given twice");
      }
    }
  }
  return range;
}

ParameterRange ParseNamedRange(std::string_view text, const std::string& label) {
  const std::size_t equals = text.find('=');
  // Without an equals sign the name counts as unknown, so the substr(equals + 1) below runs only
  // with a real position. Any further '=' stays in the values.
  const ParameterInfo* info =
      equals == std::string_view::npos ? nullptr : ParameterNamed(text.substr(0, equals));
  if (info == nullptr) {
    throw BadSetting(label + " '" + Echoed(text) +
                     "': not NAME=LOW:HIGH or NAME=v1,v2,... of a parameter (accepted names: " +
                     ParameterNames() + ")");
  }
  return ParseRange(info->Id, text.substr(equals + 1), label);
}

ParameterValue ValueAt(const ParameterRange& range, double u) {
  u = std::clamp(u, 0.0, 1.0);
  const std::size_t levels = range.Levels();
  if (levels == 0) {
    const double x = range.Low.Number + u * (range.High.Number - range.Low.Number);
    // Rounding in the sum could land just outside the bounds, hence the second clamp.
    return NumberValue(range, std::clamp(x, range.Low.Number, range.High.Number));
  }
  // With 3 levels, u = 0.5 gives 1.5, cut to index 1. Only u = 1, or a product rounded up to it,
  // reaches index 3, which the min brings back to 2.
  const auto k = static_cast<std::size_t>(u * static_cast<double>(levels));
  return LevelValue(range, std::min(k, levels - 1));
}

ParameterValue GridValue(const ParameterRange& range, std::size_t k, std::size_t levels) {
  const std::size_t last = levels - 1;
  k = std::min(k, last);
  const std::size_t values = range.Levels();
  if (values == 0) {
    // The end levels return the bounds themselves, keeping their text as written and avoiding
    // rounding.
    if (k == 0) return range.Low;
    if (k == last) return range.High;
    const double u = static_cast<double>(k) / static_cast<double>(last);
    return NumberValue(range, range.Low.Number + u * (range.High.Number - range.Low.Number));
  }
  // The nearest of the n values, halves upward, in whole numbers.
  const std::size_t index = (2 * k * (values - 1) + last) / (2 * last);
  return LevelValue(range, index);
}

std::optional<double> UnitOf(const ParameterRange& range, const ParameterValue& value) {
  if (range.Interval && !WholeInterval(range)) {
    const double x = value.Number;
    if (!(x >= range.Low.Number && x <= range.High.Number)) return std::nullopt;
    return (x - range.Low.Number) / (range.High.Number - range.Low.Number);
  }
  const std::size_t levels = range.Levels();
  const auto place = [&](std::size_t i) {
    return static_cast<double>(i) / static_cast<double>(levels - 1);
  };
  if (range.Interval) {
    const double x = value.Number;
    // A fraction inside the bounds is no value of a whole-number interval. For 1:5, 2 gives 1 / 4
    // = 0.25 and 2.5 gives nothing.
    if (!(x >= range.Low.Number && x <= range.High.Number) || x != std::floor(x)) {
      return std::nullopt;
    }
    return place(static_cast<std::size_t>(x - range.Low.Number));
  }
  for (std::size_t i = 0; i < levels; ++i) {
    if (range.Choices[i].Text == value.Text) return place(i);
  }
  return std::nullopt;
}

ParameterSpace::ParameterSpace(std::vector<ParameterRange> ranges) {
  for (ParameterRange& range : ranges) Add(std::move(range), "a design");
}

void ParameterSpace::Add(ParameterRange range, const std::string& label) {
  if (Find(range.Id) != nullptr) {
    throw BadSetting(label + " " + std::string(range.Info().Name) +
                     ": the parameter is given twice (accepted: each parameter once)");
  }
  Of.push_back(std::move(range));
}

// The pointer leads into the vector, so a later Add may invalidate it.
const ParameterRange* ParameterSpace::Find(ParameterId id) const noexcept {
  for (const ParameterRange& range : Of) {
    if (range.Id == id) return &range;
  }
  return nullptr;
}

ParameterSpace ParseSpace(const std::vector<std::string>& texts, const std::string& label) {
  ParameterSpace space;
  for (const std::string& text : texts) space.Add(ParseNamedRange(text, label), label);
  return space;
}

}  // namespace tesmara
