// How answers cross the bridge: their text (bytes as base64), JSON strings written directly, the
// limit on an answer's size, and answers that come as bytes or in pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/json_text.hpp"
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

std::string written(std::string_view text) {
  std::string out = "<";  // what came before stays
  append_json_string(out, text);
  return out;
}

std::string dumped(std::string_view text) {
  return "<" + Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonString, IsWhatTheJsonLibraryWrites) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  const std::string cases[] = {
      "",
      "plain text that is long enough for the eight-byte steps",
      R"(say "hi" \ back\slash / slash)",
      controls,
      "\x7f del, and a tab\tin the middle of a long run of ordinary letters",
      "naïve café ☕ 😀 𝄞",
      "ends in two bytes é",
      // Not UTF-8: a stray byte, cut sequences, an overlong form, a surrogate, past U+10FFFF.
      "bad \xff byte",
      "cut \xe2\x82",
      "cut at the end \xf0\x9f\x98",
      "overlong \xc0\xaf and \xe0\x80\xaf",
      "surrogate \xed\xa0\x80",
      "too high \xf4\x90\x80\x80",
      "a \x80 lone continuation",
  };
  for (const std::string& text : cases) EXPECT_EQ(written(text), dumped(text)) << testing::PrintToString(text);
}

TEST(JsonString, AnyBytesAtAnyOffsetAreWrittenAsTheLibraryWritesThem) {
  // Bytes mostly plain, with the ones that matter at every offset of the eight-byte steps.
  const std::string special = std::string("\"\\\x01\x1f\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xff\xc0\xed\xa0", 20);
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 40, 'a');
    for (char& c : text)
      if (random() % 4 == 0) c = special[random() % special.size()];
    ASSERT_EQ(written(text), dumped(text)) << testing::PrintToString(text);
  }
}

// The sinks of a transport that takes bytes and pieces, recording what they got.
struct Recorded {
  std::vector<std::string> pieces;
  std::vector<std::uint8_t> bytes;
  Answered answered;
  Reply reply(std::size_t limit = SIZE_MAX) {
    return Reply(Reply::Sinks{[this](bool ok, std::string text) { answered = {answered.count + 1, ok, std::move(text)}; },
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
                                  : Reply([&](bool ok, std::string text) { answered = {answered.count + 1, ok, std::move(text)}; }, 10);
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
  Reply([&](bool ok, std::string text) { answered = {answered.count + 1, ok, std::move(text)}; }).ok(bytes({0, 255, 16}));
  EXPECT_EQ(answered.text, R"({"$bytes":"AP8Q"})");

  // The limit is the text's: 12 bytes are 16 characters of base64, 29 with {"$bytes":""}.
  Recorded limited;
  limited.reply(28).ok(bytes(std::vector<std::uint8_t>(12, 1)));
  EXPECT_TRUE(limited.bytes.empty());
  EXPECT_EQ(limited.answered.text, "The answer is larger than the limit of 28 bytes");
}

}  // namespace
