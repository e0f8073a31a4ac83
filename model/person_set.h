#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

namespace tesmara {

// A set of person numbers 1..20, kept as membership bits.
class PersonSet {
 public:
  static constexpr int First = 1;
  static constexpr int Last = 20;

  constexpr void Clear() noexcept { Bits = 0; }
  constexpr bool Contains(int n) const noexcept { return (Bits & Bit(n)) != 0; }
  constexpr void Include(int n) noexcept { Bits |= Bit(n); }
  constexpr void Exclude(int n) noexcept { Bits &= ~Bit(n); }
  constexpr void IncludeIf(int n, bool member) noexcept {
    Bits |= static_cast<std::uint32_t>(member) << n;
  }
  constexpr int Size() const noexcept { return std::popcount(Bits); }

  friend constexpr bool operator==(PersonSet, PersonSet) = default;

 private:
  static constexpr std::uint32_t Bit(int n) noexcept {
    assert(n >= First && n <= Last);
    return std::uint32_t{1} << n;
  }

  std::uint32_t Bits = 0;
};

}  // namespace tesmara
