// Dispatch of a parsed command line to its handler. Commands whose subsystem
// this build does not carry end with a report saying so.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/evidence_cache.h"

namespace qorv::cli {

namespace {

Result<> not_available(std::string_view what) {
  return fail(fmt::format("{} is not available in this build", what));
}

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

Result<> dispatch(const Context& ctx, const Cli& cli) {
  if (!cli.command) return not_available("the interactive shell");
  return std::visit(Overload{
                        [&](const RunCmd& c) { return cmd_run(ctx, c); },
                        [&](const GuardCmd& c) { return cmd_guard(ctx, c); },
                        [&](const ConfigCmd& c) { return cmd_config(ctx, c); },
                        [&](const FmtCmd& c) { return cmd_fmt(ctx, c); },
                        [&](const TestCmd& c) { return cmd_test(ctx, c); },
                        [&](const InitCmd&) { return not_available("'qorv init'"); },
                        [&](const PkgCmd&) { return not_available("'qorv pkg'"); },
                        [&](const DocCmd&) { return not_available("'qorv doc'"); },
                        [&](const ExportCmd& c) { return cmd_export(ctx, c.action); },
                        [&](const RustCmd&) { return not_available("'qorv rust'"); },
                        [&](const LspCmd&) { return not_available("'qorv lsp'"); },
                        [&](const DaemonCmd&) { return not_available("'qorv daemon'"); },
                        [&](const VeltrixDevCmd& c) { return cmd_veltrix_dev(ctx, c); },
                        [&](const NerithCmd&) { return not_available("'qorv nerith'"); },
                        [&](const PlaygroundCmd& c) { return cmd_playground(ctx, c); },
                        [&](const YcfCmd&) { return not_available("'qorv ycf'"); },
                        [&](const QuiltarCmd&) { return not_available("'qorv quiltar'"); },
                    },
                    *cli.command);
}

}  // namespace qorv::cli
