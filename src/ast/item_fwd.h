#pragma once
// The top-level item by name, for a header that only passes one along.
#include <variant>

namespace qorv::ast {

struct CheckBlock;
struct FunctionDef;
struct IntentDecl;
struct RecordDef;
struct ImportDecl;

// Index : variant (payload)
//  0 Check(CheckBlock)  1 Function(FunctionDef)  2 Intent(IntentDecl)
//  3 Record(RecordDef)  4 Import(ImportDecl)
using TopLevelItem = std::variant<CheckBlock, FunctionDef, IntentDecl, RecordDef, ImportDecl>;

}  // namespace qorv::ast
