#include "random_source.h"

#include <algorithm>
#include <chrono>

#include "twister.h"

namespace tesmara {

namespace {

using twister::N;

void SeedOne(std::uint32_t seed, MersenneSource::Words& x) noexcept {
  x[0] = seed;
  for (std::uint32_t i = 1; i < N; ++i) x[i] = twister::SeedStep(x[i - 1], i);
}

}  // namespace

void RandomSource::Refill() {
  const std::size_t count = Generate(Buffer);
  Consumed += count;
  Next = Buffer.data();
  End = Next + count;
}

MersenneSource::MersenneSource(std::uint32_t seed)
    : Kernels(&twister::KernelsOf(WidestTwisterPath())) {
  Seed(seed);
}

void MersenneSource::UsePath(TwisterPath path) noexcept {
  Kernels = &twister::KernelsOf(path);
}

TwisterPath MersenneSource::Path() const noexcept {
  return Kernels->Path;
}

void MersenneSource::PrepareSeeds(std::span<const std::uint32_t> seeds) {
  // Words still being handed out from a prepared state move out of the way first.
  if (Current != &Own) {
    Own = *Current;
    Current = &Own;
  }
  GroupCount = std::min(seeds.size(), GroupSize);
  if (GroupCount == 0) return;
  // A short group repeats its last seed in the empty places: the same work, unused.
  std::array<std::uint32_t, GroupSize> chains{};
  std::array<std::uint32_t*, GroupSize> states{};
  for (std::size_t k = 0; k < GroupSize; ++k) {
    chains[k] = seeds[std::min(k, GroupCount - 1)];
    states[k] = Group[k].State.data();
    Group[k].Seed = chains[k];
    Group[k].Twisted = 0;
  }
  Kernels->Seed(chains.data(), states.data());
}

void MersenneSource::Reseed(std::uint32_t seed) {
  const auto prepared =
      std::find_if(Group.begin(), Group.begin() + static_cast<std::ptrdiff_t>(GroupCount),
                   [seed](const Prepared& p) { return p.Seed == seed; });
  if (prepared != Group.begin() + static_cast<std::ptrdiff_t>(GroupCount)) {
    Current = &*prepared;  // read and twisted where it lies
  } else {
    Own.Seed = seed;
    Own.Twisted = 0;
    SeedOne(seed, Own.State);
    Current = &Own;
  }
  Index = 0;
}

std::size_t MersenneSource::Generate(std::span<double> out) {
  if (Index == N) {
    // Every word handed out: the next twist starts from them, in Own, so that a
    // prepared state keeps its first twist for the next time its seed is asked for.
    if (Current != &Own) {
      Own = *Current;
      Current = &Own;
    }
    Own.Twisted = 0;
    Index = 0;
  }
  // Never past the last word: the next twist waits until a draw needs it. The twist
  // goes as far as the words handed out, so that a run which stops early twists no more.
  const std::size_t count = std::min(out.size(), N - Index);
  const std::size_t end = Index + count;
  std::uint32_t* const words = Current->State.data();
  if (Current->Twisted < end) {
    Kernels->Twist(words, Current->Twisted, end);
    Current->Twisted = end;
  }
  Kernels->Reals(words + Index, count, out.data());
  Index = end;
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
