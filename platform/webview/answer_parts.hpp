#pragma once
// Large answers, handed to the page in parts. WebKit copies a reply several times on its way to the
// page (a string in the shell's script context, which stays until that context's next garbage
// collection, its serialised form, the message), so one reply of a whole large answer costs the shell
// several times the answer. In parts of 1 MiB those copies stay small, and with a few parts asked for
// at a time the shell and the web process work side by side. An answer still being written (a large
// select) can be taken while its rows are written: the first parts cross while the rest is read.
//
// Parts are pieces of the answer's JSON text: joined in order, they are the answer. The page asks for
// part after part until it is told there are no more. Main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/service.hpp"

namespace quillora::platform {

class AnswerParts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kPartBytes = Reply::kPieceBytes;

  // Whether an answer whose text has this size goes in parts.
  static bool large(std::size_t text_size) { return text_size > kPartBytes; }

  // What a request for a part gets: its text, the end of the answer (it has no such part), or an
  // error (the answer failed while it was written, or is gone). `text` is valid during the call, and
  // as long as `keeper` is held when it is set: a reply can then carry the text without a copy.
  struct Part {
    enum Kind { kText, kEnd, kError } kind;
    std::string_view text;
    std::shared_ptr<const std::string> keeper = nullptr;
  };
  using Taker = std::function<void(const Part&)>;

  // A whole answer, kept until its parts are taken: its JSON text, or bytes, whose text is
  // {"$bytes":"<base64>"}, written part by part as the parts are taken. Answers its id.
  std::uint64_t park(std::string text, Clock::time_point now = Clock::now());
  std::uint64_t park(std::vector<std::uint8_t> bytes, Clock::time_point now = Clock::now());

  // An answer still being written: its text comes in pieces (`add`), then the last one (`finish`),
  // unless it fails.
  std::uint64_t open(Clock::time_point now = Clock::now());
  void add(std::uint64_t id, std::string piece, Clock::time_point now = Clock::now());
  void finish(std::uint64_t id, std::string last_piece);
  void fail(std::uint64_t id, std::string message);

  // Gives part `index` of an answer to `taker`: at once, or as soon as it is written. A part's text is
  // let go once taken, and the answer once each part was taken.
  void take(std::uint64_t id, std::size_t index, Taker taker);

  // Drops the answers not touched since `time` (whose page stopped asking), or all of them; their
  // waiting takers get an error. Answers how many were dropped.
  std::size_t drop_idle_since(Clock::time_point time);
  std::size_t clear();
  bool empty() const { return answers_.empty(); }

 private:
  struct Span {
    std::size_t piece, begin, end;
    bool taken = false;
  };
  struct Answer {
    // Text, as it came; a piece is let go once its parts are taken (and freed once no reply holds it).
    std::vector<std::shared_ptr<const std::string>> pieces;
    std::vector<std::uint8_t> bytes;  // or bytes
    std::vector<Span> parts;
    std::size_t taken = 0;
    bool complete = false;
    std::multimap<std::size_t, Taker> waiting;  // takers of parts not written yet
    Clock::time_point touched;
  };

  std::uint64_t keep(Answer answer);
  void give(std::uint64_t id, Answer& answer, std::size_t index, const Taker& taker);
  // The answer is over: `error` empty when it ended well. Late takers are told the same.
  void end(std::uint64_t id, std::string error);
  struct Ended {
    std::uint64_t id;
    std::size_t parts;
    std::string error;  // empty when it ended well
  };
  static void split(Answer& answer, std::size_t piece);

  std::map<std::uint64_t, Answer> answers_;
  std::deque<Ended> ended_;  // the last few
  std::uint64_t next_id_ = 1;
};

}  // namespace quillora::platform
