// The compiled-in context: configuration, the three page assets and the decoded window icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app_context.hpp"
#include "run.hpp"
#include "version.hpp"

using namespace quillora;

TEST(AppContext, HoldsIdentityWindowAndGrants) {
  // build_app_context returns a pointer to the context, hence the arrows.
  const auto context = build_app_context();
  const auto& config = context->config;
  EXPECT_EQ(config.identity.product_name, "Quillora");
  EXPECT_EQ(config.identity.version, kAppVersion);  // the project version CMake generated
  EXPECT_EQ(config.identity.identifier, "com.brackenmoore.quillora");
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(std::make_pair(config.window.width, config.window.height), std::make_pair(500, 600));
  EXPECT_EQ(std::make_pair(config.window.min_width, config.window.min_height), std::make_pair(380, 400));
  EXPECT_FALSE(config.window.decorations);
  // The window starts hidden; something else must show it.
  EXPECT_FALSE(config.window.visible);
  // An exact count: granting or removing any command changes it.
  EXPECT_EQ(config.granted_commands.size(), 125u);
  for (const char* command :
       {"sql.load", "sql.execute_batch", "clipboard.write_text", "dialog.ask", "fs.write_text_file", "opener.open_url",
        "autostart.enable", "window.start_dragging", "event.listen", "app.service_settings", "global_shortcut.suspend",
        "global_shortcut.resume"})
    EXPECT_TRUE(config.granted_commands.contains(command)) << command;
  EXPECT_FALSE(config.granted_commands.contains("get_global_shortcuts"));  // the shell's own need no grant
}

TEST(AppContext, OpenerSitesComeFromSettings) {
  const auto config = config::make_app_config({"example.org", "code.example"});
  EXPECT_EQ(config.scopes.opener_hosts, (std::vector<std::string>{"example.org", "www.example.org", "code.example"}));
}

TEST(AppContext, IconIsTheDecoded32PixelImage) {
  const auto context = build_app_context();
  // 32 * 32 pixels times 4 bytes of RGBA is 4096.
  ASSERT_EQ(context->icon_rgba.size(), 4096u);
  // The corners are transparent and the middle is drawn.
  EXPECT_EQ(context->icon_rgba[3], 0);
  // (16 * 32 + 16) * 4 + 3 = 2115, the alpha of the pixel at row 16, column 16.
  EXPECT_EQ(context->icon_rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(AppContext, AssetsAnsweredByPathWithTheEntryDocumentForAnythingElse) {
  const auto context = build_app_context();
  const auto& assets = context->assets;
  int scripts = 0, sheets = 0, entry_scripts = 0;
  // Every stored file is looked up by its own path, and its bytes come back at their full,
  // uncompressed size.
  for (const auto& file : assets.files()) {
    const auto asset = assets.lookup(file.path);
    ASSERT_TRUE(asset) << file.path;
    EXPECT_EQ(asset->bytes.size(), file.size);
    EXPECT_LT(file.stored.size(), file.size) << "stored compressed";
    if (file.path.ends_with(".js")) {
      ++scripts;
      if (file.path.starts_with("/assets/index-")) ++entry_scripts;
      EXPECT_EQ(asset->content_type, "text/javascript");
    }
    if (file.path.ends_with(".css")) {
      ++sheets;
      EXPECT_EQ(asset->content_type, "text/css");
    }
  }
  // The start-up script, and the modules of the views loaded after the first screen.
  EXPECT_EQ(entry_scripts, 1);
  EXPECT_GT(scripts, 1);
  EXPECT_EQ(sheets, 1);
  // The one file beyond the scripts and the sheet is index.html.
  EXPECT_EQ(assets.files().size(), static_cast<std::size_t>(scripts + sheets + 1));

  const auto index = assets.lookup("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_type, "text/html");
  const std::string& html = index->bytes;
  // The entry document's parts, in order.
  std::size_t at = 0;
  for (const char* part :
       {"<!doctype html>", "<html lang=\"en\">", "<meta charset=\"UTF-8\"", "width=device-width, initial-scale=1.0",
        "<title>Quillora</title>", "platform-mac", "<script type=\"module\" crossorigin src=\"/assets/index-",
        "<link rel=\"stylesheet\" crossorigin href=\"/assets/index-", "<div id=\"root\"></div>"}) {
    const auto found = html.find(part, at);
    ASSERT_NE(found, std::string::npos) << part;
    at = found;
  }
  // Unknown paths, the root and a path climbing with ".." all get the entry document's bytes.
  for (const char* other : {"/", "/assets/missing.js", "/settings", "/../etc/passwd"}) {
    const auto answer = assets.lookup(other);
    ASSERT_TRUE(answer) << other;
    EXPECT_EQ(answer->bytes, html) << other;
  }
}

TEST(StartedHidden, MatchesOnlyTheExactArgument) {
  // A match with any element counts, the first included; it must equal "--hidden" exactly.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"/usr/bin/quillora"}, false},
      {{"/usr/bin/quillora", "--hidden"}, true},
      {{"/usr/bin/quillora", "--other", "--hidden"}, true},
      {{"--hidden"}, true},  // the program's own path is part of the list
      {{"/usr/bin/quillora", "--HIDDEN"}, false},
      {{"/usr/bin/quillora", " --hidden"}, false},
      {{"/usr/bin/quillora", "--hidden "}, false},
      {{"/usr/bin/quillora", "--hidden=1"}, false},
      {{"/usr/bin/quillora", "-hidden"}, false},
  };
  for (const auto& [args, hidden] : cases) EXPECT_EQ(started_hidden(args), hidden) << ::testing::PrintToString(args);
}
