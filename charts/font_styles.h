/*
 * A small set of font styles kept as bits in one byte, so it copies and compares as cheaply as a
 * number.
 */
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tesmara::charts {

enum class TFontStyle : std::uint8_t { Bold, Italic, Underline, StrikeOut };

// A set of font styles; the empty set is the regular face.
class TFontStyles {
 public:
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (TFontStyle s : styles) Include(s);
  }

  constexpr void Include(TFontStyle s) noexcept { Bits |= Bit(s); }
  constexpr bool Contains(TFontStyle s) const noexcept { return (Bits & Bit(s)) != 0; }

  friend constexpr bool operator==(TFontStyles, TFontStyles) = default;

 private:
  static constexpr std::uint8_t Bit(TFontStyle s) noexcept {
    // The enumerator's value is its bit position: Bold is 1 and Italic 2, so both together make 3.
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(s));
  }

  std::uint8_t Bits = 0;
};

}  // namespace tesmara::charts
