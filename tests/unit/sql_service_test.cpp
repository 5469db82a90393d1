// The SQL service as the page meets it: registered in an application, answering on a worker thread,
// with its database in the per-user configuration folder. Needs DISPLAY (building an App opens GTK).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "app_context.hpp"
#include "core/app.hpp"
#include "migrations.hpp"
#include "sql/sql_service.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillora::platform;

// Holds the reply's outcome and the thread the reply ran on.
struct Answer {
  bool ok;
  Json value;  // the result, or the error text
  std::thread::id thread;
};

class SqlServiceTest : public ::testing::Test {
 protected:
  fs::path home;
  std::unique_ptr<App> app;

  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr))
      GTEST_FAIL() << "needs an X display: run it with ctest, or under tests/tools/x_session.py";
    std::string pattern = (fs::temp_directory_path() / "sql-service-XXXXXX").string();
    home = mkdtemp(pattern.data());
    // Set before the App is built and before any load, so the database lands under the temporary
    // home. The 1 overwrites any existing value.
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    AppBuilder builder;
    builder.service(std::make_unique<SqlService>(
        sql::MigrationSets{{quillora::kDatabaseAddress, quillora::database_migrations()}}));
    app = builder.build(quillora::build_app_context());
  }
  void TearDown() override {
    app.reset();
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(home);
  }

  Answer call(std::string_view operation, const Json& args) {
    // The promise is shared with the reply, which may run on another thread after this function
    // returns. A successful reply's text is parsed as JSON; an error's text is kept as a JSON
    // string.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    app->service("sql")->call(*app, operation, Args(args), Reply([answer](bool ok, std::string text) {
      answer->set_value({ok, ok ? Json::parse(text) : Json(text), std::this_thread::get_id()});
    }));
    // Waits at most ten seconds for the reply before the check fails.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }
};

TEST_F(SqlServiceTest, LoadCreatesTheLibraryInTheUserFolderOffTheMainThread) {
  const fs::path file = home / "config" / "com.brackenmoore.quillora" / "quillora.db";
  EXPECT_FALSE(fs::exists(file)) << "no database is opened before the first load";
  Answer loaded = call("load", {{"db", "sqlite:quillora.db"}});
  EXPECT_TRUE(loaded.ok) << loaded.value;
  EXPECT_EQ(loaded.value, "sqlite:quillora.db");
  // The reply ran on a worker thread, not the test's thread.
  EXPECT_NE(loaded.thread, std::this_thread::get_id());
  EXPECT_TRUE(fs::exists(file));

  Answer inserted = call(
      "execute", {{"db", "sqlite:quillora.db"},
                  {"query", "INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES (?, ?, ?, ?, ?)"},
                  {"values", {"s1", "sig", "Regards", 1, 2}}});
  EXPECT_EQ(inserted.value["rowsAffected"], 1);
  Answer rows = call("select", {{"db", "sqlite:quillora.db"}, {"query", "SELECT name, description FROM snippets"}});
  EXPECT_EQ(rows.value, Json::parse(R"([{"name":"sig","description":null}])"));
}

TEST_F(SqlServiceTest, ErrorsComeBackAsText) {
  struct Case {
    const char* operation;
    Json args;
    const char* error;
  };
  // Covers an address that tries to leave the folder, a missing argument, and a select before any
  // load.
  const Case cases[] = {
      {"load",
       {{"db", "sqlite:../../escape.db"}},
       "Invalid database address \"sqlite:../../escape.db\": only \"sqlite:<file name>\" is allowed"},
      {"load", Json::object(), "Missing argument \"db\" (text)"},
      {"select", {{"db", "sqlite:quillora.db"}, {"query", "SELECT 1"}}, "Database sqlite:quillora.db is not loaded"},
  };
  for (const Case& c : cases) {
    Answer answer = call(c.operation, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  // The rejected address created no file outside the configuration folder.
  EXPECT_FALSE(fs::exists(home / "escape.db"));
}

TEST_F(SqlServiceTest, OverlappingFirstLoadsAllAnswerTheAddress) {
  std::vector<std::shared_ptr<std::promise<Answer>>> answers;
  const Json load = {{"db", "sqlite:quillora.db"}};
  // All three loads are sent before any reply is awaited, so they overlap.
  for (int i = 0; i < 3; ++i) {
    auto answer = std::make_shared<std::promise<Answer>>();
    answers.push_back(answer);
    app->service("sql")->call(*app, "load", Args(load), Reply([answer](bool ok, std::string text) {
      answer->set_value({ok, Json::parse(text), std::this_thread::get_id()});
    }));
  }
  for (auto& answer : answers) {
    Answer got = answer->get_future().get();
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.value, "sqlite:quillora.db");
  }
  // Seven rows after three loads means the migrations ran once.
  EXPECT_EQ(
      call("select", {{"db", "sqlite:quillora.db"}, {"query", "SELECT count(*) AS n FROM _sql_migrations"}}).value,
      Json::parse(R"([{"n":7}])"));
}

}  // namespace
