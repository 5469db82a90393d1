// An answer is given once, and one longer than the limit is sent as an error naming it.
#include <gtest/gtest.h>

#include <string>

#include "core/service.hpp"

namespace {

using namespace quillora::platform;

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
