// The prelude every generated file carries: its sections, names and records,
// that every helper the translations call is defined, and, with the real
// Rust compiler, that it builds and behaves.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "parser/parser.h"
#include "rustgen/rustgen.h"
#include "rustgen/templates.h"

namespace qorv::rustgen {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path fixture(const char* name) { return fs::path(QORV_SOURCE_DIR) / "tests/rustgen/fixtures" / name; }

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Heading of each section ("" for the first) -> names defined at top level
// in it. A heading is a comment line at the start of a line.
std::vector<std::pair<std::string, std::set<std::string>>> prelude_sections() {
  std::vector<std::pair<std::string, std::set<std::string>>> out{{"", {}}};
  static const std::regex fn_def(R"(^(?:pub )?(?:unsafe )?fn ([a-z_0-9]+))");
  for (const std::string& line : lines_of(prelude_text())) {
    if (line.starts_with("//")) {
      out.emplace_back(line, std::set<std::string>{});
      continue;
    }
    std::smatch m;
    if (std::regex_search(line, m, fn_def)) out.back().second.insert(m[1]);
  }
  return out;
}

std::set<std::string> all_defined() {
  std::set<std::string> names;
  for (auto& [heading, defined] : prelude_sections()) names.insert(defined.begin(), defined.end());
  return names;
}

TEST(Prelude, SectionsInOrderWithTheirFunctions) {
  // The fixture lists each section ("== heading") and its functions.
  std::vector<std::pair<std::string, std::vector<std::string>>> expected;
  for (const std::string& line : lines_of(read_file(fixture("prelude_sections.txt")))) {
    if (line.empty()) continue;
    if (line.starts_with("== "))
      expected.emplace_back(expected.empty() ? std::string() : line.substr(3), std::vector<std::string>{});
    else
      expected.back().second.push_back(line);
  }
  ASSERT_EQ(expected.size(), 59u);
  const auto actual = prelude_sections();
  ASSERT_EQ(actual.size(), expected.size());
  std::size_t names = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].first, expected[i].first) << "section " << i;
    for (const std::string& name : expected[i].second) {
      names += expected[i].first != "// Builtins as the run gives them";  // counted in the builtins' own test
      EXPECT_TRUE(actual[i].second.contains(name)) << name << " not defined under " << expected[i].first;
    }
  }
  EXPECT_EQ(names, 796u);  // with the language's own builtins
}

TEST(Prelude, RecordTypesStaticsAndAliases) {
  const std::string_view text = prelude_text();
  const char* records[] = {
      "TlsConn", "SshConn", "FtpConn", "RtcPeer", "SmtpClient", "Browser", "Webview", "DomDoc", "CssAst",
      "TemplateDoc", "MdDoc", "RstDoc", "UiApp", "EguiApp", "Window", "Canvas", "SvgDoc", "Chart", "Animation",
      "Scene", "Camera", "Mesh", "Material", "Shader", "Model", "Light", "GpuAdapter", "GpuDevice", "GpuBuffer",
      "GpuTexture", "GpuPipeline", "GpuShader", "Sprite", "Entity", "PhysicsWorld", "Body", "Collider", "Joint",
      "Tilemap", "Board", "ServerHandle", "WebClient", "WebResponse", "WsConn", "SseStream"};
  EXPECT_EQ(std::size(records), 45u);
  for (const char* r : records)
    EXPECT_NE(text.find("pub struct " + std::string(r) + " "), std::string_view::npos) << r;
  for (const char* s : {"CONFIG_STORE", "SIGNAL_FLAG", "EVENT_BUS", "INPUT_RUNNING", "INPUT_THREAD"})
    EXPECT_NE(text.find("static " + std::string(s) + ":"), std::string_view::npos) << s;
  EXPECT_NE(text.find("trait WrapExt"), std::string_view::npos);
  EXPECT_NE(text.find("fn wrap_with("), std::string_view::npos);
  EXPECT_NE(text.find("pub enum UiCmd"), std::string_view::npos);
  EXPECT_NE(text.find("type StdHashMap<"), std::string_view::npos);
}

// Free calls in Rust text: a lower-case name followed by "(", not a method,
// path segment or macro, outside string literals.
std::set<std::string> free_calls(std::string_view rust) {
  std::string code;
  bool in_string = false;
  for (std::size_t i = 0; i < rust.size(); ++i) {
    const char c = rust[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      code += ' ';
      continue;
    }
    if (c == '"') in_string = true;
    code += c;
  }
  std::set<std::string> out;
  static const std::regex call(R"((^|[^A-Za-z0-9_:.!'])([a-z_][a-z0-9_]*)\()");
  for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it) out.insert((*it)[2]);
  return out;
}

// Rust keywords and standard items that a translation may call bare.
const std::set<std::string> kNotPrelude = {"drop", "if", "while", "match", "for", "in", "return", "move", "fn", "allow"};

TEST(Prelude, EveryTemplateCallIsDefined) {
  const std::set<std::string> defined = all_defined();
  std::size_t rows = 0;
  for (const TsvRow& row : template_tsv()) {
    ++rows;
    for (const std::string& name : free_calls(row.text))
      if (!kNotPrelude.contains(name)) {
        EXPECT_TRUE(defined.contains(name)) << name << " in the row of " << row.name << ": " << row.text;
      }
  }
  EXPECT_GT(rows, 0u);
}

TEST(Prelude, EveryStatementTemplateCallIsDefined) {
  auto program = parser::parse_source(read_file(fixture("every_form.qorv")));
  ASSERT_TRUE(program.has_value());
  const std::string text = generate(*program).text;
  // The playbook's own part follows the prelude and the gate every file has.
  const std::string head = file_head();
  ASSERT_TRUE(text.starts_with(head));
  const std::string gate = head.substr(head.find(prelude_text()) + prelude_text().size());
  const std::string body = text.substr(head.size());
  // Functions the file defines itself (the gate's, defines and checks) count as well.
  std::set<std::string> defined = all_defined();
  static const std::regex own(R"(\bfn ([a-z_0-9]+))");
  for (const std::string* part : {&gate, &body})
    for (std::sregex_iterator it(part->begin(), part->end(), own), end; it != end; ++it) defined.insert((*it)[1]);
  for (const std::string& name : free_calls(body))
    if (!kNotPrelude.contains(name)) {
      EXPECT_TRUE(defined.contains(name)) << name;
    }
}

// The empty program's file (head and prelude) plus a driver program, built
// with rustc (edition 2021, features off) and run; its lines are compared
// with the expected output.
TEST(Prelude, BuildsAndBehavesWithRustc) {
  auto program = parser::parse_source("");
  ASSERT_TRUE(program.has_value());
  const fs::path dir = fs::path(QORV_BINARY_DIR) / "rust_prelude";
  fs::create_directories(dir);
  { std::ofstream(dir / "gen.rs", std::ios::binary) << generate(*program).text; }

  // The curve call exactly as the template table writes it.
  const TemplateRow* curve = find_template("draw_curve", 7);
  ASSERT_NE(curve, nullptr);
  std::string call(curve->text);
  const char* args[] = {"canvas", "0", "0", "5", "10", "10", "0"};
  for (std::size_t i = 0; i < std::size(args); ++i) {
    const std::string slot = "{" + std::to_string(i) + "}";
    for (std::size_t at; (at = call.find(slot)) != std::string::npos;) call.replace(at, slot.size(), args[i]);
  }
  std::string driver = read_file(fixture("prelude_driver.rs"));
  driver.replace(driver.find("@DRAW_CURVE@"), 12, call);
  { std::ofstream(dir / "driver.rs", std::ios::binary) << driver; }

  const fs::path script = fs::path(QORV_SOURCE_DIR) / "tests/rust/build_with_serde.sh";
  const std::string cmd = script.string() + " '" + (dir / "gen.rs").string() + "' '" + (dir / "work").string() +
                          "' '" + (dir / "driver.rs").string() + "' > '" + (dir / "out.txt").string() + "' 2> '" +
                          (dir / "err.txt").string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_EQ(status, 0) << read_file(dir / "err.txt");
  const std::vector<std::string> got = lines_of(read_file(dir / "out.txt"));
  const std::vector<std::string> want = lines_of(read_file(fixture("prelude_driver.out")));
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>") << "line " << i + 1;
}

}  // namespace
}  // namespace qorv::rustgen
