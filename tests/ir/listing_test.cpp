/*
 * Builds modules by hand and compares their whole text dump, so spacing, numbering, section order
 * and name lookup are pinned together.
 */
#include <gtest/gtest.h>

#include "ir/listing.h"

namespace qorv::ir {
namespace {

TEST(Listing, OneInstructionPerLineWithNames) {
  IRModule m;
  m.name = "module";
  m.globals = {"args"};
  m.verbs = {"block"};
  IRFunction f("main");
  f.locals = {"ip"};
  f.emit_push(std::string("10.0.0.1"));
  // The instruction holds a bare index; the name after the semicolon is looked up while listing,
  // so local 0 shows as ip from f.locals.
  f.code.push_back(Instr::with_index(Opcode::StoreLocal, 0));
  f.code.push_back(Instr::with_index(Opcode::LoadGlobal, 0));
  f.code.push_back(Instr::with_target(Opcode::TryBegin, 7));
  // Verb 0 is named by the module's own verbs, but module code 3 gets firewall from the fixed
  // adapter names; the last operand is the argument count.
  f.code.push_back(Instr::domain_call(0, 3, 1));
  f.code.push_back(Instr::builtin_call(25, 0));
  // Index 0 is looked up among the procedures, giving twice and not main, which also sits at index
  // 0 of its own list.
  f.code.push_back(Instr::call_defined(0, 2));
  f.code.push_back(Instr::push_int(7200));
  f.code.push_back(Instr::push_float(1));
  f.code.push_back(Instr::push_bool(false));
  f.code.push_back(Instr::push_null());
  f.code.push_back(Instr::with_code(Opcode::Alert, 3));
  f.code.push_back(Instr::push_char(U'x'));
  // Nothing here has index 9, so the listing shows a question mark and carries on.
  f.code.push_back(Instr::with_index(Opcode::Call, 9));
  f.code.push_back(Instr::simple(Opcode::Return));
  m.functions.push_back(f);
  IRFunction p("twice");
  p.params = {"a"};
  p.locals = {"a"};
  p.code.push_back(Instr::simple(Opcode::Halt));
  m.procedures.push_back(p);

  EXPECT_EQ(listing(m),
            "module \"module\"\n"
            "global 0 \"args\"\n"
            "verb 0 \"block\"\n"
            "fn \"main\" locals(\"ip\")\n"
            "  0000  Push Str(\"10.0.0.1\")\n"
            "  0001  StoreLocal 0  ; ip\n"
            "  0002  LoadGlobal 0  ; args\n"
            "  0003  TryBegin 7\n"
            "  0004  DomainCall 0 3 1  ; firewall.block\n"
            "  0005  BuiltinCall 25 0  ; now\n"
            "  0006  CallDefined 0 2  ; twice\n"
            "  0007  Push Int(7200)\n"
            "  0008  Push Float(1.0)\n"
            "  0009  Push Bool(false)\n"
            "  0010  Push Null\n"
            "  0011  Alert 3\n"
            "  0012  PushChar 'x'\n"
            "  0013  Call 9  ; ?\n"
            "  0014  Return\n"
            "proc \"twice\" params(\"a\") locals(\"a\")\n"
            "  0000  Halt\n");
}

TEST(Listing, EmptyModule) {
  IRModule m;
  m.name = "module";
  EXPECT_EQ(listing(m), "module \"module\"\n");
}

}  // namespace
}  // namespace qorv::ir
