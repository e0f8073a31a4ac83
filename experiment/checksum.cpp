#include "experiment/checksum.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>

namespace tesmara {

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
  // zlib takes at most a uInt at a time.
  while (!bytes.empty()) {
    const std::size_t size = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30U);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(size)));
    bytes.remove_prefix(size);
  }
  return crc;
}

}  // namespace tesmara
