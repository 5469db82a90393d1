/*
 * Checks the app configuration code: normalize merges a document over defaults or refuses it, and
 * AppConfigStore re-reads its file on each envelope() call, keeps the last valid document and runs
 * reloads one at a time. The store's envelope() text carries the config under "data" and a success
 * flag.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "appconfig/app_config.h"

using namespace quillora::appconfig;
using json = nlohmann::json;

TEST(AppConfig, MergesOverDefaultsAndAlwaysSendsEveryFlag) {
  // Only syncEnabled is sent; the count of five shows the other flags are filled from defaults,
  // and communityVotingEnabled comes back true.
  auto r = normalize(json{{"latestVersion", "0.7.1"}, {"flags", {{"syncEnabled", true}}}});
  ASSERT_TRUE(std::holds_alternative<json>(r));
  auto c = std::get<json>(r);
  EXPECT_EQ(c["latestVersion"], "0.7.1");
  EXPECT_EQ(c["minAppVersion"], "0.0.0");
  EXPECT_EQ(c["flags"].size(), 5u);
  EXPECT_EQ(c["flags"]["syncEnabled"], true);
  EXPECT_EQ(c["flags"]["communityVotingEnabled"], true);
  EXPECT_TRUE(c["assets"].contains("updateIllustration"));
}

TEST(AppConfig, RefusesUnsafeOrMalformedValues) {
  const json refused[] = {
      json{{"updateUrl", "http://quillora.app/download"}},
      json{{"updateUrl", "javascript:alert(1)"}},
      json{{"releaseNotesUrl", "https://exa mple.com"}},
      json{{"assets", {{"updateIllustration", "file:///etc/passwd"}}}},
      json{{"minAppVersion", "latest"}},
      json{{"flags", {{"updatesEnabled", "yes"}}}},
      json{{"flags", true}},
      json::array(),
  };
  // A refusal is the string alternative of normalize's result rather than JSON; the dump names any
  // document that got through.
  for (const auto& doc : refused) EXPECT_TRUE(std::holds_alternative<std::string>(normalize(doc))) << doc.dump();
  // An empty minAppVersion, a null releaseNotesUrl and an https URL with a query string are all
  // accepted.
  auto ok = normalize(json{
      {"minAppVersion", ""}, {"releaseNotesUrl", nullptr}, {"updateUrl", "https://quillora.app/download?from=app"}});
  EXPECT_TRUE(std::holds_alternative<json>(ok));
}

TEST(AppConfig, StoreReReadsTheFileAndKeepsTheLastGoodOne) {
  auto dir = std::filesystem::temp_directory_path() / ("appconfig-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = (dir / "app-config.json").string();
  auto write = [&](const std::string& text) {
    std::ofstream(path + ".tmp") << text;
    std::filesystem::rename(path + ".tmp", path);  // a new inode: seen as a change
  };
  auto latest = [](AppConfigStore& s) { return json::parse(*s.envelope())["data"]["latestVersion"]; };

  // With no file at the path the store serves the defaults, so latestVersion reads 0.0.0.
  AppConfigStore missing(path, 0);
  EXPECT_EQ(latest(missing), "0.0.0");

  write(R"({"latestVersion":"1.0.0"})");
  AppConfigStore store(path, 0);
  EXPECT_EQ(latest(store), "1.0.0");
  write(R"({"latestVersion":"2.0.0"})");
  EXPECT_EQ(latest(store), "2.0.0");
  // Unparsable text, and next a document with a plain-http updateUrl, are both passed over, so
  // 2.0.0 stays in force.
  write("{broken");
  EXPECT_EQ(latest(store), "2.0.0");
  write(R"({"latestVersion":"3.0.0","updateUrl":"http://plain.example"})");
  EXPECT_EQ(latest(store), "2.0.0");
  auto envelope = json::parse(*store.envelope());
  EXPECT_EQ(envelope["success"], true);
  std::filesystem::remove_all(dir);
}

// A reload that reads slowly must not store its older file over a newer one:
// reloads run one at a time, and the stamp kept is the one of the text read.
TEST(AppConfig, OverlappingReloadsLeaveTheNewestFileInForce) {
  std::promise<void> release;
  auto released = release.get_future().share();
  // reading counts reads in progress; overlaps records each time two were in progress at once,
  // which must never happen.
  std::atomic<int> calls{0}, reading{0}, overlaps{0};
  auto snapshot = [](std::int64_t n) {
    FileSnapshot s;
    s.stamp = {n, n, n};
    s.text = R"({"latestVersion":")" + std::to_string(n) + R"(.0.0"})";
    return s;
  };
  // Call n hands out file n, and its stamp {n, n, n} differs from every earlier one, so each read
  // looks like a change.
  auto reader = [&](const std::string&) {
    if (++reading > 1) ++overlaps;
    const int call = ++calls;
    if (call == 3) released.wait();  // the slow read of file 3
    --reading;
    return snapshot(call);
  };
  // The constructor makes call 1; the first envelope() looks again and takes file 2, hence 2.0.0.
  AppConfigStore store("unused", 0, reader);  // reads file 1
  auto latest = [&] { return json::parse(*store.envelope())["data"]["latestVersion"].get<std::string>(); };
  EXPECT_EQ(latest(), "2.0.0");

  // This look makes call 3, which blocks until release is set, holding the reload open.
  auto slow = std::async(std::launch::async, latest);  // reads file 3 and waits
  while (calls < 3) std::this_thread::yield();
  EXPECT_EQ(latest(), "2.0.0");  // meanwhile the one in force is served, without a second read
  EXPECT_EQ(calls, 3);
  release.set_value();
  EXPECT_EQ(slow.get(), "3.0.0");
  // The slow reload kept file 3's stamp, so this look makes call 4 and takes file 4.
  EXPECT_EQ(latest(), "4.0.0");  // the next look finds the newer file
  EXPECT_EQ(overlaps, 0);
}
