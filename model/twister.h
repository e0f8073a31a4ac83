#pragma once

#include <cstddef>
#include <cstdint>

#include "random_source.h"

// The Mersenne Twister's working parts, shared by its plain form and its forms over SIMD
// lanes: the constants, one word's twist, tempering and seeding step, and the table of
// kernels that one instruction set gives.
namespace tesmara::twister {

inline constexpr std::size_t N = MersenneSource::StateWords;
inline constexpr std::size_t M = 397;
inline constexpr std::size_t GroupSize = MersenneSource::GroupSize;
inline constexpr std::uint32_t Matrix = 0x9908b0dfU;
inline constexpr std::uint32_t UpperBit = 0x80000000U;
inline constexpr std::uint32_t LowerBits = 0x7fffffffU;
inline constexpr std::uint32_t SeedFactor = 1812433253U;
inline constexpr std::uint32_t TemperB = 0x9d2c5680U;
inline constexpr std::uint32_t TemperC = 0xefc60000U;
inline constexpr double Scale = 0x1p-32;

// One word of the twist. The constant is selected by a mask from the low bit: a branch on
// that random bit would be mispredicted half the time.
constexpr std::uint32_t TwistWord(std::uint32_t word, std::uint32_t next,
                                  std::uint32_t far) noexcept {
  const std::uint32_t y = (word & UpperBit) | (next & LowerBits);
  return far ^ (y >> 1) ^ (Matrix & (0U - (y & 1U)));
}

constexpr std::uint32_t Temper(std::uint32_t y) noexcept {
  y ^= y >> 11;
  y ^= (y << 7) & TemperB;
  y ^= (y << 15) & TemperC;
  y ^= y >> 18;
  return y;
}

constexpr std::uint32_t SeedStep(std::uint32_t previous, std::uint32_t i) noexcept {
  return SeedFactor * (previous ^ (previous >> 30)) + i;
}

// The words [from, to) of the twist done in place, as std::mt19937 twists when it runs out,
// given that the words before `from` are twisted already. Word i becomes
// TwistWord(x[i], x[i + 1], x[(i + M) % N]) with what the array holds then: the words
// after i are still the old ones, those M - N places back the new ones. So the twist can
// be done a piece at a time, as far as the draws have got, and gives the same words.
constexpr void TwistPlainly(std::uint32_t* x, std::size_t from, std::size_t to) noexcept {
  // Each loop's end worked out first, so that the compiler sees a plain count and can work
  // several words at once.
  std::size_t i = from;
  const std::size_t lowEnd = to < N - M ? to : N - M;
  for (; i < lowEnd; ++i) x[i] = TwistWord(x[i], x[i + 1], x[i + M]);
  const std::size_t highEnd = to < N - 1 ? to : N - 1;
  for (; i < highEnd; ++i) x[i] = TwistWord(x[i], x[i + 1], x[i + M - N]);
  if (i < to) x[N - 1] = TwistWord(x[N - 1], x[0], x[M - 1]);
}

// What one instruction set does for the generator: functions rather than virtual calls,
// chosen once for a source.
struct Kernels {
  TwisterPath Path;
  // The untwisted states of GroupSize seeds, states[k] for seeds[k].
  void (*Seed)(const std::uint32_t* seeds, std::uint32_t* const* states);
  // The words [from, to) of the twist in place, as TwistPlainly.
  void (*Twist)(std::uint32_t* x, std::size_t from, std::size_t to);
  // count words tempered, times 2^-32.
  void (*Reals)(const std::uint32_t* x, std::size_t count, double* out);
};

// The kernels of a path this machine can run (the plain ones for any other).
const Kernels& KernelsOf(TwisterPath path) noexcept;

}  // namespace tesmara::twister
