/*
 * Ends the process after a line on stderr, so no caller continues past the failure.
 */
#include <cstdio>
#include <cstdlib>

#include "soft_extended.h"

namespace tesmara {

void ExtendedOutOfRange(const char* what) noexcept {
  std::fprintf(stderr, "tesmara: extended arithmetic met %s, outside the range it handles\n", what);
  std::abort();
}

}  // namespace tesmara
