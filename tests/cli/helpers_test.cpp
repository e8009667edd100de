// Pipeline helpers, spans, colour decisions, the cache text and `_init_args`.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cli/color.h"
#include "cli/commands.h"
#include "cli/diagnostics.h"
#include "cli/pipeline.h"
#include "cli/term.h"

namespace qorv::cli {
namespace {

TEST(Extension, AcceptedAndRefusedNames) {
  // The last extension decides, and its case matters: `a.b.qorv` passes, while `play.qorv.bak` and
  // `play.QORV` do not. A name that is nothing but `.qorv` counts as having no extension, so it is
  // refused as well.
  for (auto ok : {"play.qorv", "play.qo", "dir/a.b.qorv", "/abs/x.qorv"})
    EXPECT_TRUE(require_qor_extension(Path(ok))) << ok;
  for (auto bad : {"play.QORV", "play.Qo", "play.qorv.bak", "play", "play.", "dir/.qorv", "..", "/", ".qorv"}) {
    auto r = require_qor_extension(Path(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, fmt::format("'{}' is not a recognised Qor source file (.qorv or .qo)", bad));
  }
}

TEST(PathText, InvalidBytesBecomeReplacementCharacters) {
  // 0xff cannot occur in UTF-8, so the single byte turns into U+FFFD, written as the three bytes
  // EF BF BD. The valid characters around it stay.
  EXPECT_EQ(path_text(Path("a\xff.qorv")), "a\xEF\xBF\xBD.qorv");
  auto r = require_qor_extension(Path("x.q\xff"));
  EXPECT_EQ(r.error().message, "'x.q\xEF\xBF\xBD' is not a recognised Qor source file (.qorv or .qo)");
}

TEST(Diagnostic, HasCodeMessageSourceLabelAndHelp) {
  QorvDiag d{"undefined name 'ip'", "play.qorv", "check a\n  é alert ip\nend\n", SourceSpan{19, 2},
             "Did you forget to declare 'ip' with `set` or `keep`?"};
  std::string text = render_diag(d, Palette(false));
  EXPECT_NE(text.find("qorv::safety"), std::string::npos);
  EXPECT_NE(text.find("undefined name 'ip'"), std::string::npos);
  EXPECT_NE(text.find("[play.qorv:2:11]"), std::string::npos) << text;  // columns count characters
  EXPECT_NE(text.find("here"), std::string::npos);
  EXPECT_NE(text.find("help: Did you forget"), std::string::npos);
  // An empty source still renders.
  QorvDiag empty{"m", "e.qorv", "", {}, "h"};
  EXPECT_NE(render_diag(empty, Palette(false)).find("[e.qorv:1:1]"), std::string::npos);
}

// The line of the span between its neighbours, whether its number is given
// or counted; the first and the last line have one neighbour.
TEST(Diagnostic, DrawsTheLinesAroundTheSpan) {
  const std::string_view src = "check a\n  \u00e9 alert ip\nend\n";
  const std::string middle =
      "qorv::safety\n\n  \u00d7 m\n  \u256d\u2500[p.qorv:2:11]\n"
      "1 \u2502 check a\n2 \u2502   \u00e9 alert ip\n"
      "  \u00b7           \u252c\u2500\n  \u00b7           \u2570\u2500\u2500 here\n"
      "3 \u2502 end\n  \u2570\u2500\u2500\u2500\u2500\n  help: h\n";
  EXPECT_EQ(render_diag(QorvDiag{"m", "p.qorv", src, SourceSpan{19, 2}, "h"}, Palette(false)), middle);
  EXPECT_EQ(render_diag(QorvDiag{"m", "p.qorv", src, SourceSpan{19, 2}, "h", 2}, Palette(false)), middle);
  const std::string first = render_diag(QorvDiag{"m", "p.qorv", src, SourceSpan{0, 5}, "h"}, Palette(false));
  EXPECT_NE(first.find("[p.qorv:1:1]\n1 \u2502 check a\n"), std::string::npos) << first;
  EXPECT_NE(first.find("2 \u2502   \u00e9 alert ip\n  \u2570"), std::string::npos) << first;
  const std::string last = render_diag(QorvDiag{"m", "p.qorv", src, SourceSpan{22, 3}, "h"}, Palette(false));
  EXPECT_NE(last.find("[p.qorv:3:1]\n2 \u2502   \u00e9 alert ip\n3 \u2502 end\n"), std::string::npos) << last;
  EXPECT_NE(last.find("4 \u2502 \n  \u2570"), std::string::npos) << last;  // the empty line after the last break
}

TEST(Color, Rules) {
  // The second argument holds three optional texts and a flag. Absent and empty differ: an empty
  // second text still turns colour off, and an empty first text turns it on. The first text
  // outweighs the second, and a true first argument outweighs them both.
  EXPECT_FALSE(decide_color(false, {}));
  EXPECT_TRUE(decide_color(false, {std::nullopt, std::nullopt, std::nullopt, true}));
  EXPECT_FALSE(decide_color(false, {std::nullopt, std::nullopt, "0", true}));
  EXPECT_FALSE(decide_color(false, {std::nullopt, "", std::nullopt, true}));
  EXPECT_TRUE(decide_color(false, {"1", "1", std::nullopt, false}));
  EXPECT_TRUE(decide_color(false, {"", std::nullopt, std::nullopt, false}));  // set to anything but "0"
  EXPECT_FALSE(decide_color(false, {"0", std::nullopt, std::nullopt, false}));
  EXPECT_FALSE(decide_color(true, {"1", std::nullopt, std::nullopt, true}));
  EXPECT_EQ(Palette(false).paint("PASS", Tint::Green, true), "PASS");
  // The third argument puts `1;` (bold) before the colour number 32; the single reset at the end
  // closes both.
  EXPECT_EQ(Palette(true).paint("PASS", Tint::Green, true), "\x1b[1;32mPASS\x1b[0m");
  EXPECT_EQ(Palette(true).paint("\u2713", Tint::Green), "\x1b[32m\u2713\x1b[0m");
}

TEST(TerminalSafe, ControlCharactersAreEscaped) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain \xe2\x9a\xa1 text \\n", "plain \xe2\x9a\xa1 text \\n"},
      {"two\nlines\r\n", "two\\nlines\\r\\n"},
      {"tab\there", "tab\\there"},
      {"\x1b[31mred\x1b[0m", "\\u{1b}[31mred\\u{1b}[0m"},
      {std::string("nul\0x", 5), "nul\\u{0}x"},
      {"del\x7f", "del\\u{7f}"},
      {"csi\xc2\x9b" "2J", "csi\\u{9b}2J"},          // C1 control in UTF-8
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},            // not a control
      {"raw\x9b" "2J", "raw\\x9b2J"},               // a lone C1 byte (8-bit CSI)
      {"cut\xe2\x9a", "cut\\xe2\\x9a"},              // a truncated sequence
      {"\xf0\x9f\x9b\xa1 ok", "\xf0\x9f\x9b\xa1 ok"},  // 0x9b inside a whole character
  };
  for (const auto& c : cases) {
    std::string out;
    append_terminal_safe(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(InitArgs, InsertedFirstAndReusesAnExistingSlot) {
  ir::IRModule m;
  m.functions.emplace_back("check_a");
  m.globals = {"x", "args"};
  // `args` already sits at index 1, so no global is added and the code stores there: two pushes,
  // MakeList 2, StoreGlobal 1 and Return make five instructions. The function goes in ahead of
  // check_a.
  insert_init_args(m, {"one", "two"});
  ASSERT_EQ(m.functions.size(), 2u);
  const ir::IRFunction& f = m.functions[0];
  EXPECT_EQ(f.name, "_init_args");
  EXPECT_TRUE(f.params.empty());
  EXPECT_TRUE(f.locals.empty());
  EXPECT_EQ(m.globals, (std::vector<std::string>{"x", "args"}));
  ASSERT_EQ(f.code.size(), 5u);
  EXPECT_EQ(f.literal(f.code[0]), ir::StackVal(std::string("one")));
  EXPECT_EQ(f.literal(f.code[1]), ir::StackVal(std::string("two")));
  EXPECT_EQ(f.code[2], ir::Instr::with_index(ir::Opcode::MakeList, 2));
  EXPECT_EQ(f.code[3], ir::Instr::with_index(ir::Opcode::StoreGlobal, 1));
  EXPECT_EQ(f.code[4], ir::Instr::simple(ir::Opcode::Return));

  ir::IRModule empty;
  // Without arguments an empty list is still built and stored, and the missing name is added as
  // global 0.
  insert_init_args(empty, {});
  EXPECT_EQ(empty.globals, (std::vector<std::string>{"args"}));
  EXPECT_EQ(empty.functions[0].code,
            (std::vector<ir::Instr>{ir::Instr::with_index(ir::Opcode::MakeList, 0),
                                    ir::Instr::with_index(ir::Opcode::StoreGlobal, 0),
                                    ir::Instr::simple(ir::Opcode::Return)}));
}

TEST(MiniModule, KeepsTheWholeNameTables) {
  ir::IRModule m;
  m.name = "play";
  m.functions.emplace_back("a");
  m.functions.emplace_back("b");
  m.globals = {"g1", "g2"};
  m.verbs = {"block"};
  // Instructions refer to globals and verbs by index. Trimming the tables to the names one
  // function uses would shift those numbers under its code, so both stay whole.
  ir::IRModule mini = build_mini_module(m, m.functions[1]);
  EXPECT_EQ(mini.name, "b");
  ASSERT_EQ(mini.functions.size(), 1u);
  EXPECT_EQ(mini.functions[0].name, "b");
  EXPECT_EQ(mini.globals, m.globals);
  EXPECT_EQ(mini.verbs, m.verbs);
}

}  // namespace
}  // namespace qorv::cli
