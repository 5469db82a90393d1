// The file-system scope on a real folder tree: the four user folders, "..", symlinks, picked files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fs/scope.hpp"

namespace fs = std::filesystem;
using quillora::platform::FsScope;
using quillora::platform::scope_roots;
using quillora::platform::ScopeError;

namespace {

// GLib reads $HOME and the XDG user dirs once, on first use: point them at a temporary tree before any
// test runs. Downloads, Documents and Desktop lie outside home here, so each root is tested on its own.
struct Tree {
  fs::path base;
  Tree() {
    char pattern[] = "/tmp/quillora-scope-XXXXXX";
    base = fs::canonical(mkdtemp(pattern));
    for (const char* dir : {"home/.config", "home/sub", "downloads", "documents", "desktop", "outside", "home2"})
      fs::create_directories(base / dir);
    std::ofstream(base / "home/.config/user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << (base / "downloads").string() << "\"\n"
        << "XDG_DOCUMENTS_DIR=\"" << (base / "documents").string() << "\"\n"
        << "XDG_DESKTOP_DIR=\"" << (base / "desktop").string() << "\"\n";
    std::ofstream(base / "outside/secret.txt") << "secret";
    fs::create_directory_symlink(base / "outside", base / "home/link-dir");
    fs::create_symlink(base / "outside/secret.txt", base / "home/link-file.txt");
    setenv("HOME", (base / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base / "home/.config").c_str(), 1);
  }
  ~Tree() { fs::remove_all(base); }
};
const Tree tree;

FsScope user_scope() { return FsScope(scope_roots({"$DOWNLOAD", "$DOCUMENT", "$DESKTOP", "$HOME"})); }

}  // namespace

TEST(FsScope, RootsComeFromHomeAndTheXdgUserDirs) {
  const std::vector<fs::path> expected = {tree.base / "downloads", tree.base / "documents", tree.base / "desktop",
                                          tree.base / "home"};
  EXPECT_EQ(scope_roots({"$DOWNLOAD", "$DOCUMENT", "$DESKTOP", "$HOME"}), expected);
  EXPECT_THROW(scope_roots({"$TEMP"}), std::invalid_argument);
}

TEST(FsScope, AllowsTheFourFoldersAndNothingElse) {
  const FsScope scope = user_scope();
  struct Case {
    std::string path;  // below the temporary tree
    bool allowed;
  };
  const Case cases[] = {
      {"home/notes.txt", true},
      {"home/sub/deeper/not-yet-there.json", true},
      {"home", true},
      {"downloads/backup.json", true},
      {"documents/backup.json", true},
      {"desktop/backup.json", true},
      {"outside/secret.txt", false},
      {"home2/file.txt", false},  // shares a prefix with "home" as text, not as a folder
      {"home/../outside/secret.txt", false},
      {"home/sub/../../outside/secret.txt", false},
      {"home/missing/../../outside/secret.txt", false},
      {"home/./sub/../notes.txt", true},
      {"home/link-dir/secret.txt", false},  // a folder symlink inside home that points outside
      {"home/link-file.txt", false},        // a file symlink inside home that points outside
      {"downloads/../outside/secret.txt", false},
  };
  for (const Case& c : cases) {
    const std::string path = (tree.base / c.path).string();
    if (c.allowed) {
      EXPECT_NO_THROW(scope.check(path)) << c.path;
    } else {
      try {
        scope.check(path);
        ADD_FAILURE() << c.path << " was allowed";
      } catch (const ScopeError& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
      }
    }
  }
}

TEST(FsScope, ChecksAnswerTheResolvedPath) {
  const FsScope scope = user_scope();
  EXPECT_EQ(scope.check((tree.base / "home/sub/../notes.txt").string()), tree.base / "home/notes.txt");
}

TEST(FsScope, RefusesRelativeAndEmptyPaths) {
  const FsScope scope = user_scope();
  EXPECT_THROW(scope.check("notes.txt"), ScopeError);
  EXPECT_THROW(scope.check("../outside/secret.txt"), ScopeError);
  EXPECT_THROW(scope.check(""), ScopeError);
}

TEST(FsScope, APickedFileOutsideTheFoldersIsAllowedAlone) {
  FsScope scope = user_scope();
  const fs::path picked = tree.base / "outside/picked.json";  // a save dialog picks a file that does not exist yet
  EXPECT_THROW(scope.check(picked.string()), ScopeError);
  scope.allow_file(picked.string());
  EXPECT_EQ(scope.check(picked.string()), picked);
  EXPECT_EQ(scope.check((tree.base / "home/../outside/picked.json").string()), picked);
  EXPECT_THROW(scope.check((tree.base / "outside/secret.txt").string()), ScopeError);
  EXPECT_THROW(scope.check((tree.base / "outside").string()), ScopeError);
}
