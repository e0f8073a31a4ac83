#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tesmara {

// The run's one source of uniform draws. A real draw lies in [0, 1); an integer
// draw over 0..n-1 is a real draw times n, rounded down. Draws are handed out
// from a small buffer that the concrete source refills, so the hot path of a run
// is a load and an increment rather than a virtual call per draw.
class RandomSource {
 public:
  RandomSource() = default;
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;
  virtual ~RandomSource() = default;

  // Starts the sequence afresh; draws buffered from the old sequence are dropped.
  void Seed(std::uint32_t seed) {
    Reseed(seed);
    Consumed = 0;
    Next = End = Buffer.data();
  }

  double NextReal() {
    if (Next == End) Refill();
    return *Next++;
  }

  std::int32_t NextInt(std::int32_t n) { return static_cast<std::int32_t>(NextReal() * n); }

  // Hands the next `count` draws to `take(j, draw)` for j = 1..count, in order, a
  // buffer's worth at a time, so that the loop over them checks no buffer per draw.
  template <typename Take>
  void ForDraws(int count, Take take) {
    int j = 1;
    while (j <= count) {
      if (Next == End) Refill();
      const std::ptrdiff_t ready = std::min<std::ptrdiff_t>(End - Next, count - j + 1);
      const double* const draws = Next;
      Next += ready;
      for (std::ptrdiff_t d = 0; d < ready; ++d, ++j) take(j, draws[d]);
    }
  }

  // Number of draws taken since the last Seed.
  std::uint64_t Draws() const noexcept { return Consumed - static_cast<std::uint64_t>(End - Next); }

 protected:
  virtual void Reseed(std::uint32_t seed) = 0;
  // Writes the next draws into the front of `out` and returns how many (at least one).
  virtual std::size_t Generate(std::span<double> out) = 0;

 private:
  void Refill();

  std::array<double, 128> Buffer{};
  double* Next = Buffer.data();
  double* End = Buffer.data();
  std::uint64_t Consumed = 0;  // draws generated into the buffer so far
};

// The instruction sets the Mersenne Twister below can be worked out with. The draws are the
// same on every path; only the speed differs.
enum class TwisterPath : std::uint8_t {
  Scalar,   // one word at a time, anywhere
  Sse2,     // x86: 4 words at a time
  Avx2,     // x86 with AVX2: 8
  Neon,     // 64-bit ARM: 4
  Simd128,  // WebAssembly built with SIMD: 4
};

// The paths this machine can run, Scalar first and the widest last.
std::vector<TwisterPath> TwisterPaths();
TwisterPath WidestTwisterPath() noexcept;
const char* TwisterPathName(TwisterPath path) noexcept;

namespace twister {
struct Kernels;
}

// The 32-bit Mersenne Twister (MT19937): a seed means what it means to
// std::mt19937(seed), and a real draw is the next output times 2^-32, so the same
// seed gives the same run everywhere, draw for draw. It works on the widest SIMD lanes the
// processor has (UsePath chooses others, for tests and benchmarks).
class MersenneSource final : public RandomSource {
 public:
  static constexpr std::size_t StateWords = 624;
  // Seeds worked out together by PrepareSeeds.
  static constexpr std::size_t GroupSize = 16;
  using Words = std::array<std::uint32_t, StateWords>;

  // 5489 is std::mt19937's default seed.
  explicit MersenneSource(std::uint32_t seed = 5489u);

  // Works out the states of up to GroupSize seeds at once, which is several times
  // faster than one after another: the seeding chains are serial, but independent of
  // each other, one a SIMD lane. Seed with one of these seeds then starts from its
  // prepared state, as often as asked, until the next call.
  void PrepareSeeds(std::span<const std::uint32_t> seeds);

  // Works out the draws from here on with this path's kernels (one of TwisterPaths(); any
  // other is taken as Scalar). The draws stay the same.
  void UsePath(TwisterPath path) noexcept;
  TwisterPath Path() const noexcept;

 protected:
  void Reseed(std::uint32_t seed) override;
  std::size_t Generate(std::span<double> out) override;

 private:
  // A seeded state, twisted in place as far as the draws have needed: the first Twisted
  // words are the first twist's, the others still the seeding's.
  struct Prepared {
    std::uint32_t Seed = 0;
    std::size_t Twisted = 0;
    Words State{};
  };

  const twister::Kernels* Kernels;
  Prepared Own;                    // a seed not prepared, and every state after the first twist
  Prepared* Current = &Own;        // the words handed out: Own or a prepared state
  std::size_t Index = StateWords;  // next word of Current->State to hand out
  std::array<Prepared, GroupSize> Group{};
  std::size_t GroupCount = 0;
};

// Nanoseconds since the epoch by the system clock.
std::uint64_t ClockTicks();
// A 32-bit seed taken from the clock, as a run started from the window uses.
std::uint32_t ClockSeed();

}  // namespace tesmara
