#pragma once

#include <string>
#include <string_view>

#include "model/echoed_text.h"

namespace tesmara {

// A file's or a value's name as every message shows it: in single quotes, one line of valid
// UTF-8 however it was spelt (control bytes and bytes that are no UTF-8 escaped as \xNN).
inline std::string Quoted(std::string_view name) {
  return QuotedText(name);
}

}  // namespace tesmara
