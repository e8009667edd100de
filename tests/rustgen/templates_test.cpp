// The call-template table: its shape per family and rows drawn from the edge
// cases of each family.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "files.h"
#include "rustgen/rustgen.h"
#include "rustgen/templates.h"
#include "support.h"

namespace qorv::rustgen {
namespace {

using test::call;

// The Rust of a call of `name` with the names a0, a1, ... (values of no
// fixed kind) as its arguments.
std::string call_rust(std::string name, std::size_t count) {
  std::vector<std::string> vars;
  for (std::size_t i = 0; i < count; ++i) vars.push_back("a" + std::to_string(i));
  return test::translate_value(call(std::move(name), count), vars);
}
namespace fs = std::filesystem;

// The table's file: names per family, and each row found by its name and
// count with the file's text.
TEST(TemplateTable, NamesPerFamily) {
  const std::map<std::string_view, std::size_t> expected = {
      {"values", 29},     {"concurrency", 31}, {"tools", 17},      {"files", 63},
      {"formats", 35},    {"system", 92},      {"sockets", 36},    {"web_client", 36},
      {"web_server", 55}, {"transport", 64},   {"documents", 25},  {"terminal", 39},
      {"ui", 49},         {"drawing", 56},     {"animation", 22},  {"scene", 52}};
  std::map<std::string_view, std::set<std::string_view>> names;
  const std::vector<TsvRow> rows = template_tsv();
  for (const auto& row : rows) {
    names[row.family].insert(row.name);
    const std::size_t n = row.args == "any" || row.args == "other" ? 99 : row.count;
    const TemplateRow* found = find_template(row.name, n);
    ASSERT_NE(found, nullptr) << row.name << "/" << row.args;
    if (row.args != "any" && row.args != "other") {
      EXPECT_EQ(found->text, row.text) << row.name << "/" << row.args;
    }
  }
  std::map<std::string_view, std::size_t> counts;
  std::size_t total = 0;
  for (const auto& [family, set] : names) {
    counts[family] = set.size();
    total += set.size();
  }
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(total, 701u);
}

// The build refuses a table whose rows overlap: two rows for one count, or
// two rows for the other counts.
TEST(TemplateTable, OverlappingRowsFailTheBuild) {
  const fs::path dir = fs::path(QORV_BINARY_DIR) / "rust_tablegen";
  fs::create_directories(dir);
  const fs::path tablegen = fs::path(QORV_BINARY_DIR) / "src/rustgen/rustgen_tablegen";
  const fs::path prelude = fs::path(QORV_SOURCE_DIR) / "src/rustgen/prelude.rs";
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},  // the rows alone are a good table
      {"files\tpath_a\t2\tpath_a({0}, {1})\n", "has two rows for 2 arguments"},
      {"files\tpath_a\t3\tpath_a({0})\n", "has two rows for 3 arguments"},
      {"files\tpath_a\tany\tpath_a()\n", "has two rows for 1 arguments"},
      {"files\tpath_a\tother\tpath_a()\nfiles\tpath_a\tother\tpath_a()\n", "has two rows for other counts"},
      {"web_client\tpath_a\t4\tpath_a({0})\n", "in two families"},
  };
  for (const auto& [extra, refusal] : cases) {
    spit(dir / "t.tsv", std::string("files\tpath_a\t1\tpath_a({0})\nfiles\tpath_a\t2+\tpath_a({0})\n") + extra);
    const std::string cmd = "'" + tablegen.string() + "' '" + (dir / "t.tsv").string() + "' '" + prelude.string() +
                            "' '" + (dir / "t.inc").string() + "' '" + (dir / "p.inc").string() + "' 2> '" +
                            (dir / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    if (!*refusal) {
      EXPECT_EQ(status, 0) << slurp(dir / "err");
      continue;
    }
    EXPECT_NE(status, 0) << extra;
    EXPECT_NE(slurp(dir / "err").find(refusal), std::string::npos) << extra << slurp(dir / "err");
  }
}

struct Case {
  const char* name;
  std::size_t args;
  const char* rust;
};

// Expected texts written from the family descriptions, a0.. being the arguments.
const Case kCases[] = {
    // values, memory and ownership
    {"allocate_memory", 1, "unsafe { std::alloc::alloc(a0) }"},
    {"allocate_memory", 2, "unsafe { std::alloc::alloc(std::alloc::Layout::from_size_align(a0, a1).unwrap()) }"},
    {"allocate_memory", 0, "std::ptr::null_mut()"},
    {"zero_memory", 2, "unsafe { std::ptr::write_bytes(a0, 0u8, a1) }"},
    {"clear_value", 1, "reset_value(&mut a0)"},
    {"reset_value", 1, "reset_value(&mut a0)"},
    {"null_pointer", 3, "std::ptr::null()"},
    {"copy_value", 1, "a0.clone()"},
    {"swap_values", 2, "swap_values(&mut a0, &mut a1)"},
    // concurrency, channels and timing
    {"make_channel", 2, "std::sync::mpsc::channel::<String>()"},
    {"thread_id", 1, "thread_id_text()"},
    {"atomic_add", 1, "0"},
    {"atomic_add", 2, "a0.fetch_add(a1 as usize, std::sync::atomic::Ordering::SeqCst)"},
    {"send_on_channel", 2, "a0.send(a1.to_string()).is_ok()"},
    {"sleep_thread", 0, "sleep_secs(0.0)"},
    {"make_lock", 0, "std::sync::Mutex::new(())"},
    // compiler tools and diagnostics
    {"fix_lint", 2, "fix_lint(a0)"},
    {"show_tokens", 0, "show_tokens(\"unit\")"},
    {"show_hint", 2, "compiler_hint(\"\")"},
    {"show_syntax_tree", 1, "show_ast(a0)"},
    {"mark_span", 4, "diagnostic_span(a0, a1, a2, a3)"},
    // files, paths and permissions
    {"fs_copy", 2, "fs_copy_file(a0, a1)"},
    {"fs_move", 2, "fs_rename_file(a0, a1)"},
    {"fs_exists", 1, "path_exists(a0)"},
    {"path_full", 1, "path_absolute_str(a0)"},
    {"fs_open", 1, "fs_open(a0)"},
    {"home_path", 2, "home_dir_str()"},
    {"change_folder", 1, "set_current_dir(a0)"},
    // data formats and configuration
    {"hex_encode", 1, "enc_hex_encode(a0)"},
    {"base64_decode", 1, "enc_stub_decode(\"base64_decode\", a0)"},
    {"base32_encode", 2, "enc_stub_encode(\"X\", \"\")"},
    {"utf8_encode", 1, "a0"},
    {"escape_html", 2, "String::new()"},
    {"config_load", 1, "config_load_from(a0)"},
    {"config_validate", 3, "config_validate_stub()"},
    // environment, processes and system information
    {"exit_shell", 1, "std::process::exit((a0) as i32)"},
    {"send_event", 2, "event_emit(a0, a1, \"\")"},
    {"kill_shell", 1, "process_kill(a0)"},
    {"make_process", 0, "process_new(\"\")"},
    {"cpu_info", 2, "sysinfo_stub()"},
    // sockets and name resolution
    {"port_number", 1, "(a0) as u16"},
    {"open_tcp", 2, "tcp_connect(a0, (a1 as u16))"},
    {"open_tcp", 1, "tcp_connect_str(a0)"},
    {"get_udp", 1, "(String::new(), String::new())"},
    // web clients
    {"get_request", 1, "web_get_url(a0)"},
    {"get_request", 2, "web_get(a0, a1)"},
    {"get_request", 3, "web_empty_response()"},
    {"post_request", 3, "web_post(a0, a1, a2)"},
    {"use_etag", 2, "web_set_header(a0, \"If-None-Match\", a1)"},
    // drawing, animation, scenes
    {"draw_text", 4, "canvas_text(&mut a0, a1, a2, a3, 16.0)"},
    {"scale_drawing", 2, "canvas_scale(&mut a0, a1, a1)"},
    {"make_canvas", 2, "canvas_new((a0 as u32), (a1 as u32))"},
    {"make_canvas", 0, "canvas_new(800, 600)"},
    {"load_svg", 0, "svg_parse(\"<svg></svg>\")"},
    {"draw_bar_chart", 3, "chart_bar(a0, a1)"},
    {"fade_animation", 4, "animation_fade(&mut a0, a1, a2, a3, \"linear\")"},
    {"turn_animation", 4, "animation_rotate(&mut a0, a1, a3)"},
    {"add_keyframe", 2, "animation_keyframe(&mut a0, a1, \"\")"},
    {"make_animation", 2, "animation_new()"},
    {"animation_timeline", 2, "animation_timeline(&a0)"},
    {"make_light", 2, "light_create(\"point\")"},
    {"make_gpu_texture", 2, "gpu_texture_create(64,64,\"rgba8\")"},
    {"scale_sprite", 2, "sprite_scale(&mut a0, a1, a1)"},
    {"drop_entity", 1, "entity_destroy(a0)"},
    {"build_gpu_shader", 0, "gpu_shader_compile(\"@fragment\nfn main(){}\")"},
};

// The row's text with each slot {n} written as the argument name an.
std::string row_text(std::string_view name, std::size_t count) {
  const TemplateRow* row = find_template(name, count);
  if (!row) return "<no row>";
  std::string out(row->text);
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string slot = "{" + std::to_string(i) + "}";
    for (std::size_t at; (at = out.find(slot)) != std::string::npos;) out.replace(at, slot.size(), "a" + std::to_string(i));
  }
  return out;
}

TEST(TemplateTable, RowsForArgumentCounts) {
  for (const auto& c : kCases) EXPECT_EQ(row_text(c.name, c.args), c.rust) << c.name << "/" << c.args;
}

// A row that is one call of a prelude function takes its arguments in the
// types the function's parameters declare, a value of the prelude's own
// kind is kept as a handle and lent back to the calls that take it, and a
// variable changed in place is passed as itself; any other row has no form
// that compiles for the language's values and stops the program when
// reached.
TEST(TemplateTable, CallRowsConvertTheirArguments) {
  const Case cases[] = {
      {"fs_exists", 1, "path_exists(q_text(&a0))"},
      {"make_canvas", 2, "handle_new(canvas_new(((q_num(&a0) as u32) as u32), ((q_num(&a1) as u32) as u32)))"},
      {"get_request", 1, "handle_new(web_get_url(q_text(&a0)))"},
      {"back_browser", 1, "{ let qorv_cell0 = handle_cell(&a0); let mut qorv_held0 = handle_mut::<Browser>(&qorv_cell0); let qorv_result = browser_back(&mut (*qorv_held0)); qorv_result }"},
      {"close_webview", 1, "webview_close(handle_take::<Webview>(&a0))"},
      {"fix_lint", 2, "q_fix_lint(&a0)"},  // the language's builtin of that name
      {"show_tokens", 0, "show_tokens(\"unit\")"},
      {"copy_value", 1, "untranslated(\"call 'copy_value'\")"},
      {"allocate_memory", 2, "untranslated(\"call 'allocate_memory'\")"},
      {"thread_id", 0, "thread_id_text()"},
  };
  for (const auto& c : cases) EXPECT_EQ(call_rust(c.name, c.args), c.rust) << c.name << "/" << c.args;
}

// A count that no row fits stops the program there (and `qorv rust` warns):
// never a silent false, an empty text, a helper without its arguments or an
// underscore placeholder.
TEST(TemplateTable, MisfitCountsStopTheProgram) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"key_up", 2},       {"make_data_channel", 1}, {"change_folder", 0}, {"set_header", 1}, {"copy_value", 0},
      {"borrow_from_cell", 2}, {"drop_value", 0},    {"reset_value", 2},   {"fs_copy", 1},    {"fs_open", 2},
      {"swap_memory", 0},  {"atomic_write", 1},      {"unsafe_block", 0},  {"draw_text", 3},
  };
  for (const auto& [name, n] : cases) {
    const std::string stop = "untranslated(\"call '" + std::string(name) + "' with " + std::to_string(n) +
                             (n == 1 ? " argument\")" : " arguments\")");
    const std::string rust = call_rust(name, n);
    EXPECT_TRUE(rust == stop || rust == "{ " + stop + " }") << name << "/" << n << ": " << rust;
  }
}

TEST(TemplateTable, OnlyDigitSlotsAreFilled) {
  // An argument that itself holds "{0}" is not filled again.
  std::vector<ast::Expr> args;
  args.push_back(ast::Expr::string("{0}", {}));
  EXPECT_EQ(test::translate_value(ast::Expr::call("fs_exists", std::move(args), {})), "path_exists(\"{0}\")");
}

TEST(TemplateTable, LookupIsExactOnTheCleanedName) {
  // A name no row has is no builtin: its argument, then null, as in a run.
  EXPECT_EQ(call_rust("Port_Number", 1), "{ let _ = a0; QValue::Null }");
  EXPECT_EQ(call_rust("fs exists", 1), "path_exists(q_text(&a0))");  // a blank cleans to '_'
  EXPECT_EQ(call_rust("hex-encode", 1), "{ let _ = a0; QValue::Null }");
}

}  // namespace
}  // namespace qorv::rustgen
