/*
 * Builds a parameter set from the table's default texts and works out the outgroup's size without
 * binary rounding. The constructor takes named shares directly and passes parsed numbers to
 * SetNumber, which writes through the row's member pointer. OutgroupSize needs no ModelParameters:
 * it rereads the rate's shortest decimal text and computes in integers.
 */
#include "model_parameters.h"

#include <charconv>

#include "number_text.h"

namespace tesmara {

namespace {

// Wide enough for persons (up to 1000) times the seventeen digits of a double.
__extension__ using Exact = unsigned __int128;

}  // namespace

std::string ParameterNames() {
  std::string names;
  for (const ParameterInfo& info : ParameterTable) {
    names += (names.empty() ? "" : ", ") + std::string(info.Name);
  }
  return names;
}

ModelParameters::ModelParameters() noexcept {
  for (const ParameterInfo& info : ParameterTable) {
    if (info.Member.Shares != nullptr) {
      for (const Distribution& named : Distributions) {
        if (named.Name == info.Default) this->*info.Member.Shares = named.Shares;
      }
    } else {
      SetNumber(*this, info, NumberFromText<double>(info.Default).value_or(0.0));
    }
  }
}

// A shares row has neither pointer set, so it changes nothing.
void SetNumber(ModelParameters& parameters, const ParameterInfo& info, double value) noexcept {
  if (info.Member.Whole != nullptr) {
    parameters.*info.Member.Whole = static_cast<int>(value);
  } else if (info.Member.Real != nullptr) {
    parameters.*info.Member.Real = value;
  }
}

int OutgroupSize(int persons, double ratePercent) noexcept {
  // The negated test also turns NaN away.
  if (!(ratePercent > 0.0) || persons <= 0) return 0;
  // The shortest scientific text, "d.ddde[+-]xx": its digits and its power of ten.
  const std::string scientific = ScientificRealText(ratePercent);
  const char* text = scientific.data();
  const char* const end = text + scientific.size();
  Exact digits = 0;
  int fractionDigits = 0;
  bool inFraction = false;
  const char* c = text;
  for (; c != end && *c != 'e'; ++c) {
    if (*c == '.') {
      inFraction = true;
      continue;
    }
    digits = digits * 10 + static_cast<unsigned>(*c - '0');
    fractionDigits += inFraction ? 1 : 0;
  }
  int exponent = 0;
  if (c != end) {
    const char* digitsStart = c + 1;
    // from_chars accepts a minus sign but no plus.
    if (*digitsStart == '+') ++digitsStart;
    std::from_chars(digitsStart, end, exponent);
  }
  // size = persons x digits x 10^(exponent - fractionDigits - 2)
  Exact numerator = static_cast<Exact>(persons) * digits;
  // 2.5% of 100 persons: digits 25, shift 1 + 2 - 0 = 3, so 2500 / 1000.
  int shift = fractionDigits + 2 - exponent;
  for (; shift < 0; ++shift) numerator *= 10;
  // 10^38 is the largest power of ten that Exact holds.
  if (shift > 38) return 0;  // far below one person
  Exact divisor = 1;
  for (int i = 0; i < shift; ++i) divisor *= 10;
  Exact whole = numerator / divisor;
  const Exact twiceRest = 2 * (numerator % divisor);
  // 2500 / 1000 leaves 500, a tie; 2 is even and stays.
  if (twiceRest > divisor || (twiceRest == divisor && whole % 2 == 1)) ++whole;
  // Capping at persons + 1 keeps the cast in range and the result recognisably too large.
  return whole > static_cast<Exact>(persons) ? persons + 1 : static_cast<int>(whole);
}

}  // namespace tesmara
