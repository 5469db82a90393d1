// The SQL service's own share of the page's two heavy paths, without the bridge:
// - refresh: 10,000 prompts of 2 KB selected and turned into the JSON text that goes over the bridge
//   (baseline: stepping the same rows without converting them);
// - create: 1,000 sequential single-row inserts, each committed durably (WAL, synchronous=FULL).

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "migrations.hpp"
#include "sql/connection.hpp"
#include "sql/engine.hpp"

namespace fs = std::filesystem;
using namespace quillora::platform::sql;
using Clock = std::chrono::steady_clock;

// Runs body `runs` times and answers the middle of the sorted timings in milliseconds; with 7 runs
// that is the fourth fastest (index 3). runs must be at least 1, since index 0 is read.
template <class Body>
double median_ms(int runs, Body body) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

int main(int argc, char** argv) {
  // The row count comes from the first argument, 10,000 by default; atoi gives 0 for text that is
  // not a number, which leaves the table empty and ends the baseline in abort.
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string pattern = (fs::temp_directory_path() / "sql-select-bench-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  const std::string db = quillora::kDatabaseAddress;
  // The same query feeds the raw stepping and every engine path, so each ratio measures conversion
  // work over the same rows.
  const std::string query = "SELECT * FROM prompts ORDER BY is_pinned DESC, updated_at DESC";
  {
    Engine engine(folder, MigrationSets{{db, quillora::database_migrations()}});
    engine.load(db);
    const std::string content(2048, 'w');
    // All inserts share one transaction, so filling the table costs one durable commit rather than
    // one per row.
    engine.execute(db, "BEGIN", Json::array());
    // Titles hold double quotes, so the JSON text carries escapes; odd rows get the category
    // "Work", even rows a null.
    for (int i = 0; i < count; ++i)
      engine.execute(db,
                     "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, category) VALUES (?, ?, "
                     "?, ?, ?, ?, ?)",
                     Json::array({"p" + std::to_string(i), "Prompt \"" + std::to_string(i) + "\"", content,
                                  "[\"a\",\"b\"]", i, i, i % 2 ? Json("Work") : Json()}));
    engine.execute(db, "COMMIT", Json::array());

    // A second connection to the same file reads the committed rows straight through sqlite3,
    // without the engine.
    Connection baseline(folder / "quillora.db");
    const double step = median_ms(7, [&] {
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(baseline.raw(), query.c_str(), -1, &statement, nullptr);
      std::size_t bytes = 0;
      // Each value read in its own type, as the answer's writer reads it (asking a number for its
      // size would turn it into text).
      while (sqlite3_step(statement) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
          if (sqlite3_column_type(statement, c) == SQLITE_TEXT) bytes += sqlite3_column_bytes(statement, c);
          else bytes += static_cast<std::size_t>(sqlite3_column_int64(statement, c) & 1);
      sqlite3_finalize(statement);
      // A zero total means no row was read, as with a count of 0, and ends the run.
      if (bytes == 0) std::abort();
    });
    std::size_t size = 0;
    const double select = median_ms(7, [&] { size = engine.select(db, query, Json::array()).size(); });
    std::string text;
    // text keeps the last dump here, but the answer loop below overwrites it, so the printed MB
    // figure is the answer's text.
    const double select_dump = median_ms(7, [&] { text = engine.select(db, query, Json::array()).dump(); });
    const Json request{{"db", db}, {"query", query}};
    // The request carries the same database and query the page would send, so answer() runs the
    // select and the writing of its text.
    const quillora::platform::Args args(request);
    const double answer = median_ms(7, [&] { text = engine.answer("select", args); });
    std::printf("%zu rows, %.1f MB of JSON (ms, median of 7)\n", size, text.size() / 1e6);
    std::printf("  baseline: step the rows          %7.1f\n", step);
    std::printf("  select into JSON values          %7.1f   x%.1f\n", select, select / step);
    std::printf("  select and dump to text          %7.1f   x%.1f\n", select_dump, select_dump / step);
    std::printf("  the answer's text, rows written  %7.1f   x%.1f\n", answer, answer / step);
  }
  {
    Engine engine(folder, MigrationSets{{db, quillora::database_migrations()}});
    engine.load(db);
    const std::string content(2048, 'x');
    // No BEGIN wraps these inserts, so each one commits on its own; the "new-" ids never collide
    // with the "p" rows still in the same file.
    constexpr int kCreates = 1000;
    const auto start = Clock::now();
    for (int i = 0; i < kCreates; ++i)
      engine.execute(
          db,
          "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, last_used_at, "
          "is_pinned, category, optional_blocks, published_to_community_id, published_to_team_id, team_id) "
          "VALUES (?, ?, ?, ?, ?, ?, 0, NULL, ?, ?, ?, NULL, NULL, NULL)",
          Json::array({"new-" + std::to_string(i), "Created", content, "[\"bench\"]", i, i, 0, nullptr, "[]"}));
    // Total time divided by the count gives the mean, e.g. 4,000 ms over 1,000 inserts is 4.00 ms
    // each.
    const double each = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kCreates;
    std::printf("  durable insert, mean of %d  %7.2f\n", kCreates, each);
  }
  // The folder is removed only after both blocks have closed, so both engines and the baseline
  // connection are gone first.
  fs::remove_all(folder);
}
