#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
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

// The 32-bit Mersenne Twister; a real draw is its next output times 2^-32, so the
// same seed gives the same run everywhere, draw for draw.
class MersenneSource final : public RandomSource {
 public:
  explicit MersenneSource(std::uint32_t seed = std::mt19937::default_seed) { Seed(seed); }

 protected:
  void Reseed(std::uint32_t seed) override { Engine.seed(seed); }
  std::size_t Generate(std::span<double> out) override;

 private:
  std::mt19937 Engine;
};

// Nanoseconds since the epoch by the system clock.
std::uint64_t ClockTicks();
// A 32-bit seed taken from the clock, as a run started from the window uses.
std::uint32_t ClockSeed();

}  // namespace tesmara
