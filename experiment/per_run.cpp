#include "experiment/per_run.h"

#include <zlib.h>

#include <stdexcept>

#include "experiment/group_words.h"
#include "model/number_text.h"
#include "model/model_parameters.h"

namespace tesmara {

std::string PerRunHeader(StatisticList statistics, bool shares) {
  std::string header = "run,seed";
  for (const ParameterInfo& info : ParameterTable) {
    header += ',';
    header += info.Name;
  }
  header += ",out_size,period,group,no_data";
  for (const Statistic& statistic : statistics) {
    header += ',';
    header += statistic.Name;
  }
  if (shares) {
    for (int v = 1; v <= ValueCount; ++v) header += ",p" + std::to_string(v);
  }
  header += '\n';
  return header;
}

void AppendPerRunRows(const Condition& condition, std::uint64_t run, std::uint32_t seed,
                      const RunStatistics& statistics, bool shares, std::string& out) {
  std::string lead = std::to_string(run);
  lead += ',';
  lead += std::to_string(seed);
  for (const std::string& text : condition.Text) {
    lead += ',';
    lead += text;
  }
  lead += ',';
  lead += std::to_string(OutSize(condition));
  const std::size_t count = statistics.Statistics().size();
  const std::size_t empty = count + (shares ? ValueCount : 0);
  for (int p = 1; p <= statistics.Periods(); ++p) {
    for (int g = 1; g <= GroupCount; ++g) {
      out += lead;
      out += ',';
      out += std::to_string(p);
      out += ',';
      out += Groups[g].Word;
      if (statistics.NoData()[g][p]) {
        out += ",1";
        out.append(empty, ',');
        out += '\n';
        continue;
      }
      out += ",0";
      for (std::size_t s = 0; s < count; ++s) {
        out += ',';
        out += RealText(statistics.Series(s)[g][p]);
      }
      if (shares) {
        for (const double share : statistics.Perceived(p)[g]) {
          out += ',';
          out += RealText(share);
        }
      }
      out += '\n';
    }
  }
}

std::string GzipMember(std::string_view bytes) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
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
