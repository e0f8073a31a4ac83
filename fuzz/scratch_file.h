#pragma once

// A reader that only takes a path reads the input from a file of this process's own,
// in memory where the machine has /dev/shm.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace tesmara::fuzz {

inline std::filesystem::path ScratchFile(const std::string& name, const std::uint8_t* data,
                                         std::size_t size) {
  namespace fs = std::filesystem;
  static const fs::path dir = [] {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path made = base / ("tesmara-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  const fs::path path = dir / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace tesmara::fuzz
