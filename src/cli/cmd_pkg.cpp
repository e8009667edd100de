// `pkg`: package skeletons, the local registry of stub packages, and the
// publication pre-flight. The package manager prints nothing; every line
// here is the driver's.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/term.h"
#include "pkg/manager.h"
#include "support/overload.h"

namespace qorv::cli {

namespace {

using support::Overload;

// The faint escape is written by hand and only when the palette is on, so uncoloured output
// carries no escape bytes.
std::string dim(const Palette& p, std::string_view text) {
  return p.on() ? ::fmt::format("\x1b[2m{}\x1b[0m", text) : std::string(text);
}

// Bridges the package manager's result type to the driver's. The outcome is taken by value, so its
// error can be moved into the report; success carries nothing over.
Result<> done(pkg::Outcome<> r) {
  if (!r) return fail(std::move(r.error()));
  return {};
}

Result<> install(const Palette& p, const std::string& name) {
  // The name is checked before the first line is printed, so a refused name yields only its error
  // and never an "Installing" line.
  if (auto ok = pkg::check_package_name(name); !ok) return done(ok);
  out("{} {} into {}\n", p.paint("Installing", Tint::Cyan, true), p.bold(terminal_safe(name)),
      terminal_safe(path_text(pkg::registry_dir())));
  // A failure from here on follows the "Installing" line already printed; the "Installed" line
  // appears only on success.
  if (auto r = pkg::pkg_install(name); !r) return done(r);
  out("{} {}\n", p.paint("Installed", Tint::Green, true), p.bold(terminal_safe(name)));
  out("  {} Package registry is a stub \u2014 real HTTP fetch coming soon\n", p.paint("\u2139", Tint::Cyan));
  return {};
}

}  // namespace

Result<> cmd_pkg(const Context& ctx, const PkgCmd& cmd) {
  const Palette& p = ctx.colors;
  // std::visit needs a handler for every alternative of the action, so a new one without a lambda
  // here does not compile. All handlers must return Result<>; those ending in `return {}` spell
  // the type out because it cannot be deduced.
  return std::visit(
      Overload{
          [&](const PkgInit& c) -> Result<> {
            if (auto r = pkg::pkg_init(c.name); !r) return done(r);
            out("{} package: {}\n", p.paint("Initialised", Tint::Green, true), p.bold(terminal_safe(c.name)));
            // The paths are a fixed list joined to the name, not something pkg_init reports: for
            // `demo` they read demo/src/main.qorv and demo/qorv.toml. Keep the list in step with
            // what pkg_init creates.
            for (const char* file : {"src/main.qorv", "qorv.toml"})
              out("  {}  {}\n", dim(p, "created"), terminal_safe(path_text(Path(c.name) / file)));
            return {};
          },
          [&](const PkgInstall& c) { return install(p, c.package); },
          [&](const PkgAdd& c) { return install(p, c.package); },
          [&](const PkgRemove& c) -> Result<> {
            if (auto r = pkg::pkg_remove(c.package); !r) return done(r);
            out("{} {}\n", p.paint("Removed", Tint::Yellow, true), p.bold(terminal_safe(c.package)));
            return {};
          },
          [&](const PkgList&) -> Result<> {
            auto list = pkg::pkg_list();
            if (!list) return fail(std::move(list.error()));
            // An empty registry is a success with its own message, not an error.
            if (list->empty()) {
              out("No packages installed in {}\n", terminal_safe(path_text(pkg::registry_dir())));
              return {};
            }
            // The listing is gathered into one string and written with a single call after the
            // last package.
            std::string text = ::fmt::format("{} {} package(s) installed:\n", p.paint("Packages", Tint::Cyan, true),
                                           list->size());
            for (const auto& pack : *list)
              text += ::fmt::format("  {} {} ({})\n", p.paint("\u2022", Tint::Green), p.bold(terminal_safe(pack.name)),
                                  terminal_safe(pack.version));
            write_out(text);
            return {};
          },
          [&](const PkgUpdate&) -> Result<> {
            out("{}\n", p.paint("Package registry coming soon \u2014 cannot update yet.", Tint::Yellow));
            return {};
          },
          [&](const PkgPublish&) -> Result<> {
            if (auto r = pkg::pkg_publish(); !r) return done(r);
            out("{} Pre-flight checks passed for current project.\n", p.paint("Ready", Tint::Green, true));
            out("  {} Registry upload coming soon.\n", p.paint("\u2139", Tint::Cyan));
            return {};
          },
      },
      cmd.action);
}

}  // namespace qorv::cli
