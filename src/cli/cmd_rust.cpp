// `rust`: translates a playbook into one Rust source file. Only lexing and
// parsing run: the generator works on any program that parses.
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/term.h"

#include <fmt/format.h>
#include "rustgen/rustgen.h"

namespace qorv::cli {

Result<> cmd_rust(const Context&, const RustCmd& cmd) {
  if (auto r = require_qor_extension(cmd.file); !r) return r;
  auto source = read_source(cmd.file);
  if (!source) return std::unexpected(source.error());
  auto program = lex_and_parse(*source);
  if (!program) return std::unexpected(program.error());
  rustgen::Generated generated = rustgen::generate(*program, /*line_comments=*/true);
  std::string& text = generated.text;
  // Each place without a Rust form compiles to a stop; the user hears of it.
  for (const auto& w : generated.warnings) err("warning: {}\n", w);
  release_at_exit(*program, source->size());
  if (!cmd.output) {
    text += '\n';
    write_out(text);
    return {};
  }
  if (!write_output_file(*cmd.output, text))
    return fail(::fmt::format("could not write '{}'", path_text(*cmd.output)));
  out("Wrote {}\n", path_text(*cmd.output));
  return {};
}

}  // namespace qorv::cli
