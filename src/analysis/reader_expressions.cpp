// The reader's expressions: names, literals, operators, lists, objects and
// interpolated texts, computed with the machine's own operations.
#include "analysis/reader.h"

#include <array>
#include <string>

#include "sema/pass3_taint.h"
#include "values/stdlib.h"

namespace qorv::analysis::reading {

namespace {

using Pieces = std::vector<std::string>;

}  // namespace

// A text the run gives in part is kept for what its fixed pieces show, and
// what a builtin given it may make of them: any that holds a letter.
bool Reader::worth_keeping(const std::vector<std::string>& pieces) {
  return std::ranges::any_of(pieces, [](const std::string& p) { return !p.empty(); });
}

// What its fixed pieces show: one the gate's reader refuses wherever it
// stands, or a word they hold whole, which the guard counts. Most texts
// built from input show neither. `by_kind`: also an ASCII character that
// the reader of some kind takes nowhere ('%' in a host name), which the
// gate judges per kind.
bool Reader::shows_something(const std::vector<std::string>& pieces, bool by_kind) {
  // A piece of printable ASCII that is letters and digits alone (or, not by
  // kind, holds no comma or semicolon) can hold neither; a blank, a control
  // or any other code point is judged below.
  const auto plain = [by_kind](const std::string& p) {
    return std::ranges::all_of(p, [by_kind](char ch) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x21 || c >= 0x7F) return false;
      return by_kind ? !gate::refused_by_some_kind(ch) : c != ',' && c != ';';
    });
  };
  if (std::ranges::all_of(pieces, plain)) return false;
  if (std::ranges::any_of(pieces, [by_kind](const std::string& p) {
        return (by_kind && std::ranges::any_of(p, gate::refused_by_some_kind)) || gate::refused_wherever(p).has_value();
      }))
    return true;
  bool any = false;
  Targets::fixed_words(pieces, [&](std::string_view) { any = true; });
  return any;
}

// shows_something() of an argument the gate reads as each of `kinds`: also
// a hyphen or a dot where one of them takes none (an address, an instance),
// which only the argument's kinds decide.
bool Reader::shows_as(const std::vector<std::string>& pieces, facts::KindSet kinds) {
  if (shows_something(pieces)) return true;
  for (const auto& p : pieces) {
    if (p.find_first_of("-.") == std::string::npos) continue;
    for (std::size_t bit = 0; bit < facts::kTargetKinds; ++bit)
      if ((kinds & facts::kind_bit(static_cast<facts::TargetKind>(bit))) &&
          gate::refused_wherever_as(static_cast<facts::TargetKind>(bit), p))
        return true;
  }
  return false;
}

namespace {

// The ways an operand of `+` may read as text, each as fixed pieces with a
// run-time part between each two, and whether it is a run-time way: each
// known value as one piece, the run's ways as one run-time part or, where
// `splice`, as the pieces it fixes (only where no loop reads it again, so a
// text built onto itself keeps one shape).
void text_ways(const Abs& a, bool splice, std::vector<std::pair<Pieces, bool>>& out) {
  for (const auto& alt : a.alts) {
    Pieces one(1);
    vm::append_display(one[0], *alt.value);
    out.emplace_back(std::move(one), false);
  }
  if (!a.gap.input) return;
  bool spliced = false;
  if (splice)
    for (const auto& p : a.partly.items())
      if (p.container.is_null() && p.pieces.size() >= 2) {
        out.emplace_back(p.pieces, true);
        spliced = true;
      }
  // A plain run-time part fixes less than any shape spliced in.
  if (!spliced) out.emplace_back(Pieces(2), true);
}

}  // namespace

// `unused`: nothing reads the value (a statement's own expression, what
// a builtin that only acts is given); it is read for what it calls and
// charged as it would be, and may be left unmade.
Abs Reader::eval(const ast::Expr& e, Env& env, int depth, bool unused) {
  if (depth > kMaxDepth) {
    cut_ = true;  // a call within would go unseen: its actions are not read
    return Abs::not_read(kWhyDepth);
  }
  if (spent()) return Abs::not_read(kWhyBudget);
  const auto& k = e.kind;
  if (const auto* lit = std::get_if<ast::Literal>(&k)) return literal(*lit);
  if (const auto* id = std::get_if<ast::Identifier>(&k)) return lookup(id->name, place(e), env);
  if (const auto* d = std::get_if<ast::DottedAccess>(&k)) return dotted(*d, place(e), env);
  if (const auto* b = std::get_if<ast::BinaryOp>(&k)) return binary(*b, env, depth);
  if (const auto* u = std::get_if<ast::UnaryOp>(&k)) return unary(*u, env, depth);
  if (const auto* c = std::get_if<ast::FunctionCall>(&k)) return call(*c, env, depth, place(e));
  if (unused)
    if (const auto* s = std::get_if<ast::StringInterpolation>(&k)) return interpolate_at(*s, e.span.start, env, depth, true);
  if (const auto* o = std::get_if<ast::ObjectLiteral>(&k)) return object_literal(*o, env, depth);
  if (const auto* l = std::get_if<ast::ListLiteral>(&k)) return list_literal(*l, env, depth);
  if (const auto* s = std::get_if<ast::StringInterpolation>(&k)) return interpolate_at(*s, e.span.start, env, depth);
  return Abs::not_read(kWhyConstruct);
}

Abs Reader::unary(const ast::UnaryOp& u, Env& env, int depth) {
  Abs operand = eval(*u.operand, env, depth + 1);
  Abs out;
  out.lack(operand.gap);
  if (operand.partial) out.lack(Gap{false, kWhyConstruct});
  for (const auto& a : operand.alts) {
    if (u.op == ast::UnOp::Not) {
      out.add(Value(!vm::is_truthy(*a.value)), work_);
    } else if (auto r = vm::value_neg(*a.value)) {
      out.add(std::move(*r), work_);
    }
  }
  return out;
}

Abs Reader::object_literal(const ast::ObjectLiteral& o, Env& env, int depth) {
  Lent<Parts> held(part_lists_);
  trim_parts(held.item);
  auto& fields = held.item;
  fields.reserve(o.fields.size());
  for (const auto& f : o.fields) fields.emplace_back(f.key, eval(f.value, env, depth + 1));
  return build(fields, true);
}

Abs Reader::list_literal(const ast::ListLiteral& l, Env& env, int depth) {
  Lent<Parts> held(part_lists_);
  trim_parts(held.item);
  auto& items = held.item;
  items.reserve(l.items.size());
  for (const auto& item : l.items) items.emplace_back(std::string(), eval(item, env, depth + 1));
  return build(items, false);
}

// eval(), the value given by reference where a name of `env` holds it
// (the same work charged), else made in `room`: a value only looked at
// is not copied. Good until `env` changes.
const Abs& Reader::view(const ast::Expr& e, Env& env, int depth, Abs& room) {
  bool is_local = false;
  if (const auto* id = std::get_if<ast::Identifier>(&e.kind); id && depth <= kMaxDepth)
    if (const Abs* v = env.find(id->name, is_local, place(e))) {
      if (!spent()) return *v;
      room = Abs::not_read(kWhyBudget);
      return room;
    }
  room = eval(e, env, depth);
  return room;
}

Abs Reader::literal(const ast::Literal& lit) {
  if (const auto* s = std::get_if<ast::lit::Str>(&lit)) {
    work_ += s->value.size() / 16;
    // A text of one node, made in place: as one() measures and charges it.
    const std::size_t bytes = s->value.size() + 8;
    ++work_;
    Abs a;
    if (bytes > kMaxBytes)
      a.gap.unread = kWhyLarge;
    else
      a.alts.push_back(Alt{hold_made(std::string_view(s->value)), bytes});
    return a;
  }
  if (const auto* n = std::get_if<ast::lit::Number>(&lit)) return scalar(n->value);
  if (const auto* b = std::get_if<ast::lit::Bool>(&lit)) return scalar(b->value);
  if (const auto* d = std::get_if<ast::lit::Duration>(&lit)) {
    constexpr std::uint64_t kSeconds[] = {1, 60, 3'600, 86'400};
    const auto unit = static_cast<std::size_t>(d->value.unit);
    const std::uint64_t secs = d->value.value * kSeconds[unit < 4 ? unit : 0];  // wraps as the compiler's
    return one(Value(static_cast<double>(static_cast<std::int64_t>(secs))));
  }
  return one(Value());
}

// A global of the compiled program: a `keep` of the name stands before.
bool Reader::is_global(const std::string& name, std::uint32_t at) const {
  if (input_names_.contains(name)) return true;
  return kept_before(name, at);
}

// Whether a `keep` of the name is compiled before the code at `at`: one
// in a check before it, or, in a function (compiled after every check),
// one in any check or in a function before it.
bool Reader::kept_before(const std::string& name, std::uint32_t at) const {
  auto it = first_keep_.find(name);
  if (it == first_keep_.end()) return false;
  if (!in_function_) return it->second.check < at;
  return it->second.check != ~std::uint32_t{0} || it->second.function < at;
}

// A name: this way's value; a global's from every body that writes it;
// the run's own input; or null, as the machine reads a name nothing set.
Abs Reader::lookup(const std::string& name, std::uint32_t at, const Env& env) {
  bool is_local = false;
  if (const Abs* v = env.find(name, is_local, at)) return *v;
  if (is_local) return one(Value());
  if (auto v = unset(name, at)) return std::move(*v);
  return global_value(name);
}

// What a global holds where no way read sets it: in a check, what the
// checks before it left (the checks run in order, and a function hands
// back what it writes) and what was written since (a local of the name may
// hide the way's own), null where nothing set it yet; in a function, every
// value any body gives it.
Abs Reader::global_value(const std::string& name) {
  Abs out;
  if (!in_function_) {
    bool any = false;
    if (auto it = carried_.find(name); it != carried_.end()) {
      out.merge(it->second, work_);
      any = true;
    }
    if (auto it = next_.globals.find(name); it != next_.globals.end()) {
      out.merge(it->second, work_);
      any = true;
    }
    if (!any) out.add(Value(), work_);
    return out;
  }
  bool any = false;
  for (const auto* facts : {&facts_, &next_})
    if (auto it = facts->globals.find(name); it != facts->globals.end()) {
      out.merge(it->second, work_);
      any = true;
    }
  if (!any) out.add(Value(), work_);
  return out;
}

// A name no local binds: the run's input, or null as the machine reads a
// name nothing set; nothing for a global's (the bodies that write it say).
std::optional<Abs> Reader::unset(const std::string& name, std::uint32_t at) {
  switch (unset_as(name, at)) {
    case Unset::Input: return Abs::input();
    case Unset::Global: return std::nullopt;
    case Unset::Null: break;
  }
  return one(Value());
}

Reader::Unset Reader::unset_as(const std::string& name, std::uint32_t at) const {
  if (input_names_.contains(name) || name == "args") return Unset::Input;
  // is_global() without its look-up of the input names, made just above.
  if (kept_before(name, at)) return Unset::Global;
  // The daemon's event context, unless the program sets the name itself:
  // the event's values come at run time, on every road.
  if (name == "event" || sema::is_event_flat_name(name)) return Unset::Input;
  return Unset::Null;
}

Abs Reader::dotted(const ast::DottedAccess& d, std::uint32_t at, const Env& env) {
  if (d.parts.empty()) return one(Value());
  Abs cur = lookup(d.parts.front(), at, env);
  for (std::size_t i = 1; i < d.parts.size() && (cur.known() || !cur.partly.empty()); ++i) {
    Abs next;
    next.partial = cur.partial;
    next.gap = cur.gap;
    for (const auto& a : cur.alts) {
      const auto* o = a.value->get_if<Object>();
      const Value* field = o ? o->find(d.parts[i]) : nullptr;
      if (field)
        next.add_part(a.value, *field, work_);
      else if (!cur.partial)
        next.add(Value(), work_);  // the machine answers null
    }
    // A field the source fixes in a map the run gives in part is that
    // value on its way (null: the run's part); one a run-time part may
    // replace is only counted.
    for (const auto& p : cur.partly.items()) {
      const auto field_of = [&](const Value& container) -> const Value* {
        const auto* o = container.get_if<Object>();
        const Value* f = o ? o->find(d.parts[i]) : nullptr;
        return f && !f->is_null() ? f : nullptr;
      };
      if (const Value* f = field_of(p.container))
        next.add_partly(PartlyKnown{*f, {}, {}}, work_);
      else if (const Value* r = field_of(p.replaceable))
        next.add_partly(PartlyKnown{Value(), {}, *r}, work_);
    }
    cur = std::move(next);
  }
  return cur;
}

Abs Reader::binary(const ast::BinaryOp& b, Env& env, int depth) {
  Abs lhs_room, rhs_room;
  const Abs& lhs = view(*b.lhs, env, depth + 1, lhs_room);
  const Abs& rhs = view(*b.rhs, env, depth + 1, rhs_room);
  Abs out;
  out.lack(lhs.gap);
  out.lack(rhs.gap);
  if (lhs.partial || rhs.partial || holds_fixed_items(lhs) || holds_fixed_items(rhs))
    out.lack(Gap{false, kWhyConstruct});
  if (b.op == ast::BinOp::Add && out.gap.input && !out.gap.unread && !out.partial) joined(lhs, rhs, out);
  std::size_t made = 0;
  for (const auto& l : lhs.alts)
    for (const auto& r : rhs.alts) {
      if (++made > kMaxAlternatives) {
        out.lack(Gap{false, kWhyMany});
        return out;
      }
      if (l.bytes + r.bytes > kMaxBytes) {
        out.lack(Gap{false, kWhyLarge});
        continue;
      }
      work_ += (l.bytes + r.bytes) / 16;
      // Two numbers compared, the commonest condition: the truth value
      // made in place, charged as add() measures a value of one node.
      if (const auto truth = compared(b.op, *l.value, *r.value)) {
        ++work_;
        out.add(Alt{hold_made(*truth), 8}, work_);
        continue;
      }
      if (auto v = apply(b.op, *l.value, *r.value)) out.add(std::move(*v), work_);
    }
  return out;
}

// A text `+` makes with a part the run gives: on each way one side is the
// run's, the fixed pieces of both sides in order (a text and anything make
// the text of both, as the machine adds them).
void Reader::joined(const Abs& lhs, const Abs& rhs, Abs& out) {
  std::vector<std::pair<Pieces, bool>> left, right;
  const bool splice = open_loops_ == 0;
  text_ways(lhs, splice, left);
  text_ways(rhs, splice, right);
  for (const auto& [l, l_runtime] : left)
    for (const auto& [r, r_runtime] : right) {
      if (!l_runtime && !r_runtime) continue;  // both known: among the values
      Pieces pieces(l.begin(), l.end() - 1);
      pieces.push_back(l.back() + r.front());
      pieces.insert(pieces.end(), r.begin() + 1, r.end());
      std::size_t bytes = 0;
      for (const auto& p : pieces) bytes += p.size();
      work_ += bytes / 16 + pieces.size();
      if (bytes > kMaxBytes) {
        out.lack(Gap{false, kWhyLarge});
        return;
      }
      if (worth_keeping(pieces)) out.add_partly(PartlyKnown{Value(), std::move(pieces), {}}, work_);
    }
}

// What the machine's ordering gives two numbers; none for other values
// and operators (apply() reads those).
std::optional<bool> Reader::compared(ast::BinOp op, const Value& l, const Value& r) {
  const auto* a = l.get_if<double>();
  const auto* b = a ? r.get_if<double>() : nullptr;
  if (!b) return std::nullopt;
  switch (op) {
    case ast::BinOp::Gt: return *a > *b;
    case ast::BinOp::Lt: return *a < *b;
    case ast::BinOp::GtEq: return *a >= *b;
    case ast::BinOp::LtEq: return *a <= *b;
    default: return std::nullopt;
  }
}

// The machine's operator on two values; nullopt when it fails.
std::optional<Value> Reader::apply(ast::BinOp op, const Value& l, const Value& r) {
  ValueResult (*f)(Value, Value) = nullptr;
  switch (op) {
    case ast::BinOp::Add: f = vm::value_add; break;
    case ast::BinOp::Sub: f = vm::value_sub; break;
    case ast::BinOp::Mul: f = vm::value_mul; break;
    case ast::BinOp::Div: f = vm::value_div; break;
    case ast::BinOp::Gt: f = vm::value_gt; break;
    case ast::BinOp::Lt: f = vm::value_lt; break;
    case ast::BinOp::GtEq: f = vm::value_gte; break;
    case ast::BinOp::LtEq: f = vm::value_lte; break;
    case ast::BinOp::Eq: return Value(l == r);
    case ast::BinOp::NotEq: return Value(!(l == r));
    case ast::BinOp::And: return Value(vm::is_truthy(l) && vm::is_truthy(r));
    case ast::BinOp::Or: return Value(vm::is_truthy(l) || vm::is_truthy(r));
  }
  if (!f) return std::nullopt;
  auto v = f(l, r);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// A list (keys empty) or an object of the parts. An unknown part is null
// in it; a part with several alternatives is the list of them. Either way
// the result only serves to find targets. The parts' values are taken:
// one no other place holds is moved into the result, not copied.
Abs Reader::build(std::vector<std::pair<std::string, Abs>>& parts, bool object) {
  if (auto given = given_in_part(parts, object)) return std::move(*given);
  if (!object) return build_list(parts);
  bool partial = false;
  Gap gap;
  Object fields;
  for (auto& [key, part] : parts) {
    gap.input |= part.gap.input;
    if (!gap.unread) gap.unread = part.gap.unread;
    for (const auto& a : part.alts) work_ += a.bytes / 16;
    partial |= part.partial || part.alts.size() != 1;
    fields.insert(key, part_value(part));  // the first of a repeated key, as the machine keeps it
  }
  Abs out = one(Value(std::move(fields)));
  out.partial = partial;
  out.lack(gap);
  return out;
}

// A literal each part of which the source fixes (not as null) or the run
// gives whole (`[event.host, "ws-1"]`): a value the run gives in part, the
// rest fixed, each run-time part marked by a null (PartlyKnown::marked).
std::optional<Abs> Reader::given_in_part(std::vector<std::pair<std::string, Abs>>& parts, bool object) {
  // Nearly every literal is all fixed.
  if (std::ranges::none_of(parts, [](const auto& part) { return part.second.gap.input; })) return std::nullopt;
  bool runs = false;
  for (const auto& [key, part] : parts) {
    if (part.partial || part.gap.unread || !part.partly.empty()) return std::nullopt;
    if (part.gap.input) {
      if (part.known()) return std::nullopt;
      runs = true;
    } else if (part.alts.size() != 1 || part.alts.front().value->is_null()) {
      return std::nullopt;
    }
  }
  if (!runs) return std::nullopt;
  work_ += parts.size();
  Value container;
  if (object) {
    Object fields;
    for (auto& [key, part] : parts) fields.insert(key, part_value(part));  // the first of a repeated key
    container = Value(std::move(fields));
  } else {
    std::vector<Value> items;
    items.reserve(parts.size());
    for (auto& [key, part] : parts) items.push_back(part_value(part));
    container = Value::list(std::move(items));
  }
  Abs out = Abs::input();
  if (!out.measured(container, work_)) return out;  // too large: not read
  out.add_partly(PartlyKnown{std::move(container), {}, {}, true}, work_);
  return out;
}

// What a part of a literal holds in it: its one value (taken), the list
// of its alternatives, or null.
Value Reader::part_value(Abs& part) {
  if (part.alts.size() == 1) return part.alts.front().value.take();
  if (part.alts.empty()) {
    // A list or map the run gives in part: what the source fixes of it.
    std::vector<Value> fixed;
    for (const auto& p : part.partly.items())
      for (const Value* v : {&p.container, &p.replaceable})
        if (!v->is_null()) fixed.push_back(*v);
    if (fixed.empty()) return Value();
    return fixed.size() == 1 ? std::move(fixed.front()) : Value::list(std::move(fixed));
  }
  std::vector<Value> all;
  for (const auto& a : part.alts) all.push_back(*a.value);
  return Value::list(std::move(all));
}

// The list's size as a tree is its parts' sizes: when each part is a
// value of one node (a text, a number, ...), it is summed here rather
// than walked again (the same nodes and bytes tree_bytes() finds).
Abs Reader::build_list(std::vector<std::pair<std::string, Abs>>& parts) {
  bool partial = false;
  Gap gap;
  bool flat = true;
  std::size_t nodes = 1, bytes = 8;
  const auto leaf = [&](const Value& v) {
    if (const auto* t = v.text()) {
      ++nodes;
      bytes += t->size() + 8;
    } else if (v.get_if<List>() || v.get_if<Object>() || v.get_if<Ip>()) {
      flat = false;
    } else {
      ++nodes;
      bytes += 8;
    }
  };
  List list;
  // Built in the list's own block, not in a vector moved there.
  ListItems* items = parts.empty() ? nullptr : &list.mut();
  if (items) items->reserve(parts.size());
  for (auto& [key, part] : parts) {
    gap.input |= part.gap.input;
    if (!gap.unread) gap.unread = part.gap.unread;
    for (const auto& a : part.alts) {
      work_ += a.bytes / 16;
      leaf(*a.value);
    }
    if (part.alts.size() != 1) {
      ++nodes;  // null, or the list of the alternatives
      bytes += 8;
    }
    partial |= part.partial || part.alts.size() != 1;
    items->push_back(part_value(part));
  }
  Abs out;
  if (flat && nodes <= kMaxNodes && bytes <= kMaxBytes) {
    work_ += nodes;  // as measured() charges the walk
    out.alts.push_back(Alt{hold(Value(std::move(list))), bytes});
  } else {
    out = one(Value(std::move(list)));
  }
  out.partial = partial;
  out.lack(gap);
  return out;
}

Abs Reader::interpolate(const ast::StringInterpolation& s, Env& env, int depth, bool unused) {
  // A literal part is its own text, taken as it stands (a value of one
  // node, as a literal is counted); only the other parts are read, into a
  // list kept between uses (see Kept), or looked at where a name holds
  // them (see view()).
  Lent<std::vector<Abs>> held(arg_lists_);
  std::vector<Abs>& rooms = held.item;
  rooms.resize(s.parts.size());  // never grows past: the views below stay put
  constexpr std::size_t kInPlace = 8;
  std::array<const Abs*, kInPlace> near{};
  std::vector<const Abs*> far;
  if (s.parts.size() > kInPlace) far.resize(s.parts.size());
  const Abs** views = far.empty() ? near.data() : far.data();
  for (std::size_t i = 0; i < s.parts.size(); ++i) {
    if (const auto* lit = std::get_if<ast::part::Literal>(&s.parts[i])) {
      ++work_;
      if (lit->text.size() + 8 > kMaxBytes) rooms[i].gap.unread = kWhyLarge;
      views[i] = &rooms[i];
    } else {
      views[i] = &view(*std::get<ast::part::Interpolated>(s.parts[i]).expr, env, depth + 1, rooms[i]);
    }
  }
  const auto values = [&](std::size_t i) -> const Abs& { return *views[i]; };
  const auto text_of = [&](std::size_t i) -> const std::string* {
    const auto* lit = std::get_if<ast::part::Literal>(&s.parts[i]);
    return lit ? &lit->text : nullptr;
  };
  const auto size_of = [&](std::size_t i) { return text_of(i) ? 1 : values(i).alts.size(); };
  Abs out;
  const std::size_t n = s.parts.size();
  // A text the run gives in part: its fixed pieces, a run-time part
  // between each two (another run-time text's own pieces are not taken
  // in: a text built onto itself turn by turn keeps one shape). Kept only
  // where worth_keeping(): most texts built from input are fine ones.
  const auto partly = [&](Abs&& lacking) {
    if (unused || lacking.gap.unread || !lacking.gap.input) return std::move(lacking);
    std::vector<std::string> pieces(1);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Abs& part = values(i);
      if (part.partial || part.gap.unread) return std::move(lacking);
      if (const auto* text = text_of(i)) {
        pieces.back() += *text;
      } else if (part.alts.size() == 1 && part.gap.complete()) {
        vm::append_display(pieces.back(), *part.alts.front().value);
      } else {
        bytes += pieces.back().size();
        pieces.emplace_back();
      }
      if (bytes + pieces.back().size() > kMaxBytes) return std::move(lacking);
    }
    work_ += (bytes + pieces.back().size()) / 16 + pieces.size();
    if (worth_keeping(pieces)) lacking.add_partly(PartlyKnown{Value(), std::move(pieces), {}}, work_);
    return std::move(lacking);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Abs& part = values(i);
    out.lack(part.gap);
    if (part.partial || holds_fixed_items(part)) out.lack(Gap{false, kWhyConstruct});
    if (text_of(i) ? !part.gap.complete() : !part.known()) return partly(std::move(out));
  }
  // On the ways every part is known the text is known too, beside what
  // the run's ways give.
  const bool lacking = !out.gap.complete();
  if (lacking && (unused || out.gap.unread)) return partly(std::move(out));
  // Unused and of one way only: its length is all that is charged (as
  // below: the bytes made, and one node for the value kept).
  bool one_way = true;
  for (std::size_t i = 0; i < n && one_way; ++i) one_way = size_of(i) == 1;
  if (unused && one_way) {
    if (spent()) return out;
    scratch_.clear();
    bool fits = true;
    for (std::size_t i = 0; i < n && fits; ++i) {
      if (const auto* text = text_of(i))
        scratch_ += *text;
      else
        vm::append_display(scratch_, *values(i).alts.front().value);
      fits = scratch_.size() <= kMaxBytes;
    }
    work_ += scratch_.size() / 16;
    if (fits) ++work_;
    return out;
  }
  std::vector<std::size_t> at(n, 0);
  for (std::size_t made = 0;; ++made) {
    if (made >= kMaxAlternatives || spent()) {
      out.lack(Gap{false, made >= kMaxAlternatives ? kWhyMany : kWhyBudget});
      break;
    }
    std::string text;
    bool fits = true;
    for (std::size_t i = 0; i < n && fits; ++i) {
      if (const auto* t = text_of(i))
        text += *t;
      else
        vm::append_display(text, *values(i).alts[at[i]].value);
      fits = text.size() <= kMaxBytes;
    }
    work_ += text.size() / 16;
    if (fits)
      out.add(Value(std::move(text)), work_);
    else
      out.lack(Gap{false, kWhyLarge});
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == size_of(i)) at[i++] = 0;
    if (i == at.size()) break;
  }
  if (lacking) return partly(std::move(out));
  return out;
}

}  // namespace qorv::analysis::reading
