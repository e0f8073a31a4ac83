#include "cli/drawing_module.h"

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#ifdef TESMARA_DRAWING_MODULE
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif
#endif

namespace tesmara::cli {

#ifdef TESMARA_DRAWING_MODULE

namespace {

namespace fs = std::filesystem;

// Where the running program's file is, as the system tells it; empty where it does not.
fs::path ProgramFile() {
#if defined(_WIN32)
  wchar_t name[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, name, static_cast<DWORD>(std::size(name)));
  return length == 0 || length == std::size(name) ? fs::path() : fs::path(name);
#elif defined(__APPLE__)
  char name[4096];
  std::uint32_t size = sizeof name;
  if (::_NSGetExecutablePath(name, &size) != 0) return {};
  std::error_code error;
  const fs::path program = fs::canonical(name, error);
  return error ? fs::path() : program;
#else
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program;
#endif
}

#if defined(_WIN32)
void* OpenModule(const fs::path& path) {
  return reinterpret_cast<void*>(::LoadLibraryW(path.c_str()));
}
void* FindEntry(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}
std::string ModuleError() {
  return "error " + std::to_string(::GetLastError());
}
#else
void* OpenModule(const fs::path& path) {
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* FindEntry(void* module, const char* name) {
  return dlsym(module, name);
}
std::string ModuleError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}
#endif

// The module beside the program (a build tree), else in the installed library
// folder, which lies at the same place relative to the program.
fs::path ModulePath() {
  std::error_code error;
  const fs::path folder = ProgramFile().parent_path();
  fs::path beside = folder / TESMARA_DRAWING_MODULE;
  if (fs::exists(beside, error)) return beside;
  return (folder / TESMARA_DRAWING_MODULE_DIR / TESMARA_DRAWING_MODULE).lexically_normal();
}

// Loads the module once; null with a message when it cannot be loaded.
const DrawingCommands* LoadDrawing(std::string& problem) {
  static std::string failure;
  static const DrawingCommands* const commands = []() -> const DrawingCommands* {
    const fs::path path = ModulePath();
    // Kept loaded until the program ends: the toolkit's own clean-up runs at exit.
    void* module = OpenModule(path);
    if (module == nullptr) {
      failure = ModuleError();
      return nullptr;
    }
    auto entry = reinterpret_cast<DrawingEntry>(FindEntry(module, DrawingEntryName));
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

PlotCommand PlotFromModule() {
  return [](const PlotRequest& request, std::ostream& out, std::ostream& err) {
    std::string problem;
    const DrawingCommands* commands = LoadDrawing(problem);
    if (commands == nullptr) {
      err << "tesmara " << request.Command << ": cannot load the drawing module: " << problem
          << '\n';
      return ExitFailed;
    }
    return commands->Plot(request, out, err);
  };
}

#else

// Built without Qt, there is no module: the companion draws nothing.
RenderCommand RenderFromModule() {
  return {};
}

PlotCommand PlotFromModule() {
  return {};
}

#endif

}  // namespace tesmara::cli
