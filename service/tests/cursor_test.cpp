/*
 * Checks the community cursor codec and the content preview: a cursor survives encoding with every
 * field intact, decodeCursor refuses malformed text and documents with missing fields, wrong types
 * or an id of the wrong shape, and contentPreview makes one line of fixed length without splitting
 * a multi-byte character.
 */
#include <gtest/gtest.h>

#include "common/crypto.h"
#include "community/community_service.h"
#include "community/cursor.h"

using namespace quillora;
using namespace quillora::community;

TEST(Cursor, RoundTrip) {
  Cursor c{"trending", "0123abcd", 7, -42, crypto::newId()};
  auto back = decodeCursor(encodeCursor(c));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sort, c.sort);
  EXPECT_EQ(back->filters, c.filters);
  EXPECT_EQ(back->epoch, 7);
  EXPECT_EQ(back->key, -42);
  EXPECT_EQ(back->id, c.id);
}

TEST(Cursor, RefusesAnythingElse) {
  const std::string id = crypto::newId();
  const char* documents[] = {
      R"({"s":"top","f":"x","e":1,"k":2})",                     // no id
      R"({"s":"top","f":"x","e":1,"k":"2","i":"ID"})",          // key not a number
      R"({"s":"top","f":"x","e":1.5,"k":2,"i":"ID"})",          // epoch not whole
      R"({"s":"top","f":"x","e":1,"k":2,"i":"1' OR '1'='1"})",  // id of the wrong shape
      R"(["top"])",
  };
  for (std::string doc : documents) {
    // The placeholder becomes a real id so each document is refused for its own stated reason
    // only.
    if (auto at = doc.find("ID"); at != std::string::npos) doc.replace(at, 2, id);
    EXPECT_FALSE(decodeCursor(crypto::base64UrlEncode(doc))) << doc;
  }
  EXPECT_FALSE(decodeCursor(""));
  EXPECT_FALSE(decodeCursor("%%%"));
  // A long run of base64 characters is refused as well.
  EXPECT_FALSE(decodeCursor(std::string(600, 'A')));
}

TEST(Preview, FixedLengthSingleLine) {
  EXPECT_EQ(contentPreview("  Hello\n\n  world\t! "), "Hello world !");
  std::string longText(500, 'x');
  auto preview = contentPreview(longText);
  EXPECT_EQ(preview.size(), kPreviewLength);
  EXPECT_EQ(preview.substr(preview.size() - 3), "...");
  // Multi-byte characters are never cut in half.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  auto p = contentPreview(accents);
  // Each repeat is two bytes: kPreviewLength minus three whole characters plus the three-byte
  // "..." give this size, so the limit counts characters, not bytes.
  EXPECT_EQ(p.size(), (kPreviewLength - 3) * 2 + 3);
}
