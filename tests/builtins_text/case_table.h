/*
 * Runs builtins by number and checks what they return against tables written by hand. A row holds
 * an id, its arguments and the expected Value; run_cases sends the first two through
 * stdlib::dispatch and compares the printed forms of both results. call hands back the raw result
 * instead, so that a test can feed one builtin's output to another.
 */
#pragma once
// Shared pieces of the builtin case tables: value builders, the ids by name
// and a runner that compares debug texts (kind and content, NaN included).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "values/stdlib.h"
#include "values/value.h"

namespace qorv::vm::testing {

inline Value L(std::initializer_list<Value> items) { return Value::list(std::vector<Value>(items)); }

inline Value O(std::initializer_list<std::pair<const char*, Value>> entries) {
  Object o;
  for (const auto& [k, v] : entries) o.set(k, v);
  return o;
}

// The text ends at the first NUL of s, so a text holding one has to be built another way.
inline Value T(const char* s) { return Value(std::string(s)); }

// Builtin ids by name.
enum Id : std::uint16_t {
  // These numbers must equal the ones dispatch knows, or a row tests another builtin. The enum is
  // unscoped so that an id converts to std::uint16_t without a cast.
  kLen = 0, kUpper = 1, kLower = 2, kTrim = 3, kContains = 4, kReplace = 5, kSplit = 6, kJoin = 7,
  kStartsWith = 8, kEndsWith = 9, kAbs = 10, kAppend = 17, kFirst = 19, kLast = 20, kSort = 21,
  kUnique = 22, kFilter = 23, kMap = 24,
  kOptionSome = 38, kOptionNone = 39, kIsSome = 40, kIsNone = 41, kUnwrapOr = 42, kResultOk = 43,
  kResultErr = 44, kIsOk = 45, kIsErr = 46, kRegexIsMatch = 47, kRegexFind = 48, kRegexFindAll = 49,
  kRegexCaptures = 50, kRegexCapturesAll = 51, kRegexReplace = 52, kRegexReplaceAll = 53,
  kRegexSplit = 54, kRegexEscape = 55, kGlobIsMatch = 56, kMapNew = 57, kMapPut = 58, kMapGet = 59,
  kMapRemove = 60, kMapContainsKey = 61, kMapKeys = 62, kMapValues = 63, kMapItems = 64,
  kMapLen = 65, kMapClear = 66, kMapExtend = 67,
  kSlug = 300, kTitlecase = 301, kLevenshtein = 302, kSha256 = 303, kRepeat = 304,
};

struct Case {
  const char* what;
  std::uint16_t id;
  std::vector<Value> args;
  Value expected;
};

inline Value call(std::uint16_t id, std::vector<Value> args) {
  return stdlib::dispatch(id, args);
}

inline void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(debug(stdlib::dispatch(c.id, c.args)), debug(c.expected));
  }
}

}  // namespace qorv::vm::testing
