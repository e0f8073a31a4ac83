#pragma once

#include <cstdint>

// Products and quotients wider than 64 bits from 32-bit halves, for compilers without
// unsigned __int128 (those of 32-bit machines). Where the compiler has it, the model uses
// it; these give the same results, which the tests check against it.
namespace tesmara::wide {

// The full 128-bit product a x b, as its upper and lower 64 bits.
struct Product {
  std::uint64_t High;
  std::uint64_t Low;
};

constexpr Product Multiply(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t a0 = a & 0xffffffffU;
  const std::uint64_t a1 = a >> 32;
  const std::uint64_t b0 = b & 0xffffffffU;
  const std::uint64_t b1 = b >> 32;
  const std::uint64_t low = a0 * b0;
  const std::uint64_t middle1 = a1 * b0 + (low >> 32);  // below 2^64: (2^32-1)^2 + 2^32-1
  const std::uint64_t middle2 = a0 * b1 + (middle1 & 0xffffffffU);
  return {a1 * b1 + (middle1 >> 32) + (middle2 >> 32), (middle2 << 32) | (low & 0xffffffffU)};
}

// (high x 2^64 + low) / divisor and its remainder, for a divisor with its top bit set and
// high < divisor, so that the quotient fits 64 bits: long division in base 2^32, each
// digit estimated from the divisor's upper half and corrected at most twice.
struct Division {
  std::uint64_t Quotient;
  std::uint64_t Remainder;
};

constexpr Division Divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) noexcept {
  constexpr std::uint64_t Base = std::uint64_t{1} << 32;
  const std::uint64_t d1 = divisor >> 32;
  const std::uint64_t d0 = divisor & 0xffffffffU;
  const std::uint64_t n1 = low >> 32;
  const std::uint64_t n0 = low & 0xffffffffU;
  // The digit of (rest x 2^32 + next) / divisor, for rest < divisor.
  const auto digit = [&](std::uint64_t rest, std::uint64_t next) {
    std::uint64_t q = rest / d1;
    std::uint64_t r = rest - q * d1;
    while (q >= Base || q * d0 > (r << 32 | next)) {
      --q;
      r += d1;
      if (r >= Base) break;
    }
    return q;
  };
  const std::uint64_t q1 = digit(high, n1);
  const std::uint64_t rest = (high << 32 | n1) - q1 * divisor;  // below the divisor
  const std::uint64_t q0 = digit(rest, n0);
  return {q1 << 32 | q0, (rest << 32 | n0) - q0 * divisor};
}

}  // namespace tesmara::wide
