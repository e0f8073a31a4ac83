#include "random_source.h"

#include <algorithm>
#include <chrono>

namespace tesmara {

namespace {

using Words = MersenneSource::Words;

constexpr std::size_t N = MersenneSource::StateWords;
constexpr std::size_t M = 397;
constexpr std::uint32_t Matrix = 0x9908b0dfU;
constexpr std::uint32_t UpperBit = 0x80000000U;
constexpr std::uint32_t LowerBits = 0x7fffffffU;
constexpr std::uint32_t SeedFactor = 1812433253U;

// One word of the twist. The constant is selected by a mask from the low bit: a
// branch on that random bit would be mispredicted half the time.
constexpr std::uint32_t TwistWord(std::uint32_t word, std::uint32_t next,
                                  std::uint32_t far) noexcept {
  const std::uint32_t y = (word & UpperBit) | (next & LowerBits);
  return far ^ (y >> 1) ^ (Matrix & (0U - (y & 1U)));
}

// Writes the N words that follow `from` into `to`, as std::mt19937 does in place
// when it runs out (`to` may be `from`). Each loop reads only words not yet
// replaced or replaced long before, so the compiler can keep several in flight.
[[gnu::always_inline]] inline void Twist(const Words& from, Words& to) noexcept {
  std::size_t i = 0;
  for (; i < N - M; ++i) to[i] = TwistWord(from[i], from[i + 1], from[i + M]);
  for (; i < N - 1; ++i) to[i] = TwistWord(from[i], from[i + 1], to[i + M - N]);
  to[N - 1] = TwistWord(from[N - 1], to[0], to[M - 1]);
}

constexpr std::uint32_t Temper(std::uint32_t y) noexcept {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  y ^= y >> 18;
  return y;
}

constexpr std::uint32_t SeedStep(std::uint32_t previous, std::uint32_t i) noexcept {
  return SeedFactor * (previous ^ (previous >> 30)) + i;
}

void SeedOne(std::uint32_t seed, Words& x) noexcept {
  x[0] = seed;
  for (std::uint32_t i = 1; i < N; ++i) x[i] = SeedStep(x[i - 1], i);
}

// Four seeding chains side by side: each step waits for its own chain's multiply
// only, so the four multiplies overlap.
void SeedFour(const std::array<std::uint32_t, 4>& seeds, std::array<Words*, 4> x) noexcept {
  std::uint32_t a = seeds[0];
  std::uint32_t b = seeds[1];
  std::uint32_t c = seeds[2];
  std::uint32_t d = seeds[3];
  (*x[0])[0] = a;
  (*x[1])[0] = b;
  (*x[2])[0] = c;
  (*x[3])[0] = d;
  for (std::uint32_t i = 1; i < N; ++i) {
    a = SeedStep(a, i);
    b = SeedStep(b, i);
    c = SeedStep(c, i);
    d = SeedStep(d, i);
    (*x[0])[i] = a;
    (*x[1])[i] = b;
    (*x[2])[i] = c;
    (*x[3])[i] = d;
  }
}

}  // namespace

void RandomSource::Refill() {
  const std::size_t count = Generate(Buffer);
  Consumed += count;
  Next = Buffer.data();
  End = Next + count;
}

void MersenneSource::PrepareSeeds(std::span<const std::uint32_t> seeds) {
  // Words still being handed out from a prepared state move out of the way first.
  if (Current != &State) {
    State = *Current;
    Current = &State;
  }
  GroupCount = std::min(seeds.size(), GroupSize);
  if (GroupCount == 0) return;
  // A short group repeats its last seed in the empty places: the same work, unused.
  static_assert(GroupSize == 4, "SeedFour seeds a whole group");
  std::array<std::uint32_t, GroupSize> chains{};
  for (std::size_t k = 0; k < GroupSize; ++k) chains[k] = seeds[std::min(k, GroupCount - 1)];
  SeedFour(chains, {&Group[0].State, &Group[1].State, &Group[2].State, &Group[3].State});
  for (std::size_t k = 0; k < GroupCount; ++k) {
    Group[k].Seed = chains[k];
    Twist(Group[k].State, Group[k].State);
  }
}

void MersenneSource::Reseed(std::uint32_t seed) {
  const auto prepared =
      std::find_if(Group.begin(), Group.begin() + static_cast<std::ptrdiff_t>(GroupCount),
                   [seed](const Prepared& p) { return p.Seed == seed; });
  if (prepared != Group.begin() + static_cast<std::ptrdiff_t>(GroupCount)) {
    Current = &prepared->State;  // read where it lies, until the next twist
  } else {
    SeedOne(seed, State);
    Twist(State, State);
    Current = &State;
  }
  Index = 0;
}

std::size_t MersenneSource::Generate(std::span<double> out) {
  if (Index == N) {
    // Twisting in place is the case the compiler keeps vectorised without checks.
    if (Current == &State) {
      Twist(State, State);
    } else {
      Twist(*Current, State);
      Current = &State;
    }
    Index = 0;
  }
  // Never past the last word: the next twist waits until a draw needs it.
  const std::size_t count = std::min(out.size(), N - Index);
  constexpr double Scale = 0x1p-32;
  for (std::size_t k = 0; k < count; ++k) {
    out[k] = static_cast<double>(Temper((*Current)[Index + k])) * Scale;
  }
  Index += count;
  return count;
}

std::uint64_t ClockTicks() {
  return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch() /
                                    std::chrono::nanoseconds(1));
}

std::uint32_t ClockSeed() {
  // Fold the nanosecond count so that runs started within the same second differ.
  const std::uint64_t ticks = ClockTicks();
  return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
}

}  // namespace tesmara
