/*
 * Defines the `render` subcommand: parsing fills a RenderOptions, and the callback turns it into a
 * request for the render command passed in. The drawing itself is left to that command.
 */
#include "cli/render_command.h"

#include <memory>

#include "cli/failure.h"
#include "model/random_source.h"

namespace tesmara::cli {

namespace {

RenderRequest Request(const RenderOptions& options) {
  // Four images cannot share one stream, so the word for standard output is refused before it
  // could be taken as a directory's name.
  if (options.Output == StandardOutputWord) {
    throw BadInput{"--output takes a directory for four images, not standard output"};
  }
  RenderRequest request;
  request.Chosen = options.Chosen;
  // The clock's seed is taken when the command is carried out, not when it is set up.
  request.Seed = options.Seed.value_or(ClockSeed());
  request.Output = options.Output;
  return request;
}

}  // namespace

void SetupRenderCommand(CLI::App& app, CommandContext& context, const RenderCommand& render) {
  // Shared with the callback, because parsing fills these fields after this function has returned.
  auto options = std::make_shared<RenderOptions>();
  CLI::App* draw =
      app.add_subcommand("render", "the chart panels and the window after a run, as PNG");
  AddChoiceOptions(*draw, options->Chosen);
  AddNumber(*draw, "--seed", options->Seed, 0, MaxSeed32,
            "seed 0..4294967295 (default: from the clock)")
      ->type_name("N");
  draw->add_option("--output", options->Output, "directory for the images")
      ->check(NotEmpty)
      ->type_name("DIR")
      ->required();
  draw->callback([options, &context, render] {
    context.Status = render(Request(*options), context.Out, context.Err);
  });
}

}  // namespace tesmara::cli
