// `qorv lsp`: the language server over standard input and output.
#include <unistd.h>

#include "cli/commands.h"
#include "lsp/server.h"

namespace qorv::cli {

Result<> cmd_lsp(const Context&, const LspCmd&) {
  const int status = lsp::serve(STDIN_FILENO, STDOUT_FILENO);
  // The protocol's status for an exit that no shutdown preceded.
  if (status != 0) {
    Report r = Report::msg("the editor ended the language server without a shutdown request");
    r.status = status;
    return std::unexpected(std::move(r));
  }
  return {};
}

}  // namespace qorv::cli
