// Expression translation: every kind into one Rust expression text.
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

#include "rustgen/internal.h"
#include "rustgen/rustgen.h"
#include "rustgen/templates.h"

namespace qorv::rustgen {
namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

constexpr std::array<std::string_view, 12> kBinOps = {"+",  "-",  "*",  "/",  ">",  "<",
                                                      ">=", "<=", "==", "!=", "&&", "||"};

void append_number(std::string& out, double v) {
  // Shortest text that reads back as the same value, never with an exponent.
  std::array<char, 400> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  out.append(buf.data(), res.ptr);
}

// The row's text with each {digits} slot replaced by its argument's
// translation; any other brace is text.
void fill_slots(std::string& out, std::string_view text, const std::vector<ast::Expr>& args) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      std::size_t j = i + 1;
      std::size_t n = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') n = n * 10 + static_cast<std::size_t>(text[j++] - '0');
      if (j > i + 1 && j < text.size() && text[j] == '}' && n < args.size()) {
        out += emit_expr(args[n]);
        i = j;
        continue;
      }
    }
    out += text[i];
  }
}

std::string emit_call(const ast::FunctionCall& call) {
  std::string name = sanitize_ident(call.name);
  std::string out;
  if (const TemplateRow* row = find_template(name, call.args.size())) {
    fill_slots(out, row->text, call.args);
    return out;
  }
  // Unknown names and counts that no row fits: the plain call, so a missing
  // helper shows up as a compile error naming it.
  out = rust_ident(call.name);
  out += '(';
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (i) out += ", ";
    out += emit_expr(call.args[i]);
  }
  out += ')';
  return out;
}

}  // namespace

std::uint64_t duration_seconds(const ast::DurationLit& d) {
  static constexpr std::array<std::uint64_t, 4> kFactor = {1, 60, 3600, 86400};
  const std::uint64_t f = kFactor[static_cast<std::size_t>(d.unit)];
  if (d.value > std::numeric_limits<std::uint64_t>::max() / f) return std::numeric_limits<std::uint64_t>::max();
  return d.value * f;
}

std::string emit_expr(const ast::Expr& expr) {
  return std::visit(
      Overload{
          [](const ast::Literal& lit) {
            return std::visit(Overload{
                                  [](const ast::lit::Str& s) {
                                    std::string out = "\"";
                                    append_escaped(out, s.value);
                                    out += '"';
                                    return out;
                                  },
                                  [](const ast::lit::Number& n) {
                                    std::string out;
                                    append_number(out, n.value);
                                    return out;
                                  },
                                  [](const ast::lit::Bool& b) { return std::string(b.value ? "true" : "false"); },
                                  [](const ast::lit::Duration& d) {
                                    return "Duration::from_secs(" + std::to_string(duration_seconds(d.value)) + ")";
                                  },
                              },
                              lit);
          },
          [](const ast::Identifier& id) { return rust_ident(id.name); },
          [](const ast::DottedAccess& d) {
            std::string out;
            for (std::size_t i = 0; i < d.parts.size(); ++i) {
              if (i) out += '_';
              out += d.parts[i];
            }
            return out;
          },
          [](const ast::BinaryOp& b) {
            std::string out = "(";
            out += emit_expr(*b.lhs);
            out += ' ';
            out += kBinOps[static_cast<std::size_t>(b.op)];
            out += ' ';
            out += emit_expr(*b.rhs);
            out += ')';
            return out;
          },
          [](const ast::UnaryOp& u) {
            std::string out(u.op == ast::UnOp::Not ? "!" : "-");
            out += emit_expr(*u.operand);
            return out;
          },
          [](const ast::FunctionCall& c) { return emit_call(c); },
          [](const ast::ObjectLiteral& o) {
            std::string out = "vec![";
            for (std::size_t i = 0; i < o.fields.size(); ++i) {
              if (i) out += ", ";
              out += "(\"";
              append_escaped(out, o.fields[i].key);
              out += "\".to_string(), " + emit_expr(o.fields[i].value) + ".to_string())";
            }
            return out + "]";
          },
          [](const ast::ListLiteral& l) {
            std::string out = "vec![";
            for (std::size_t i = 0; i < l.items.size(); ++i) {
              if (i) out += ", ";
              out += emit_expr(l.items[i]);
            }
            return out + "]";
          },
          [](const ast::StringInterpolation& s) {
            // format! reads braces: literal ones are doubled, each value is one {}.
            std::string out = "format!(\"";
            std::string values;
            for (const auto& part : s.parts) {
              if (const auto* lit = std::get_if<ast::part::Literal>(&part)) {
                std::string escaped;
                append_escaped(escaped, lit->text);
                for (char c : escaped) {
                  out += c;
                  if (c == '{' || c == '}') out += c;
                }
              } else {
                out += "{}";
                values += ", " + emit_expr(*std::get<ast::part::Interpolated>(part).expr);
              }
            }
            return out + "\"" + values + ")";
          },
      },
      expr.kind);
}

}  // namespace qorv::rustgen
