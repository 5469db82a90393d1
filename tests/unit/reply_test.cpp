// An answer is given once, and one longer than the limit is sent as an error naming it; answers that
// come in pieces or as bytes go to a transport that takes them so, and are joined for one that does not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/service.hpp"

namespace {

using namespace quillora::platform;

Json bytes(std::vector<std::uint8_t> data) { return Json::binary(std::move(data)); }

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

// The sinks of a transport that takes bytes and pieces, recording what they got.
struct Recorded {
  std::vector<std::string> pieces;
  std::vector<std::uint8_t> bytes;
  Answered answered;
  Reply reply(std::size_t limit = SIZE_MAX) {
    return Reply(Reply::Sinks{[this](bool ok, std::string text) {
                                answered = {answered.count + 1, ok, std::move(text)};
                              },
                              [this](std::vector<std::uint8_t> b) {
                                bytes = std::move(b);
                                ++answered.count;
                              },
                              [this](std::string piece) { pieces.push_back(std::move(piece)); }},
                 limit);
  }
};

TEST(Reply, PiecesGoAheadOfTheRestOrAreJoinedForASinkOfWholeTexts) {
  Recorded recorded;
  Reply streaming = recorded.reply();
  streaming.more("[1,");
  streaming.more("2,");
  streaming.ok_text("3]");
  EXPECT_EQ(recorded.pieces, (std::vector<std::string>{"[1,", "2,"}));
  EXPECT_EQ(recorded.answered.text, "3]");

  Answered answered;
  Reply whole([&](bool ok, std::string text) { answered = {answered.count + 1, ok, std::move(text)}; });
  whole.more("[1,");
  whole.more("2,");
  whole.ok_text("3]");
  EXPECT_EQ(answered.count, 1);
  EXPECT_TRUE(answered.ok);
  EXPECT_EQ(answered.text, "[1,2,3]");
}

TEST(Reply, TheLimitCountsThePiecesAlreadySent) {
  for (const bool with_piece_sink : {true, false}) {
    SCOPED_TRACE(with_piece_sink);
    Recorded recorded;
    Answered answered;
    Reply reply = with_piece_sink ? recorded.reply(10)
                                  : Reply(
                                        [&](bool ok, std::string text) {
                                          answered = {answered.count + 1, ok, std::move(text)};
                                        },
                                        10);
    reply.more("[1234,");
    reply.more("5678,");  // 11 in all
    reply.ok_text("9]");
    const Answered& got = with_piece_sink ? recorded.answered : answered;
    EXPECT_EQ(got.count, 1);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.text, "The answer is larger than the limit of 10 bytes");
  }
}

TEST(Reply, BytesGoAsBytesToATransportThatTakesThemAndAsTextElsewhere) {
  Recorded recorded;
  recorded.reply().ok(bytes({0, 255, 16}));
  EXPECT_EQ(recorded.bytes, (std::vector<std::uint8_t>{0, 255, 16}));
  EXPECT_EQ(recorded.answered.count, 1);

  Recorded nested;  // bytes inside an answer stay in its text
  nested.reply().ok(Json::array({bytes({63})}));
  EXPECT_TRUE(nested.bytes.empty());
  EXPECT_EQ(nested.answered.text, R"([{"$bytes":"Pw=="}])");

  Answered answered;
  Reply([&](bool ok, std::string text) {
    answered = {answered.count + 1, ok, std::move(text)};
  }).ok(bytes({0, 255, 16}));
  EXPECT_EQ(answered.text, R"({"$bytes":"AP8Q"})");

  // The limit is the text's: 12 bytes are 16 characters of base64, 29 with {"$bytes":""}.
  Recorded limited;
  limited.reply(28).ok(bytes(std::vector<std::uint8_t>(12, 1)));
  EXPECT_TRUE(limited.bytes.empty());
  EXPECT_EQ(limited.answered.text, "The answer is larger than the limit of 28 bytes");
}

}  // namespace
