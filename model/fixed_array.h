#pragma once

#include <array>
#include <cassert>
#include <cstddef>

namespace tesmara {

// A fixed-size array indexed from Lo to Hi inclusive, so that the code can say
// People[1] .. People[20] and Perceived[g][v] with the model's own numbering.
// It never grows. Default construction leaves trivially constructible elements
// unset, like any other local record: each step writes what it later reads.
template <typename T, int Lo, int Hi>
class FixedArray {
  static_assert(Lo <= Hi, "an array holds at least one element");

 public:
  static constexpr std::size_t Count = static_cast<std::size_t>(Hi - Lo) + 1;

  constexpr T& operator[](int i) noexcept {
    assert(i >= Lo && i <= Hi);
    return Items[static_cast<std::size_t>(i - Lo)];
  }
  constexpr const T& operator[](int i) const noexcept {
    assert(i >= Lo && i <= Hi);
    return Items[static_cast<std::size_t>(i - Lo)];
  }

  constexpr void Fill(const T& value) noexcept { Items.fill(value); }

  constexpr auto begin() noexcept { return Items.begin(); }
  constexpr auto end() noexcept { return Items.end(); }
  constexpr auto begin() const noexcept { return Items.begin(); }
  constexpr auto end() const noexcept { return Items.end(); }

  friend constexpr bool operator==(const FixedArray&, const FixedArray&) = default;

  std::array<T, Count> Items;
};

}  // namespace tesmara
