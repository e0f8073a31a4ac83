// The page writes no per-run rows, so nothing asks it to compress: WebAssembly has no zlib.
#include <stdexcept>

#include "experiment/per_run.h"

namespace tesmara {

std::string GzipMember(std::string_view /*bytes*/) {
  throw std::logic_error("the page does not compress per-run rows");
}

}  // namespace tesmara
