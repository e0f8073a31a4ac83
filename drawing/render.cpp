/*
 * Draws the simulation window for one request and saves it and its three panels as four PNG files.
 * The output paths are checked first, then the window is drawn offscreen, each picture is encoded
 * in memory, and the finished bytes are handed over in a single write. Each failure ends the
 * command with one line on the error stream and a nonzero status.
 */
#include "drawing/render.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "charts/canvas_image.h"
#include "drawing/offscreen_application.h"
#include "drawing/window_render.h"
#include "output/exit_status.h"
#include "output/interrupt.h"
#include "output/output.h"

namespace tesmara {

namespace {

// The image as PNG; nullopt when it could not be encoded (an empty image, no PNG writer).
std::optional<std::string> PngBytes(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || bytes.isEmpty())
    return std::nullopt;
  return bytes.toStdString();
}

int Render(const RenderRequest& request, std::ostream& out, std::ostream& err) {
  // Paired by index with the images below, so both lists must keep the same order.
  constexpr std::array<const char*, 4> Names{"population.png", "perception.png", "process.png",
                                             "window.png"};
  auto problem = CheckOutputDirectory(request.Output);
  // Stops at the first problem. The per-file checks are skipped while the directory does not
  // exist, as it can hold no files yet.
  for (std::size_t i = 0; !problem && i < Names.size(); ++i) {
    if (std::filesystem::is_directory(request.Output))
      problem = CheckOutputFile(request.Output / Names[i]);
  }
  if (problem) {
    err << "tesmara render: " << *problem << " (--output takes a writable directory)\n";
    return ExitBadInput;
  }

  // From here on, Ctrl-C stops before anything is written.
  const InterruptGuard interrupt;
  // Must come before the drawing, which needs a QApplication; declared first, it also outlives the
  // window's pictures.
  const auto app = EnsureOffscreenApplication();
  const WindowPicture window = DrawWindowAfterRun(request.Chosen, request.Seed);
  // The panels are saved as they always were, from Format_RGB32.
  const std::array<QImage, 4> images{charts::CanvasPicture(window.Panels.GraphPop),
                                     charts::CanvasPicture(window.Panels.GraphPerception),
                                     charts::CanvasPicture(window.Panels.GraphProcess),
                                     window.Window};
  std::vector<OutputText> files;
  // Encodes all four before writing: if the third fails, the first two exist only in memory.
  for (std::size_t i = 0; i < Names.size(); ++i) {
    auto bytes = PngBytes(images[i]);
    if (!bytes) {
      err << "tesmara render: cannot encode " << Names[i] << " as PNG; nothing written\n";
      return ExitFailed;
    }
    files.push_back({Names[i], std::move(*bytes)});
  }
  // An interrupt during drawing or encoding is acted on here, the last look before the write.
  if (interrupt.Requested().load()) {
    err << "tesmara render: interrupted; nothing written\n";
    return interrupt.ExitStatus();
  }
  if ((problem = WriteOutputFilesInto(request.Output, std::move(files)))) {
    err << "tesmara render: " << *problem << "; nothing written\n";
    return ExitFailed;
  }
  out << "seed " << request.Seed << ": wrote";
  for (const char* name : Names) out << ' ' << (request.Output / name).string();
  out << '\n';
  return ExitOk;
}

}  // namespace

RenderCommand RenderToFiles() {
  return Render;
}

}  // namespace tesmara
