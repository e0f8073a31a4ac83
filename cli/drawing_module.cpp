#include "cli/drawing_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tesmara::cli {

#ifdef TESMARA_DRAWING_MODULE

namespace {

namespace fs = std::filesystem;

// The module beside the program (a build tree), else in the installed library
// folder, which lies at the same place relative to the program.
fs::path ModulePath() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  const fs::path folder = error ? fs::path() : program.parent_path();
  const fs::path beside = folder / TESMARA_DRAWING_MODULE;
  if (fs::exists(beside, error)) return beside;
  return (folder / TESMARA_DRAWING_MODULE_DIR / TESMARA_DRAWING_MODULE).lexically_normal();
}

// Loads the module once; null with a message when it cannot be loaded.
const DrawingCommands* LoadDrawing(std::string& problem) {
  static std::string failure;
  static const DrawingCommands* const commands = []() -> const DrawingCommands* {
    const fs::path path = ModulePath();
    // Kept loaded until the program ends: the toolkit's own clean-up runs at exit.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      failure = dlerror();
      return nullptr;
    }
    auto entry = reinterpret_cast<DrawingEntry>(dlsym(module, DrawingEntryName));
    if (entry == nullptr) {
      failure = path.string() + " is not the drawing module";
      return nullptr;
    }
    return entry();
  }();
  problem = failure;
  return commands;
}

}  // namespace

RenderCommand RenderFromModule() {
  return [](const RenderRequest& request, std::ostream& out, std::ostream& err) {
    std::string problem;
    const DrawingCommands* commands = LoadDrawing(problem);
    if (commands == nullptr) {
      err << "tesmara render: cannot load the drawing module: " << problem << '\n';
      return ExitFailed;
    }
    return commands->Render(request, out, err);
  };
}

#else

// Built without Qt, there is no module: the companion offers run and batch only.
RenderCommand RenderFromModule() {
  return {};
}

#endif

}  // namespace tesmara::cli
