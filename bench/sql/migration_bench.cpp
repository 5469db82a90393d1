// First load of a fresh library: folder and file created, all seven migrations applied and recorded.
// Baseline: a fresh file with the same connection settings and one committed CREATE TABLE (the floor
// of file creation and a durable commit on this disk). Target: <= 30 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "migrations.hpp"
#include "sql/connection.hpp"
#include "sql/engine.hpp"

namespace fs = std::filesystem;
using namespace quillora::platform::sql;
using Clock = std::chrono::steady_clock;

template <class Body>
std::vector<double> times(int runs, Body body) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    std::string pattern = (fs::temp_directory_path() / "sql-bench-XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    const auto start = Clock::now();
    body(root / "com.brackenmoore.quillora");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    fs::remove_all(root);
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  const auto baseline = times(runs, [](const fs::path& folder) {
    fs::create_directories(folder);
    Connection connection(folder / "quillora.db");
    connection.run_script("BEGIN; CREATE TABLE t (id TEXT PRIMARY KEY); COMMIT;");
  });
  const auto migration = times(runs, [](const fs::path& folder) {
    Engine engine(folder, MigrationSets{{quillora::kDatabaseAddress, quillora::database_migrations()}});
    engine.load(quillora::kDatabaseAddress);
  });
  auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
  std::printf("first load of a fresh file, %d runs (ms)   median    max\n", runs);
  std::printf("  baseline: one durable CREATE TABLE       %6.2f %6.2f\n", median(baseline), baseline.back());
  std::printf("  sql.load with the seven migrations       %6.2f %6.2f   x%.1f baseline   target <= 30 ms: %s\n",
              median(migration), migration.back(), median(migration) / median(baseline),
              median(migration) <= 30 ? "ok" : "MISSED");
}
