// Dispatch of a parsed command line to its handler; no command opens the shell.
#include "cli/commands.h"
#include "cli/evidence_cache.h"
#include "support/overload.h"

namespace qorv::cli {

namespace {

using support::Overload;

}  // namespace

// Without a command the shell opens, and this check also keeps the dereference below valid. Each
// lambda takes one command type and there is no catch-all, so a new alternative in Commands needs
// its own lambda here before the visit compiles. Handlers receive references into `cli`, which
// must therefore outlive the call. Their result is returned unchanged: run_main prints the error
// and takes the exit status from it, and also catches a std::bad_alloc that escapes a handler.
Result<> dispatch(const Context& ctx, const Cli& cli) {
  if (!cli.command) return cmd_shell(ctx);
  return std::visit(Overload{
                        [&](const RunCmd& c) { return cmd_run(ctx, c); },
                        [&](const GuardCmd& c) { return cmd_guard(ctx, c); },
                        [&](const ConfigCmd& c) { return cmd_config(ctx, c); },
                        [&](const FmtCmd& c) { return cmd_fmt(ctx, c); },
                        [&](const TestCmd& c) { return cmd_test(ctx, c); },
                        [&](const InitCmd& c) { return cmd_init(ctx, c); },
                        [&](const PkgCmd& c) { return cmd_pkg(ctx, c); },
                        [&](const DocCmd& c) { return cmd_doc(ctx, c); },
                        [&](const ExportCmd& c) { return cmd_export(ctx, c.action); },
                        [&](const RustCmd& c) { return cmd_rust(ctx, c); },
                        [&](const LspCmd& c) { return cmd_lsp(ctx, c); },
                        [&](const DaemonCmd& c) { return cmd_daemon(ctx, c); },
                        [&](const VeltrixDevCmd& c) { return cmd_veltrix_dev(ctx, c); },
                        [&](const NerithCmd& c) { return cmd_nerith(ctx, c); },
                        [&](const PlaygroundCmd& c) { return cmd_playground(ctx, c); },
                        [&](const YcfCmd& c) { return cmd_ycf(ctx, c); },
                        [&](const QuiltarCmd& c) { return cmd_quiltar(ctx, c); },
                    },
                    *cli.command);
}

}  // namespace qorv::cli
