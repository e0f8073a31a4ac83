#include "model/number_text.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tesmara {
namespace portable {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal d1.d2d3...dn x 10^Exponent, without trailing zeros.
struct Decimal {
  std::string Digits;
  int Exponent = 0;
};

// printf and strtod write and read the locale's decimal point; a window's toolkit may set a
// locale whose point is a comma.
std::string InLocale(std::string_view text) {
  const std::string_view point = std::localeconv()->decimal_point;
  std::string localised;
  for (const char c : text) {
    if (c == '.')
      localised += point;
    else
      localised += c;
  }
  return localised;
}

double ReadBack(const std::string& text) {
  return std::strtod(InLocale(text).c_str(), nullptr);
}

// The digits of `value` (finite, above zero) rounded to `count` significant ones.
Decimal Rounded(double value, int count) {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "%.*e", count - 1, value);
  Decimal decimal;
  const char* c = text.data();
  for (; *c != 'e'; ++c)
    if (IsDigit(*c)) decimal.Digits += *c;
  decimal.Exponent = std::atoi(c + 1);
  return decimal;
}

std::string Scientific(const Decimal& decimal) {
  std::string text(1, decimal.Digits[0]);
  if (decimal.Digits.size() > 1) text += '.' + decimal.Digits.substr(1);
  const int magnitude = std::abs(decimal.Exponent);
  text += decimal.Exponent < 0 ? "e-" : "e+";
  if (magnitude < 10) text += '0';
  return text + std::to_string(magnitude);
}

// A whole number is written with all its digits, as the library does, not the shortest ones
// padded with zeros: 2^70 is 1180591620717411303424. Below 2^53 the two are the same.
std::string Fixed(const Decimal& decimal, double value) {
  const int count = static_cast<int>(decimal.Digits.size());
  if (decimal.Exponent < 0)
    return "0." + std::string(static_cast<std::size_t>(-decimal.Exponent - 1), '0') +
           decimal.Digits;
  if (decimal.Exponent >= count - 1) {
    std::array<char, 320> whole{};
    std::snprintf(whole.data(), whole.size(), "%.0f", value);
    return whole.data();
  }
  const auto point = static_cast<std::size_t>(decimal.Exponent) + 1;
  return decimal.Digits.substr(0, point) + '.' + decimal.Digits.substr(point);
}

// Its digits as a whole number and back, to step to the neighbouring decimals of one length.
Decimal Neighbour(const Decimal& decimal, int step) {
  std::uint64_t units = std::strtoull(decimal.Digits.c_str(), nullptr, 10);
  units = step > 0 ? units + 1 : units - 1;
  const int count = static_cast<int>(decimal.Digits.size());
  std::string digits = std::to_string(units);
  Decimal neighbour{digits, decimal.Exponent + static_cast<int>(digits.size()) - count};
  while (neighbour.Digits.size() > 1 && neighbour.Digits.back() == '0') neighbour.Digits.pop_back();
  return neighbour;
}

// The shortest digits that read back as `value` (finite, above zero) and, of those, the
// nearest to it. The correctly rounded decimal of a length is the nearest; only where the
// value is a power of two, whose gap below is half the gap above, can a neighbour of the
// same length read back when the rounded one does not.
Decimal Shortest(double value) {
  for (int count = 1;; ++count) {
    Decimal rounded = Rounded(value, count);
    const auto readsBack = [value](const Decimal& d) { return ReadBack(Scientific(d)) == value; };
    if (readsBack(rounded)) {
      while (rounded.Digits.size() > 1 && rounded.Digits.back() == '0') rounded.Digits.pop_back();
      return rounded;
    }
    if (rounded.Digits == std::string(rounded.Digits.size(), '0')) continue;
    for (const int step : {+1, -1}) {
      Decimal neighbour = Neighbour(rounded, step);
      if (readsBack(neighbour)) return neighbour;
    }
  }
}

bool SameWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((text[i] | 0x20) != word[i]) return false;
  return true;
}

}  // namespace

std::string ShortestText(double value, bool scientific) {
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0.0) return sign + (scientific ? "0e+00" : "0");
  const Decimal decimal = Shortest(std::fabs(value));
  std::string text = Scientific(decimal);
  if (!scientific) {
    std::string fixed = Fixed(decimal, std::fabs(value));
    if (fixed.size() <= text.size()) text = std::move(fixed);
  }
  return sign + text;
}

std::optional<double> ReadReal(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
  if (SameWord(rest, "inf") || SameWord(rest, "infinity"))
    return text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
  if (SameWord(rest, "nan")) return text.front() == '-' ? -std::nan("") : std::nan("");
  std::size_t i = 0;
  std::size_t digits = 0;
  for (; i < rest.size() && IsDigit(rest[i]); ++i) ++digits;
  if (i < rest.size() && rest[i] == '.')
    for (++i; i < rest.size() && IsDigit(rest[i]); ++i) ++digits;
  if (digits == 0) return std::nullopt;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    const std::size_t first = i;
    for (; i < rest.size() && IsDigit(rest[i]); ++i) {
    }
    if (i == first) return std::nullopt;
  }
  if (i != rest.size()) return std::nullopt;
  const std::string localised = InLocale(text);
  errno = 0;
  const double value = std::strtod(localised.c_str(), nullptr);
  // strtod says ERANGE for a result below the normal doubles too; those are read, as the
  // library reads them, and only overflow and underflow to zero are out of range.
  if (errno == ERANGE && (std::isinf(value) || value == 0.0)) return std::nullopt;
  return value;
}

}  // namespace portable

std::string RealText(double value) {
#ifdef __cpp_lib_to_chars
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
#else
  return portable::ShortestText(value, false);
#endif
}

std::string ScientificRealText(double value) {
#ifdef __cpp_lib_to_chars
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
  return std::string(buffer.data(), result.ptr);
#else
  return portable::ShortestText(value, true);
#endif
}

}  // namespace tesmara
