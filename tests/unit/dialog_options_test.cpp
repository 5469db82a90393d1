// Reading the dialog commands' arguments: filters, kinds and the errors for malformed ones.
#include <gtest/gtest.h>

#include "dialog/options.hpp"

using namespace quillora::platform;

TEST(DialogOptions, FileDialogArgumentsAreRead) {
  const Json raw = {{"title", "Export"},
                    {"defaultPath", "quillora-backup.json"},
                    {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}};
  // The filter is an array of objects, each with a name and an array of extension strings. The
  // expected value of multiple is false even though the input never sets it.
  const FileDialogOptions options = file_dialog_options(Args(raw));
  EXPECT_EQ(options.title, "Export");
  EXPECT_EQ(options.default_path, "quillora-backup.json");
  ASSERT_EQ(options.filters.size(), 1u);
  EXPECT_EQ(options.filters[0].name, "JSON");
  EXPECT_EQ(options.filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_FALSE(options.multiple);

  // Every key is optional: with an empty object the title stays unset and the filter list comes
  // back empty, without any error.
  const FileDialogOptions none = file_dialog_options(Args(Json::object()));
  EXPECT_FALSE(none.title);
  EXPECT_TRUE(none.filters.empty());
}

TEST(DialogOptions, MalformedFileDialogArgumentsAreArgumentErrors) {
  // Each case breaks one rule: filters that are not an array, a filter that is not an object, a
  // filter without extensions, extensions that are not an array, a non-string extension, an empty
  // extension, a non-string title and a non-boolean multiple.
  const Json cases[] = {
      {{"filters", "json"}},
      {{"filters", {"json"}}},
      {{"filters", {{{"name", "JSON"}}}}},
      {{"filters", {{{"name", "JSON"}, {"extensions", "json"}}}}},
      {{"filters", {{{"name", "JSON"}, {"extensions", {1}}}}}},
      {{"filters", {{{"name", "JSON"}, {"extensions", {""}}}}}},
      {{"title", 7}},
      {{"multiple", "yes"}},
  };
  // Dumping the input into the failure message shows which case failed to throw.
  for (const Json& raw : cases) EXPECT_THROW(file_dialog_options(Args(raw)), ArgumentError) << raw.dump();
}

TEST(DialogOptions, MessageKindsAndTheirErrors) {
  // Without a kind, a message is an info message.
  EXPECT_EQ(message_options(Args(Json{{"message", "Hi"}})).kind, MessageKind::info);
  const MessageOptions ask = message_options(
      Args(Json{{"message", "Restore this version?"}, {"title", "Confirm Restore"}, {"kind", "warning"}}));
  EXPECT_EQ(ask.message, "Restore this version?");
  EXPECT_EQ(ask.title, "Confirm Restore");
  EXPECT_EQ(ask.kind, MessageKind::warning);
  EXPECT_EQ(message_options(Args(Json{{"message", "x"}, {"kind", "error"}})).kind, MessageKind::error);
  // An unknown kind is refused, not mapped to a nearby one. A missing or non-string message is
  // refused too.
  EXPECT_THROW(message_options(Args(Json{{"message", "x"}, {"kind", "fatal"}})), ArgumentError);
  EXPECT_THROW(message_options(Args(Json::object())), ArgumentError);
  EXPECT_THROW(message_options(Args(Json{{"message", 1}})), ArgumentError);
}

TEST(DialogOptions, ExtensionPatternsIgnoreLetterCase) {
  // Each letter becomes a bracket of its lower and upper case, so the pattern also matches files
  // ending in ".JSON". A leading dot is dropped, a digit stays as it is, as in "mp3" giving
  // "*.[mM][pP]3", and "*" passes through unchanged.
  EXPECT_EQ(extension_pattern("json"), "*.[jJ][sS][oO][nN]");
  EXPECT_EQ(extension_pattern(".json"), "*.[jJ][sS][oO][nN]");
  EXPECT_EQ(extension_pattern("mp3"), "*.[mM][pP]3");
  EXPECT_EQ(extension_pattern("*"), "*");
}
