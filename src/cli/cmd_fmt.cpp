// `fmt`: rewrites, checks or prints source files in canonical layout. A
// formatted text is used only when it reads back as the same program, so
// formatting never changes what a playbook does and never damages a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/qorv_files.h"
#include "cli/term.h"
#include "fmt/formatter.h"
#include "support/fd_io.h"
#include "support/whole_file.h"

namespace qorv::cli {
namespace {

std::string shown(const Path& p) {
  std::string s;
  append_terminal_safe(s, path_text(p));
  return s;
}

// The formatted text of `source`, or the report of the stage that refused.
struct Formatted {
  std::string text;
  std::string skip;    // lex or parse error of the file itself
  std::string unsafe;  // the formatted text does not read back as the program
};

Formatted format_source(std::string_view source) {
  Formatted r;
  auto text = qorv::fmt::format_source(source);
  if (text) {
    r.text = std::move(*text);
  } else if (text.error().kind == qorv::fmt::FormatError::Kind::ReadBack) {
    r.unsafe = std::move(text.error().message);
  } else {
    r.skip = std::move(text.error().message);
  }
  return r;
}

// Replaces the file's content through a temporary file in the same directory
// renamed over it, keeping its permissions; a link is followed, so the file
// it names is replaced and the link stays. The content reaches the disk
// before the rename: a crash must not leave a user's source empty.
bool replace_file(const Path& path, std::string_view content) {
  return support::write_file_atomically(path, content, /*durable=*/true).has_value();
}

// The file a directory's entry names, when it lies inside that directory
// (an entry that is a link may name a file anywhere); none otherwise.
std::optional<Path> inside(const Path& dir, const Path& entry) {
  std::error_code ec;
  const Path root = std::filesystem::canonical(dir, ec);
  if (ec) return std::nullopt;
  Path file = std::filesystem::canonical(entry, ec);
  if (ec) return std::nullopt;
  const Path rel = file.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return file;
}

}  // namespace

Result<> cmd_fmt(const Context& ctx, const FmtCmd& cmd) {
  const Palette& c = ctx.colors;
  // A directory gives its own files: an entry that is a link to a file
  // elsewhere is reported and skipped, so formatting a directory never
  // rewrites a file outside it.
  std::vector<Path> work;
  std::vector<Path> outside;
  auto add_dir = [&](const Path& dir) {
    for (Path& f : collect_qorv_files(dir)) {
      if (inside(dir, f))
        work.push_back(std::move(f));
      else
        outside.push_back(std::move(f));
    }
  };
  if (cmd.paths.empty()) {
    add_dir(".");
  } else {
    for (const Path& p : cmd.paths) {
      std::error_code ec;
      if (std::filesystem::is_directory(p, ec))
        add_dir(p);
      else
        work.push_back(p);
    }
  }
  for (const Path& f : outside)
    err("{} {}: a link to a file outside its directory\n", c.paint("skip", Tint::Yellow), shown(f));
  if (work.empty()) {
    out("No .qorv files found.\n");
    return {};
  }

  std::size_t changed = 0;
  std::size_t failed = 0;
  for (const Path& path : work) {
    auto source = read_source(path);
    if (!source) return std::unexpected(std::move(source.error()));
    Formatted f = format_source(*source);
    if (!f.skip.empty()) {
      // Reported, left untouched, and the others go on: a file that is not
      // yet a program does not decide the exit status (the "skip" line does).
      err("{} {}: {}\n", c.paint("skip", Tint::Yellow), shown(path), f.skip);
      continue;
    }
    if (!f.unsafe.empty()) {
      err("{} {}: {}\n", c.paint("error", Tint::Red), shown(path), f.unsafe);
      ++failed;
      continue;
    }
    if (cmd.stdout_) {
      write_out(f.text);
      continue;
    }
    const bool same = f.text == *source;
    if (cmd.check) {
      if (same) {
        out("  {} {}\n", c.paint("\u2713", Tint::Green), shown(path));
      } else {
        out("  {} {} (would reformat)\n", c.paint("\u2717", Tint::Yellow), shown(path));
        ++changed;
      }
      continue;
    }
    if (same) {
      out("  {} {} (unchanged)\n", c.paint("\u2713", Tint::Green), shown(path));
      continue;
    }
    if (!replace_file(path, f.text)) return fail(::fmt::format("could not write '{}'", path_text(path)));
    out("{} {}\n", c.paint("Formatted", Tint::Green, true), shown(path));
    ++changed;
  }
  // Under --check a file that would change is as much a failure as one that
  // could not be formatted: the report counts both.
  const bool reformat = cmd.check && changed > 0;
  if (reformat && failed > 0)
    return fail(::fmt::format("{} file(s) would be reformatted; {} file(s) could not be formatted", changed, failed));
  if (failed > 0) return fail(::fmt::format("{} file(s) could not be formatted", failed));
  if (reformat) return fail(::fmt::format("{} file(s) would be reformatted", changed));
  return {};
}

}  // namespace qorv::cli
