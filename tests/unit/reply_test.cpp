// How answers cross the bridge: their text (bytes as base64) and the limit on its size.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/service.hpp"

namespace {

using namespace quillora::platform;

Json bytes(std::vector<std::uint8_t> data) { return Json::binary(std::move(data)); }

TEST(AnswerText, IsJsonWithBytesAsBase64) {
  const std::pair<Json, const char*> cases[] = {
      {nullptr, "null"},
      {Json::parse(R"({"b":[1,"two",null],"a":"é\n"})"), R"({"a":"é\n","b":[1,"two",null]})"},
      {bytes({}), R"({"$bytes":""})"},
      {bytes({0}), R"({"$bytes":"AA=="})"},
      {bytes({0, 255}), R"({"$bytes":"AP8="})"},
      {bytes({0, 255, 16}), R"({"$bytes":"AP8Q"})"},
      {bytes({0xde, 0xad, 0xbe, 0xef}), R"({"$bytes":"3q2+7w=="})"},
      {Json::array({Json{{"id", "a"}, {"data", bytes({0xfb, 0xff})}, {"say \"hi\"", 1}}, bytes({63})}),
       R"([{"data":{"$bytes":"+/8="},"id":"a","say \"hi\"":1},{"$bytes":"Pw=="}])"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(answer_text(value), text) << value.dump();
}

struct Answered {
  int count = 0;
  bool ok = false;
  std::string text;
};

TEST(Reply, AnAnswerOverTheLimitIsSentAsAnErrorNamingIt) {
  const std::pair<std::size_t, const char*> limits[] = {{10, "10 bytes"}, {2 * 1024 * 1024, "2 MiB"}};
  for (const auto& [limit, named] : limits) {
    Answered answered;
    Reply reply([&](bool ok, std::string text) { answered = {answered.count + 1, ok, std::move(text)}; }, limit);
    reply.ok(std::string(limit, 'x'));  // with its quotes, two over
    reply.ok("late");
    EXPECT_EQ(answered.count, 1);
    EXPECT_FALSE(answered.ok);
    EXPECT_EQ(answered.text, std::string("The answer is larger than the limit of ") + named);
  }
  Answered answered;
  Reply reply([&](bool ok, std::string text) { answered = {answered.count + 1, ok, std::move(text)}; }, 10);
  reply.ok("12345678");  // exactly 10 with its quotes
  EXPECT_TRUE(answered.ok);
  EXPECT_EQ(answered.text, "\"12345678\"");
}

}  // namespace
