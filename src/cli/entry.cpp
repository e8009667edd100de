#include "cli/entry.h"

#include <csignal>
#include <cstdio>
#include <new>

#include <openssl/crypto.h>

#include "cli/commands.h"
#include "cli/grammar.h"
#include "cli/runtime.h"
#include "cli/term.h"

namespace qorv::cli {

namespace {

// Which commands read the project, all from the working directory upward:
// every one that checks or runs playbooks, and `config`. The playground
// takes the project's rules but keeps the environment out of its sandbox;
// `rust` takes them to refuse what `run` would, and needs no environment.
struct ProjectUse {
  bool discover = false;
  bool apply_env = false;
};

constexpr ProjectUse kFull{true, true};

ProjectUse project_use(const std::optional<Commands>& command) {
  if (!command) return kFull;  // the shell
  return std::visit(
      [](const auto& c) -> ProjectUse {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, RunCmd> || std::is_same_v<C, TestCmd> || std::is_same_v<C, GuardCmd> ||
                      std::is_same_v<C, ConfigCmd> || std::is_same_v<C, DaemonCmd>)
          return kFull;
        else if constexpr (std::is_same_v<C, PlaygroundCmd> || std::is_same_v<C, RustCmd>)
          return ProjectUse{true, false};  // `rust` refuses what the project's settings refuse
        else if constexpr (std::is_same_v<C, NerithCmd>) {
          // `nerith analyze --execute` may run a proposed playbook.
          const auto* a = std::get_if<NerithAnalyze>(&c.action);
          return a && a->execute ? kFull : ProjectUse{};
        } else
          return ProjectUse{};
      },
      *command);
}

// Whether the command may use libcrypto beyond the SHA-256 routines (the
// TLS client of nerith's model backends). `run` and `guard` never do; every
// other command, and any added later, has libcrypto set up first.
bool may_reach_libcrypto(const std::optional<Commands>& command) {
  return !command || !(std::holds_alternative<RunCmd>(*command) || std::holds_alternative<GuardCmd>(*command));
}

}  // namespace

int run_main(std::span<const std::string> argv) {
  // A closed standard output must not kill the process: writes then fail
  // with EPIPE, which the writers drop.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit fails the write that meets it (the journal then ends
  // the run, saying so) instead of killing the process with its lines unshown.
  std::signal(SIGXFSZ, SIG_IGN);

  auto parsed = parse_command_line(argv);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    write_out(exit->out);
    write_err(exit->err);
    std::fflush(stdout);
    return exit->status;
  }
  const Cli& cli = std::get<Cli>(parsed);

  // libcrypto would read and parse the system's openssl.cnf the first time
  // it is set up (milliseconds per process, for engine and TLS settings
  // that SHA-256 never consults), and free every table it built at exit,
  // which the end of the process does anyway. The SHA-256 routines the
  // evidence uses need no setting up (four once-guards, a wake each).
  if (may_reach_libcrypto(cli.command))
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);

  Context ctx;
  // Colour is decided once, from the environment as the process found it.
  ctx.colors = Palette(decide_color(cli.no_color, read_color_env()));
  ctx.verbose = cli.verbose;

  // `.qorv.env` is applied while this is the only thread: setenv must not
  // race with readers of the environment on the runtime's workers.
  if (const ProjectUse use = project_use(cli.command); use.discover)
    ctx.project = frontend::discover_project(use.apply_env);

  auto runtime = Runtime::create();
  if (!runtime) {
    write_err("Failed building the Runtime: " + runtime.error() + "\n");
    return 1;
  }
  Runtime* rt = runtime->get();
  ctx.yield = [rt] { rt->yield(); };

  Result<> result;
  try {
    result = dispatch(ctx, cli);
  } catch (const std::bad_alloc&) {  // what a run hits is caught nearer; this is the last word
    result = fail("out of memory");
  }
  runtime->reset();  // shut the runtime down before the final word

  std::fflush(stdout);
  if (!result) {
    write_err("Error: " + result.error().message + "\n");
    return result.error().status;
  }
  return 0;
}

}  // namespace qorv::cli
