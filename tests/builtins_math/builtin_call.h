#pragma once
// Runs one builtin by id with captured output and an optional fixed clock.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "values/stdlib.h"
#include "values/value.h"

namespace qorv::vm::stdlib::testing {

struct Call {
  std::vector<std::string> lines;
  std::int64_t clock = -1;  // -1: the system clock

  Value operator()(std::uint16_t id, std::initializer_list<Value> args = {}) {
    Context ctx;
    ctx.out = [this](std::string_view l) { lines.emplace_back(l); };
    if (clock >= 0) ctx.clock_ms = [c = clock] { return c; };
    std::vector<Value> v(args);
    return dispatch(id, v, ctx);
  }
};

inline double num(const Value& v) {
  const double* d = v.get_if<double>();
  return d ? *d : std::nan("not a number value");
}

inline std::string txt(const Value& v) {
  const std::string* s = v.text();
  return s ? *s : "<not text: " + debug(v) + ">";
}

}  // namespace qorv::vm::stdlib::testing
