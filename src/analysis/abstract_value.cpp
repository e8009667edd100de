#include "analysis/abstract_value.h"

#include <cstring>

#include "values/stdlib.h"

namespace qorv::analysis::reading {

std::optional<std::size_t> tree_bytes(const Value& root, std::size_t& nodes) {
  // Most values are one text or number: no walk.
  if (const auto* t = root.text()) {
    ++nodes;
    if (t->size() + 8 > kMaxBytes) return std::nullopt;
    return t->size() + 8;
  }
  if (!root.get_if<List>() && !root.get_if<Object>() && !root.get_if<Ip>()) {
    ++nodes;
    return std::size_t{8};
  }
  std::size_t bytes = 0;
  Pending todo;
  todo.push_back(&root);
  while (!todo.empty()) {
    const Value* v = todo.pop_back();
    if (++nodes > kMaxNodes) return std::nullopt;
    if (const auto* t = v->text()) {
      bytes += t->size();
    } else if (const auto* ip = v->get_if<Ip>()) {
      bytes += ip->text.size();
    } else if (const auto* l = v->get_if<List>()) {
      for (const auto& item : l->items()) todo.push_back(&item);
    } else if (const auto* o = v->get_if<Object>()) {
      for (const auto& [key, item] : o->entries()) {
        bytes += key.size();
        todo.push_back(&item);
      }
    }
    bytes += 8;
    if (bytes > kMaxBytes) return std::nullopt;
  }
  return bytes;
}

// A key made of the values themselves, in an encoding no two different
// values share (each part tagged and each text length-prefixed).
void append_tree_key(std::string& key, const Value& root);
// A text alone, the commonest argument, in one append and with no walk to
// set up; the rest as append_tree_key() writes them.
void append_key(std::string& key, const Value& root) {
  const std::string* t = root.text();
  if (!t) return append_tree_key(key, root);
  std::array<char, 1 + sizeof(std::uint64_t)> head{static_cast<char>(root.kind())};
  const std::uint64_t n = t->size();
  std::memcpy(head.data() + 1, &n, sizeof n);
  key.reserve(key.size() + head.size() + t->size());
  key.append(head.data(), head.size());
  key.append(*t);
}
[[gnu::noinline]] void append_tree_key(std::string& key, const Value& root) {
  Pending todo;
  todo.push_back(&root);
  const auto number = [&](std::uint64_t n) { key.append(reinterpret_cast<const char*>(&n), sizeof n); };
  const auto text = [&](std::string_view t) {
    number(t.size());
    key += t;
  };
  while (!todo.empty()) {
    const Value* v = todo.pop_back();
    key += static_cast<char>(v->kind());
    if (const auto* t = v->text()) {
      text(*t);
    } else if (const auto* ip = v->get_if<Ip>()) {
      text(ip->text);
    } else if (const auto* d = v->get_if<double>()) {
      key.append(reinterpret_cast<const char*>(d), sizeof *d);
    } else if (const auto* b = v->get_if<bool>()) {
      key += *b ? '1' : '0';
    } else if (const auto* l = v->get_if<List>()) {
      number(l->size());
      const auto items = l->items();
      for (auto it = items.rbegin(); it != items.rend(); ++it) todo.push_back(&*it);
    } else if (const auto* o = v->get_if<Object>()) {
      number(o->entries().size());
      const auto entries = o->entries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        todo.push_back(&it->value);
      }
      for (const auto& e : entries) text(e.key);
    } else if (!v->is_null()) {
      std::string shown;  // any other kind: its display
      vm::append_display(shown, *v);
      text(shown);
    }
  }
}

// A shape a call's key holds (see result_of), after its arguments' values.
void append_partly_key(std::string& key, const PartlyKnown& p) {
  key += '\x1e';
  if (!p.container.is_null()) {
    key += p.marked ? 'm' : 'c';
    append_key(key, p.container);
    if (!p.replaceable.is_null()) {
      key += 'r';
      append_key(key, p.replaceable);
    }
    return;
  }
  key += 't';
  const std::uint64_t n = p.pieces.size();
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  for (const auto& piece : p.pieces) {
    const std::uint64_t size = piece.size();
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key += piece;
  }
}

// Whether a list or object holds anything that can name a target: a text,
// an address or a number, at any depth.
bool names_something(const Value& root) {
  if (!root.get_if<List>() && !root.get_if<Object>()) return false;
  Pending todo;
  todo.push_back(&root);
  while (!todo.empty()) {
    const Value* v = todo.pop_back();
    if (v->text() || v->get_if<Ip>() || v->get_if<double>()) return true;
    if (const auto* l = v->get_if<List>()) {
      for (const auto& item : l->items()) todo.push_back(&item);
    } else if (const auto* o = v->get_if<Object>()) {
      if (!o->entries().empty()) return true;  // a key is a target
    }
  }
  return false;
}

}  // namespace qorv::analysis::reading
