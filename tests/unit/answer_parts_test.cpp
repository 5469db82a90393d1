// Large answers taken by the page in parts: whole texts, bytes, answers still being written, failures,
// and answers the page stopped taking.
#include <gtest/gtest.h>

#include <glib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "webview/answer_parts.hpp"

namespace {

using namespace quillora::platform;
using Kind = AnswerParts::Part::Kind;
// The most bytes a text part carries; texts longer than this come back in several parts.
constexpr std::size_t kPart = AnswerParts::kPartBytes;

// What one request for a part got, once it got something.
struct Got {
  // Stays empty while the part is awaited; the taker runs later, when the part is written or the
  // answer fails.
  std::optional<Kind> kind;
  std::string text;
};

// got is captured by reference, so it must outlive any take still pending, which a later add,
// finish, fail or clear may answer.
AnswerParts::Taker into(Got& got) {
  return [&got](const AnswerParts::Part& part) {
    got.kind = part.kind;
    // Copied into an owned string, since part.text is a view whose storage the answer may let go.
    got.text = std::string(part.text);
  };
}

// Takes part after part, as the page does, until the end; answers the parts' texts.
std::vector<std::string> take_all(AnswerParts& answers, std::uint64_t id) {
  std::vector<std::string> parts;
  // Counts up from index 0 until a part other than text comes; an error ends it too, after the
  // kEnd check reports its text.
  for (std::size_t index = 0;; ++index) {
    Got got;
    answers.take(id, index, into(got));
    EXPECT_TRUE(got.kind.has_value()) << "part " << index << " waits";
    if (got.kind != Kind::kText) {
      EXPECT_EQ(got.kind, Kind::kEnd) << got.text;
      return parts;
    }
    parts.push_back(got.text);
  }
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

TEST(AnswerParts, ATextComesBackWholeInPartsCutBetweenCharacters) {
  // Two-, three- and four-byte characters, so that cuts every kPart bytes would fall inside them.
  std::string text;
  while (text.size() < 3 * kPart + 100) text += "ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  AnswerParts answers;
  const auto id = answers.park(text);
  const auto parts = take_all(answers, id);
  // Cuts between characters make a part up to three bytes shorter than kPart, and 3 * kPart + 100
  // bytes still need exactly four parts.
  EXPECT_EQ(parts.size(), 4u);
  for (const std::string& part : parts) {
    EXPECT_LE(part.size(), kPart);
    EXPECT_TRUE(g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr));
  }
  EXPECT_EQ(joined(parts), text);
  EXPECT_TRUE(answers.empty()) << "an answer whose parts were all taken is let go";
}

TEST(AnswerParts, BytesComeBackAsTheirTextInParts) {
  // Covers no bytes, a few, kPart / 4 * 3 bytes (whose base64 is about one part long) and enough
  // for several parts.
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, kPart / 4 * 3, 2 * kPart + 7}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> bytes(size);
    // i * 7 wraps modulo 256, giving varied byte values.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::string text;
    append_bytes_text(text, bytes.data(), bytes.size());
    AnswerParts answers;
    const auto parts = take_all(answers, answers.park(bytes));
    // A part may carry the opening and closing of the bytes object beside its share of the base64.
    for (const std::string& part : parts) EXPECT_LE(part.size(), kPart + kBytesOpen.size() + kBytesClose.size());
    EXPECT_EQ(joined(parts), text);
    EXPECT_TRUE(answers.empty());
  }
}

TEST(AnswerParts, AnAnswerBeingWrittenIsTakenAsItComes) {
  AnswerParts answers;
  // open starts an answer that add and finish write later; takes made before then wait.
  const auto id = answers.open();
  Got first, second, past_end;
  answers.take(id, 0, into(first));
  answers.take(id, 1, into(second));
  EXPECT_FALSE(first.kind) << "nothing is written yet";

  answers.add(id, "[1,");
  EXPECT_EQ(first.kind, Kind::kText);
  EXPECT_EQ(first.text, "[1,");
  EXPECT_FALSE(second.kind);

  answers.add(id, "2,");
  EXPECT_EQ(second.text, "2,");
  // Index 3 is past the three parts to be written: it waits and gets kEnd once finish fixes the
  // end.
  answers.take(id, 3, into(past_end));  // the page asks ahead
  answers.finish(id, "3]");
  EXPECT_EQ(past_end.kind, Kind::kEnd);

  Got last, after_last, late;
  answers.take(id, 2, into(last));
  EXPECT_EQ(last.text, "3]");
  // Taking index 2, the last part, lets the answer go, even though index 3 was answered earlier.
  EXPECT_TRUE(answers.empty());
  answers.take(id, 3, into(after_last));  // came in after the last part was taken
  EXPECT_EQ(after_last.kind, Kind::kEnd);
  answers.take(id, 1, into(late));  // taken already, and let go
  // Once let go, an index past the end still gets kEnd, but a part already taken gets kError.
  EXPECT_EQ(late.kind, Kind::kError);
}

TEST(AnswerParts, APartsTextOutlivesItsAnswerWhileAReplyHoldsIt) {
  // A reply goes out after the taker returns: what it holds must stay valid once the answer is let go.
  const std::string text = "[" + std::string(kPart + 10, 'z') + "]";
  std::string bytes_text;
  const std::vector<std::uint8_t> bytes(kPart, 0xAB);
  append_bytes_text(bytes_text, bytes.data(), bytes.size());
  struct Case {
    const char* name;
    std::function<std::uint64_t(AnswerParts&)> make;
    const std::string& whole;
  };
  const Case cases[] = {
      {"whole text", [&](AnswerParts& a) { return a.park(text); }, text},
      {"written in pieces",
       [&](AnswerParts& a) {
         const auto id = a.open();
         a.add(id, text.substr(0, 5));
         // Written as add then finish, to cover an answer assembled from pieces.
         a.finish(id, text.substr(5));
         return id;
       },
       text},
      {"bytes", [&](AnswerParts& a) { return a.park(bytes); }, bytes_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerParts answers;
    const auto id = c.make(answers);
    std::vector<AnswerParts::Part> held;
    for (std::size_t index = 0;; ++index) {
      std::optional<AnswerParts::Part> got;
      // The Part is copied out of the taker, keeper included.
      answers.take(id, index, [&](const AnswerParts::Part& part) { got = part; });
      ASSERT_TRUE(got);
      if (got->kind == Kind::kEnd) break;
      ASSERT_EQ(got->kind, Kind::kText);
      held.push_back(*got);
    }
    EXPECT_TRUE(answers.empty());
    std::string again;
    for (const auto& part : held) {
      // Each held part's text lies inside its keeper's buffer, so the view stays valid after
      // answers is empty.
      ASSERT_TRUE(part.keeper);
      EXPECT_GE(part.text.data(), part.keeper->data());
      EXPECT_LE(part.text.data() + part.text.size(), part.keeper->data() + part.keeper->size());
      again += part.text;
    }
    EXPECT_EQ(again, c.whole);
  }
}

TEST(AnswerParts, AFailureReachesEveryTakerOfTheAnswer) {
  AnswerParts answers;
  const auto id = answers.open();
  answers.add(id, "[1,");
  Got waiting, later;
  // Index 1 is not written yet, so this take waits.
  answers.take(id, 1, into(waiting));
  answers.fail(id, "malformed JSON");
  EXPECT_EQ(waiting.kind, Kind::kError);
  EXPECT_EQ(waiting.text, "malformed JSON");
  // Even after the failure lets the answer go, an earlier part gets the failure's text, not the
  // generic unavailable message.
  answers.take(id, 0, into(later));
  EXPECT_EQ(later.kind, Kind::kError);
  EXPECT_EQ(later.text, "malformed JSON");
  EXPECT_TRUE(answers.empty());
}

TEST(AnswerParts, AnswersThePageStoppedTakingAreDropped) {
  using namespace std::chrono_literals;
  const auto now = AnswerParts::Clock::now();
  AnswerParts answers;
  // Parked with a last use two minutes before now.
  const auto idle = answers.park(std::string(2 * kPart, 'x'), now - 2min);
  const auto busy = answers.open(now);
  Got waiting;
  answers.take(idle, 0, into(waiting));  // taken once, long ago: touching it now keeps it
  answers.take(busy, 0, into(waiting));

  // Nothing goes: idle was touched by its take and busy was opened at now, both after now - 1min.
  EXPECT_EQ(answers.drop_idle_since(now - 1min), 0u);
  // Parked two minutes ago and never taken, so it is the only one idle.
  const auto stale = answers.park(std::string(2 * kPart, 'y'), now - 2min);
  EXPECT_EQ(answers.drop_idle_since(now - 1min), 1u);
  Got gone;
  answers.take(stale, 0, into(gone));
  EXPECT_EQ(gone.kind, Kind::kError);
  EXPECT_EQ(gone.text, "The answer is no longer available");

  // A new page: everything goes, and a part still awaited is answered with an error.
  EXPECT_EQ(answers.clear(), 2u);
  // waiting was last handed to busy's part 0, still unwritten, so clear answers it with the error.
  EXPECT_EQ(waiting.kind, Kind::kError);
  EXPECT_TRUE(answers.empty());
}

TEST(AnswerParts, AnUnknownAnswerIsAnError) {
  AnswerParts answers;
  Got got;
  // 42 was never handed out by park or open.
  answers.take(42, 0, into(got));
  EXPECT_EQ(got.kind, Kind::kError);
  EXPECT_EQ(got.text, "The answer is no longer available");
}

}  // namespace
