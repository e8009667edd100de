// One builtin call whose work or memory is far above what its arguments'
// sizes show, run by `qorv run` under small bounds from the project's
// qorv.toml: each run ends with the bound's own text and status 1 (never a
// silent answer, never an abort), and nothing after the call runs. The
// playground keeps serving after the shapes that used to kill it.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

using qorv::testing::http;

struct Shape {
  const char* name;
  const char* source;
  int time_limit_secs;   // 0: none
  int memory_limit_mib;
};

// A list of one text doubled nineteen times: 2^19 items in nineteen storages.
#define DOUBLED_776                  \
  "  set l = [repeat(\"x\", 776)]\n" \
  "  set n = 0\n"                    \
  "  while n < 19\n"                 \
  "    change l = [l, l]\n"          \
  "    change n = n + 1\n"           \
  "  end\n"

const Shape kShapes[] = {
    // A thousand alternatives over 25 MB: RE2 cannot be cut mid-search, so
    // the call is refused before it starts.
    {"RegexAlternatives",
     "check c\n  set alts = []\n  set n = 0\n  while n < 1000\n"
     "    change alts = append(alts, \"w{n}x[a-z]+y\")\n    change n = n + 1\n  end\n"
     "  set p = join(alts, \"|\")\n  set t = repeat(\"abcdefghij\", 2500000)\n"
     "  print(\"before\")\n  print(regex_is_match(t, p))\nend\n",
     2, 512},
    // DFA states past RE2's memory at almost every byte.
    {"RegexStates",
     "check c\n  set t = repeat(\"ab\", 5000000)\n  print(\"before\")\n"
     "  set ab = \"(a|b)\"\n  set p = \"(a|b)*a{repeat(ab, 24)}c\"\n  print(len(regex_find_all(t, p)))\nend\n",
     2, 512},
    {"GlobStars",
     "check c\n  set q = repeat(\"?\", 1000)\n  print(\"before\")\n"
     "  print(glob_is_match(repeat(\"a\", 1000000), \"*a{q}\"))\nend\n",
     2, 512},
    {"Levenshtein",
     "check c\n  print(\"before\")\n  print(levenshtein(repeat(\"ab\", 50000), repeat(\"ba\", 50000)))\nend\n", 2, 512},
    {"Base58", "check c\n  print(\"before\")\n  print(len(base58_encode(repeat(\"x\", 60000))))\nend\n", 2, 512},
    // A key shown in full to be looked up: 2^25 items, a text of some 170 MB
    // (bounded by memory, not time: a fast build writes it within seconds).
    {"MapKeyDisplay",
     "check c\n  set k = [1]\n  set n = 0\n  while n < 25\n    change k = [k, k]\n    change n = n + 1\n  end\n"
     "  print(\"before\")\n  print(map_get(map_new(), k))\nend\n",
     0, 64},
    // The same list printed or raised as an alert.
    {"PrintShared",
     "check c\n  set k = [1]\n  set n = 0\n  while n < 25\n    change k = [k, k]\n    change n = n + 1\n  end\n"
     "  print(\"before\")\n  print(k)\nend\n",
     0, 64},
    {"AlertShared",
     "check c\n  set k = [1]\n  set n = 0\n  while n < 25\n    change k = [k, k]\n    change n = n + 1\n  end\n"
     "  print(\"before\")\n  alert high k\nend\n",
     0, 64},
    {"JsonWriteShared", "check c\n" DOUBLED_776 "  print(\"before\")\n  print(len(json_write(l)))\nend\n", 0, 4},
    {"JsonReadWide",
     "check c\n  set u = repeat(\"[[1,2],[3,[4]]],\", 40000)\n  set d = \"[{u}0]\"\n"
     "  print(\"before\")\n  print(len(json_read(d)))\nend\n",
     0, 4},
    {"JsonReadDeep",
     "check c\n  set open = repeat(\"[\", 500)\n  set close = repeat(\"]\", 500)\n  set s = \"{open}1{close}\"\n"
     "  set acc = []\n  print(\"before\")\n"
     "  while true\n    change acc = append(acc, json_read(s))\n  end\nend\n",
     0, 4},
    // Evidence is kept for the whole run: it counts as the run's values do.
    {"EvidenceRecords",
     "check c\n  set big = repeat(\"x\", 100000)\n  print(\"before\")\n"
     "  while true\n    evidence record \"big\" details { d: big }\n  end\nend\n",
     0, 4},
};

std::string bound_text(const Shape& s) {
  return s.time_limit_secs ? "time limit of " + std::to_string(s.time_limit_secs) + " s exceeded"
                           : "memory limit of " + std::to_string(s.memory_limit_mib) + " MiB exceeded";
}

// A `qorv init` project whose [safety] table carries the bounds.
void bounded_project(const TempDir& t, int time_limit_secs, int memory_limit_mib, const std::string& source) {
  ASSERT_EQ(run_qorv({"init", "p"}, t.path()).status, 0);
  std::string toml = *t.read("p/qorv.toml");
  const std::string key = "max_blast_radius = 10\n";
  ASSERT_NE(toml.find(key), std::string::npos);
  toml.insert(toml.find(key) + key.size(), "memory_limit_mib = " + std::to_string(memory_limit_mib) +
                                               "\ntime_limit_secs = " + std::to_string(time_limit_secs) + "\n");
  t.write("p/qorv.toml", toml);
  t.write("p/p.qorv", source);
}

class CallBound : public ::testing::TestWithParam<Shape> {};

TEST_P(CallBound, EndsWithTheBoundsText) {
  const Shape& s = GetParam();
  TempDir t;
  bounded_project(t, s.time_limit_secs, s.memory_limit_mib, s.source);
  const Outcome o = run_qorv({"run", "p.qorv"}, t.path() / "p");
  // A call that ran unchecked took many minutes of processor time; a busy
  // machine stretches the wall clock, not this (the sanitized build of a
  // bounded call takes up to a minute on a loaded machine).
  EXPECT_LT(o.cpu_secs, 120.0);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find("runtime error: " + bound_text(s)), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("bad_alloc"), std::string::npos) << o.err;
  // Nothing ran on a refused call's answer: no line after "before" but the
  // evidence summary's (a loaded machine may pass the deadline before it).
  if (const auto before = o.out.find("before\n"); before != std::string::npos) {
    const std::string after = o.out.substr(before + 7, 200);
    EXPECT_TRUE(after.empty() || after.starts_with("\nEvidence")) << after;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CallBound, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& i) { return std::string(i.param.name); });

// The growth shapes of the JSON builtins and of evidence at every bound from
// 2 to 7 MiB: wherever the refusal falls (inside the library's parser, the
// writer's text, the record), the run ends with the memory error.
TEST(CallBoundSweep, JsonAndEvidenceEndWithTheMemoryErrorAtEveryBound) {
  for (const char* name : {"JsonWriteShared", "JsonReadWide", "JsonReadDeep", "EvidenceRecords"}) {
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes)
      if (std::string_view(s.name) == name) shape = &s;
    ASSERT_NE(shape, nullptr);
    for (int mib = 2; mib <= 7; ++mib) {
      TempDir t;
      bounded_project(t, 0, mib, shape->source);
      const Outcome o = run_qorv({"run", "p.qorv"}, t.path() / "p");
      EXPECT_EQ(o.status, 1) << name << " at " << mib << " MiB\n" << o.err;
      EXPECT_NE(o.err.find("runtime error: memory limit of " + std::to_string(mib) + " MiB exceeded"),
                std::string::npos)
          << name << " at " << mib << " MiB\n"
          << o.err;
    }
  }
}

// Two posts of a shared list written as JSON used to end the server with
// std::bad_alloc; under its default bounds it answers each with a bound's
// error and goes on serving.
TEST(CallBoundPlayground, ServesOnAfterJsonOfASharedList) {
  ServerOptions options;
  options.merge_stderr = true;
  PlaygroundProcess p({}, options);
  ASSERT_TRUE(p.ready());
  const std::uint16_t port = p.port();
  const std::string source = "check c\n" DOUBLED_776 "  print(len(json_write(l)))\nend\n";
  for (int k = 0; k < 2; ++k) {
    auto reply = http(port, "POST", "/api/run", playground_body(source));
    ASSERT_TRUE(reply) << "post " << k;
    const auto body = nlohmann::json::parse(reply->body);
    ASSERT_EQ(body["errors"].size(), 1u) << reply->body;
    const std::string error = body["errors"][0];
    EXPECT_TRUE(error == "Runtime error: memory limit of 256 MiB exceeded" ||
                error == "Runtime error: runtime panic: instruction budget of 20000000 exceeded" ||
                error == "Runtime error: time limit of 5 s exceeded")
        << error;
  }
  auto ok = http(port, "POST", "/api/run", playground_body("check c\n  print(\"still here\")\nend\n"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(nlohmann::json::parse(ok->body)["output"][0]["message"], "still here") << ok->body;
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace qorv::e2e
