// `doc gen`: the static documentation site for the sources of the current
// directory. Every file is parsed before anything is written, so one bad
// file leaves the output directory untouched.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/qorv_files.h"
#include "docgen/docgen.h"
#include "support/terminal_safe.h"

namespace qorv::cli {

Result<> cmd_doc(const Context& ctx, const DocCmd& cmd) {
  std::fputs(::fmt::format("{} documentation…\n", ctx.colors.paint("Generating", Tint::Cyan, true)).c_str(),
             stdout);
  const std::vector<Path> paths = collect_qorv_files(".");
  if (paths.empty()) {
    std::fputs("  No .qorv files found in current directory.\n", stdout);
    return {};
  }
  std::vector<std::string> sources;
  std::vector<ast::Program> programs;
  sources.reserve(paths.size());
  programs.reserve(paths.size());
  for (const auto& p : paths) {
    auto src = read_source(p);
    if (!src) return std::unexpected(src.error());
    auto program = lex_and_parse(*src);
    if (!program) return std::unexpected(program.error());
    sources.push_back(std::move(*src));
    programs.push_back(std::move(*program));
  }
  std::vector<doc::SourceFile> files;
  files.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) files.push_back({paths[i], &programs[i], sources[i]});

  const Path& out = cmd.action.output;
  // Every page under the output rule, judged before anything is made: a
  // site written into integrations/ or a recorder's store plants files there.
  const std::vector<doc::SiteFile> site = doc::site_files(files);
  for (const auto& f : site)
    if (auto refused = refused_output(out / f.path)) return std::unexpected(std::move(*refused));
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) return fail(ec.message());
  for (const char* sub : {"commands", "examples", "concepts", "api"}) {
    std::filesystem::create_directories(out / sub, ec);
    if (ec) return fail(ec.message());
  }
  for (const auto& f : site)
    if (auto w = write_output_file(out / f.path, f.text); !w) return std::unexpected(w.error());

  std::string shown;
  support::append_terminal_safe(shown, path_text(out));
  std::fputs(::fmt::format("{} Documentation site written to {}/\n  Open {}/index.html to get started.\n",
                           ctx.colors.paint("✓", Tint::Green), shown, shown)
                 .c_str(),
             stdout);
  return {};
}

}  // namespace qorv::cli
