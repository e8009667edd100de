// File-system, path and permission phrases; every word after the first is
// exact. Ranks among shared first words: after "read" file bytes 20, file
// lines 30, file 40; after "write" file bytes 20, file 30; after "make"
// symlink 60, hard 70, temp 80, path 90; after "is" file 30, folder 40,
// absolute 70, relative 80; after "list" files 30; after "path" exists 10,
// parts 20.
#include <array>

#include "parser/phrase_expr.h"

namespace qorv::parser {
namespace {

constexpr std::array kFilesRows = {
    // form, exact, result, args, rank
    PhraseRow{"file info A", "info", "fs_metadata", "A"},
    PhraseRow{"file metadata A", "metadata", "fs_metadata", "A"},
    PhraseRow{"file owner A", "owner", "fs_owner", "A"},
    PhraseRow{"file group A", "group", "fs_group", "A"},
    PhraseRow{"file exists A", "exists", "fs_exists", "A"},
    PhraseRow{"file opened A", "opened", "fs_accessed", "A"},
    PhraseRow{"file created A", "created", "fs_created", "A"},
    PhraseRow{"file changed A", "changed", "fs_modified", "A"},
    PhraseRow{"file permissions A", "permissions", "fs_permissions", "A"},
    PhraseRow{"file extension A", "extension", "path_extension", "A", 10},
    PhraseRow{"file name A", "name", "path_file_name", "A", 10},
    PhraseRow{"file stem A", "stem", "path_file_stem", "A", 10},
    PhraseRow{"open file A", "file", "fs_open", "A"},
    PhraseRow{"sync file A", "file", "fs_sync", "A"},
    PhraseRow{"touch file A", "file", "fs_touch", "A"},
    PhraseRow{"create file A", "file", "fs_create", "A"},
    PhraseRow{"delete file A", "file", "fs_delete", "A"},
    PhraseRow{"rename file A B", "file", "fs_rename", "A B"},
    PhraseRow{"copy file A B", "file", "fs_copy", "A B"},
    PhraseRow{"move file A B", "file", "fs_move", "A B"},
    PhraseRow{"read file bytes A", "file bytes", "fs_read_bytes", "A", 20},
    PhraseRow{"read file lines A", "file lines", "fs_read_lines", "A", 30},
    PhraseRow{"read file A", "file", "fs_read", "A", 40},
    PhraseRow{"write file bytes A B", "file bytes", "fs_write_bytes", "A B", 20},
    PhraseRow{"write file A B", "file", "fs_write", "A B", 30},
    PhraseRow{"append file bytes A B", "file bytes", "fs_append_bytes", "A B", 10},
    PhraseRow{"append file A B", "file", "fs_append", "A B", 20},
    PhraseRow{"hash file A", "file", "fs_hash", "A"},
    PhraseRow{"is file A", "file", "fs_is_file", "A", 30},
    PhraseRow{"is folder A", "folder", "fs_is_dir", "A", 40},
    PhraseRow{"path exists A", "exists", "fs_exists", "A", 10},
    PhraseRow{"list files A", "files", "fs_list", "A", 30},
    PhraseRow{"walk files A", "files", "fs_walk", "A"},
    PhraseRow{"watch files A", "files", "fs_watch", "A"},
    PhraseRow{"make symlink A B", "symlink", "fs_symlink", "A B", 60},
    PhraseRow{"make hard link A B", "hard link", "fs_hard_link", "A B", 70},
    // The name defaults to "tmp" only at a line end; a closer is parsed.
    PhraseRow{"make temp file A@line", "temp file", "fs_tempfile", "A|\"tmp\"", 80},
    PhraseRow{"make path", "path", "path_new", "", 90},
    PhraseRow{"push path A B", "path", "path_push", "A B"},
    PhraseRow{"pop path A", "path", "path_pop", "A"},
    PhraseRow{"parent path A", "path", "path_parent", "A"},
    PhraseRow{"clean path A", "path", "path_clean", "A"},
    PhraseRow{"full path A", "path", "path_full", "A"},
    PhraseRow{"is absolute path A", "absolute path", "path_is_absolute", "A", 70},
    PhraseRow{"is relative path A", "relative path", "path_is_relative", "A", 80},
    PhraseRow{"path parts A", "parts", "path_components", "A", 20},
    PhraseRow{"home folder", "folder", "home_dir", ""},
    PhraseRow{"temp folder", "folder", "temp_dir", ""},
    PhraseRow{"can read A", "read", "perm_can_read", "A"},
    PhraseRow{"can write A", "write", "perm_can_write", "A"},
    PhraseRow{"can run A", "run", "perm_can_run", "A"},
};

}  // namespace

std::span<const PhraseRow> file_phrase_rows() { return kFilesRows; }

}  // namespace qorv::parser
