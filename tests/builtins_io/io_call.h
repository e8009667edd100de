/*
 * Calling the functor looks up a builtin's id by name, dispatches it with a fresh context and
 * appends what it prints to one running list, while two helpers turn results and expectations into
 * comparable text and lists.
 */
#pragma once
// Runs a builtin by name with its printed lines captured.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ir/builtins.h"
#include "values/stdlib.h"
#include "values/value.h"

namespace qorv::vm::stdlib::io_testing {

struct Call {
  std::vector<std::string> lines;

  Value operator()(std::string_view name, std::initializer_list<Value> args = {}) {
    auto id = ir::builtin_id(name);
    EXPECT_TRUE(id.has_value()) << "no builtin named " << name;
    // EXPECT_TRUE records a failure but carries on, so this return keeps an empty optional from
    // being dereferenced.
    if (!id) return Value();
    Context ctx;
    ctx.out = [this](std::string_view l) { lines.emplace_back(l); };
    std::vector<Value> v(args);
    return dispatch(*id, v, ctx);
  }
};

inline std::string txt(const Value& v) {
  const std::string* s = v.text();
  return s ? *s : "<not text: " + debug(v) + ">";
}

inline Value texts(std::initializer_list<const char*> items) {
  std::vector<Value> v;
  for (const char* s : items) v.emplace_back(s);
  return Value::list(std::move(v));
}

}  // namespace qorv::vm::stdlib::io_testing
