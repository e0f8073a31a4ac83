// Apart from the rest of the per-run file, so that a build without zlib (the page) can leave
// compression out and still run batches.
#include <zlib.h>

#include <stdexcept>

#include "experiment/per_run.h"

namespace tesmara {

std::string GzipMember(std::string_view bytes) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("cannot start compressing");
  }
  // The header names no time, no file and Unix as the system (zlib would name the one it
  // was built for, 0x0a on Windows): the same bytes wherever the batch ran.
  gz_header header{};
  header.os = 3;
  if (deflateSetHeader(&stream, &header) != Z_OK) {
    deflateEnd(&stream);
    throw std::runtime_error("cannot start compressing");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("cannot compress");
  return out;
}

}  // namespace tesmara
