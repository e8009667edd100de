// Files, paths, permissions and streams, with the pattern, mixing and map
// rules that stand among them.
#include "phrase_cases.h"

namespace qorv::parser::test {
namespace {

// Holds no state. `phrase_of` lexes the source and builds a new parser for every case, so cases
// can be added, removed or reordered without affecting each other.
class FilesPathsStreams : public testing::TestWithParam<Case> {};
// Checks the tree and the stopping point together. For `file Exists p` no phrase matches, so the
// expression is the plain name `file` and the two unread words must follow the bar. A rule that
// reads one word too many or too few therefore fails here even when its call looks right. No
// source is streamed, since `Case` has its own `operator<<` for the test's parameter.
TEST_P(FilesPathsStreams, Parses) { EXPECT_EQ(phrase_of(GetParam().src), GetParam().want); }
// Letter case matters word by word: `FILE exists p` matches but `file Exists p` does not, and
// `Delete file p` is a phrase while `delete file p` is not. A phrase that breaks off falls back to
// its first word without giving back what it read: `Make hard x` loses `hard`, and `mix between 0
// 10` loses both numbers. `Make temp file` takes an optional name, even from the next line. It
// uses "tmp" at the end of the text or before `end`, but a bracket or comma there is an error.
// `pattern matches p in t` passes the text first.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilesPathsStreams,
    testing::Values(
        // file queries
        Case{"File exists p", "fs_exists(p)"}, Case{"FILE exists p", "fs_exists(p)"},
        Case{"file Exists p", "file | Identifier(\"Exists\") Identifier(\"p\")"},
        Case{"file exists", kEof},
        Case{"file info p", "fs_metadata(p)"}, Case{"file metadata p", "fs_metadata(p)"},
        Case{"file owner p", "fs_owner(p)"}, Case{"file group p", "fs_group(p)"},
        Case{"file opened p", "fs_accessed(p)"}, Case{"file created p", "fs_created(p)"},
        Case{"file changed p", "fs_modified(p)"}, Case{"file permissions p", "fs_permissions(p)"},
        Case{"file extension p", "path_extension(p)"}, Case{"file name p", "path_file_name(p)"},
        Case{"file stem p", "path_file_stem(p)"},
        // file operations
        Case{"sync file p", "fs_sync(p)"}, Case{"touch file p", "fs_touch(p)"},
        Case{"create file p", "fs_create(p)"}, Case{"Delete file p", "fs_delete(p)"},
        Case{"delete file p", "delete | Identifier(\"file\") Identifier(\"p\")"},
        Case{"rename file a b", "fs_rename(a, b)"}, Case{"copy file a b", "fs_copy(a, b)"},
        Case{"copy file a", kEof},
        Case{"Move file a b", "fs_move(a, b)"},
        Case{"move file a b", "move | Identifier(\"file\") Identifier(\"a\") Identifier(\"b\")"},
        Case{"read file bytes p", "fs_read_bytes(p)"}, Case{"read file lines p", "fs_read_lines(p)"},
        Case{"read file p", "fs_read(p)"}, Case{"read file Lines p", "fs_read(Lines) | Identifier(\"p\")"},
        Case{"write file bytes p d", "fs_write_bytes(p, d)"}, Case{"write file p d", "fs_write(p, d)"},
        Case{"append file bytes p d", "fs_append_bytes(p, d)"}, Case{"append file p d", "fs_append(p, d)"},
        Case{"HASH file p", "fs_hash(p)"}, Case{"Is file p", "fs_is_file(p)"},
        Case{"Is folder p", "fs_is_dir(p)"}, Case{"path exists p", "fs_exists(p)"},
        Case{"list files d", "fs_list(d)"}, Case{"walk files d", "fs_walk(d)"},
        Case{"watch files d", "fs_watch(d)"},
        Case{"Make symlink a b", "fs_symlink(a, b)"}, Case{"Make hard link a b", "fs_hard_link(a, b)"},
        Case{"Make hard x", "Make | Identifier(\"x\")"},
        Case{"Make hard path", "path_new()"},
        Case{"Make temp file", "fs_tempfile(\"tmp\")"}, Case{"Make temp file name", "fs_tempfile(name)"},
        Case{"Make temp file end", "fs_tempfile(\"tmp\") | End"},
        Case{"Make temp file\nname", "fs_tempfile(name)"},
        Case{"[Make temp file]", "error: unexpected token RBracket, expected expression"},
        Case{"f(Make temp file, x)", "error: unexpected token Comma, expected expression"},
        // paths
        Case{"Make path", "path_new()"}, Case{"Make path x", "path_new() | Identifier(\"x\")"},
        Case{"push path p s", "path_push(p, s)"}, Case{"pop path p", "path_pop(p)"},
        Case{"parent path p", "path_parent(p)"}, Case{"clean path p", "path_clean(p)"},
        Case{"full path p", "path_full(p)"},
        Case{"Is absolute path p", "path_is_absolute(p)"}, Case{"Is relative path p", "path_is_relative(p)"},
        Case{"Is absolute p", "Is | Identifier(\"p\")"},
        Case{"path parts p", "path_components(p)"},
        // No row opens with the next word: the plain name, nothing read past it.
        Case{"path p", "path | Identifier(\"p\")"}, Case{"path \"/tmp/q\"", "path | StringLit(\"/tmp/q\")"},
        Case{"path Exists p", "path | Identifier(\"Exists\") Identifier(\"p\")"},
        Case{"home folder", "home_dir()"}, Case{"temp folder x", "temp_dir() | Identifier(\"x\")"},
        // permissions
        Case{"can read p", "perm_can_read(p)"}, Case{"can write p", "perm_can_write(p)"},
        Case{"can run p", "perm_can_run(p)"}, Case{"can Read p", "can | Identifier(\"Read\") Identifier(\"p\")"},
        // streams
        Case{"standard output", "stdout()"}, Case{"read all s", "stream_read_all(s)"},
        Case{"read line s", "stream_read_line(s)"}, Case{"read stream s", "stream_read(s)"},
        Case{"seek stream s 0", "stream_seek(s, 0.0)"}, Case{"stream position s", "stream_tell(s)"},
        Case{"buffer output s", "buf_writer(s)"},
        // other rules of this stretch
        Case{"pattern matches p in t", "regex_is_match(t, p)"}, Case{"pattern matches p t", "regex_is_match(t, p)"},
        Case{"mix BETWEEN 0 10 BY 0.5", "lerp(0.0, 10.0, 0.5)"}, Case{"mix between 0 10", "mix"},
        Case{"mix between 0 10 x", "mix | Identifier(\"x\")"},
        Case{"map items m", "map_items(m)"}, Case{"map length m", "map_len(m)"}));

}  // namespace
}  // namespace qorv::parser::test
