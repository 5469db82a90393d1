/*
 * Reads a JSON request body through nlohmann's SAX parser and keeps only what a BodyShape allows,
 * so memory tracks the allowed fields and not the raw body. readBody first scans the raw text for
 * overlong strings, then drives Reader. Reader keeps a stack of frames that mirrors the open lists
 * and objects. Each opening event checks the top frame and then refuses, keeps into a slot, or
 * starts a list record in record_. When a list record closes it is moved to onRecord and dropped,
 * and counts_ numbers records of each kind across every list of that kind.
 */
#include "sync/push_reader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "common/error.h"
#include "common/record_fields.h"
#include "sync/records.h"

namespace quillora::sync {
namespace {

using json = nlohmann::json;

template <class List>
bool has(const List& list, std::string_view key) {
  return std::find(std::begin(list), std::end(list), key) != std::end(list);
}

// Names the records of a list in errors, as "Prompt 3: ".
const char* label(RecordKind kind) { return kind == RecordKind::prompt ? "Prompt" : "Snippet"; }

// The tail of a refusal; the caller puts the field's name before it, as in "Field 'x' cannot be a
// list".
std::string what(bool list) { return list ? " cannot be a list" : " cannot be an object"; }

// A SAX handler that follows the shape: each open list or object is a frame;
// values go into the frame's document only where the shape keeps them.
class Reader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // Both are held by reference, so the shape and the handler must outlive the parse.
  Reader(const BodyShape& shape, const RecordHandler& onRecord) : shape_(shape), onRecord_(onRecord) {}

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(number_integer_t v) { return value(v); }
  bool number_unsigned(number_unsigned_t v) { return value(v); }
  bool number_float(number_float_t v, const string_t&) { return value(v); }
  bool string(string_t& v) { return value(std::move(v)); }
  bool binary(binary_t&) { return false; }
  // The key stays in key_ until the next key, so the value or opening that follows is judged by
  // it; inside a list it is still the list's own key.
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Any syntax error leaves readBody through this throw, so no caller sees a partly read document.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    throw badRequest("The request body is not valid JSON");
  }

  json& root() { return root_; }

 private:
  // Where the parser stands: the root object, a list of records, one record, a prompt's tags, its
  // optionalBlocks, or one block inside them.
  enum class Place { root, recordList, record, tags, blocks, block };
  struct Frame {
    Place place;
    RecordKind kind = RecordKind::prompt;
    std::string label;      // how its records are named: "Prompt", "mergedPrompt"
    std::size_t index = 0;  // a record's place in its list
    json* value = nullptr;  // where kept values go; none in a list of records
    std::size_t count = 0;  // entries of a tags or optionalBlocks list
  };

  template <class Pairs>
  static const RecordKind* find(const Pairs& pairs, std::string_view key) {
    for (const auto& [name, kind] : pairs)
      if (name == key) return &kind;
    return nullptr;
  }

  // The innermost open record; where() is called only from places that lie inside one.
  const Frame& record() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
      if (it->place == Place::record) return *it;
    throw std::logic_error("no record open");
  }
  // Error prefix naming that record by its localId if it was already read, else by place: the
  // third prompt of a list whose localId comes later in the text reads "Prompt 3: ".
  std::string where() const {
    const Frame& r = record();
    return recordName(*r.value, r.index, r.label);
  }
  static std::string field(const std::string& key) { return "Field '" + key + "'"; }

  // Counts one more entry and refuses as soon as the count passes kListMax, before the entry is
  // stored.
  void countEntry(Frame& list, const char* name) {
    if (++list.count > records::kListMax)
      throw invalid(where() + name + " has more than " + std::to_string(records::kListMax) + " entries");
  }

  void push(Frame frame) { stack_.push_back(std::move(frame)); }

  bool open(bool list) {
    // The first opening is the body itself; a top-level list is refused.
    if (stack_.empty()) {
      if (list) throw invalid("The request body must be a JSON object");
      root_ = json::object();
      push({Place::root, RecordKind::prompt, "", 0, &root_});
      return true;
    }
    Frame& top = stack_.back();
    switch (top.place) {
      case Place::root:
        // For a list of records the root keeps only an empty list that stands for it, and its
        // records go to onRecord.
        if (const RecordKind* kind = find(shape_.lists, key_)) {
          if (!list) throw invalid(field(key_) + " must be a list");
          root_[key_] = json::array();  // the list was there; its records went to onRecord
          push({Place::recordList, *kind, label(*kind)});
        } else if (const RecordKind* kind = find(shape_.records, key_)) {
          if (list) throw invalid(field(key_) + " must be an object");
          json& slot = root_[key_] = json::object();
          push({Place::record, *kind, key_, 0, &slot});
        } else {
          // Any other list or object at the top is refused, including one under a key named in
          // values.
          throw invalid(field(key_) + what(list));
        }
        return true;
      case Place::recordList: {
        // counts_ is per kind, not per list, so a second list of the same kind goes on numbering
        // where the first stopped.
        const std::size_t index = counts_[top.kind]++;
        // A null value is passed so the name always uses the place, as "Prompt 4: ".
        if (list) throw invalid(recordName(json(), index, top.label) + "must be an object");
        record_ = json::object();
        push({Place::record, top.kind, top.label, index, &record_});
        return true;
      }
      case Place::record:
        // Only a prompt may hold nested values, and only under these two keys.
        if (top.kind == RecordKind::prompt && (key_ == "tags" || key_ == "optionalBlocks")) {
          if (!list) throw invalid(where() + key_ + " must be a list");
          json& slot = (*top.value)[key_] = json::array();
          push({key_ == "tags" ? Place::tags : Place::blocks, top.kind, "", 0, &slot});
          return true;
        }
        throw invalid(where() + key_ + what(list));
      case Place::tags: throw invalid(where() + "tags must be a list of texts");
      case Place::blocks:
        // Counted before the type check, so scalar entries and objects both count toward the cap.
        countEntry(top, "optionalBlocks");
        if (list) throw invalid(where() + "each optional block needs a title and a content text");
        // Each block object becomes the newest array element, and the block frame writes into it.
        top.value->push_back(json::object());
        push({Place::block, top.kind, "", 0, &top.value->back()});
        return true;
      case Place::block: throw invalid(where() + "an optional block's " + key_ + what(list));
    }
    return true;
  }

  bool close() {
    const Frame done = stack_.back();
    stack_.pop_back();
    // Only a record of a list is handed over; a single record was built in its root slot and stays
    // there.
    if (done.place == Place::record && !stack_.empty() && stack_.back().place == Place::recordList) {
      onRecord_(done.kind, std::move(record_), done.index);
      // Reset so the next record starts from null and not from a moved-from value.
      record_ = json();
    }
    return true;
  }

  bool value(json&& v) {
    // The body is a bare number, text, true, false or null.
    if (stack_.empty()) throw invalid("The request body must be a JSON object");
    Frame& top = stack_.back();
    switch (top.place) {
      case Place::root:
        // A scalar under a list or record key is kept, so the caller's later check sees that it
        // was not a list or object; unknown keys are dropped.
        if (has(shape_.values, key_) || find(shape_.lists, key_) || find(shape_.records, key_))
          root_[key_] = std::move(v);
        break;
      // A scalar where a record belongs is handed on as it is, so the handler's own check refuses
      // it by its place.
      case Place::recordList: onRecord_(top.kind, std::move(v), counts_[top.kind]++); break;
      case Place::record:
        // Fields outside the kind's list are dropped without error.
        if (top.kind == RecordKind::prompt ? has(kPromptFields, key_) : has(kSnippetFields, key_))
          (*top.value)[key_] = std::move(v);
        break;
      case Place::tags:
        countEntry(top, "tags");
        top.value->push_back(std::move(v));
        break;
      case Place::blocks:
        countEntry(top, "optionalBlocks");
        top.value->push_back(std::move(v));
        break;
      case Place::block:
        // Block fields outside kBlockFields are dropped.
        if (has(records::kBlockFields, key_)) (*top.value)[key_] = std::move(v);
        break;
    }
    return true;
  }

  const BodyShape& shape_;
  const RecordHandler& onRecord_;
  json root_;
  json record_;  // the record of a list being read
  std::vector<Frame> stack_;
  std::string key_;
  std::map<RecordKind, std::size_t> counts_;  // records read of each kind, over every list of it
};

// The longest text a body may hold as JSON writes it: the largest field,
// every character written \uXXXX, and its quotes.
constexpr std::size_t kTextWrittenMax = 6 * records::kTextBytesMax + 2;

// The parser keeps a text twice over while it reads it, so one longer than
// any field may be is refused before parsing starts.
void refuseOverlongTexts(std::string_view body) {
  const char* data = body.data();
  const std::size_t size = body.size();
  std::size_t i = 0;
  for (;;) {
    // Keys are measured as well as texts, since every quoted run is scanned.
    const void* open = std::memchr(data + i, '"', size - i);
    if (!open) return;
    const std::size_t start = static_cast<const char*>(open) - data;
    i = start + 1;
    for (;;) {  // to the quote that closes it: one after an even run of backslashes
      const void* quote = std::memchr(data + i, '"', size - i);
      if (!quote) return;  // never closed: the parser says so
      const std::size_t end = static_cast<const char*>(quote) - data;
      // Steps back over the backslashes just before the quote; an odd count means the quote is
      // escaped, so "a\"b" runs on to its last quote while "a\\" ends at its second.
      std::size_t k = end;
      while (k > start + 1 && data[k - 1] == '\\') --k;
      i = end + 1;
      if ((end - k) % 2 == 0) break;
    }
    // i - start is the written length including both quotes, the same measure as kTextWrittenMax.
    if (i - start > kTextWrittenMax)
      throw invalid("The body holds a text over " + records::sizeText(records::kTextBytesMax) +
                    ", longer than any field may be");
  }
}

}  // namespace

json readBody(std::string_view body, const BodyShape& shape, const RecordHandler& onRecord) {
  refuseOverlongTexts(body);
  Reader reader(shape, onRecord);
  // Reader's throws pass out of sax_parse unchanged, so readBody either returns the whole kept top
  // level or throws.
  json::sax_parse(body.begin(), body.end(), &reader);
  return std::move(reader.root());
}

}  // namespace quillora::sync
