// The webview's data folder holds the sign-in token: it is made the owner's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/paths.hpp"

namespace fs = std::filesystem;
using quillora::platform::make_private_dir;

namespace {

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  // Masking with 0777 keeps only the permission bits, dropping the file-type bits.
  return info.st_mode & 0777;
}

struct TempDir {
  // Putting the process ID in the name keeps test processes that run at the same time from sharing
  // a folder.
  fs::path path = fs::temp_directory_path() / ("private-dir-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(PrivateDir, CreatesTheFolderAndMissingParentsForTheOwnerOnly) {
  TempDir temp;
  const fs::path dir = temp.path / "app" / "webview";
  // std::nullopt means success. On failure, the function returns an error message.
  EXPECT_EQ(make_private_dir(dir), std::nullopt);
  EXPECT_EQ(mode_of(dir), 0700u);
  // The missing parent folder is created with 0700 as well.
  EXPECT_EQ(mode_of(temp.path / "app"), 0700u);
}

TEST(PrivateDir, NarrowsAnExistingFolderAndKeepsItsContent) {
  TempDir temp;
  const fs::path dir = temp.path / "webview";
  fs::create_directories(dir / "localstorage");
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(make_private_dir(dir), std::nullopt);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_TRUE(fs::exists(dir / "localstorage"));
  ::chmod(dir.c_str(), 0500);  // the owner's own choice to narrow further stays
  EXPECT_EQ(make_private_dir(dir), std::nullopt);
  EXPECT_EQ(mode_of(dir), 0500u);
  ::chmod(dir.c_str(), 0700);
}

TEST(PrivateDir, AFileInTheWayIsAnError) {
  TempDir temp;
  const fs::path blocker = temp.path / "file";
  {
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    std::fclose(f);
  }
  // A regular file in place of a parent folder makes creation impossible, and the error text says
  // so.
  const auto error = make_private_dir(blocker / "webview");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("cannot create"), std::string::npos) << *error;
}
