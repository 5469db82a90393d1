#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "appconfig/app_config.h"

using namespace quillora::appconfig;
using json = nlohmann::json;

TEST(AppConfig, MergesOverDefaultsAndAlwaysSendsEveryFlag) {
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
    for (const auto& doc : refused) EXPECT_TRUE(std::holds_alternative<std::string>(normalize(doc))) << doc.dump();
    auto ok = normalize(json{{"minAppVersion", ""}, {"releaseNotesUrl", nullptr},
                             {"updateUrl", "https://quillora.app/download?from=app"}});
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

    AppConfigStore missing(path, 0);
    EXPECT_EQ(latest(missing), "0.0.0");

    write(R"({"latestVersion":"1.0.0"})");
    AppConfigStore store(path, 0);
    EXPECT_EQ(latest(store), "1.0.0");
    write(R"({"latestVersion":"2.0.0"})");
    EXPECT_EQ(latest(store), "2.0.0");
    write("{broken");
    EXPECT_EQ(latest(store), "2.0.0");
    write(R"({"latestVersion":"3.0.0","updateUrl":"http://plain.example"})");
    EXPECT_EQ(latest(store), "2.0.0");
    auto envelope = json::parse(*store.envelope());
    EXPECT_EQ(envelope["success"], true);
    std::filesystem::remove_all(dir);
}
