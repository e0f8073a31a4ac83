#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <vector>

namespace tesmara {

// A set of person numbers 1..Last(), kept as membership bits. Sized when a run's
// parameters are set; clearing and filling it never allocates.
class PersonSet {
 public:
  static constexpr int First = 1;

  explicit PersonSet(int last = 20) { Resize(last); }

  void Resize(int last) {
    Highest = last;
    Words.assign(static_cast<std::size_t>(last) / WordBits + 1, 0);
  }
  int Last() const noexcept { return Highest; }

  void Clear() noexcept {
    for (std::uint64_t& word : Words) word = 0;
  }
  bool Contains(int n) const noexcept { return (Word(n) & Bit(n)) != 0; }
  void Include(int n) noexcept { Word(n) |= Bit(n); }
  void IncludeIf(int n, bool member) noexcept {
    Word(n) |= static_cast<std::uint64_t>(member) << (n % WordBits);
  }
  void ExcludeIf(int n, bool leaves) noexcept {
    Word(n) &= ~(static_cast<std::uint64_t>(leaves) << (n % WordBits));
  }
  // Calls visit(n) for every member n, in ascending order, skipping non-members
  // without a test each; visit may remove the member it is given.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (std::size_t w = 0; w < Words.size(); ++w) {
      for (std::uint64_t bits = Words[w]; bits != 0; bits &= bits - 1) {
        visit(static_cast<int>(w) * WordBits + std::countr_zero(bits));
      }
    }
  }
  int Size() const noexcept {
    int size = 0;
    for (const std::uint64_t word : Words) size += std::popcount(word);
    return size;
  }

  friend bool operator==(const PersonSet&, const PersonSet&) = default;

 private:
  static constexpr int WordBits = 64;

  std::uint64_t& Word(int n) noexcept {
    assert(n >= First && n <= Highest);
    return Words[static_cast<std::size_t>(n / WordBits)];
  }
  std::uint64_t Word(int n) const noexcept {
    assert(n >= First && n <= Highest);
    return Words[static_cast<std::size_t>(n / WordBits)];
  }
  static std::uint64_t Bit(int n) noexcept { return std::uint64_t{1} << (n % WordBits); }

  int Highest = 0;
  std::vector<std::uint64_t> Words;
};

}  // namespace tesmara
