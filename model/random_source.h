#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

// The 32-bit Mersenne Twister (MT19937): a seed means what it means to
// std::mt19937(seed), and a real draw is the next output times 2^-32, so the same
// seed gives the same run everywhere, draw for draw.
class MersenneSource final : public RandomSource {
 public:
  static constexpr std::size_t StateWords = 624;
  // Seeds worked out together by PrepareSeeds.
  static constexpr std::size_t GroupSize = 4;
  using Words = std::array<std::uint32_t, StateWords>;

  // 5489 is std::mt19937's default seed.
  explicit MersenneSource(std::uint32_t seed = 5489u) { Seed(seed); }

  // Works out the states of up to GroupSize seeds at once, which is several times
  // faster than one after another: the seeding chains are serial, but independent of
  // each other. Seed with one of these seeds then starts from its prepared state,
  // as often as asked, until the next call.
  void PrepareSeeds(std::span<const std::uint32_t> seeds);

 protected:
  void Reseed(std::uint32_t seed) override;
  std::size_t Generate(std::span<double> out) override;

 private:
  // The state right after seeding and the first twist, ready for the first draw.
  struct Prepared {
    std::uint32_t Seed;
    Words State;
  };

  Words State{};
  const Words* Current = &State;   // the words handed out: State or a prepared state
  std::size_t Index = StateWords;  // next word of *Current to hand out
  std::array<Prepared, GroupSize> Group{};
  std::size_t GroupCount = 0;
};

// Nanoseconds since the epoch by the system clock.
std::uint64_t ClockTicks();
// A 32-bit seed taken from the clock, as a run started from the window uses.
std::uint32_t ClockSeed();

}  // namespace tesmara
