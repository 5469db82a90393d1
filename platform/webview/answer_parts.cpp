/*
 * Keeps each large answer under an id in `answers_`, cut into spans that point either into pieces
 * of JSON text or into raw bytes. `take` hands a span to its taker at once, or parks the taker in
 * `waiting` until `add` writes that span. `give` marks spans taken and lets fully taken pieces go.
 * Once an answer is complete and every span is taken, `end` moves it to `ended_`, so late takers
 * still learn whether it ended or failed. A streamed answer runs `open`, then any number of `add`,
 * then `finish` or `fail`.
 */
#include "webview/answer_parts.hpp"

#include <algorithm>

#include "core/json_text.hpp"
#include "textkit/base64.hpp"

namespace quillora::platform {
namespace {

// Bytes per part: their base64 text is one part's size.
constexpr std::size_t kRawPartBytes = AnswerParts::kPartBytes / 4 * 3;
// Ended answers remembered, so that a request past the end that comes after the last part was taken
// (the page asks for a few parts at a time) still learns where the answer ended.
constexpr std::size_t kEndedRemembered = 16;
constexpr std::string_view kGone = "The answer is no longer available";

}  // namespace

std::uint64_t AnswerParts::park(std::string text, Clock::time_point now) {
  Answer answer;
  answer.touched = now;
  answer.pieces.push_back(std::make_shared<const std::string>(std::move(text)));
  split(answer, 0);
  answer.complete = true;
  return keep(std::move(answer));
}

std::uint64_t AnswerParts::park(std::vector<std::uint8_t> bytes, Clock::time_point now) {
  Answer answer;
  answer.touched = now;
  // The `parts.empty()` test gives an empty byte array one span (0, 0), so part 0 still carries
  // both the opening and the closing marker.
  for (std::size_t begin = 0; begin < bytes.size() || answer.parts.empty(); begin += kRawPartBytes)
    answer.parts.push_back({0, begin, std::min(begin + kRawPartBytes, bytes.size())});
  answer.bytes = std::move(bytes);
  answer.complete = true;
  return keep(std::move(answer));
}

std::uint64_t AnswerParts::open(Clock::time_point now) {
  Answer answer;
  answer.touched = now;
  return keep(std::move(answer));
}

std::uint64_t AnswerParts::keep(Answer answer) {
  const std::uint64_t id = next_id_++;
  answers_.emplace(id, std::move(answer));
  return id;
}

void AnswerParts::split(Answer& answer, std::size_t piece) {
  const std::string& text = *answer.pieces[piece];
  // Cut between characters: each part is read as UTF-8 text of its own.
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = std::min(begin + kPartBytes, text.size());
    while (end < text.size() && end > begin + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    answer.parts.push_back({piece, begin, end});
    begin = end;
  }
}

void AnswerParts::add(std::uint64_t id, std::string piece, Clock::time_point now) {
  auto found = answers_.find(id);
  // An unknown id or an empty piece is ignored, and an empty piece adds no span.
  if (found == answers_.end() || piece.empty()) return;
  Answer& answer = found->second;
  answer.touched = now;
  const std::size_t first = answer.parts.size();
  answer.pieces.push_back(std::make_shared<const std::string>(std::move(piece)));
  split(answer, answer.pieces.size() - 1);
  for (std::size_t index = first; index < answer.parts.size(); ++index) {
    auto [begin, end] = answer.waiting.equal_range(index);
    std::vector<Taker> takers;
    // Takers are moved out and erased before they are called, so `waiting` is not changed while it
    // is being walked.
    for (auto it = begin; it != end; ++it) takers.push_back(std::move(it->second));
    answer.waiting.erase(begin, end);
    for (const Taker& taker : takers) give(id, answer, index, taker);
    // A taker may have removed the answer, which would leave `answer` dangling, so the loop stops.
    if (!answers_.contains(id)) return;
  }
}

void AnswerParts::finish(std::uint64_t id, std::string last_piece) {
  add(id, std::move(last_piece));
  auto found = answers_.find(id);
  if (found == answers_.end()) return;
  Answer& answer = found->second;
  answer.complete = true;
  // `add` has already served every waiting index below `parts.size()`, so the takers still waiting
  // asked past the end.
  auto waiting = std::move(answer.waiting);  // all of them past the end now
  if (answer.taken == answer.parts.size()) end(id, {});
  for (const auto& [index, taker] : waiting) taker({Part::kEnd, {}});
}

void AnswerParts::fail(std::uint64_t id, std::string message) {
  auto found = answers_.find(id);
  if (found == answers_.end()) return;
  auto waiting = std::move(found->second.waiting);
  end(id, message);
  for (const auto& [index, taker] : waiting) taker({Part::kError, message});
}

void AnswerParts::end(std::uint64_t id, std::string error) {
  auto found = answers_.find(id);
  // Records the part count and the error, then keeps only the newest kEndedRemembered entries.
  ended_.push_back({id, found->second.parts.size(), std::move(error)});
  answers_.erase(found);
  if (ended_.size() > kEndedRemembered) ended_.pop_front();
}

void AnswerParts::take(std::uint64_t id, std::size_t index, Taker taker) {
  auto found = answers_.find(id);
  if (found == answers_.end()) {
    auto ended = std::find_if(ended_.begin(), ended_.end(), [id](const Ended& entry) { return entry.id == id; });
    // An answer that ended well with 3 parts answers `take(id, 1)` with kGone, because that part
    // was already taken, and `take(id, 5)` with kEnd.
    if (ended == ended_.end() || (ended->error.empty() && index < ended->parts)) return taker({Part::kError, kGone});
    return taker(ended->error.empty() ? Part{Part::kEnd, {}} : Part{Part::kError, ended->error});
  }
  Answer& answer = found->second;
  answer.touched = Clock::now();
  if (index < answer.parts.size()) return give(id, answer, index, taker);
  if (answer.complete) return taker({Part::kEnd, {}});
  answer.waiting.emplace(index, std::move(taker));
}

void AnswerParts::give(std::uint64_t id, Answer& answer, std::size_t index, const Taker& taker) {
  Span& span = answer.parts[index];
  if (span.taken) return taker({Part::kError, kGone});  // its text is let go
  // An answer with no pieces is a byte answer. Its base64 is written now, on request, with the
  // opening marker on part 0 and the closing marker on the last part.
  if (answer.pieces.empty()) {
    std::string text;
    text.reserve(bytes_text_size(span.end - span.begin));
    if (index == 0) text += kBytesOpen;
    textkit::append_base64(text, std::as_bytes(std::span(answer.bytes).subspan(span.begin, span.end - span.begin)));
    if (index + 1 == answer.parts.size()) text += kBytesClose;
    auto kept = std::make_shared<const std::string>(std::move(text));
    taker({Part::kText, *kept, kept});
  } else {
    const auto& kept = answer.pieces[span.piece];
    taker({Part::kText, std::string_view(*kept).substr(span.begin, span.end - span.begin), kept});
  }
  span.taken = true;
  ++answer.taken;
  // A piece whose parts are all taken is let go at once, so a long answer the page keeps up with is
  // never held whole.
  const std::size_t piece = span.piece;
  if (!answer.pieces.empty() && std::all_of(answer.parts.begin(), answer.parts.end(),
                                            [piece](const Span& s) { return s.piece != piece || s.taken; }))
    answer.pieces[piece].reset();
  if (answer.complete && answer.taken == answer.parts.size()) end(id, {});
}

std::size_t AnswerParts::drop_idle_since(Clock::time_point time) {
  std::vector<std::uint64_t> idle;
  for (const auto& [id, answer] : answers_)
    if (answer.touched < time) idle.push_back(id);
  for (std::uint64_t id : idle) fail(id, std::string(kGone));
  return idle.size();
}

std::size_t AnswerParts::clear() { return drop_idle_since(Clock::time_point::max()); }

}  // namespace quillora::platform
