// Text files of the file-system service on real files: UTF-8 round trips, refused bytes, and writes
// that fail or die half-way leaving the old file whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "fs/files.hpp"

namespace fs = std::filesystem;
using namespace quillora::platform;

namespace {

// Each test gets a new, empty folder of its own, so listing its entries shows exactly what the
// code under test left behind.
class FsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillora-files-XXXXXX";
    // mkdtemp rewrites the Xs in place, so the pattern must be a writable array. The canonical
    // path is what the error texts below are compared against.
    dir = fs::canonical(mkdtemp(pattern));
  }
  void TearDown() override {
    // One test makes the folder read-only. Owner rights are added back first, because otherwise
    // remove_all could not delete the entries inside it.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The file is read in binary mode and whole, so the checks see the exact bytes on disk.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> names_in_dir() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
  }
  fs::path dir;
};

// The content that a failed or killed write must leave untouched.
const std::string kOld = "{\"version\": 2, \"prompts\": [\"the old backup\"]}";

}  // namespace

TEST_F(FsFiles, NonAsciiTextRoundTrips) {
  // The text mixes two-, three- and four-byte UTF-8 sequences with a CRLF and an LF ending, so an
  // equal read-back shows that no byte and no line ending was changed.
  const std::string text = "Olá, mundo — 日本語 ✓ 🚀\r\nsecond line\n";
  write_file_atomically(dir / "backup.json", text);
  EXPECT_EQ(read_text_file(dir / "backup.json"), text);
  EXPECT_EQ(names_in_dir(), std::vector<std::string>{"backup.json"});  // no temporary file left behind
}

TEST_F(FsFiles, InvalidUtf8IsAnErrorNotMojibake) {
  // On its own, the byte 0xE9 begins a three-byte UTF-8 sequence, but no continuation bytes follow
  // it here, so the file is not valid UTF-8.
  std::ofstream(dir / "latin1.txt", std::ios::binary) << "caf\xe9 au lait";
  try {
    read_text_file(dir / "latin1.txt");
    FAIL() << "invalid UTF-8 was read";
  } catch (const std::runtime_error& error) {
    // The error must give both the cause and the file's name.
    EXPECT_NE(std::string(error.what()).find("not valid UTF-8"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("latin1.txt"), std::string::npos) << error.what();
  }
}

TEST_F(FsFiles, MissingFilesAndFoldersAreErrors) {
  EXPECT_THROW(read_text_file(dir / "absent.json"), std::runtime_error);
  // Reading a folder fails. A write fails both into a folder that does not exist and onto a path
  // that is a folder.
  EXPECT_THROW(read_text_file(dir), std::runtime_error);
  EXPECT_THROW(write_file_atomically(dir / "absent-folder/backup.json", "x"), std::runtime_error);
  EXPECT_THROW(write_file_atomically(dir, "x"), std::runtime_error);
}

TEST_F(FsFiles, OverwritingKeepsTheFilesPermissions) {
  write_file_atomically(dir / "backup.json", kOld);
  // This sets mode 0640, which differs from what a newly made file would usually get, so a
  // replacement that kept its own mode would be noticed.
  fs::permissions(dir / "backup.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  write_file_atomically(dir / "backup.json", "new");
  EXPECT_EQ(slurp(dir / "backup.json"), "new");
  // Masking with perms::all keeps only the permission bits for the comparison.
  EXPECT_EQ(fs::status(dir / "backup.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FsFiles, AWriteIntoAReadOnlyFolderFailsAndLeavesTheOldFile) {
  write_file_atomically(dir / "backup.json", kOld);
  // With r-x for everyone, the old file stays readable, but no new entry, such as a temporary
  // file, can be made in the folder.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // Root writes anywhere: the writer runs as an unprivileged user, as the program does for a user.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // setgid must come before setuid, because once the user ID is dropped the process can no
    // longer change its group. Exit code 2 marks a failed drop.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    try {
      write_file_atomically(dir / "backup.json", "the new backup");
    } catch (const std::runtime_error&) {
      // _exit ends the forked child without running the parent's exit handlers. Code 0 means the
      // write threw, and code 1 means it claimed success.
      _exit(0);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not report its failure";
  EXPECT_EQ(slurp(dir / "backup.json"), kOld);
}

TEST_F(FsFiles, AWriterKilledHalfWayLeavesTheOldFileWhole) {
  write_file_atomically(dir / "backup.json", kOld);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 256u << 20 is 268435456 bytes, large enough that the temporary file can be seen growing
    // before the write ends.
    write_file_atomically(dir / "backup.json", std::string(256u << 20, 'x'));
    _exit(0);
  }
  // Kill the writer once its temporary file has started to fill, before it can be renamed into place.
  bool seen = false;
  // The 30-second deadline bounds the polling if no temporary file ever shows up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::error_code error;
      // Any entry other than backup.json that is larger than 1u << 20, that is 1048576 bytes, is
      // taken to be the writer's temporary file.
      if (entry.path().filename() != "backup.json" && entry.file_size(error) > (1u << 20)) seen = true;
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // SIGKILL cannot be caught, so the writer gets no chance to finish, clean up or rename.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(seen) << "the writer's temporary file never appeared";
  // If the writer had finished normally, the unchanged file would prove nothing, so a normal exit
  // fails the test.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it was killed";
  EXPECT_EQ(slurp(dir / "backup.json"), kOld);
}

TEST_F(FsFiles, LinesComeInBatchesWithoutTheirEndings) {
  // The file holds a CRLF line, an LF line, an empty line and a last line without a newline.
  // next(5) then returns only the two lines that are left, and a further call returns an empty
  // batch.
  std::ofstream(dir / "lines.txt", std::ios::binary) << "first\r\nsecond\n\nläst";
  LineReader reader(dir / "lines.txt");
  EXPECT_EQ(reader.next(2), (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(reader.done());
  EXPECT_EQ(reader.next(5), (std::vector<std::string>{"", "läst"}));
  EXPECT_TRUE(reader.done());
  EXPECT_TRUE(reader.next(5).empty());
}

// A final newline does not produce an extra empty line: the reader is done right after "b".
TEST_F(FsFiles, ALineReaderEndsRightAfterAFinalNewline) {
  std::ofstream(dir / "lines.txt", std::ios::binary) << "a\nb\n";
  LineReader reader(dir / "lines.txt");
  EXPECT_EQ(reader.next(2), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(reader.done());
}

TEST_F(FsFiles, ALineOfInvalidUtf8IsAnError) {
  // 0xFF and 0xFE never occur in UTF-8. The first batch is still returned, and the error comes
  // only with the batch that holds the bad line.
  std::ofstream(dir / "lines.txt", std::ios::binary) << "fine\n\xff\xfe\n";
  LineReader reader(dir / "lines.txt");
  EXPECT_EQ(reader.next(1), std::vector<std::string>{"fine"});
  EXPECT_THROW(reader.next(1), std::runtime_error);
}

TEST_F(FsFiles, ReadDirectoryTellsFilesFoldersAndLinks) {
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "file.json") << "{}";
  fs::create_symlink(dir / "file.json", dir / "link.json");
  std::map<std::string, DirEntry> entries;
  // Keying the entries by name makes the check independent of the order in which the folder is
  // listed.
  for (DirEntry& entry : read_directory(dir)) entries[entry.name] = entry;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries["folder"].is_directory);
  EXPECT_TRUE(entries["file.json"].is_file);
  EXPECT_FALSE(entries["file.json"].is_symlink);
  EXPECT_TRUE(entries["link.json"].is_symlink);
  EXPECT_THROW(read_directory(dir / "absent"), std::runtime_error);
}

namespace {

// Runs `read` on a thread of its own and answers its error text, or "blocked" when it has not
// ended within a few seconds (the thread is then left behind).
std::string error_or_blocked(std::function<void()> read) {
  // The promise sits in a shared_ptr so that the detached thread can still set it after this
  // function has returned "blocked".
  auto result = std::make_shared<std::promise<std::string>>();
  auto future = result->get_future();
  std::thread([read, result] {
    try {
      read();
      result->set_value("(no error)");
    } catch (const std::exception& error) {
      result->set_value(error.what());
    }
  }).detach();
  // Opening a FIFO that has no writer, or reading /dev/zero, would not end. The timeout turns such
  // a hang into a failed expectation.
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "blocked";
  return future.get();
}

}  // namespace

TEST_F(FsFiles, OnlyRegularFilesAreReadAndNoneBlocks) {
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  std::ofstream(dir / "real.txt") << "fine";
  fs::create_symlink(dir / "real.txt", dir / "link.txt");
  const std::pair<const char*, const char*> cases[] = {
      {"folder", ": it is a folder"},
      {"fifo", ": it is not a regular file"},
      {"zero", ": it is not a regular file"},
  };
  for (const auto& [name, error] : cases) {
    const fs::path path = dir / name;
    // All three readers must give the same exact message. The "zero" link is judged by its target,
    // a device, just as link.txt is read as its target.
    const std::string expected = "Cannot read " + path.string() + error;
    EXPECT_EQ(error_or_blocked([&] { read_text_file(path); }), expected) << name;
    EXPECT_EQ(error_or_blocked([&] { read_binary_file(path); }), expected) << name;
    // Constructing the reader alone must raise the error, before next is ever called.
    EXPECT_EQ(error_or_blocked([&] { LineReader reader(path); }), expected) << name;
  }
  // A link to a regular file is read as that file.
  EXPECT_EQ(read_text_file(dir / "link.txt"), "fine");
}

TEST_F(FsFiles, AFileLargerThanAllowedIsRefused) {
  std::ofstream(dir / "data.bin", std::ios::binary) << std::string(1000, 'a');
  // The limit is inclusive: with a limit of 1000 a file of exactly 1000 bytes is read, and with
  // 999 it is refused. Without a limit argument the file is read whole.
  EXPECT_EQ(read_binary_file(dir / "data.bin", 1000).size(), 1000u);
  EXPECT_THROW(read_binary_file(dir / "data.bin", 999), TooLarge);
  EXPECT_THROW(read_text_file(dir / "data.bin", 10), TooLarge);
  EXPECT_EQ(read_binary_file(dir / "data.bin").size(), 1000u);
}

TEST_F(FsFiles, ALineBatchLargerThanAllowedIsRefused) {
  std::ofstream(dir / "lines.txt", std::ios::binary) << std::string(100, 'a') << "\n" << std::string(100, 'b') << "\n";
  LineReader one_at_a_time(dir / "lines.txt");
  // With a batch limit of 150, each 100-byte line fits on its own in a batch of one.
  EXPECT_EQ(one_at_a_time.next(1, 150), std::vector<std::string>{std::string(100, 'a')});
  EXPECT_EQ(one_at_a_time.next(1, 150), std::vector<std::string>{std::string(100, 'b')});
  LineReader both(dir / "lines.txt");
  EXPECT_THROW(both.next(5, 150), TooLarge) << "one line of 100 fits in a batch, a second does not";
  // Empty lines count too: a file of line feeds cannot fill memory with empty strings.
  std::ofstream(dir / "feeds.txt", std::ios::binary) << std::string(1000, '\n');
  LineReader feeds(dir / "feeds.txt");
  // The limit of 3200 is more than the file's 1000 bytes, yet the batch is refused, so each line
  // costs more than its bytes toward the limit.
  EXPECT_THROW(feeds.next(1000, 32 * 100), TooLarge);
}
