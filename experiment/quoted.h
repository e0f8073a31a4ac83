#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/echoed_text.h"

namespace tesmara {

// A file's or a value's name as every message shows it: in single quotes, one line of valid
// UTF-8 however it was spelt (control bytes and bytes that are no UTF-8 escaped as \xNN).
inline std::string Quoted(std::string_view name) {
  return QuotedText(name);
}

// A word of a command line as a POSIX shell reads it back: as it is where it holds no
// character the shell would take apart, else in single quotes ('it'\''s').
inline std::string ShellQuoted(std::string_view word) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  };
  bool safe = !word.empty();
  for (const char c : word) safe = safe && plain(c);
  if (safe) return std::string(word);
  std::string text("'");
  for (const char c : word) {
    if (c == '\'') {
      text += "'\\''";
    } else {
      text += c;
    }
  }
  text += '\'';
  return text;
}

// Words as one line that a shell runs as they were given.
inline std::string ShellLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += ShellQuoted(word);
  }
  return line;
}

}  // namespace tesmara
