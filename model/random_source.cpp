#include "random_source.h"

#include <chrono>

namespace tesmara {

void RandomSource::Refill() {
  const std::size_t count = Generate(Buffer);
  Consumed += count;
  Next = Buffer.data();
  End = Next + count;
}

std::size_t MersenneSource::Generate(std::span<double> out) {
  constexpr double Scale = 0x1p-32;
  for (double& d : out) d = static_cast<double>(Engine()) * Scale;
  return out.size();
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
