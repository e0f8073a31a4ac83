#include "model/echoed_text.h"

#include <cstdint>

namespace tesmara {

namespace {

constexpr char Hex[] = "0123456789abcdef";

void AppendByte(std::string& text, unsigned char byte) {
  text += "\\x";
  text += Hex[byte >> 4U];
  text += Hex[byte & 0xfU];
}

// The length of the well-formed UTF-8 character at the start of `bytes` and its code point,
// or 0 for a byte that starts none (overlong forms and surrogates included).
std::size_t CharacterAt(std::string_view bytes, std::uint32_t& point) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  std::uint32_t lowest = 0;
  if (first < 0x80U) {
    point = first;
    return 1;
  }
  if ((first & 0xe0U) == 0xc0U) {
    length = 2;
    point = first & 0x1fU;
    lowest = 0x80;
  } else if ((first & 0xf0U) == 0xe0U) {
    length = 3;
    point = first & 0x0fU;
    lowest = 0x800;
  } else if ((first & 0xf8U) == 0xf0U) {
    length = 4;
    point = first & 0x07U;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xc0U) != 0x80U) return 0;
    point = (point << 6U) | (next & 0x3fU);
  }
  if (point < lowest || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
  return length;
}

// What breaks or hides a line in a terminal or a log: escaped even though it is UTF-8.
bool Unprintable(std::uint32_t point) {
  return point < 0x20 || (point >= 0x7f && point <= 0x9f) || point == 0x2028 || point == 0x2029;
}

}  // namespace

std::string EchoedText(std::string_view text, std::size_t longest) {
  std::string echoed;
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t point = 0;
    const std::size_t length = CharacterAt(text.substr(i), point);
    std::string piece;
    if (length == 0) {
      AppendByte(piece, static_cast<unsigned char>(text[i]));
    } else if (!Unprintable(point)) {
      piece = text.substr(i, length);
    } else if (point < 0x100) {
      AppendByte(piece, static_cast<unsigned char>(point));
    } else {
      piece = point == 0x2028 ? "\\u2028" : "\\u2029";
    }
    if (echoed.size() + piece.size() > longest) break;
    echoed += piece;
    i += length == 0 ? 1 : length;
  }
  if (i < text.size()) echoed += "...";
  return echoed;
}

std::string QuotedText(std::string_view name) {
  std::string text("'");
  text += EchoedText(name, LongestEchoedName);
  text += '\'';
  return text;
}

}  // namespace tesmara
