#pragma once

#include "soft_extended.h"

// Whether the model's extended reals are the software type is decided once, by the build
// (tesmara_model's compile definitions), so that every file sees the same type.
#if !defined(TESMARA_SOFT_EXTENDED)
#error "TESMARA_SOFT_EXTENDED comes from the build: link tesmara_model"
#endif

#include <cfloat>
#if !TESMARA_SOFT_EXTENDED
#include <cmath>
#include <compare>
#include <cstdint>
#endif

// Doubles rounded to 53 bits at every step, as the model's sums assume: not so on a 32-bit
// x86 that keeps them in the x87's registers (the build gives it -msse2 -mfpmath=sse).
static_assert(FLT_EVAL_METHOD == 0, "doubles must be evaluated as doubles: build with SSE2");

namespace tesmara {

// The kind of extended reals this build computes with, for a record of how a result was
// made: "x87" for the hardware's long double, "software" for the software type. The two
// give the same bits by design; a record lets a reader see which one did.
inline constexpr const char* ExtendedKind = TESMARA_SOFT_EXTENDED ? "software" : "x87";

#if !TESMARA_SOFT_EXTENDED

// The macros are plain numbers, so clang-tidy sees both sides of each test alike.
// NOLINTBEGIN(misc-redundant-expression)
static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && LDBL_MIN_EXP == -16381,
              "the hardware's extended reals must be the x87's 80-bit format");
// NOLINTEND(misc-redundant-expression)

// The x87's own 80-bit long double, behind the very interface of SoftExtended, so that
// code which builds with one builds with the other and means the same.
class HardwareExtended {
 public:
  constexpr HardwareExtended() noexcept = default;
  constexpr HardwareExtended(double x) noexcept : Value(x) {}
  template <ExactInteger Integer>
  constexpr HardwareExtended(Integer n) noexcept : Value(static_cast<long double>(n)) {}

  explicit constexpr operator double() const noexcept { return static_cast<double>(Value); }
  friend constexpr HardwareExtended RoundedToDouble(HardwareExtended x) noexcept {
    return Raw(static_cast<double>(x.Value));
  }
  explicit constexpr operator std::int64_t() const noexcept {
    return static_cast<std::int64_t>(Value);
  }

  friend HardwareExtended Floor(HardwareExtended x) noexcept { return Raw(std::floor(x.Value)); }

  constexpr HardwareExtended operator-() const noexcept { return Raw(-Value); }
  friend constexpr HardwareExtended operator+(HardwareExtended a, HardwareExtended b) noexcept {
    return Raw(a.Value + b.Value);
  }
  friend constexpr HardwareExtended operator-(HardwareExtended a, HardwareExtended b) noexcept {
    return Raw(a.Value - b.Value);
  }
  // The software type has a shorter way for this case; here it is the sum.
  friend constexpr HardwareExtended SumOfNonNegatives(HardwareExtended a,
                                                      HardwareExtended b) noexcept {
    return Raw(a.Value + b.Value);
  }
  friend constexpr HardwareExtended operator*(HardwareExtended a, HardwareExtended b) noexcept {
    return Raw(a.Value * b.Value);
  }
  friend constexpr HardwareExtended operator/(HardwareExtended a, HardwareExtended b) noexcept {
    return Raw(a.Value / b.Value);
  }
  friend constexpr bool operator==(HardwareExtended a, HardwareExtended b) noexcept {
    return a.Value == b.Value;
  }
  friend constexpr std::partial_ordering operator<=>(HardwareExtended a,
                                                     HardwareExtended b) noexcept {
    return a.Value <=> b.Value;
  }

 private:
  // Not a constructor: a long double must not slip into the model unnoticed, where the
  // software type would not take it.
  static constexpr HardwareExtended Raw(long double x) noexcept {
    HardwareExtended e;
    e.Value = x;
    return e;
  }

  long double Value = 0.0L;
};

#endif

// The real that the model carries with a 64-bit significand between the terms of a sum
// and a product: the same numbers on every machine.
#if !TESMARA_SOFT_EXTENDED
using Extended = HardwareExtended;
#else
using Extended = SoftExtended;
#endif

}  // namespace tesmara
