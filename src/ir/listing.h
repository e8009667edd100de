#pragma once
// Readable listing of a module, one instruction per line, for tests, the
// shell and the playground:
//
//   module "module"
//   global 0 "args"
//   verb 0 "block"
//   fn "main" locals("ip")
//     0000  Push Str("10.0.0.1")
//     0001  DomainCall 0 3 1  ; firewall.block
//   proc "f" params("a") locals("a")
//     ...
#include <string>

#include "ir/module.h"

namespace qorv::ir {

std::string listing(const IRModule& module);

// One instruction without index or line break; names in the `;` comment
// come from the module and the function the instruction belongs to.
std::string instr_text(const IRModule& module, const IRFunction& fn, const Instr& in);

}  // namespace qorv::ir
