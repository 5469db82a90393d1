// A program killed (SIGKILL) in the middle of a stream of writes leaves a sound database that holds
// every change it had answered as committed.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "migrations.hpp"
#include "sql/connection.hpp"
#include "sql/engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillora::platform::sql;
using quillora::kDatabaseAddress;

// The writer: answers each committed insert by writing its number to `out`, until it is killed.
[[noreturn]] void write_forever(const fs::path& folder, int out) {
  try {
    Engine engine(folder, MigrationSets{{kDatabaseAddress, quillora::database_migrations()}});
    engine.load(kDatabaseAddress);
    const std::string content(2048, 'x');
    for (std::int64_t i = 0;; ++i) {
      engine.execute(
          kDatabaseAddress,
          "INSERT INTO prompts (id, title, content, tags, created_at, updated_at) VALUES (?, ?, ?, '[]', ?, ?)",
          Json::array({"p" + std::to_string(i), "title", content, i, i}));
      if (i % 3 == 0)
        engine.execute(kDatabaseAddress, "UPDATE prompts SET usage_count = usage_count + 1 WHERE id = ?",
                       Json::array({"p" + std::to_string(i)}));
      if (write(out, &i, sizeof i) != sizeof i) _exit(3);
    }
  } catch (...) {
    _exit(2);
  }
}

class SqlCrash : public ::testing::TestWithParam<int> {};

TEST_P(SqlCrash, KilledWriterLosesNoAnsweredCommit) {
  std::string pattern = (fs::temp_directory_path() / "sql-crash-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(pipe_ends[0]);
    write_forever(folder, pipe_ends[1]);
  }
  close(pipe_ends[1]);

  std::set<std::int64_t> answered;
  std::int64_t number;
  while (answered.size() < static_cast<std::size_t>(GetParam()) &&
         read(pipe_ends[0], &number, sizeof number) == sizeof number)
    answered.insert(number);
  kill(writer, SIGKILL);
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
  // Answers already in the pipe were given before the kill.
  while (read(pipe_ends[0], &number, sizeof number) == sizeof number) answered.insert(number);
  close(pipe_ends[0]);

  {
    Connection connection(folder / "quillora.db");
    EXPECT_EQ(connection.select("PRAGMA integrity_check", Json::array()), Json::parse(R"([{"integrity_check":"ok"}])"));
    EXPECT_EQ(connection.select("PRAGMA foreign_key_check", Json::array()), Json::array());
    std::set<std::int64_t> stored;
    for (const Json& row : connection.select("SELECT created_at, usage_count FROM prompts", Json::array())) {
      const auto i = row["created_at"].get<std::int64_t>();
      stored.insert(i);
      if (answered.contains(i)) {
        EXPECT_EQ(row["usage_count"], i % 3 == 0 ? 1 : 0) << "prompt " << i;
      }
    }
    for (std::int64_t i : answered) EXPECT_TRUE(stored.contains(i)) << "answered insert " << i << " is missing";
    EXPECT_FALSE(answered.empty());
  }
  fs::remove_all(folder);
}

// Kill points: right after the migrations, and deep into the stream.
INSTANTIATE_TEST_SUITE_P(KillPoints, SqlCrash, ::testing::Values(1, 150, 600));

}  // namespace
