/*
 * Checks what an action on a module answers, what it leaves in the registry's log and, for the
 * file module, what it does to real files. Actions go through act, which has the gate judge them
 * and dispatches only what was judged, so a refusal leaves neither an answer nor a log entry. The
 * mock tests compare answers as debug text and the log by module code. Most file tests share a
 * fixture that roots a new registry in a fresh temporary directory and, where the bytes matter,
 * reads files back without the adapter.
 */
#include "vm/adapter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace qorv::vm {
namespace {

namespace fs = std::filesystem;

// Entries of an initializer list are const, so the values are copied in, not moved. Of two equal
// keys the later one stands, since set replaces.
Value object(std::initializer_list<std::pair<const char*, Value>> entries) {
  Object o;
  for (const auto& [k, v] : entries) o.set(k, v);
  return Value(std::move(o));
}

// An action as the adapter receives it: judged by the gate first (no
// safety lists); nullopt when the gate refuses it. The notification code
// takes its message as the guard hands it.
std::optional<Value> act(AdapterRegistry& reg, std::uint8_t module, std::string_view verb, std::vector<Value> args) {
  static const gate::Nets none;
  // Code 255 marks a notification, which bypasses judge_action and its refusals; on this road act
  // always returns an answer.
  if (module == 255) return reg.dispatch(judge_notification(verb, args));
  auto judged = judge_action(module, verb, {}, args, none);
  if (!judged) return std::nullopt;
  return reg.dispatch(*judged);
}

TEST(ModuleName, FixedTableThenUnknown) {
  const char* names[] = {"aws",   "azure",   "gcloud", "firewall", "edr",   "iam",
                         "docker", "kube",   "linux",  "github",   "gitlab", "dns",
                         "http",  "ssl",     "ssh",    "crypto",   "threat", "malware",
                         "yara",  "pqc",     "nginx",  "apache",   "fs",     "helm",
                         "feed",  "ycf",     "quiltar", "veltrix", "ostrel", "sbom",
                         "kavlo"};
  // The position in the table is the module code, so the order matters: 3 is firewall, 11 is dns,
  // 22 is fs. 31 is the first code past the end.
  for (unsigned c = 0; c < 31; ++c) EXPECT_EQ(module_name(static_cast<std::uint8_t>(c)), names[c]);
  EXPECT_EQ(module_name(31), "unknown");
  EXPECT_EQ(module_name(200), "unknown");
  EXPECT_EQ(module_name(255), "unknown");
}

struct MockCase {
  std::uint8_t module;
  const char* action;
  std::vector<Value> args;
  const char* answer;  // debug text
  const char* logged;
};

TEST(AdapterDispatch, MockAnswersAndLogEntries) {
  // A log entry is the verb in lower case, then the arguments' display texts joined by spaces, if
  // that joined text is not empty. One empty text therefore logs "get" alone, while two join to a
  // single space and log "get" with two spaces after it. An answer of false or Null is still
  // logged: sinkhole with the number 5 gives false and the entry "sinkhole 5". Only a refusal by
  // the gate logs nothing.
  const MockCase cases[] = {
      {3, "block", {Value("10.0.0.5")}, "Null", "block 10.0.0.5"},
      {4, "scan", {Value("host1")}, "List([Text(\"mock-finding-001\")])", "scan host1"},
      {5, "get", {Value("alice"), Value("bob")}, "Text(\"mock:alice bob\")", "get alice bob"},
      {5, "get", {}, "Text(\"mock:\")", "get"},
      {5, "list", {}, "List([])", "list"},
      {1, "check", {}, "Bool(true)", "check"},
      {21, "verify", {Value(1)}, "Bool(true)", "verify 1"},
      {13, "Check", {}, "Bool(true)", "check"},  // one spelling of a verb
      {0, "scan", {}, "List([Text(\"mock-finding-001\")])", "scan"},
      {0, "get", {Value::ip("1.2.3.4"), Value(2.5)}, "Text(\"mock:1.2.3.4 2.5\")", "get 1.2.3.4 2.5"},
      {200, "get", {Value(true)}, "Text(\"mock:true\")", "get true"},
      {11, "sinkhole", {Value("evil.com")}, "Bool(true)", "sinkhole evil.com"},
      {11, "block", {Value("")}, "refused", ""},  // an empty target
      {11, "sinkhole", {Value(5)}, "Bool(false)", "sinkhole 5"},
      {11, "block", {Value::ip("1.2.3.4")}, "Bool(false)", "block 1.2.3.4"},
      {11, "sinkhole", {}, "refused", ""},  // nothing to act on
      {11, "scan", {Value("x")}, "Null", "scan x"},
      {11, "get", {Value("x")}, "Null", "get x"},
      {12, "GET", {Value("https://x")}, "Text(\"200 OK\")", "get https://x"},
      {12, "gEt", {Value("u")}, "Text(\"200 OK\")", "get u"},
      {12, "Options", {Value("u")}, "Text(\"200 OK\")", "options u"},
      {12, "delete", {Value("u"), Value(1)}, "Text(\"200 OK\")", "delete u 1"},
      {12, "connect", {Value("u")}, "Null", "connect u"},
      {12, "post", {}, "refused", ""},
      {12, "put", {Value(1)}, "Null", "put 1"},
      {12, "scan", {Value("u")}, "Null", "scan u"},
      {255, "notify:slack", {Value("disk full")}, "Null", "notify:slack disk full"},
      {7, "get", {Value(""), Value("")}, "Text(\"mock: \")", "get  "},
      {7, "get", {Value("")}, "Text(\"mock:\")", "get"},
      {8, "tag", {Value::list({1, "a"}), Value(Object())}, "Null", "tag [1, a] {}"},
      {4, "isolate", {object({{"a", Value("ws-1")}, {"b", Value::list({Value("ws-2")})}})}, "Null",
       "isolate {a: ws-1, b: [ws-2]}"},
  };
  for (const auto& c : cases) {
    AdapterRegistry reg;
    const auto got = act(reg, c.module, c.action, c.args);
    // The bare word cannot clash with a text answer, which debug writes as Text("...").
    EXPECT_EQ(got ? debug(*got) : std::string("refused"), c.answer) << c.action;
    if (!got) {
      EXPECT_TRUE(reg.actions().empty());
      continue;
    }
    ASSERT_EQ(reg.actions().size(), 1u);
    const auto it = reg.actions().find(c.module);
    ASSERT_NE(it, reg.actions().end());
    EXPECT_EQ(it->second, std::vector<std::string>{c.logged});
  }
}

TEST(AdapterDispatch, LogGroupsByModuleInCallOrder) {
  AdapterRegistry reg;
  act(reg, 3, "block", {Value("10.0.0.5")});
  act(reg, 4, "isolate", {Value("h")});
  act(reg, 3, "unblock", {Value("a")});
  // A verb the file module does not know is logged like the others.
  act(reg, 22, "frobnicate", {});
  ASSERT_EQ(reg.actions().size(), 3u);
  EXPECT_EQ(reg.actions().at(3), (std::vector<std::string>{"block 10.0.0.5", "unblock a"}));
  EXPECT_EQ(reg.actions().at(4), (std::vector<std::string>{"isolate h"}));
  EXPECT_EQ(reg.actions().at(22), (std::vector<std::string>{"frobnicate"}));
}

// Every test works in its own temporary directory, which the registry takes as
// the root of relative paths.
class FsAdapterRooted : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qorv_vm_fs_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    reg_.emplace(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Value call(const char* action, std::vector<Value> args) {
    // A refusal turns into a text, so it cannot pass for the false or Null that the tests expect
    // from a failed file action.
    return act(*reg_, kModuleFs, action, std::move(args)).value_or(Value("refused"));
  }
  AdapterRegistry& reg() { return *reg_; }
  // Reads past the adapter, so a fault shared by its write and read would still show. A file that
  // cannot be opened gives an empty text, the same as an empty file.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  std::optional<AdapterRegistry> reg_;
};

TEST_F(FsAdapterRooted, WriteAppendReadExistsDelete) {
  EXPECT_EQ(call("write", {Value("out.txt"), Value("hi")}), Value(true));
  EXPECT_EQ(call("append", {Value("out.txt"), Value("!")}), Value(true));
  EXPECT_EQ(call("read", {Value("out.txt")}), Value("hi!"));
  EXPECT_EQ(slurp(dir_ / "out.txt"), "hi!");
  EXPECT_EQ(call("exists", {Value("out.txt")}), Value(true));
  EXPECT_EQ(call("delete", {Value("out.txt")}), Value(true));
  EXPECT_EQ(call("delete", {Value("out.txt")}), Value(false));
  EXPECT_EQ(call("exists", {Value("out.txt")}), Value(false));
  EXPECT_EQ(call("read", {Value("out.txt")}), Value());
  // Failed calls are in the log as well: the second delete and the last read found no file.
  EXPECT_EQ(reg().actions().at(kModuleFs),
            (std::vector<std::string>{"write out.txt hi", "append out.txt !", "read out.txt",
                                      "exists out.txt", "delete out.txt", "delete out.txt",
                                      "exists out.txt", "read out.txt"}));
}

TEST_F(FsAdapterRooted, WriteTruncatesAndAppendCreates) {
  EXPECT_EQ(call("write", {Value("f"), Value("long content")}), Value(true));
  // The second text is shorter on purpose: without truncation the file would hold "song content".
  EXPECT_EQ(call("write", {Value("f"), Value("s")}), Value(true));
  EXPECT_EQ(slurp(dir_ / "f"), "s");
  EXPECT_EQ(call("append", {Value("new"), Value("x")}), Value(true));
  EXPECT_EQ(slurp(dir_ / "new"), "x");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "new").c_str(), &st), 0);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the new file must have mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(call("write", {Value("e"), Value("")}), Value(true));
  EXPECT_EQ(call("read", {Value("e")}), Value(""));
}

TEST_F(FsAdapterRooted, BadArgumentsFailAsValues) {
  struct Case {
    const char* action;
    std::vector<Value> args;
    Value want;
  };
  // A failed read answers Null and the other known actions false; an unknown action answers Null.
  // An address is no path, even though it displays as text.
  const Case cases[] = {
      {"read", {}, Value()},
      {"read", {Value(1)}, Value()},
      {"read", {Value::ip("f")}, Value()},
      {"read", {Value("")}, Value()},
      {"read", {Value(".")}, Value()},  // a directory is not text
      {"write", {Value("w")}, Value(false)},
      {"write", {Value("w"), Value(1)}, Value(false)},
      {"write", {Value(1), Value("x")}, Value(false)},
      {"write", {Value("missing_dir/w"), Value("x")}, Value(false)},
      {"append", {Value("a")}, Value(false)},
      {"append", {Value("missing_dir/a"), Value("x")}, Value(false)},
      {"exists", {}, Value(false)},
      {"exists", {Value("")}, Value(false)},
      {"exists", {Value(true)}, Value(false)},
      {"delete", {Value(1)}, Value(false)},
      {"delete", {Value(".")}, Value(false)},  // only files are removed
      {"rename", {Value("a"), Value("b")}, Value()},
      {"Read", {Value("a")}, Value()},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.action, c.args), c.want) << c.action;
  // The calls with missing or wrong content must fail before they create the file they name.
  EXPECT_FALSE(fs::exists(dir_ / "w"));
  EXPECT_FALSE(fs::exists(dir_ / "a"));
  EXPECT_EQ(call("exists", {Value(".")}), Value(true));  // directories exist
}

TEST_F(FsAdapterRooted, EmbeddedNulDoesNotNameAnotherFile) {
  ASSERT_EQ(call("write", {Value("victim"), Value("keep")}), Value(true));
  // The length is given because a plain literal would end at the NUL: 6 + 1 + 4 = 11 bytes. System
  // calls stop there too, and would act on "victim" if the path were passed on unchecked.
  const Value path(std::string("victim\0.txt", 11));
  EXPECT_EQ(call("delete", {path}), Value(false));
  EXPECT_EQ(call("write", {path, Value("x")}), Value(false));
  EXPECT_EQ(call("read", {path}), Value());
  EXPECT_EQ(call("exists", {path}), Value(false));
  EXPECT_EQ(slurp(dir_ / "victim"), "keep");
}

TEST_F(FsAdapterRooted, ReadRefusesInvalidUtf8AndNeverWaitsOnAFifo) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the read.
  std::ofstream(dir_ / "bin", std::ios::binary) << std::string("\xff\xfe", 2);
  EXPECT_EQ(call("read", {Value("bin")}), Value());
  std::ofstream(dir_ / "utf", std::ios::binary) << "caf\xC3\xA9";
  EXPECT_EQ(call("read", {Value("utf")}), Value("caf\xC3\xA9"));
  // A FIFO with no writer must not block the run: it holds nothing.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // An ordinary open of a FIFO waits for the other end, for reading as for writing. The read must
  // come back with an empty text, not Null, and the write must fail.
  EXPECT_EQ(call("read", {Value("pipe")}), Value(""));
  EXPECT_EQ(call("write", {Value("pipe"), Value("x")}), Value(false));
}

TEST_F(FsAdapterRooted, AbsolutePathsAreUsedAsGiven) {
  const std::string abs = (dir_ / "abs.txt").string();
  EXPECT_EQ(call("write", {Value(abs), Value("z")}), Value(true));
  EXPECT_EQ(call("read", {Value("abs.txt")}), Value("z"));
}

TEST(FsAdapterCwd, RelativeToWorkingDirectoryByDefault) {
  char tmpl[] = "/tmp/qorv_vm_cwd_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path old = fs::current_path();
  // The working directory belongs to the whole process, so it is put back before the checks. The
  // write below uses EXPECT, not ASSERT, so that a failure there does not skip the restoring.
  fs::current_path(dir);
  AdapterRegistry reg;
  EXPECT_EQ(act(reg, kModuleFs, "write", {Value("c.txt"), Value("cwd")}), Value(true));
  fs::current_path(old);
  EXPECT_TRUE(fs::exists(dir / "c.txt"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qorv::vm
