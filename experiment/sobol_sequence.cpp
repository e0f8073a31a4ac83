#include "experiment/sobol_sequence.h"

#include <stdexcept>
#include <string>

#include "experiment/sobol_directions.h"

namespace tesmara {

namespace {

constexpr int Bits32 = 32;
constexpr double Unit32 = 1.0 / 4294967296.0;  // 2^-32

// The 32 direction numbers of one dimension from its primitive polynomial and first
// numbers: m_k = 2 a_1 m_(k-1) ^ 4 a_2 m_(k-2) ^ ... ^ 2^s m_(k-s) ^ m_(k-s), v_k = m_k / 2^k.
std::vector<std::uint32_t> DirectionsOf(const SobolDirection& row) {
  const int s = row.Degree;
  std::vector<std::uint64_t> m(Bits32 + 1);
  for (int k = 1; k <= Bits32; ++k) {
    if (k <= s) {
      m[static_cast<std::size_t>(k)] = row.Initial[static_cast<std::size_t>(k - 1)];
      continue;
    }
    std::uint64_t next = m[static_cast<std::size_t>(k - s)] ^
                         (m[static_cast<std::size_t>(k - s)] << static_cast<unsigned>(s));
    for (int i = 1; i < s; ++i) {
      const unsigned bit = static_cast<unsigned>(s - 1 - i);
      if (((row.Coefficients >> bit) & 1U) != 0) {
        next ^= m[static_cast<std::size_t>(k - i)] << static_cast<unsigned>(i);
      }
    }
    m[static_cast<std::size_t>(k)] = next;
  }
  std::vector<std::uint32_t> v(Bits32);
  for (int k = 1; k <= Bits32; ++k) {
    v[static_cast<std::size_t>(k - 1)] = static_cast<std::uint32_t>(
        m[static_cast<std::size_t>(k)] << static_cast<unsigned>(Bits32 - k));
  }
  return v;
}

// Owen's nested uniform scrambling of one coordinate: each bit flipped or not by a hash of
// the seed, the dimension and every bit above it, so that points sharing a prefix share
// the flips of that prefix.
std::uint32_t Scrambled(std::uint32_t x, std::uint64_t seed, int dimension) {
  std::uint32_t out = 0;
  const std::uint64_t key = Mixed(seed ^ Mixed(static_cast<std::uint64_t>(dimension) + 1));
  for (int k = 0; k < Bits32; ++k) {
    const unsigned shift = static_cast<unsigned>(Bits32 - k);
    const std::uint64_t prefix = k == 0 ? 0 : static_cast<std::uint64_t>(x) >> shift;
    const std::uint64_t node = (std::uint64_t{1} << static_cast<unsigned>(k)) | prefix;
    const std::uint32_t flip = static_cast<std::uint32_t>(Mixed(key ^ node) >> 63U);
    const unsigned at = static_cast<unsigned>(Bits32 - 1 - k);
    out |= ((((x >> at) & 1U) ^ flip) << at);
  }
  return out;
}

}  // namespace

std::uint64_t Mixed(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27U)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31U);
}

std::uint64_t DesignRandom::Next() noexcept {
  const std::uint64_t out = Mixed(State);
  State += 0x9e3779b97f4a7c15ULL;
  return out;
}

double DesignRandom::NextReal() noexcept {
  return static_cast<double>(Next() >> 11U) * 0x1.0p-53;
}

std::uint64_t DesignRandom::Below(std::uint64_t n) noexcept {
  // The draws above the largest multiple of n are thrown back.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  for (;;) {
    const std::uint64_t x = Next();
    if (x < limit) return x % n;
  }
}

int SobolSequence::MaxDimensions() noexcept {
  return SobolDimensions;
}

SobolSequence::SobolSequence(int dimensions) {
  if (dimensions < 1 || dimensions > SobolDimensions) {
    throw std::invalid_argument("a Sobol' sequence of " + std::to_string(dimensions) +
                                " dimensions (accepted: 1 to " + std::to_string(SobolDimensions) +
                                ")");
  }
  // The first dimension is van der Corput's: the halves, quarters, eighths, ...
  std::vector<std::uint32_t> first(Bits32);
  for (int k = 0; k < Bits32; ++k) {
    first[static_cast<std::size_t>(k)] = std::uint32_t{1} << static_cast<unsigned>(Bits32 - 1 - k);
  }
  Directions.push_back(std::move(first));
  for (int d = 1; d < dimensions; ++d) {
    Directions.push_back(DirectionsOf(SobolDirections[static_cast<std::size_t>(d - 1)]));
  }
}

std::vector<std::uint32_t> SobolSequence::Bits(std::uint64_t n) const {
  const std::uint64_t gray = n ^ (n >> 1U);
  std::vector<std::uint32_t> x(Directions.size(), 0);
  for (int k = 0; k < Bits32; ++k) {
    if (((gray >> static_cast<unsigned>(k)) & 1U) == 0) continue;
    for (std::size_t d = 0; d < Directions.size(); ++d)
      x[d] ^= Directions[d][static_cast<std::size_t>(k)];
  }
  return x;
}

std::vector<double> SobolSequence::Point(std::uint64_t n) const {
  std::vector<double> point;
  for (const std::uint32_t x : Bits(n)) point.push_back(static_cast<double>(x) * Unit32);
  return point;
}

std::vector<double> SobolSequence::ScrambledPoint(std::uint64_t n, std::uint64_t seed) const {
  std::vector<double> point;
  int d = 0;
  for (const std::uint32_t x : Bits(n)) {
    point.push_back(static_cast<double>(Scrambled(x, seed, d++)) * Unit32);
  }
  return point;
}

}  // namespace tesmara
