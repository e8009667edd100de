// Builtins given arguments their caller gives up: the same results as the
// ordinary dispatch, built on the argument's own storage when nothing else
// shares it, and never changing a value someone else still holds.
#include <string>

#include "case_table.h"

namespace qorv::vm::testing {
namespace {

Value owned(std::uint16_t id, std::vector<Value> args) {
  const stdlib::Context ctx;
  return stdlib::dispatch_owned(id, args, ctx);
}

TEST(OwnedBuiltins, SameResultsAsTheOrdinaryDispatch) {
  const std::vector<Case> cases = {
      {"map_put", kMapPut, {O({{"a", 1}}), T("b"), 2}, {}},
      {"map_put replaces", kMapPut, {O({{"a", 1}}), T("a"), 2}, {}},
      {"map_put number key", kMapPut, {O({}), 1, T("x")}, {}},
      {"map_put without a value", kMapPut, {O({}), T("a")}, {}},
      {"map_put without a key", kMapPut, {O({})}, {}},
      {"map_remove", kMapRemove, {O({{"a", 1}, {"b", 2}}), T("a")}, {}},
      {"map_remove absent", kMapRemove, {O({{"a", 1}}), T("z")}, {}},
      {"map_extend", kMapExtend, {O({{"a", 1}}), O({{"a", 2}, {"b", 3}})}, {}},
      {"map_extend with a non-object", kMapExtend, {O({{"a", 1}}), 5}, {}},
      {"map_extend alone", kMapExtend, {O({{"a", 1}})}, {}},
      {"join leading text", kJoin, {L({T("a"), 1, true}), T("-")}, {}},
      {"join one text", kJoin, {L({T("a")}), T("")}, {}},
      {"join leading number", kJoin, {L({1, T("a")}), T("")}, {}},
      {"join empty", kJoin, {L({}), T("-")}, {}},
      {"join without a separator", kJoin, {L({T("a"), T("b")})}, {}},
      {"join nested", kJoin, {L({T("x"), L({1, 2}), O({{"k", T("v")}})}), T(", ")}, {}},
      {"append", kAppend, {L({1}), 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(debug(owned(c.id, c.args)), debug(call(c.id, c.args)));
  }
}

TEST(OwnedBuiltins, MapPutKeepsAnUnsharedObjectsStorage) {
  std::vector<Value> args{O({{"a", 1}}), T("b"), 2};
  const void* storage = args[0].get_if<Object>()->storage();
  const stdlib::Context ctx;
  const Value r = stdlib::dispatch_owned(kMapPut, args, ctx);
  EXPECT_EQ(r.get_if<Object>()->storage(), storage);
  EXPECT_EQ(debug(r), debug(O({{"a", 1}, {"b", 2}})));
}

TEST(OwnedBuiltins, SharedCollectionsAreCopiedNotChanged) {
  const Value map = O({{"a", 1}});
  const Value list = L({T("kept"), T("x")});
  const stdlib::Context ctx;
  for (std::uint16_t id : {kMapPut, kMapRemove, kMapExtend}) {
    std::vector<Value> args{map, T("a"), 2};
    if (id == kMapExtend) args[1] = O({{"a", 9}});
    (void)stdlib::dispatch_owned(id, args, ctx);
    EXPECT_EQ(debug(map), debug(O({{"a", 1}}))) << id;
  }
  std::vector<Value> args{list, T("")};
  EXPECT_EQ(debug(stdlib::dispatch_owned(kJoin, args, ctx)), debug(T("keptx")));
  EXPECT_EQ(debug(list), debug(L({T("kept"), T("x")})));
  // An object passed as its own entry keeps its old content there.
  std::vector<Value> self{map, T("self"), map};
  EXPECT_EQ(debug(stdlib::dispatch_owned(kMapPut, self, ctx)), debug(O({{"a", 1}, {"self", O({{"a", 1}})}})));
}

TEST(OwnedBuiltins, JoinExtendsTheLeadingTextInPlace) {
  std::string lead(40, 'x');
  lead.reserve(1000);
  const char* storage = lead.data();
  std::vector<Value> parts;  // not an initializer list, which would copy the text
  parts.emplace_back(std::move(lead));
  parts.emplace_back(7);
  parts.emplace_back(T("!"));
  std::vector<Value> args;
  args.emplace_back(Value::list(std::move(parts)));
  args.emplace_back(T(""));
  const stdlib::Context ctx;
  const Value r = stdlib::dispatch_owned(kJoin, args, ctx);
  ASSERT_NE(r.text(), nullptr);
  EXPECT_EQ(r.text()->data(), storage);
  std::string joined(40, 'x');  // not a temporary + "7!": g++ 12 sees a false overrun (-Warray-bounds)
  joined += "7!";
  EXPECT_EQ(*r.text(), joined);
}

}  // namespace
}  // namespace qorv::vm::testing
