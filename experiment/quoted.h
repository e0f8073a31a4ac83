#pragma once

#include <string>
#include <string_view>

namespace tesmara {

// A file's or a value's name as every message shows it: in single quotes. Built by
// appending: GCC 12 misreads `"text" + std::string` (-Wrestrict).
inline std::string Quoted(std::string_view name) {
  std::string text("'");
  text += name;
  text += '\'';
  return text;
}

}  // namespace tesmara
