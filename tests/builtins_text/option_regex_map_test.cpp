// Option, result, regex, glob and map builtins through the dispatch.
#include "case_table.h"

namespace qorv::vm::testing {
namespace {

// These helpers go through the dispatch, so the rows below test the predicates on what the
// constructors really return and not on a copy of its shape.
Value some(Value v) { return call(kOptionSome, {std::move(v)}); }
Value none() { return call(kOptionNone, {}); }

// An option or result is a plain object whose "kind" text tells what it is. The predicates compare
// that text exactly: "Some" and "some " fail, while a hand-made object with kind "ok" passes even
// without a value.
TEST(OptionResultBuiltins, Cases) {
  // unwrap_or opens kind "some" alone; an ok result gives the default, so ok(5) with 0 yields 0. A
  // some without a value yields null and not the default 7, because the kind decides before the
  // value is read. With no default given, none yields null as well.
  run_cases({
      {"option_some", kOptionSome, {5}, O({{"kind", T("some")}, {"value", 5}})},
      {"option_some of nothing", kOptionSome, {}, O({{"kind", T("some")}, {"value", Value()}})},
      {"option_none", kOptionNone, {1}, O({{"kind", T("none")}})},
      {"result_ok", kResultOk, {L({1})}, O({{"kind", T("ok")}, {"value", L({1})}})},
      {"result_err", kResultErr, {T("x")}, O({{"kind", T("err")}, {"value", T("x")}})},
      {"is_some of option_some of nothing", kIsSome, {some(Value())}, true},
      {"is_some of the text some", kIsSome, {T("some")}, false},
      {"is_some with kind Some", kIsSome, {O({{"kind", T("Some")}})}, false},
      {"is_some with kind 'some '", kIsSome, {O({{"kind", T("some ")}})}, false},
      {"is_some with non-text kind", kIsSome, {O({{"kind", 1}})}, false},
      {"is_some without kind", kIsSome, {O({})}, false},
      {"is_some of nothing", kIsSome, {}, false},
      {"is_none", kIsNone, {none()}, true},
      {"is_none of some", kIsNone, {some(1)}, false},
      {"is_ok", kIsOk, {call(kResultOk, {1})}, true},
      {"is_err", kIsErr, {call(kResultErr, {T("x")})}, true},
      {"is_ok of err", kIsOk, {call(kResultErr, {T("x")})}, false},
      {"is_ok of a hand-made object", kIsOk, {O({{"kind", T("ok")}})}, true},
      {"unwrap_or some", kUnwrapOr, {some(5), 0}, 5},
      {"unwrap_or none", kUnwrapOr, {none(), 0}, 0},
      {"unwrap_or ok gives the default", kUnwrapOr, {call(kResultOk, {5}), 0}, 0},
      {"unwrap_or none alone", kUnwrapOr, {none()}, Value()},
      {"unwrap_or some without value", kUnwrapOr, {O({{"kind", T("some")}}), 7}, Value()},
      {"unwrap_or of nothing", kUnwrapOr, {}, Value()},
      {"unwrap_or of a plain value", kUnwrapOr, {3, L({4})}, L({4})},
  });
}

// A pattern that does not compile raises no error but has a fallback for each kind of answer:
// false for a match, null for find, an empty list for captures_all, the unchanged text for replace
// and the whole text as one piece for split. Lookbehind is among the patterns refused, hence the
// "(?<=x)" row.
TEST(RegexGlobBuiltins, Cases) {
  // Groups that took no part are left out, so positions in the list can shift: "(a)?(b)" on "b"
  // gives ["b"], with the second group first. captures_all still keeps a list per match, so
  // "(a)?x" on "xx" gives two empty ones. In split, ",\s*" matches ", ", "," and "," in "a, b,,c",
  // and the two commas side by side leave an empty piece. A glob "*" crosses slashes but not a
  // line break, "?" takes exactly one character, and brackets stand for themselves.
  run_cases({
      {"is_match", kRegexIsMatch, {T("abc"), T("b")}, true},
      {"is_match anchored", kRegexIsMatch, {T("abc"), T("^b")}, false},
      {"is_match invalid", kRegexIsMatch, {T("abc"), T("(")}, false},
      {"is_match empty pattern", kRegexIsMatch, {T("abc")}, true},
      {"find", kRegexFind, {T("ab12cd345"), T("[0-9]+")}, T("12")},
      {"find none", kRegexFind, {T("abc"), T("x")}, Value()},
      {"find empty match", kRegexFind, {T("ab12cd345"), T("x*")}, T("")},
      {"find invalid", kRegexFind, {T("abc"), T("[")}, Value()},
      {"find_all", kRegexFindAll, {T("ab12cd345"), T("[0-9]+")}, L({T("12"), T("345")})},
      {"find_all none", kRegexFindAll, {T("abc"), T("x")}, L({})},
      {"captures", kRegexCaptures, {T("k=v"), T("(\\w+)=(\\w+)")}, L({T("k"), T("v")})},
      {"captures skip absent groups", kRegexCaptures, {T("b"), T("(a)?(b)")}, L({T("b")})},
      {"captures without groups", kRegexCaptures, {T("abc"), T("b")}, L({})},
      {"captures no match", kRegexCaptures, {T("abc"), T("(x)")}, L({})},
      {"captures_all", kRegexCapturesAll, {T("a=1 b=2"), T("(\\w)=(\\d)")},
       L({L({T("a"), T("1")}), L({T("b"), T("2")})})},
      {"captures_all no group took part", kRegexCapturesAll, {T("xx"), T("(a)?x")}, L({L({}), L({})})},
      {"captures_all invalid", kRegexCapturesAll, {T("xx"), T("(?<=x)")}, L({})},
      {"replace first", kRegexReplace, {T("a1b2"), T("[0-9]"), T("#")}, T("a#b2")},
      {"replace_all", kRegexReplaceAll, {T("a1b2"), T("[0-9]"), T("#")}, T("a#b#")},
      {"replace_all whole match", kRegexReplaceAll, {T("a1b2"), T("[0-9]"), T("<$0>")}, T("a<1>b<2>")},
      {"replace invalid", kRegexReplace, {T("a1"), T("+"), T("#")}, T("a1")},
      {"replace missing template", kRegexReplaceAll, {T("a1"), T("[0-9]")}, T("a")},
      {"split", kRegexSplit, {T("a, b,,c"), T(",\\s*")}, L({T("a"), T("b"), T(""), T("c")})},
      {"split invalid", kRegexSplit, {T("a, b,,c"), T("(")}, L({T("a, b,,c")})},
      {"escape", kRegexEscape, {T("1.5*x")}, T("1\\.5\\*x")},
      {"glob", kGlobIsMatch, {T("report.txt"), T("*.txt")}, true},
      {"glob literal dot", kGlobIsMatch, {T("reportXtxt"), T("*.txt")}, false},
      {"glob star crosses slashes", kGlobIsMatch, {T("a/b/c"), T("a*c")}, true},
      {"glob question", kGlobIsMatch, {T("ab"), T("a?")}, true},
      {"glob two questions", kGlobIsMatch, {T("ab"), T("a??")}, false},
      {"glob brackets literal", kGlobIsMatch, {T("a[1]"), T("a[1]")}, true},
      {"glob star and line break", kGlobIsMatch, {T("a\nb"), T("*")}, false},
  });
}

// Keys are stored by their display text, so the number 1 and the text "1" name the same entry and
// a missing key becomes "null". A first argument that is no object reads as an empty one: map_put
// on 5 gives {"k": 1}, and map_len of a text is 0, not its length.
TEST(MapBuiltins, Cases) {
  // Many rows hold this one value, so a builtin that changed it in place could also spoil rows
  // further down, such as map_keys.
  const Value ab = O({{"a", 1}, {"b", T("x")}});
  // A put without a value still creates the entry, holding null, and map_get gives null for an
  // absent key too; map_contains_key is the way to tell them apart. It looks at keys, not
  // elements, so a list holding "a" gives false. map_extend lets the second object win on a shared
  // key and adds nothing when its second argument is no object.
  run_cases({
      {"map_new", kMapNew, {}, O({})},
      {"map_clear ignores its argument", kMapClear, {ab}, O({})},
      {"map_put", kMapPut, {O({}), T("a"), 1}, O({{"a", 1}})},
      {"map_put replaces", kMapPut, {ab, T("a"), 2}, O({{"a", 2}, {"b", T("x")}})},
      {"map_put number key", kMapPut, {O({}), 1, T("x")}, O({{"1", T("x")}})},
      {"map_put without value", kMapPut, {O({}), T("a")}, O({{"a", Value()}})},
      {"map_put without key", kMapPut, {O({})}, O({{"null", Value()}})},
      {"map_put on a non-object", kMapPut, {5, T("k"), 1}, O({{"k", 1}})},
      {"map_get", kMapGet, {ab, T("b")}, T("x")},
      {"map_get absent", kMapGet, {ab, T("z")}, Value()},
      {"map_get on a number", kMapGet, {5, T("a")}, Value()},
      {"map_get by display key", kMapGet, {O({{"1", T("x")}}), 1}, T("x")},
      {"map_get null key", kMapGet, {O({{"null", 3}})}, 3},
      {"map_remove", kMapRemove, {ab, T("a")}, O({{"b", T("x")}})},
      {"map_remove absent", kMapRemove, {ab, T("z")}, ab},
      {"map_contains_key", kMapContainsKey, {ab, T("a")}, true},
      {"map_contains_key absent", kMapContainsKey, {ab, T("c")}, false},
      {"map_contains_key of a list", kMapContainsKey, {L({T("a")}), T("a")}, false},
      {"map_keys", kMapKeys, {ab}, L({T("a"), T("b")})},
      {"map_values", kMapValues, {ab}, L({1, T("x")})},
      {"map_items", kMapItems, {O({{"k", 3}})}, L({L({T("k"), 3})})},
      {"map_len", kMapLen, {ab}, 2},
      {"map_len of a text", kMapLen, {T("abc")}, 0},
      {"map_extend second wins", kMapExtend, {O({{"a", 1}}), O({{"a", 2}})}, O({{"a", 2}})},
      {"map_extend adds", kMapExtend, {O({{"a", 1}}), O({{"b", 2}})}, O({{"a", 1}, {"b", 2}})},
      {"map_extend with a non-object", kMapExtend, {O({{"a", 1}}), 5}, O({{"a", 1}})},
  });
}

// The rows above check put and get against objects built by hand; this one joins the two, so both
// must turn the key into the same text.
TEST(MapBuiltins, PutThenGetByTextKey) {
  const Value m = call(kMapPut, {O({}), 1, T("x")});
  EXPECT_EQ(debug(call(kMapGet, {m, T("1")})), debug(T("x")));
}

}  // namespace
}  // namespace qorv::vm::testing
