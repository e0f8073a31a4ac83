#pragma once

#include <cstdint>
#include <string_view>

namespace tesmara {

// The CRC-32 of gzip and zlib: `crc` is that of the bytes before these (0 for none), so a
// long file is summed piece by piece. It finds every change of one bit, and of any burst of
// up to 32, which is what damage on a disk or a copy does.
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);

}  // namespace tesmara
