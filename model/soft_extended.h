#pragma once

#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "wide_arithmetic.h"
// __builtin_bit_cast below: the library of the page's compiler has no std::bit_cast yet.

namespace tesmara {

// Aborts with a message naming what left the range the extended types handle. A value
// outside it is a fault of the model, and a wrong last bit would go unnoticed.
[[noreturn]] void ExtendedOutOfRange(const char* what) noexcept;

// The integers a 64-bit significand holds exactly.
template <typename T>
concept ExactInteger = std::integral<T> && !std::same_as<T, bool> && sizeof(T) <= 8;

// The x87's 80-bit extended real in software, so that a machine whose long double is
// something else works out the model's numbers bit for bit as an x86 does: a 64-bit
// significand, every +, -, * and / rounded once to nearest, ties to even.
//
// It handles what the model makes: zero (of either sign) and normal numbers of the
// x87's exponent range. Anything else aborts: a NaN, an infinity or a subnormal double
// handed in, a result that would overflow or fall below the smallest normal, a division
// by zero, and a conversion to double that would overflow or be subnormal there.
//
// The model's sums are long chains of these operations, on shares that are often zero
// in no order a branch predictor could learn: so zeros, which of two terms is the larger
// and the rounding take no branch, and a branch is left only where one way is rare.
class SoftExtended {
 public:
  // The range of the exponent e of a normal value, 1 <= |x| / 2^e < 2.
  static constexpr std::int32_t MinExponent = -16382;
  static constexpr std::int32_t MaxExponent = 16383;

  constexpr SoftExtended() noexcept = default;

  // Exact: every double and every 64-bit integer fits the 64-bit significand.
  // Implicit, as the hardware's long double takes doubles and integers, so that the
  // model's expressions read alike with either.
  constexpr SoftExtended(double x) noexcept {
    const auto bits = __builtin_bit_cast(std::uint64_t, x);
    const std::uint64_t magnitude = bits << 1;  // no sign
    const auto field = static_cast<std::uint32_t>(magnitude >> 53);
    if (field == 0x7ff) ExtendedOutOfRange("an infinity or a NaN");
    // Below the smallest normal but not zero: one test, none on a zero's field alone,
    // which would follow the shares.
    if (magnitude - 1 < (std::uint64_t{1} << 53) - 1) ExtendedOutOfRange("a subnormal double");
    // The leading one, but for a zero: bit 11 of field + 0x7ff.
    Significand = bits << 11 | static_cast<std::uint64_t>((field + 0x7ff) & 0x800) << 52;
    Exponent = Pick(field == 0, ZeroExponent, static_cast<std::int32_t>(field) - 1023);
    Negative = (bits >> 63) != 0;
  }

  template <ExactInteger Integer>
  constexpr SoftExtended(Integer n) noexcept {
    if (n == 0) return;
    auto magnitude = static_cast<std::uint64_t>(n);
    if constexpr (std::is_signed_v<Integer>) {
      Negative = n < 0;
      if (Negative) magnitude = 0 - magnitude;
    }
    const int shift = std::countl_zero(magnitude);
    Significand = magnitude << shift;
    Exponent = 63 - shift;
  }

  // The value sign x significand x 2^(exponent - 63), the significand's top bit set; a
  // zero significand is a zero of that sign, whatever the exponent.
  static constexpr SoftExtended FromParts(bool negative, std::int32_t exponent,
                                          std::uint64_t significand) noexcept {
    if (significand != 0 && significand < TopBit) {
      ExtendedOutOfRange("an unnormalised significand");
    }
    return Made(negative, exponent, significand);
  }
  constexpr bool IsNegative() const noexcept { return Negative; }
  constexpr std::int32_t ExponentPart() const noexcept { return Significand != 0 ? Exponent : 0; }
  constexpr std::uint64_t SignificandPart() const noexcept { return Significand; }

  // Rounded once, to nearest with ties to even, to the double's 53 bits.
  explicit constexpr operator double() const noexcept {
    const SoftExtended x = RoundedToDouble(*this);
    // The leading one adds one to the exponent field; a zero's exponent shifts out.
    const std::uint64_t magnitude =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x.Exponent + 1022)) << 52) +
        (x.Significand >> 11);
    return __builtin_bit_cast(double, static_cast<std::uint64_t>(x.Negative) << 63 | magnitude);
  }

  // The value as a double keeps it, still in this form: a running sum kept as a double
  // needs no conversion there and back for every term.
  friend constexpr SoftExtended RoundedToDouble(SoftExtended x) noexcept {
    if (static_cast<int>(x.Exponent < -1022) > static_cast<int>(x.Significand == 0)) {
      ExtendedOutOfRange("a double below the normal range");
    }
    // Up when the dropped bits pass one half, or are one half and the kept ones odd.
    const std::uint64_t kept = x.Significand >> 11;
    const std::uint64_t rounded = kept + (((x.Significand & 0x7ff) + 0x3ff + (kept & 1)) >> 11);
    const std::uint64_t carried = rounded >> 53;  // out of the 53 bits, into the exponent
    x.Significand = rounded >> carried << 11;
    x.Exponent += static_cast<std::int32_t>(carried);
    if (x.Exponent > 1023) ExtendedOutOfRange("a double beyond the largest");
    return x;
  }

  // Towards zero, as a cast of a real to an integer.
  explicit constexpr operator std::int64_t() const noexcept {
    if (Significand == 0 || Exponent < 0) return 0;
    if (Exponent > 62) ExtendedOutOfRange("an integer of 64 bits or more");
    const auto magnitude = static_cast<std::int64_t>(Significand >> (63 - Exponent));
    return Negative ? -magnitude : magnitude;
  }

  friend constexpr SoftExtended Floor(SoftExtended x) noexcept {
    if (x.Significand == 0 || x.Exponent >= 63) return x;
    if (x.Exponent < 0) return x.Negative ? SoftExtended(-1) : SoftExtended();
    const std::uint64_t fraction = ~std::uint64_t{0} >> (x.Exponent + 1);
    if ((x.Significand & fraction) == 0) return x;
    x.Significand &= ~fraction;
    if (x.Negative) {
      x.Significand += fraction + 1;
      if (x.Significand == 0) {  // -2^k < x < -(2^k - 1) floors to -2^k
        x.Significand = TopBit;
        ++x.Exponent;
      }
    }
    return x;
  }

  constexpr SoftExtended operator-() const noexcept {
    SoftExtended x = *this;
    x.Negative = !x.Negative;
    return x;
  }

  friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) noexcept {
    return Add(a, b);
  }
  friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) noexcept {
    return Add(a, -b);
  }

  // a + b, in fewer steps where neither is negative, as the terms and running sums of a
  // distribution's statistics are: the same significands added, the same carry and rounding,
  // but no signs, no cancellation, and a zero or a far smaller term passed through.
  friend constexpr SoftExtended SumOfNonNegatives(SoftExtended a, SoftExtended b) noexcept {
    if (a.Negative || b.Negative) return Add(a, b);
    // Only the exponents decide which is aligned to which: adding is symmetric.
    const bool swap = a.Exponent < b.Exponent;
    const SoftExtended big = swap ? b : a;
    const SoftExtended small = swap ? a : b;
    const std::int32_t distance = big.Exponent - small.Exponent;
    if (distance > 63) {
      // A zero (its exponent far below) leaves the other as it is; a term this much
      // smaller but not zero rounds as the general sum rounds it.
      if (small.Significand == 0) return big;
      return Add(a, b);
    }
    const std::uint64_t high = small.Significand >> distance;
    const std::uint64_t low = (small.Significand << (63 - distance)) << 1;
    const std::uint64_t sum = big.Significand + high;
    const std::uint64_t carry = sum < high ? 1 : 0;
    std::uint64_t significand = sum >> carry | carry << 63;
    const std::uint64_t fraction = ((sum << 63) & Mask(carry != 0)) | low >> carry;
    std::int32_t exponent = big.Exponent + static_cast<std::int32_t>(carry);
    RoundUp(significand, exponent, fraction);
    if (exponent > MaxExponent) ExtendedOutOfRange("a result beyond the largest");
    return Packed(false, exponent, significand);
  }

  friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) noexcept {
    const auto [high, low] = Multiply(a.Significand, b.Significand);  // in [2^126, 2^128), or 0
    const std::uint64_t shift = 1 - (high >> 63);  // to bring the top bit up, if it is not
    return Rounded(a.Negative != b.Negative,
                   a.Exponent + b.Exponent + 1 - static_cast<std::int32_t>(shift),
                   high << shift | (low >> 63 & shift), low << shift);
  }

  friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) noexcept {
    if (b.Significand == 0) ExtendedOutOfRange("a division by zero");
    // The numerator shifted so that the quotient has exactly 64 bits (none for a zero).
    const int shift = a.Significand < b.Significand ? 64 : 63;
    const auto [quotient, remainder] =
        Divide(a.Significand >> (64 - shift), shift == 64 ? 0 : a.Significand << 63, b.Significand);
    // The remainder against half the divisor, without doubling it past 64 bits. Never
    // exactly half: that would make the divisor a multiple of 2^64.
    const std::uint64_t fraction = Mask(remainder > b.Significand - remainder);
    return Rounded(a.Negative != b.Negative, a.Exponent - b.Exponent + 63 - shift, quotient,
                   fraction);
  }

  friend constexpr bool operator==(SoftExtended a, SoftExtended b) noexcept {
    if (a.Significand == 0) return b.Significand == 0;
    return a.Significand == b.Significand && a.Exponent == b.Exponent && a.Negative == b.Negative;
  }
  // Never unordered, but partial as the hardware's reals are, so both compare alike.
  friend constexpr std::partial_ordering operator<=>(SoftExtended a, SoftExtended b) noexcept {
    const int signA = a.Sign();
    const int signB = b.Sign();
    if (signA != signB || signA == 0) return signA <=> signB;
    // Of two negatives the smaller magnitude is the greater.
    const SoftExtended& larger = signA > 0 ? a : b;
    const SoftExtended& smaller = signA > 0 ? b : a;
    if (larger.Exponent != smaller.Exponent) return larger.Exponent <=> smaller.Exponent;
    return larger.Significand <=> smaller.Significand;
  }

 private:
  static constexpr std::uint64_t TopBit = std::uint64_t{1} << 63;

  // A zero's exponent: so far below every other that a zero is the smaller of any two
  // operands, and shifted out of a sum whole; and 4096 times a whole number below the
  // exponent -1022, so that it leaves nothing in the 12 bits of a double's sign and
  // exponent field.
  static constexpr std::int32_t ZeroExponent = -1022 - 4096 * 260;
  static_assert(ZeroExponent < MinExponent - 1000000);

  // All ones when the condition holds, else zero.
  static constexpr std::uint64_t Mask(bool condition) noexcept {
    return 0 - static_cast<std::uint64_t>(condition);
  }
  // One of two values by a condition that follows the data: by masks, as a compiler may
  // turn a conditional expression into a branch that the data would keep mispredicting.
  static constexpr std::int32_t Pick(bool condition, std::int32_t ifTrue,
                                     std::int32_t ifFalse) noexcept {
    const auto mask = static_cast<std::uint32_t>(Mask(condition));
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(ifFalse) ^
        ((static_cast<std::uint32_t>(ifTrue) ^ static_cast<std::uint32_t>(ifFalse)) & mask));
  }

  constexpr int Sign() const noexcept {
    if (Significand == 0) return 0;
    return Negative ? -1 : 1;
  }

  // One branch for both tests: a zero's exponent lies outside on purpose.
  static constexpr void CheckRange(std::int32_t exponent, std::uint64_t significand) noexcept {
    const bool outside = static_cast<std::uint32_t>(exponent - MinExponent) >
                         static_cast<std::uint32_t>(MaxExponent - MinExponent);
    if (static_cast<int>(outside) > static_cast<int>(significand == 0)) {
      ExtendedOutOfRange(exponent > 0 ? "a result beyond the largest"
                                      : "a result below the normal range");
    }
  }

  static constexpr SoftExtended Made(bool negative, std::int32_t exponent,
                                     std::uint64_t significand) noexcept {
    CheckRange(exponent, significand);
    return Packed(negative, Pick(significand == 0, ZeroExponent, exponent), significand);
  }

  // A result in range, and if zero with ZeroExponent already.
  static constexpr SoftExtended Packed(bool negative, std::int32_t exponent,
                                       std::uint64_t significand) noexcept {
    SoftExtended x;
    x.Negative = negative;
    x.Exponent = exponent;
    x.Significand = significand;
    return x;
  }

  // The value (significand + fraction / 2^64) x 2^(exponent - 63), the significand's
  // top bit set (or all zero), rounded to the significand. The range is checked after
  // rounding: a value just below the smallest normal that rounds up to it is the x87's
  // result too, though the x87 rounds it as a subnormal, at fewer bits; any other value
  // below fails.
  static constexpr SoftExtended Rounded(bool negative, std::int32_t exponent,
                                        std::uint64_t significand,
                                        std::uint64_t fraction) noexcept {
    RoundUp(significand, exponent, fraction);
    return Made(negative, exponent, significand);
  }

  // The significand rounded by its fraction below the last place: up when the fraction
  // passes one half, or is one half and the significand odd, that is when adding just
  // under one half, and the last bit, carries out of the fraction.
  static constexpr void RoundUp(std::uint64_t& significand, std::int32_t& exponent,
                                std::uint64_t fraction) noexcept {
    const std::uint64_t rest = fraction + (TopBit - 1) + (significand & 1);
    const auto up = static_cast<std::uint64_t>(rest < fraction);
    significand += up;
    if (significand < up) {  // carried out of the significand
      significand = TopBit;
      ++exponent;
    }
  }

#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;

  static constexpr wide::Product Multiply(std::uint64_t a, std::uint64_t b) noexcept {
    const Wide product = Wide{a} * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
  }
  static constexpr wide::Division Divide(std::uint64_t high, std::uint64_t low,
                                         std::uint64_t divisor) noexcept {
    const Wide numerator = Wide{high} << 64 | low;
    const auto quotient = static_cast<std::uint64_t>(numerator / divisor);
    return {quotient, static_cast<std::uint64_t>(numerator - Wide{quotient} * divisor)};
  }
  // |a| < |b|, exponent and significand compared at once, as one 128-bit number.
  static constexpr bool SmallerMagnitude(SoftExtended a, SoftExtended b) noexcept {
    const auto magnitude = [](SoftExtended x) {
      return Wide{static_cast<std::uint32_t>(x.Exponent - ZeroExponent)} << 64 | x.Significand;
    };
    return magnitude(a) < magnitude(b);
  }
#else
  // A 32-bit machine's compiler has no 128-bit integers: the same results from halves.
  static constexpr wide::Product Multiply(std::uint64_t a, std::uint64_t b) noexcept {
    return wide::Multiply(a, b);
  }
  static constexpr wide::Division Divide(std::uint64_t high, std::uint64_t low,
                                         std::uint64_t divisor) noexcept {
    return wide::Divide(high, low, divisor);
  }
  static constexpr bool SmallerMagnitude(SoftExtended a, SoftExtended b) noexcept {
    const auto exponentA = static_cast<std::uint32_t>(a.Exponent - ZeroExponent);
    const auto exponentB = static_cast<std::uint32_t>(b.Exponent - ZeroExponent);
    return static_cast<bool>(static_cast<int>(exponentA < exponentB) |
                             (static_cast<int>(exponentA == exponentB) &
                              static_cast<int>(a.Significand < b.Significand)));
  }
#endif

  static constexpr SoftExtended Add(SoftExtended a, SoftExtended b) noexcept {
    // big is the larger in magnitude (a zero never is, by its exponent), small the other.
    // Swapped by masks: a compiler turns several selects on one condition into a branch.
    const std::uint64_t swap = Mask(SmallerMagnitude(a, b));
    const std::uint64_t significands = (a.Significand ^ b.Significand) & swap;
    const std::uint64_t bigSignificand = a.Significand ^ significands;
    const std::uint64_t smallSignificand = b.Significand ^ significands;
    const auto exponents = static_cast<std::int32_t>((a.Exponent ^ b.Exponent) & swap);
    const std::int32_t bigExponent = a.Exponent ^ exponents;
    const std::int32_t distance = bigExponent - (b.Exponent ^ exponents);
    const bool bigNegative = (a.Negative ^ ((a.Negative ^ b.Negative) & (swap != 0))) != 0;

    // small's bits at and above big's last place, and those below it as a fraction of
    // that place. Beyond 63 places (and not for a zero) the fraction is small's bits
    // shifted down, with those shifted out kept as one sticky bit: the sum then falls
    // between the same two neighbours, and on the same side of their midpoint, as the
    // exact sum does.
    std::uint64_t high = smallSignificand >> (distance & 63);
    std::uint64_t low = (smallSignificand << (63 - (distance & 63))) << 1;
    if (static_cast<int>(distance > 63) > static_cast<int>(smallSignificand == 0)) {
      high = 0;
      low = 1;
      if (distance < 128) {
        const bool lost = (smallSignificand << (127 - distance)) << 1 != 0;
        low = smallSignificand >> (distance - 64) | static_cast<std::uint64_t>(lost);
      }
    }

    // Each way checks only the end of the range it can leave, and keeps a zero's exponent.
    if (a.Negative == b.Negative) {
      const std::uint64_t sum = bigSignificand + high;
      // A carry out moves the sum one place to the right. The fraction's last bit, lost
      // then, is always 0: small lies within 63 places when it carries, and the fraction
      // has the lower 64 - distance bits zero.
      const std::uint64_t carry = sum < high ? 1 : 0;
      std::uint64_t significand = sum >> carry | carry << 63;
      const std::uint64_t fraction = ((sum << 63) & Mask(carry != 0)) | low >> carry;
      std::int32_t exponent = bigExponent + static_cast<std::int32_t>(carry);
      RoundUp(significand, exponent, fraction);
      if (exponent > MaxExponent) ExtendedOutOfRange("a result beyond the largest");
      return Packed(bigNegative, exponent, significand);
    }
    std::uint64_t fraction = 0 - low;
    std::uint64_t significand = bigSignificand - high - static_cast<std::uint64_t>(low != 0);
    if (significand == 0) {          // a difference below big's last place, or none
      if (fraction == 0) return {};  // x - x is +0 when rounding to nearest
      const int shift = std::countl_zero(fraction);
      return Made(bigNegative, bigExponent - 64 - shift, fraction << shift);
    }
    // More than one place only when the exponents differ by at most one, and then the
    // fraction holds at most its top bit, which the shift takes in whole.
    const int shift = __builtin_clzll(significand);
    significand = significand << shift | (fraction >> 1) >> (63 - shift);
    fraction <<= shift;
    std::int32_t exponent = bigExponent - shift;
    RoundUp(significand, exponent, fraction);
    if (exponent < MinExponent) ExtendedOutOfRange("a result below the normal range");
    return Packed(bigNegative, exponent, significand);
  }

  // Zero has a zero significand and ZeroExponent; any other value has the top bit set.
  std::uint64_t Significand = 0;
  std::int32_t Exponent = ZeroExponent;
  bool Negative = false;
};

}  // namespace tesmara
