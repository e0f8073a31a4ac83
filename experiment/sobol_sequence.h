#pragma once

#include <cstdint>
#include <vector>

namespace tesmara {

// The Sobol' sequence in base 2 with Joe and Kuo's direction numbers, 32 bits a coordinate:
// unscrambled, its points are the standard ones, the first of them 0; Owen-scrambled with a
// seed, each point is as likely anywhere in the cube and the sequence keeps its balance.
class SobolSequence {
 public:
  // The first `dimensions` coordinates, 1 to MaxDimensions; throws std::invalid_argument
  // outside.
  explicit SobolSequence(int dimensions);

  static int MaxDimensions() noexcept;

  // Point n (from 0) in the sequence's own (Gray code) order, each coordinate in [0, 1).
  std::vector<double> Point(std::uint64_t n) const;
  // The same, nested-uniform scrambled with the seed: the same seed gives the same points.
  std::vector<double> ScrambledPoint(std::uint64_t n, std::uint64_t seed) const;

  int Dimensions() const noexcept { return static_cast<int>(Directions.size()); }

 private:
  std::vector<std::uint32_t> Bits(std::uint64_t n) const;

  // Per dimension, the 32 direction numbers v_k x 2^32.
  std::vector<std::vector<std::uint32_t>> Directions;
};

// SplitMix64: the small, well-mixed generator the designs draw from, the same on every machine.
class DesignRandom {
 public:
  explicit DesignRandom(std::uint64_t seed) noexcept : State(seed) {}
  std::uint64_t Next() noexcept;
  // In [0, 1), 53 bits.
  double NextReal() noexcept;
  // Uniform over 0..n-1 (n >= 1), without the bias of a remainder.
  std::uint64_t Below(std::uint64_t n) noexcept;

 private:
  std::uint64_t State;
};

// One step of SplitMix64's mixing, as a hash of a whole number.
std::uint64_t Mixed(std::uint64_t x) noexcept;

}  // namespace tesmara
