#pragma once
// The command handlers. Each owns its pipeline objects while it runs and
// returns success or one error report; none ends the process.
#include "cli/cli.h"
#include "cli/context.h"
#include "cli/report.h"
#include "ir/module.h"

namespace qorv::cli {

Result<> cmd_run(const Context& ctx, const RunCmd& cmd);
Result<> cmd_guard(const Context& ctx, const GuardCmd& cmd);
Result<> cmd_test(const Context& ctx, const TestCmd& cmd);
Result<> cmd_config(const Context& ctx, const ConfigCmd& cmd);
Result<> cmd_fmt(const Context& ctx, const FmtCmd& cmd);
Result<> cmd_doc(const Context& ctx, const DocCmd& cmd);
Result<> cmd_veltrix_dev(const Context& ctx, const VeltrixDevCmd& cmd);
Result<> cmd_ycf(const Context& ctx, const YcfCmd& cmd);
Result<> cmd_quiltar(const Context& ctx, const QuiltarCmd& cmd);
Result<> cmd_rust(const Context& ctx, const RustCmd& cmd);
Result<> cmd_shell(const Context& ctx);
Result<> cmd_init(const Context& ctx, const InitCmd& cmd);
Result<> cmd_pkg(const Context& ctx, const PkgCmd& cmd);
Result<> cmd_lsp(const Context& ctx, const LspCmd& cmd);
Result<> cmd_nerith(const Context& ctx, const NerithCmd& cmd);
Result<> cmd_daemon(const Context& ctx, const DaemonCmd& cmd);
Result<> cmd_playground(const Context& ctx, const PlaygroundCmd& cmd);

// `_init_args`, first in the module: stores the script arguments as a list
// of texts in the global `args` (added to the name table when missing).
void insert_init_args(ir::IRModule& module, const std::vector<std::string>& args);
// One check in a module of its own, with the whole module's name tables.
ir::IRModule build_mini_module(const ir::IRModule& module, const ir::IRFunction& fn);

// Every parsed command line goes through here.
Result<> dispatch(const Context& ctx, const Cli& cli);

}  // namespace qorv::cli
