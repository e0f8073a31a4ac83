/*
 * A prepared seed costs Reseed only a lookup: PrepareSeeds leaves up to four states in Group
 * already twisted, and Reseed points Current at the matching one. Any other seed is expanded and
 * twisted in State. Generate then tempers words from Current on, moving to a fresh block in State
 * once Index reaches N.
 */
#pragma once

// The Mersenne Twister as the program had it before its kernels went over SIMD lanes, kept
// here only as the benchmarks' baseline: seeds prepared four at a time by four plain chains,
// each state twisted whole, words tempered one at a time. The draws are the same.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/random_source.h"

namespace tesmara::bench {

class TodaysTwister final : public RandomSource {
 public:
  static constexpr std::size_t N = 624;
  static constexpr std::size_t GroupSize = 4;
  using Words = std::array<std::uint32_t, N>;

  TodaysTwister() { Seed(5489U); }

  void PrepareSeeds(std::span<const std::uint32_t> seeds) {
    // Current may point into Group, which is overwritten below; copying its block to State first
    // lets the running sequence go on undisturbed.
    if (Current != &State) {
      State = *Current;
      Current = &State;
    }
    GroupCount = std::min(seeds.size(), GroupSize);
    if (GroupCount == 0) return;
    std::array<std::uint32_t, GroupSize> chains{};
    // Spare chains repeat the last seed: seeds {7, 9} give chains 7, 9, 9, 9, and GroupCount 2
    // keeps the copies out of use.
    for (std::size_t k = 0; k < GroupSize; ++k) chains[k] = seeds[std::min(k, GroupCount - 1)];
    std::uint32_t a = chains[0];
    std::uint32_t b = chains[1];
    std::uint32_t c = chains[2];
    std::uint32_t d = chains[3];
    Group[0].State[0] = a;
    Group[1].State[0] = b;
    Group[2].State[0] = c;
    Group[3].State[0] = d;
    for (std::uint32_t i = 1; i < N; ++i) {
      a = SeedStep(a, i);
      b = SeedStep(b, i);
      c = SeedStep(c, i);
      d = SeedStep(d, i);
      Group[0].State[i] = a;
      Group[1].State[i] = b;
      Group[2].State[i] = c;
      Group[3].State[i] = d;
    }
    for (std::size_t k = 0; k < GroupCount; ++k) {
      Group[k].Seed = chains[k];
      Twist(Group[k].State, Group[k].State);
    }
  }

 protected:
  void Reseed(std::uint32_t seed) override {
    const auto end = Group.begin() + static_cast<std::ptrdiff_t>(GroupCount);
    // Only the first GroupCount entries count; an unfilled one holds seed 0 with an all-zero state
    // and would wrongly match seed 0.
    const auto prepared =
        std::find_if(Group.begin(), end, [seed](const Prepared& p) { return p.Seed == seed; });
    if (prepared != end) {
      Current = &prepared->State;
    } else {
      State[0] = seed;
      for (std::uint32_t i = 1; i < N; ++i) State[i] = SeedStep(State[i - 1], i);
      Twist(State, State);
      Current = &State;
    }
    Index = 0;
  }

  std::size_t Generate(std::span<double> out) override {
    if (Index == N) {
      if (Current == &State) {
        Twist(State, State);
      } else {
        // The prepared block is only read, so the same seed can be taken again from its start.
        Twist(*Current, State);
        Current = &State;
      }
      Index = 0;
    }
    // A call never crosses a block: with Index 620 and room for 10 it returns 4, and the next call
    // twists.
    const std::size_t count = std::min(out.size(), N - Index);
    for (std::size_t k = 0; k < count; ++k) {
      out[k] = static_cast<double>(Temper((*Current)[Index + k])) * 0x1p-32;
    }
    Index += count;
    return count;
  }

 private:
  static constexpr std::size_t M = 397;

  static constexpr std::uint32_t TwistWord(std::uint32_t word, std::uint32_t next,
                                           std::uint32_t far) noexcept {
    const std::uint32_t y = (word & 0x80000000U) | (next & 0x7fffffffU);
    // The mask is all ones when y is odd and zero when even, which avoids a branch.
    return far ^ (y >> 1) ^ (0x9908b0dfU & (0U - (y & 1U)));
  }
  // Works in place too, since ascending order reads each old word before overwriting it. From i =
  // 227 the far word is a new one, starting at to[0].
  [[gnu::always_inline]] static void Twist(const Words& from, Words& to) noexcept {
    std::size_t i = 0;
    for (; i < N - M; ++i) to[i] = TwistWord(from[i], from[i + 1], from[i + M]);
    for (; i < N - 1; ++i) to[i] = TwistWord(from[i], from[i + 1], to[i + M - N]);
    to[N - 1] = TwistWord(from[N - 1], to[0], to[M - 1]);
  }
  static constexpr std::uint32_t Temper(std::uint32_t y) noexcept {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= y >> 18;
    return y;
  }
  static constexpr std::uint32_t SeedStep(std::uint32_t previous, std::uint32_t i) noexcept {
    return 1812433253U * (previous ^ (previous >> 30)) + i;
  }

  struct Prepared {
    std::uint32_t Seed;
    Words State;
  };
  Words State{};
  const Words* Current = &State;
  std::size_t Index = N;
  std::array<Prepared, GroupSize> Group{};
  std::size_t GroupCount = 0;
};

}  // namespace tesmara::bench
