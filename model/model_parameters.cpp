#include "model_parameters.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "number_text.h"

namespace tesmara {

namespace {

// A whole number of up to 128 bits in 32-bit pieces, least significant first: persons (up
// to 1000) times the seventeen digits of a double needs more than 64 bits, and a 32-bit
// machine's compiler has no wider integer.
class Whole128 {
 public:
  // this x factor + addend, for a product that stays below 2^128.
  void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) noexcept {
    std::uint64_t carry = addend;
    for (std::uint32_t& piece : Pieces) {
      const std::uint64_t value = std::uint64_t{piece} * factor + carry;
      piece = static_cast<std::uint32_t>(value);
      carry = value >> 32;
    }
  }
  // this / divisor, rounded down; returns the remainder.
  std::uint32_t Divide(std::uint32_t divisor) noexcept {
    std::uint64_t rest = 0;
    for (std::size_t i = Pieces.size(); i-- > 0;) {
      const std::uint64_t value = rest << 32 | Pieces[i];
      Pieces[i] = static_cast<std::uint32_t>(value / divisor);
      rest = value % divisor;
    }
    return static_cast<std::uint32_t>(rest);
  }
  // The value if it is at most limit, else limit + 1.
  std::uint64_t AtMost(std::uint32_t limit) const noexcept {
    if (Pieces[1] != 0 || Pieces[2] != 0 || Pieces[3] != 0 || Pieces[0] > limit) {
      return std::uint64_t{limit} + 1;
    }
    return Pieces[0];
  }
  bool IsOdd() const noexcept { return (Pieces[0] & 1U) != 0; }

 private:
  std::array<std::uint32_t, 4> Pieces{};
};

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
  if (!(ratePercent > 0.0) || persons <= 0) return 0;
  // The shortest scientific text, "d.ddde[+-]xx": its digits and its power of ten.
  const std::string scientific = ScientificRealText(ratePercent);
  const char* text = scientific.data();
  const char* const end = text + scientific.size();
  Whole128 digits;
  int fractionDigits = 0;
  bool inFraction = false;
  const char* c = text;
  for (; c != end && *c != 'e'; ++c) {
    if (*c == '.') {
      inFraction = true;
      continue;
    }
    digits.MultiplyAdd(10, static_cast<std::uint32_t>(*c - '0'));
    fractionDigits += inFraction ? 1 : 0;
  }
  int exponent = 0;
  if (c != end) {
    const char* digitsStart = c + 1;
    if (*digitsStart == '+') ++digitsStart;
    std::from_chars(digitsStart, end, exponent);
  }
  // size = persons x digits x 10^(exponent - fractionDigits - 2), the digits' first one
  // not zero: at least ten times persons for a positive power of ten.
  const int shift = fractionDigits + 2 - exponent;
  if (shift < 0) return persons + 1;
  if (shift > 38) return 0;  // far below one person
  Whole128 whole = digits;
  whole.MultiplyAdd(static_cast<std::uint32_t>(persons), 0);
  // Divided by ten shift times, keeping the last digit dropped and whether any before it
  // was not zero: enough to round half to even.
  std::uint32_t lastDropped = 0;
  bool droppedBefore = false;
  for (int i = 0; i < shift; ++i) {
    droppedBefore = droppedBefore || lastDropped != 0;
    lastDropped = whole.Divide(10);
  }
  const bool up = lastDropped > 5 || (lastDropped == 5 && (droppedBefore || whole.IsOdd()));
  const std::uint64_t size = whole.AtMost(static_cast<std::uint32_t>(persons)) + (up ? 1 : 0);
  return size > static_cast<std::uint64_t>(persons) ? persons + 1 : static_cast<int>(size);
}

}  // namespace tesmara
