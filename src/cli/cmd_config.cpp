// `config`: the project configuration shown, checked, and one integration's
// settings file shown (secrets masked) or created from its template.
#include <sys/stat.h>

#include <cstring>
#include <limits>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "frontend/project.h"
#include "cli/term.h"
#include "support/overload.h"
#include "support/utf8.h"
#include "support/whole_file.h"

namespace qorv::cli {

namespace {

using support::Overload;

// Follows links, so a link whose target is gone counts as no file. Any failure of the call, such
// as a directory on the way that may not be searched, gives the same false.
bool metadata_readable(const Path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

// Every line mentioning "_env" becomes a mask line; "\r\n" ends a line too.
std::string masked(std::string_view text) {
  // A line break goes before each line but the first, so a final newline is dropped: "a\nb\n"
  // comes back as "a\nb". Empty input gives empty text.
  std::string out;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    // Only a '\r' right before a '\n' belongs to the line ending; one at the end of an
    // unterminated last line is kept.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!first) out += '\n';
    first = false;
    // The whole line is replaced, key included, wherever "_env" stands in it: `token_env = "X"`
    // shows nothing but the mask.
    out += line.find("_env") != std::string_view::npos ? std::string_view("-- secret env var (masked)") : line;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// An integration's name is one plain file name: no directory, so `show`
// never reads a file outside the integrations directory.
Result<> require_integration_name(std::string_view name) {
  // A NUL is refused because the path reaches stat as a C string, which would end there and name
  // another file.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return fail(::fmt::format("'{}' is not an integration name", support::lossy_utf8(name)));
  return {};
}

}  // namespace

Result<> cmd_config(const Context& ctx, const ConfigCmd& cmd) {
  // Must come before root is dereferenced below.
  if (!ctx.project.root) return fail("No qorv.toml found. Run 'qorv init' to create a project.");
  if (ctx.project.root_error) return fail(::fmt::format("config error: {}", *ctx.project.root_error));
  const Path& root = *ctx.project.root;
  // .qorv.env was applied at start-up, before the runtime's threads existed.
  auto loaded = frontend::load_config(root);
  // The configuration is loaded for all four actions, so a qorv.toml that does not load also stops
  // `show` and `init`.
  if (!loaded) return fail(::fmt::format("config error: {}", loaded.error()));

  return std::visit(
      Overload{
          [&](const ConfigShowSummary&) -> Result<> {
            write_out(loaded->summary());
            return {};
          },
          [&](const ConfigValidate&) -> Result<> {
            // Warnings are printed but do not fail the command.
            std::string text;
            for (const auto& w : loaded->warnings(root)) text += ::fmt::format("  \u26a0 {}\n", w);
            write_out(text);
            return {};
          },
          [&](const ConfigShow& show) -> Result<> {
            if (auto r = require_integration_name(show.name); !r) return r;
            const Path path = root / "integrations" / (show.name + ".toml");
            if (!metadata_readable(path)) return fail(::fmt::format("No such integration file: {}", path_text(path)));
            auto text = support::read_regular_file(path, std::numeric_limits<std::size_t>::max());
            if (!text) return std::unexpected(Report::wrap(std::strerror(text.error().code)));
            if (!support::is_valid_utf8(*text)) return std::unexpected(Report::wrap("stream did not contain valid UTF-8"));
            // Puts back the final newline that masked() drops; an empty file prints as one blank
            // line.
            write_out(masked(*text) + "\n");
            return {};
          },
          [&](const ConfigInit& init) -> Result<> {
            if (auto r = require_integration_name(init.name); !r) return r;
            const Path path = root / "integrations" / (init.name + ".toml");
            // An existing file is left as it is and counts as success, so a second run never
            // overwrites the user's edits.
            if (metadata_readable(path)) {
              out("integrations/{}.toml already exists\n", init.name);
              return {};
            }
            // Looked up before the directory is made, so an unknown name leaves nothing behind on
            // disk.
            auto tmpl = frontend::template_content(init.name);
            if (!tmpl) return fail(::fmt::format("No embedded template for integration '{}'", init.name));
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            if (ec) return std::unexpected(Report::wrap(ec.message()));
            if (auto w = write_file_atomic(path, *tmpl); !w) return w;
            out("Created integrations/{}.toml from template\n", init.name);
            return {};
          },
      },
      cmd.action);
}

}  // namespace qorv::cli
