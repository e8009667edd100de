/*
 * Renders an IR module as readable text, built by appending to one string. listing writes the
 * module name, the numbered globals and verbs, then the functions and the procedures, with one
 * line per instruction. Each of those lines comes from instr_text, which prints the raw operands
 * first and then, after a semicolon, the names they stand for in the module or function. Indexes
 * into the name tables are checked before use, and one that is out of range shows as "?".
 */
#include "ir/listing.h"

#include <string_view>

#include "facts/facts.h"
#include "ir/builtins.h"
#include "support/debug_writer.h"

namespace qorv::ir {

namespace {

// Starts with a space so that it can follow the function's name directly; an empty list still
// prints its label, as in `locals()`.
void append_name_list(std::string& out, std::string_view label,
                      const std::vector<std::string>& names) {
  out += ' ';
  out += label;
  out += '(';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    support::append_quoted_text(out, names[i]);
  }
  out += ')';
}

// The result points into `names`, so it must be used before that vector changes.
std::string_view name_at(const std::vector<std::string>& names, std::size_t i) {
  return i < names.size() ? std::string_view(names[i]) : std::string_view("?");
}

// The type is written around each value, so an integer 1 and a float 1 stay distinguishable. An
// alternative of StackVal that no overload accepts makes std::visit fail to compile.
void append_literal(std::string& out, const StackVal& v) {
  struct Visitor {
    std::string& out;
    void operator()(Null) const { out += "Null"; }
    void operator()(bool b) const { out += b ? "Bool(true)" : "Bool(false)"; }
    void operator()(std::int64_t i) const { out += "Int(" + std::to_string(i) + ")"; }
    void operator()(double d) const {
      out += "Float(";
      support::append_float(out, d);
      out += ')';
    }
    void operator()(const std::string& s) const {
      out += "Str(";
      support::append_quoted_text(out, s);
      out += ')';
    }
  };
  std::visit(Visitor{out}, v);
}

void append_function(std::string& out, const IRModule& m, const IRFunction& fn,
                     std::string_view kind) {
  out += kind;
  out += ' ';
  support::append_quoted_text(out, fn.name);
  // Parameters are also the first entries of `locals`, so slot numbers are counted in the `locals`
  // list alone.
  if (!fn.params.empty()) append_name_list(out, "params", fn.params);
  append_name_list(out, "locals", fn.locals);
  out += '\n';
  for (std::size_t i = 0; i < fn.code.size(); ++i) {
    std::string index = std::to_string(i);
    out += "  ";
    // Pads to four digits: 7 becomes 0007, while 12345 is left whole. Without the test the
    // unsigned subtraction would wrap round for five digits or more.
    if (index.size() < 4) out.append(4 - index.size(), '0');
    out += index;
    out += "  ";
    out += instr_text(m, fn, fn.code[i]);
    out += '\n';
  }
}

}  // namespace

// `in` must come from `fn`, and `fn` from `m`, since slots, literals and verbs are looked up
// there. A load of local slot 2 named x ends in " 2  ; x".
std::string instr_text(const IRModule& m, const IRFunction& fn, const Instr& in) {
  std::string out(opcode_name(in.op));
  auto num = [&](std::uint64_t v) {
    out += ' ';
    out += std::to_string(v);
  };
  auto note = [&](std::string_view a, std::string_view b = {}) {
    out += "  ; ";
    out += a;
    out += b;
  };
  // An opcode without a case falls to the default and prints its name alone, so a new one with
  // operands needs a case here to show them.
  switch (in.op) {
    case Opcode::Push:
      out += ' ';
      append_literal(out, fn.literal(in));
      break;
    case Opcode::LoadLocal:
    case Opcode::StoreLocal:
      num(in.slot());
      note(name_at(fn.locals, in.slot()));
      break;
    case Opcode::LoadGlobal:
    case Opcode::StoreGlobal:
      num(in.slot());
      note(name_at(m.globals, in.slot()));
      break;
    case Opcode::Jump:
    case Opcode::JumpIfFalse:
    case Opcode::JumpIfTrue:
    case Opcode::TryBegin:
      // An instruction index in the same function, printed without padding: target 12 is the line
      // marked 0012. A target equal to the code's length has no line, as it means running off the
      // end.
      num(in.target());
      break;
    case Opcode::Call:
    case Opcode::NerithCall:
      num(in.verb());
      note(name_at(m.verbs, in.verb()));
      break;
    case Opcode::KineticCheck:
    case Opcode::MakeObject:
    case Opcode::MakeList:
      num(in.index);
      break;
    case Opcode::Alert:
    case Opcode::Notify:
      num(in.code);
      break;
    // The index holds flag bits: 1 for details, 2 for a proof, so 3 is a proof with details.
    case Opcode::RecordEvidence:
    case Opcode::Audit:
      // Only what differs from a plain record: its details, a proof's kind.
      if (in.index != 0) num(in.index);
      break;
    case Opcode::DomainCall:
      num(in.verb());
      num(in.module());
      num(in.argc());
      // The dot ends the note so that the verb appended next reads as module.verb.
      note(module_name(in.module()), ".");
      out += name_at(m.verbs, in.verb());
      // The word is read as a position in `forms` counted from 1, with 0 for no form: word 1
      // selects forms[0].
      if (in.word != 0 && in.word <= m.forms.size()) {
        // The bare words among the arguments: "w" for one the module has no
        // marker for, "for", or the kind its marker says; "." an expression.
        out += " [";
        const std::string& f = m.forms[in.word - 1];
        for (std::size_t i = 0; i < f.size(); ++i) {
          if (i) out += ' ';
          // Plain char may be signed, so the byte is made unsigned before it is compared and has
          // kMarker subtracted.
          const auto b = static_cast<std::uint8_t>(f[i]);
          if (b == facts::form::kExpr)
            out += '.';
          else if (b == facts::form::kFor)
            out += "for";
          else if (b == facts::form::kWord)
            out += 'w';
          else
            out += facts::kind_name(static_cast<facts::TargetKind>(b - facts::form::kMarker));
        }
        out += ']';
      }
      break;
    case Opcode::PushChar:
      out += ' ';
      support::append_quoted_char(out, in.character());
      break;
    case Opcode::BuiltinCall: {
      num(in.builtin());
      num(in.argc());
      // Names that share an id cannot be told apart here: a call written as `timestamp` is listed
      // as `now`, both being 25.
      const auto name = builtin_name(in.builtin());
      note(name.empty() ? std::string_view("?") : name);
      break;
    }
    case Opcode::CallDefined: {
      num(in.procedure());
      num(in.argc());
      const auto p = in.procedure();
      note(p < m.procedures.size() ? std::string_view(m.procedures[p].name) : "?");
      break;
    }
    default:
      break;
  }
  return out;
}

std::string listing(const IRModule& m) {
  std::string out = "module ";
  support::append_quoted_text(out, m.name);
  out += '\n';
  // The printed number is the slot that LoadGlobal and StoreGlobal show, just as a verb's number
  // below is the one its calls show.
  for (std::size_t i = 0; i < m.globals.size(); ++i) {
    out += "global " + std::to_string(i) + ' ';
    support::append_quoted_text(out, m.globals[i]);
    out += '\n';
  }
  for (std::size_t i = 0; i < m.verbs.size(); ++i) {
    out += "verb " + std::to_string(i) + ' ';
    support::append_quoted_text(out, m.verbs[i]);
    out += '\n';
  }
  for (const auto& fn : m.functions) append_function(out, m, fn, "fn");
  // Procedures are printed in index order but without a number, so CallDefined 0 refers to the
  // first "proc" block.
  for (const auto& fn : m.procedures) append_function(out, m, fn, "proc");
  return out;
}

}  // namespace qorv::ir
