#include "cli/render.h"

namespace tesmara::cli {

// Built without Qt, the companion offers run and batch only.
RenderCommand RenderToFiles() {
  return {};
}

}  // namespace tesmara::cli
